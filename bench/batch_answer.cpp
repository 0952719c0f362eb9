// How long the main window's thread does not answer during a check in of N
// files from a list window (a command on several files) and a check out of
// a project of N files (4 KB each, in one folder, every copy written): as
// before (one call after another with no message handled between them, as
// the list windows did; one server call on the project) and through the
// long-command runner (batch::RunOnItems, batch::RunOnProject: one call a
// file, the messages pumped between files), timed from another thread
// (AnswerWatch).
//
//   xvfb-run -a scripts/wine-run.sh build/bin/batch_answer.exe [--files N]
//
// (default: 1,000 and 3,000 files; the timed window needs a display, a
// virtual one will do). The databases are kept in build/bench-data between
// runs; each run leaves every file checked in.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AnswerWatch.h"
#include "BenchSupport.h"
#include "operations/BatchCommand.h"
#include "operations/ItemCommands.h"
#include "operations/ProjectBatch.h"
#include "toolkit/Com.h"

namespace {

constexpr size_t kFileBytes = 4 * 1024;

// A database with $/Many: `files` files in one folder, its working folder `work`.
bool BuildDatabase(const std::wstring& folder, long files, const std::wstring& work) {
    if (bench::RunVssdb(L"create \"" + folder + L"\"") != 0) return false;
    const std::wstring import = folder + L"-import";
    bench::RemoveTree(import);
    CreateDirectoryW(import.c_str(), nullptr);
    for (long i = 0; i < files; ++i) {
        std::string content = "file " + std::to_string(i) + "\r\n";
        content.resize(kFileBytes, 'x');
        if (!bench::WriteWholeFile(import + L"\\f" + std::to_wstring(10000 + i) + L".txt", content)) return false;
    }
    const std::wstring ini = L"\"" + folder + L"\\srcsafe.ini\"";
    const int status = bench::RunVssdb(L"import " + ini + L" \"" + import + L"\" $/Many");
    bench::RemoveTree(import);
    return status == 0 && bench::RunVssdb(L"workfold " + ini + L" Admin $/Many \"" + work + L"\"") == 0;
}

std::vector<batch::BatchItem> FilesOf(IVSSItem& project) {
    std::vector<batch::BatchItem> items;
    tk::ComPtr<IVSSItems> children;
    long count = 0;
    if (FAILED(project.get_Items(VARIANT_FALSE, children.Put())) || !children || FAILED(children->get_Count(&count)))
        return items;
    for (long index = 1; index <= count; ++index) {
        tk::Variant position(index);
        tk::ComPtr<IVSSItem> child;
        tk::BStr name;
        if (FAILED(children->get_Item(position.Get(), child.Put())) || !child || FAILED(child->get_Name(name.Put())))
            continue;
        items.push_back({child, std::wstring(name.ToString().c_str()), L"$/Many", std::wstring()});
    }
    return items;
}

// Runs `work` (false on a failure) while the window is watched; prints
// NAME.total, NAME.longest_unanswered and NAME.probes.
template <class Work>
void Measure(const std::string& name, HWND window, Work work) {
    bench::AnswerWatch watch(window);
    const double start = bench::Seconds();
    const bool ok = work();
    const double took = bench::Seconds() - start;
    watch.Finish();
    bench::Figure(name + ".total", took * 1000, "ms");
    watch.Print(name);
    if (!ok) std::printf("# %s: the command reported a failure\n", name.c_str());
}

bool AllDone(const batch::BatchRun& run, size_t expected) {
    size_t done = 0;
    for (const batch::BatchResult& result : run.results) done += result.succeeded ? 1 : 0;
    if (done != expected) std::printf("# %zu of %zu files done\n", done, expected);
    return done == expected;
}

void Run(long files) {
    const std::wstring folder = bench::DataFolder() + L"\\batch-" + std::to_wstring(files);
    const std::wstring work = folder + L"-work";
    const bench::KeptDatabase kept = bench::KeepDatabase(
        folder, [files, &work](const std::wstring& f) { return BuildDatabase(f, files, work); });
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
    const std::vector<batch::BatchItem> items = FilesOf(*project.Get());
    if (items.size() != static_cast<size_t>(files)) {
        std::printf("# $/Many lists %zu files, not %ld\n", items.size(), files);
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
    tk::BStr comment(L"bench");
    tk::BStr folderText(work.c_str());
    project->UndoCheckout(folderText.Get(), itemcommands::kKeepLocalCopy);   // whatever a broken run left out
    const auto checkInOneAfterAnother = [&] {
        bool ok = true;
        for (const batch::BatchItem& entry : items) {
            tk::BStr local = itemcommands::LocalSpecOf(*entry.item.Get());
            ok = SUCCEEDED(entry.item->Checkin(comment.Get(), local.Get(), 0)) && ok;
        }
        return ok;
    };
    batch::BatchValues values;
    values.comment = L"bench";
    const std::string size = std::to_string(files);

    bench::Section("Check Out of a project of " + size + " files, every copy written");
    bench::RemoveTree(work);
    Measure("project_check_out_" + size + ".one_call", window,
                          [&] { return SUCCEEDED(project->Checkout(comment.Get(), folderText.Get(), 0)); });
    bench::Section("Check In of " + size + " files from a list");
    Measure("batch_check_in_" + size + ".one_after_another", window, checkInOneAfterAnother);

    bench::Section("Check Out of a project of " + size + " files, file by file");
    bench::RemoveTree(work);
    Measure("project_check_out_" + size + ".file_by_file", window, [&] {
        batch::BatchRun run;
        batch::RunOnProject(window, OperationKind::CheckOut, *project.Get(), values, run);
        return AllDone(run, items.size());
    });
    bench::Section("Check In of " + size + " files from a list, file by file");
    Measure("batch_check_in_" + size + ".file_by_file", window, [&] {
        batch::BatchRun run;
        batch::RunOnItems(window, OperationKind::CheckIn, items, values, run);
        return AllDone(run, items.size());
    });
    DestroyWindow(window);
}

} // namespace

int main() {
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    const long files = bench::CountOption(L"--files", "KORVANE_BENCH_FILES", 0);
    if (files > 0) {
        Run(files);
    } else {
        Run(1000);
        Run(3000);
    }
    CoUninitialize();
    return 0;
}
