// Opening the Checked Out window (dialog 204) on a project of many files.
//
//   checked_out_list.exe [N]   on the real stand-in server: a database whose
//                              $/Big holds N files (default 10,000) in
//                              projects of 100, every 100th checked out by
//                              Admin, made once by vssdb.exe import and kept
//                              in the build tree (bench-data). Then the same
//                              shape on the test double, and the Files window
//                              (205) of one project of N files on the double.
//
// Prints the shared header and `name: value unit` lines; nothing is asserted.
#include "bench/BenchSupport.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "lists/CheckedOutWindow.h"
#include "lists/FilesWindow.h"
#include "tests/support/FakeVss.h"
#include "views/FileRows.h"

namespace {

// Shared by the server database and the test double, so both get the same shape: file i goes to
// project i / 100, and 10,000 files fill Part000 to Part099. The name of the kept database holds
// the file count but not this constant or kOutEvery, so after changing either, delete the kept
// folder to have it built anew.
constexpr long kPerProject = 100;
// Equal to kPerProject, so the first file of each project is the one checked out: file00000 in
// Part000, file00100 in Part001, and so on, 100 of 10,000.
constexpr long kOutEvery = 100;

double Ms() { return bench::Seconds() * 1000.0; }

std::wstring PartName(long part) {
    wchar_t name[32];
    std::swprintf(name, 32, L"Part%03ld", part);
    return name;
}

// The number runs on across projects instead of starting again in each, so a name is unique in the
// whole tree. BuildServerDatabase relies on that when it checks files out into one flat folder.
std::wstring FileName(long i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"file%05ld.txt", i);
    return name;
}

bool WriteSmallFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, "text\r\n", 6, &written, nullptr) && written == 6;
    CloseHandle(file);
    return wrote;
}

// Imports N files in projects of 100, then checks out every 100th as Admin.
bool BuildServerDatabase(const std::wstring& folder, long count) {
    const std::wstring files = folder + L"-files";
    const std::wstring big = files + L"\\Big";
    // A broken run may have left this folder behind, and CreateDirectoryW fails on a folder that
    // exists.
    bench::RemoveTree(files);
    if (!CreateDirectoryW(files.c_str(), nullptr) || !CreateDirectoryW(big.c_str(), nullptr)) return false;
    for (long i = 0; i < count; ++i) {
        const std::wstring part = big + L"\\" + PartName(i / kPerProject);
        // A project's folder is made when its first file comes up: i = 200 makes Part002, and
        // files 200 to 299 follow into it.
        if (i % kPerProject == 0 && !CreateDirectoryW(part.c_str(), nullptr)) return false;
        if (!WriteSmallFile(part + L"\\" + FileName(i))) return false;
    }
    bool built = bench::RunVssdb(L"create \"" + folder + L"\" --iterations 10000") == 0 &&
                 bench::RunVssdb(L"import \"" + folder + L"\\srcsafe.ini\" \"" + big + L"\" $/Big") == 0;
    if (built) {
        tk::ComPtr<IVSSDatabase> database = bench::OpenServer(folder + L"\\srcsafe.ini");
        built = static_cast<bool>(database);
        // `built` in the condition ends the loop at the first lookup or check-out that fails.
        for (long i = 0; built && i < count; i += kOutEvery) {
            const std::wstring spec = L"$/Big/" + PartName(i / kPerProject) + L"/" + FileName(i);
            tk::BStr path(spec.c_str());
            tk::ComPtr<IVSSItem> item;
            tk::BStr comment(L"Working on it");
            tk::BStr local((files + L"\\" + FileName(i)).c_str());
            built = SUCCEEDED(database->get_VSSItem(path.Get(), VARIANT_FALSE, item.Put())) && item &&
                    SUCCEEDED(item->Checkout(comment.Get(), local.Get(), 0));
        }
    }
    // The local copies can go: what the benchmark reads later is the check-outs recorded in the
    // database.
    bench::RemoveTree(files);
    if (!built) std::printf("vssdb.exe create, import or a check-out failed\n");
    return built;
}

// Opens the window on `project` as the main window does and paints it once;
// `name` prefixes the figures ("server.checked_out").
void MeasureOpen(const std::string& name, const FileListKind& kind, IVSSItem& project) {
    // Empty Events: nothing in the benchmark reacts to what the window reports.
    FileListWindow window(kind, FileListWindow::Events{});
    const double start = Ms();
    const bool opened = window.Open(nullptr, tk::ComPtr<IVSSItem>(&project), L"Admin");
    // Paints at once instead of waiting for the message loop, so the first paint counts in the
    // figure.
    UpdateWindow(window.Handle());
    const double open = Ms() - start;
    // Comes after the clock is read, so messages still queued count neither in .open nor in the
    // figures below.
    bench::Pump();
    if (!opened) {
        bench::Section(name + ": the window could not be created");
        return;
    }
    bench::Figure(name + ".open", open, "ms");
    bench::Count(name + ".rows", ListView_GetItemCount(window.List().Handle()));

    // The kind's reader called directly, with no list to fill or paint, to set beside .open.
    const double readStart = Ms();
    const size_t rows = kind.read(project).size();
    bench::Figure(name + ".read_rows_alone", Ms() - readStart, "ms");
    bench::Count(name + ".rows_read", static_cast<long long>(rows));

    const double sortStart = Ms();
    window.List().SortByColumn(2);   // by date
    UpdateWindow(window.Handle());
    bench::Figure(name + ".sort_by_date", Ms() - sortStart, "ms");

    const double reloadStart = Ms();
    // Runs on the list as the sort above left it, so moving this step before the sort would
    // measure another state.
    window.Reload();
    UpdateWindow(window.Handle());
    bench::Figure(name + ".refresh", Ms() - reloadStart, "ms");
}

void MeasureServer(long count) {
    const bench::KeptDatabase kept =
        bench::KeepDatabase(bench::DataFolder() + L"\\checked-out-" + std::to_wstring(count),
                            [count](const std::wstring& folder) { return BuildServerDatabase(folder, count); });
    // No database, no server figures; main still goes on to the test double.
    if (kept.ini.empty()) return;
    tk::ComPtr<IVSSDatabase> database = bench::OpenServer(kept.ini);
    if (!database) return;
    tk::BStr spec(L"$/Big");
    tk::ComPtr<IVSSItem> big;
    if (FAILED(database->get_VSSItem(spec.Get(), VARIANT_FALSE, big.Put())) || !big) {
        std::printf("no $/Big in %s\n", bench::Narrow(kept.ini).c_str());
        return;
    }
    bench::Section("Checked Out of $/Big on the stand-in server: " + std::to_string(count) + " files in projects of " +
                   std::to_string(kPerProject) + ", every " + std::to_string(kOutEvery) + "th checked out");
    MeasureOpen("server.checked_out", kCheckedOutList, *big.Get());
}

void MeasureDouble(long count) {
    fake::FakeVss vss;
    for (long i = 0; i < count; ++i) {
        const std::wstring spec = L"$/Big/" + PartName(i / kPerProject) + L"/" + FileName(i);
        fake::Node& file = vss.File(spec.c_str());
        if (i % kOutEvery == 0) file.CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    }
    tk::ComPtr<IVSSItem> big = vss.NewItem(L"$/Big");
    bench::Section("Checked Out of the same shape on the test double, recording every call");
    MeasureOpen("double.checked_out", kCheckedOutList, *big.Get());

    // A second double, so the nodes of $/Big and the calls recorded on them stay out of this
    // measurement.
    fake::FakeVss flat;
    for (long i = 0; i < count; ++i) {
        fake::Node& file = flat.File((L"$/Flat/" + FileName(i)).c_str());
        if (i % kOutEvery == 0) file.CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    }
    tk::ComPtr<IVSSItem> project = flat.NewItem(L"$/Flat");
    bench::Section("Files of one project of " + std::to_string(count) + " files on the test double");
    MeasureOpen("double.files", kFilesList, *project.Get());
}

} // namespace

int main(int argc, char** argv) {
    long count = 10000;
    // The last positive number wins. Text that is no number reads as 0 and is passed over.
    for (int i = 1; i < argc; ++i)
        if (std::strtol(argv[i], nullptr, 10) > 0) count = std::strtol(argv[i], nullptr, 10);
    if (FAILED(CoInitialize(nullptr))) return 3;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    // The list view class has to be registered before a window can hold such a control.
    InitCommonControlsEx(&icc);
    bench::PrintHeader();
    MeasureServer(count);
    MeasureDouble(count);
    // The COM pointers are locals of the Measure functions, so they have been released by now.
    CoUninitialize();
    return 0;
}
