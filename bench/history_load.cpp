// Loading and emptying a long history in the real main window's history list
// (owner data), next to the bare enumeration of the same versions.
//
//   history_load.exe                 1,000 and 100,000 versions from the test double
//   history_load.exe --server N      N versions of one file on the real stand-in
//                                    server (a database made once with vssdb.exe
//                                    and labels, kept in the build tree)
//
// Prints figures only; nothing is asserted.
#include "bench/BenchSupport.h"
#include "bench/HistoryDatabase.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cwchar>
#include <cstdio>
#include <string>
#include "tests/support/FakeVss.h"
#include "tests/views/ViewsWindow.h"
#include "views/VssDate.h"

namespace {

double Now() { return bench::Seconds() * 1000.0; }

using bench::Pump;

// What the server side alone costs: the same calls as a load, without the list.
double BareEnumeration(IVSSItem* item, bool withReads) {
    const double start = Now();
    tk::ComPtr<IVSSVersions> versions;
    item->get_Versions(0, versions.Put());
    tk::ComPtr<IUnknown> object;
    versions->_NewEnum(object.Put());
    tk::ComPtr<IEnumVARIANT> enumerator = object.As<IEnumVARIANT>(IID_IEnumVARIANT);
    long sum = 0;
    for (;;) {
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        if (enumerator->Next(1, &element, &fetched) != S_OK) break;
        if (element.vt == VT_DISPATCH && element.pdispVal) {
            IVSSVersion* version = nullptr;
            if (SUCCEEDED(element.pdispVal->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(&version)))) {
                if (withReads) {
                    long number = 0;
                    version->get_VersionNumber(&number);
                    sum += number;
                    BSTR text = nullptr;
                    version->get_Username(&text);
                    SysFreeString(text);
                    DATE date = 0;
                    version->get_Date(&date);
                    sum += static_cast<long>(FormatVssDate(date).Length());
                    text = nullptr;
                    version->get_Action(&text);
                    SysFreeString(text);
                }
                version->Release();
            }
        }
        VariantClear(&element);
    }
    const double elapsed = Now() - start;
    if (sum == 42) std::printf(" ");    // keep the reads
    return elapsed;
}

// Loads, reloads and empties the history of `path` in the real list; gives
// the time of the Clear.
double MeasureItem(const char* source, long count, tk::ComPtr<IVSSDatabase> database, const wchar_t* path) {
    // The main window's routing for the two views, as the views' tests have it.
    viewstest::ViewsWindow window;
    if (!window.Create(nullptr)) { std::printf("cannot create dialog 129\n"); return -1; }
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    window.tree.Rebuild(path, database);
    Pump();
    tk::ComPtr<IVSSItem> item = window.tree.SelectedItem();
    if (!item) { std::printf("no item selected\n"); return -1; }

    const double enumerateOnly = BareEnumeration(item.Get(), false);
    const double enumerateAndRead = BareEnumeration(item.Get(), true);

    double start = Now();
    window.history.Load(window.tree);
    const double loadOnly = Now() - start;
    UpdateWindow(window.history.Handle());     // the one repaint
    const double load = Now() - start;
    const size_t rows = window.history.RowCount();

    start = Now();
    window.history.Load(window.tree);
    UpdateWindow(window.history.Handle());
    const double reload = Now() - start;

    start = Now();
    window.history.Clear();
    UpdateWindow(window.history.Handle());
    const double clear = Now() - start;

    // Emptying as the user sees it: another node selected (a whole details pass).
    window.history.Load(window.tree);
    UpdateWindow(window.history.Handle());
    HWND treeControl = window.tree.Handle();
    HTREEITEM other = TreeView_GetNextSibling(treeControl, TreeView_GetSelection(treeControl));
    if (!other) other = TreeView_GetPrevSibling(treeControl, TreeView_GetSelection(treeControl));
    if (!other) other = TreeView_GetParent(treeControl, TreeView_GetSelection(treeControl));
    start = Now();
    TreeView_SelectItem(treeControl, other);
    UpdateWindow(window.Handle());
    const double select = Now() - start;
    const int left = static_cast<int>(SendMessageW(window.history.Handle(), LVM_GETITEMCOUNT, 0, 0));

    // With the list empty already: a Clear, and a move back to the first
    // node (a details pass, as every selection change without a loaded
    // history makes).
    start = Now();
    window.history.Clear();
    UpdateWindow(window.history.Handle());
    const double clearEmpty = Now() - start;
    HTREEITEM first = TreeView_GetNextSibling(treeControl, other);
    if (!first) first = TreeView_GetPrevSibling(treeControl, other);
    if (!first) first = TreeView_GetParent(treeControl, other);
    start = Now();
    TreeView_SelectItem(treeControl, first);
    UpdateWindow(window.Handle());
    const double selectEmpty = Now() - start;

    const std::string name = "versions_" + std::to_string(count);
    bench::Section(std::string(source) + ", " + std::to_string(count) + " versions");
    bench::Section("the bare enumeration (Next, QueryInterface), and with the four reads and the date; Load, with");
    bench::Section("and without its repaint; Load again (replaces the rows); Clear; selecting another node (the");
    bench::Section("details pass empties the list); Clear of the empty list; selecting a node with the list empty");
    bench::Count(name + ".rows", static_cast<long long>(rows));
    bench::Figure(name + ".bare_enumeration", enumerateOnly, "ms");
    bench::Figure(name + ".enumeration_with_reads", enumerateAndRead, "ms");
    bench::Figure(name + ".load_unpainted", loadOnly, "ms");
    bench::Figure(name + ".load", load, "ms");
    bench::Figure(name + ".load_again", reload, "ms");
    bench::Figure(name + ".clear", clear, "ms", 2);
    bench::Figure(name + ".select_another_node", select, "ms", 2);
    bench::Count(name + ".rows_left", left);
    bench::Figure(name + ".clear_empty", clearEmpty, "ms", 2);
    bench::Figure(name + ".select_with_list_empty", selectEmpty, "ms", 2);
    bench::Figure(name + ".load_over_enumeration_with_reads", load / enumerateAndRead, "x", 2, "goal: within 1.5x");
    window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
    return clear;
}

double MeasureTestDouble(long count) {
    fake::FakeVss vss;
    vss.Project(L"$/").LocalSpec(L"C:\\work");
    vss.File(L"$/other.txt");
    fake::Node& file = vss.File(L"$/long.txt");
    file.versions.reserve(static_cast<size_t>(count));
    for (long n = count; n >= 1; --n) {
        fake::Version v;
        v.number = n;
        v.user = n % 3 ? L"Carol" : L"Bob";
        v.date = 38051.5882 - static_cast<double>(count - n) / 24.0;
        v.action = L"Checked in $/long.txt";
        file.versions.push_back(v);
    }
    file.versionNumber = count;
    return MeasureItem("test double (records every call)", count, vss.NewDatabase(), L"$/long.txt");
}


void MeasureServer(long count) {
    const bench::KeptDatabase kept = bench::KeepHistoryDatabase(count);
    if (kept.ini.empty()) return;
    tk::ComPtr<IVSSDatabase> database = bench::OpenServer(kept.ini);
    if (!database) return;
    MeasureItem("stand-in server", count, database, L"$/long.txt");
}

} // namespace

int main() {
    if (FAILED(CoInitialize(nullptr))) return 1;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    bench::PrintHeader();
    bench::Section("History list (owner data); times include the one repaint unless named unpainted");
    const wchar_t* server = std::wcsstr(GetCommandLineW(), L"--server ");
    if (server) {
        MeasureServer(std::wcstol(server + 9, nullptr, 10));
    } else {
        const double small = MeasureTestDouble(1000);
        const double large = MeasureTestDouble(100000);
        if (small > 0 && large > 0)
            bench::Figure("clear_100000_over_clear_1000", large / small, "x", 2, "goal: within 2x");
    }
    CoUninitialize();
    return 0;
}
