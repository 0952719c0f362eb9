// How long the main window's thread does not answer during Add File of 50
// files (20 KB each) and of one file of 50 MB: one call after another with
// nothing pumped (the way a single add ran before) and through AddFiles,
// one call a file under the progress window with the messages pumped
// between files, timed from another thread (AnswerWatch): the longest time
// the window did not answer, next to the longest single call (which no way
// can cut). Each way adds into a project of its own of a new database.
//
//   xvfb-run -a scripts/wine-run.sh build/bin/add_file_answer.exe [--files N] [--megabytes M]
//
// (the timed window needs a display, a virtual one will do). The database
// and the files are made in build/bench-data and removed at the end.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AnswerWatch.h"
#include "BenchSupport.h"
#include "operations/FileAdd.h"
#include "toolkit/Com.h"

namespace {

constexpr size_t kSmallBytes = 20 * 1024;

bool WriteFile(const std::wstring& path, size_t bytes, char fill) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string block(1024 * 1024, fill);
    bool ok = true;
    for (size_t left = bytes; ok && left > 0;) {
        const DWORD part = static_cast<DWORD>(left < block.size() ? left : block.size());
        DWORD written = 0;
        ok = ::WriteFile(file, block.data(), part, &written, nullptr) && written == part;
        left -= part;
    }
    CloseHandle(file);
    return ok;
}

// A new project under $/ to add into.
tk::ComPtr<IVSSItem> NewProject(IVSSDatabase& db, const std::wstring& name) {
    tk::ComPtr<IVSSItem> root, project;
    tk::BStr top(L"$/");
    if (FAILED(db.get_VSSItem(top.Get(), VARIANT_FALSE, root.Put())) || !root) return nullptr;
    tk::BStr text(name.c_str());
    tk::BStr comment(L"");
    if (FAILED(root->NewSubproject(text.Get(), comment.Get(), project.Put()))) return nullptr;
    return project;
}

template <class Work>
void Measure(const std::string& name, HWND window, Work work) {
    bench::AnswerWatch watch(window);   // answered until the work begins
    const double start = bench::Seconds();
    const size_t added = work();
    const double took = bench::Seconds() - start;
    watch.Finish();
    bench::Figure(name + ".total", took * 1000, "ms");
    watch.Print(name);
    bench::Count(name + ".added", static_cast<long long>(added));
}

// Both ways of adding `paths`, each into a new project.
void Compare(const std::string& name, IVSSDatabase& db, HWND window, const std::vector<tk::String>& paths) {
    tk::ComPtr<IVSSItem> before = NewProject(db, bench::Widen(name) + L"-one-call-each");
    tk::ComPtr<IVSSItem> after = NewProject(db, bench::Widen(name) + L"-file-by-file");
    if (!before || !after) {
        std::printf("# the projects for %s could not be made\n", name.c_str());
        return;
    }
    const tk::BStr comment(L"");
    // The same adds once beforehand into a third project, so that neither
    // way pays for what the first adds of these files cost (measured: the
    // way run first took up to twice as long otherwise).
    if (tk::ComPtr<IVSSItem> warm = NewProject(db, bench::Widen(name) + L"-warm-up")) {
        for (const tk::String& path : paths) {
            const tk::BStr local(path);
            tk::ComPtr<IVSSItem> created;
            warm->Add(local.Get(), comment.Get(), 0, created.Put());
        }
    }
    double longestCall = 0;
    Measure(name + ".one_call_each", window, [&] {
        size_t added = 0;
        for (const tk::String& path : paths) {
            const tk::BStr local(path);
            tk::ComPtr<IVSSItem> created;
            const double start = bench::Seconds();
            if (SUCCEEDED(before->Add(local.Get(), comment.Get(), 0, created.Put()))) ++added;
            const double took = bench::Seconds() - start;
            if (took > longestCall) longestCall = took;
        }
        return added;
    });
    // The floor of the longest wait file by file: no call can be cut.
    bench::Figure(name + ".one_call_each.longest_call", longestCall * 1000, "ms");
    Measure(name + ".file_by_file", window, [&] {
        return itemcommands::AddFiles(window, *after.Get(), L"$/" + tk::String(bench::Widen(name).c_str()), paths,
                                      L"", 0)
            .Added();
    });
}

} // namespace

int main() {
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    const long files = bench::CountOption(L"--files", "KORVANE_BENCH_FILES", 50);
    const long megabytes = bench::CountOption(L"--megabytes", "KORVANE_BENCH_MEGABYTES", 50);
    const std::wstring folder = bench::DataFolder() + L"\\add-file";
    const std::wstring local = folder + L"-files";
    bench::RemoveTree(folder);
    bench::RemoveTree(local);
    CreateDirectoryW(local.c_str(), nullptr);
    std::vector<tk::String> small;
    bool made = bench::RunVssdb(L"create \"" + folder + L"\"") == 0;
    for (long i = 0; made && i < files; ++i) {
        const std::wstring path = local + L"\\f" + std::to_wstring(i) + L".txt";
        made = WriteFile(path, kSmallBytes, static_cast<char>('a' + i % 26));
        small.push_back(path.c_str());
    }
    const std::wstring large = local + L"\\large.bin";
    made = made && WriteFile(large, static_cast<size_t>(megabytes) * 1024 * 1024, 'L');
    tk::ComPtr<IVSSDatabase> db = made ? bench::OpenServer(folder + L"\\srcsafe.ini") : nullptr;
    // The window whose answers are timed: any top-level window of this thread
    // (under Wine it needs a display: run in the virtual one, as the tests do).
    HWND window = db ? CreateWindowExW(0, L"STATIC", L"Korvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                     : nullptr;
    if (!made) std::printf("# the database or the files could not be made\n");
    else if (db && !window) std::printf("# no window could be made (no display?)\n");
    if (window) {
        bench::Section("Add File of " + std::to_string(files) + " files of 20 KB");
        Compare("add_" + std::to_string(files) + "_files", *db.Get(), window, small);
        bench::Section("Add File of one file of " + std::to_string(megabytes) + " MB");
        Compare("add_" + std::to_string(megabytes) + "_mb", *db.Get(), window, {large.c_str()});
        DestroyWindow(window);
    }
    db.Reset();
    bench::RemoveTree(folder);
    bench::RemoveTree(local);
    CoUninitialize();
    return 0;
}
