#pragma once
// The stand-in server's database of one long history: $/long.txt with
// `count` versions, kept in bench-data as history-<count> between runs.
#include <windows.h>
#include <cstdio>
#include <string>
#include "BenchSupport.h"

namespace bench {

// A database with one file of `count` versions: added once, then labelled
// through the server (a label is a version of its own). Made with vssdb.exe
// and kept in the build tree (bench-data): 100,000 labels take minutes.
inline bool BuildHistoryDatabase(const std::wstring& folder, long count) {
    if (RunVssdb(L"create \"" + folder + L"\" --iterations 10000") != 0) {
        std::printf("vssdb.exe create failed\n");
        return false;
    }
    tk::ComPtr<IVSSDatabase> database = OpenServer(folder + L"\\srcsafe.ini");
    if (!database) return false;
    const std::wstring local = folder + L"\\long.txt";
    HANDLE file = CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, "text\r\n", 6, &written, nullptr) && written == 6;
    CloseHandle(file);
    if (!wrote) return false;
    tk::ComPtr<IVSSItem> root, added;
    tk::BStr rootSpec(L"$/");
    tk::BStr localPath(local.c_str());
    tk::BStr comment(L"bench");
    database->get_VSSItem(rootSpec.Get(), VARIANT_FALSE, root.Put());
    if (!root || FAILED(root->Add(localPath.Get(), comment.Get(), 0, added.Put())) || !added) {
        std::printf("Add failed\n");
        return false;
    }
    const double start = Seconds() * 1000.0;
    for (long n = 2; n <= count; ++n) {
        tk::BStr label(tk::String::Format(L"L%d", static_cast<int>(n)));
        if (FAILED(added->Label(label.Get(), comment.Get()))) {
            std::printf("Label %ld failed\n", n);
            return false;
        }
        if (n % 10000 == 0) {
            std::printf("  %ld labels, %.0f s\n", n, (Seconds() * 1000.0 - start) / 1000.0);
            std::fflush(stdout);
        }
    }
    std::printf("(made %ld versions in %.1f s, %.2f ms a label)\n", count, (Seconds() * 1000.0 - start) / 1000.0,
                (Seconds() * 1000.0 - start) / static_cast<double>(count > 1 ? count - 1 : 1));
    return true;
}

inline KeptDatabase KeepHistoryDatabase(long count) {
    return KeepDatabase(DataFolder() + L"\\history-" + std::to_wstring(count),
                        [count](const std::wstring& folder) { return BuildHistoryDatabase(folder, count); });
}

} // namespace bench
