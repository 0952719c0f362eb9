// How long the main window's thread does not answer during Get Latest of a
// project of 1,500 and of 5,000 files (20 KB each, 25 a folder) into an empty
// folder: as one recursive server call (the way it was done before) and
// file by file with the messages pumped between files (GetProjectLatest),
// timed from another thread (AnswerWatch), which also says whether a
// progress window with a Cancel button showed.
//
//   xvfb-run -a scripts/wine-run.sh build/bin/get_latest_answer.exe [--files N [--folders F]]
//            [--way one_recursive_call|file_by_file]
//
// (default: both sizes; the timed window needs a display, a virtual one
// will do). --folders spreads the files over F sub-projects instead, file i
// in the (i mod F)th; its figures are named get_latest_N_in_F. --way runs
// one of the two ways only. The databases are kept in build/bench-data
// between runs.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "AnswerWatch.h"
#include "BenchSupport.h"
#include "operations/ProjectGet.h"
#include "toolkit/Com.h"

namespace {

constexpr int kPerFolder = 25;
constexpr size_t kFileBytes = 20 * 1024;

// The sub-project of file `i`: folders of kPerFolder, or the (i mod folders)th.
long FolderOf(long i, long folders) { return folders > 0 ? i % folders : i / kPerFolder; }

// A database with $/Many: `files` files in sub-projects d0, d1, ... (FolderOf).
bool BuildDatabase(const std::wstring& folder, long files, long folders) {
    if (bench::RunVssdb(L"create \"" + folder + L"\"") != 0) return false;
    const std::wstring import = folder + L"-import";
    bench::RemoveTree(import);
    CreateDirectoryW(import.c_str(), nullptr);
    for (long i = 0; i < files; ++i) {
        const std::wstring sub = import + L"\\d" + std::to_wstring(FolderOf(i, folders));
        const bool firstOfItsFolder = folders > 0 ? i < folders : i % kPerFolder == 0;
        if (firstOfItsFolder) CreateDirectoryW(sub.c_str(), nullptr);
        std::string content = "file " + std::to_string(i) + "\r\n";
        content.resize(kFileBytes, 'x');
        if (!bench::WriteWholeFile(sub + L"\\f" + std::to_wstring(i) + L".txt", content)) return false;
    }
    const int status = bench::RunVssdb(L"import \"" + folder + L"\\srcsafe.ini\" \"" + import + L"\" $/Many");
    bench::RemoveTree(import);
    return status == 0;
}

// The way --way names (both when none is given).
std::string WayOption() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string way;
    for (int i = 1; argv && i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], L"--way") == 0) way = bench::Narrow(argv[i + 1]);
    if (argv) LocalFree(argv);
    return way;
}

// Runs `work` under an AnswerWatch unless --way names the other way.
template <class Work>
void Measure(const std::string& name, HWND window, const std::wstring& target, Work work) {
    static const std::string way = WayOption();
    const std::string suffix = "." + way;
    if (!way.empty() && (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
        return;
    bench::RemoveTree(target);
    bench::AnswerWatch watch(window);
    const double start = bench::Seconds();
    const bool ok = work();
    const double took = bench::Seconds() - start;
    watch.Finish();
    bench::Figure(name + ".total", took * 1000, "ms");
    watch.Print(name);
    if (!ok) std::printf("# %s: the get reported a failure\n", name.c_str());
    bench::RemoveTree(target);
}

// `folders` 0: folders of kPerFolder.
void Run(long files, long folders) {
    const std::string size = std::to_string(files) + (folders > 0 ? "_in_" + std::to_string(folders) : std::string());
    const std::wstring folder = bench::DataFolder() + L"\\get-latest-" + bench::Widen(size);
    const bench::KeptDatabase kept = bench::KeepDatabase(
        folder, [files, folders](const std::wstring& f) { return BuildDatabase(f, files, folders); });
    if (kept.ini.empty()) {
        std::printf("# the database of %ld files could not be built\n", files);
        return;
    }
    tk::ComPtr<IVSSDatabase> db = bench::OpenServer(kept.ini);
    if (!db) return;
    tk::ComPtr<IVSSItem> project;
    tk::BStr spec(L"$/Many");
    if (FAILED(db->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put())) || !project) {
        std::printf("# $/Many is missing\n");
        return;
    }
    // The window whose answers are timed: any top-level window of this thread
    // (under Wine it needs a display: run in the virtual one, as the tests do).
    HWND window = CreateWindowExW(0, L"STATIC", L"Korvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        std::printf("# no window could be made (no display?)\n");
        return;
    }
    const std::wstring target = folder + L"-work";
    const long subProjects = folders > 0 ? std::min(folders, files) : (files + kPerFolder - 1) / kPerFolder;
    const std::string where = subProjects == 1 ? "one folder" : std::to_string(subProjects) + " folders";
    bench::Section("Get Latest of " + std::to_string(files) + " files in " + where + " into an empty folder");
    Measure("get_latest_" + size + ".one_recursive_call", window, target, [&] {
        tk::BStr local;   // the server may replace the string; this frees whatever it holds then
        BSTR* text = local.Put();
        *text = SysAllocString(target.c_str());
        return project->Get(text, VSSFLAG_RECURSYES) == S_OK;
    });
    Measure("get_latest_" + size + ".file_by_file", window, target, [&] {
        return itemcommands::GetProjectLatest(window, *project.Get(), target.c_str(), 0);
    });
    DestroyWindow(window);
}

} // namespace

int main() {
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    const long files = bench::CountOption(L"--files", "KORVANE_BENCH_FILES", 0);
    const long folders = bench::CountOption(L"--folders", nullptr, 0);
    if (files > 0) {
        Run(files, folders);
    } else {
        Run(1500, 0);
        Run(5000, 0);
    }
    CoUninitialize();
    return 0;
}
