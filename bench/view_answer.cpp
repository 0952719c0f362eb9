// How long the window does not answer during Load History and Refresh on the
// stand-in server: Load History of 10,000 and 100,000 versions of one file,
// and Refresh (nothing changed) of a tree whose every project is expanded,
// about 10,000 and 50,000 nodes (projects of 100 files). Timed from another
// thread (AnswerWatch) on the views' test window (the real dialog 129): in
// one go (the views without slices, as they ran before) and as the window
// runs them (in slices under a LongCommand, itemcommands::LoadHistory and
// RefreshTree).
//
//   xvfb-run -a scripts/wine-run.sh build/bin/view_answer.exe [--versions N] [--nodes N]
//
// (default: both sizes of each; needs a display, a virtual one will do). The
// databases are kept in build/bench-data between runs.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <string>

#include "AnswerWatch.h"
#include "BenchSupport.h"
#include "HistoryDatabase.h"
#include "operations/ViewReading.h"
#include "tests/views/ViewsWindow.h"
#include "views/TreeRefresh.h"

namespace {

constexpr long kFilesPerProject = 100;

// $/Tree: `nodes` / 100 projects of 100 small files each.
bool BuildTreeDatabase(const std::wstring& folder, long nodes) {
    if (bench::RunVssdb(L"create \"" + folder + L"\" --iterations 10000") != 0) return false;
    const std::wstring import = folder + L"-import";
    bench::RemoveTree(import);
    CreateDirectoryW(import.c_str(), nullptr);
    const long projects = nodes / kFilesPerProject;
    for (long p = 0; p < projects; ++p) {
        const std::wstring sub = import + L"\\p" + std::to_wstring(p);
        CreateDirectoryW(sub.c_str(), nullptr);
        for (long f = 0; f < kFilesPerProject; ++f)
            if (!bench::WriteWholeFile(sub + L"\\f" + std::to_wstring(f) + L".txt", "file\r\n")) return false;
    }
    const int status = bench::RunVssdb(L"import \"" + folder + L"\\srcsafe.ini\" \"" + import + L"\" $/Tree");
    bench::RemoveTree(import);
    return status == 0;
}

struct Window {
    viewstest::ViewsWindow views;
    bool Open(const wchar_t* path, tk::ComPtr<IVSSDatabase> database) {
        if (!views.Create(nullptr)) {
            std::printf("# dialog 129 could not be created (no display?)\n");
            return false;
        }
        ShowWindow(views.Handle(), SW_SHOWNOACTIVATE);
        views.tree.Rebuild(path, database);
        bench::Pump();
        return true;
    }
};

// Runs `work` under the watch and prints its figures.
void Measure(const std::string& name, HWND window, const std::function<void()>& work) {
    bench::AnswerWatch watch(window);
    const double start = bench::Seconds();
    work();
    UpdateWindow(window);
    const double took = bench::Seconds() - start;
    watch.Finish();
    bench::Figure(name + ".total", took * 1000, "ms");
    watch.Print(name);
}

void MeasureHistory(long versions) {
    const bench::KeptDatabase kept = bench::KeepHistoryDatabase(versions);
    if (kept.ini.empty()) return;
    tk::ComPtr<IVSSDatabase> database = bench::OpenServer(kept.ini);
    if (!database) return;
    Window window;
    if (!window.Open(L"$/long.txt", database)) return;
    const std::string name = "load_history_" + std::to_string(versions);
    bench::Section("Load History of " + std::to_string(versions) + " versions");
    Measure(name + ".one_go", window.views.Handle(), [&] { window.views.history.Load(window.views.tree); });
    bench::Count(name + ".one_go.rows", static_cast<long long>(window.views.history.RowCount()));
    Measure(name + ".sliced", window.views.Handle(), [&] {
        itemcommands::LoadHistory(window.views.Handle(), window.views.tree, window.views.history,
                                  itemcommands::HistoryScope::Item);
    });
    bench::Count(name + ".sliced.rows", static_cast<long long>(window.views.history.RowCount()));
    window.views.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
}

// Expands every project below `node`; gives the nodes below it.
long ExpandAll(viewstest::ViewsWindow& views, HTREEITEM node) {
    long count = 0;
    TreeView_Expand(views.Tree(), node, TVE_EXPAND);
    for (HTREEITEM child = TreeView_GetChild(views.Tree(), node); child;
         child = TreeView_GetNextSibling(views.Tree(), child)) {
        ++count;
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN;
        item.hItem = child;
        if (TreeView_GetItem(views.Tree(), &item) && item.cChildren) count += ExpandAll(views, child);
    }
    return count;
}

void MeasureRefresh(long nodes) {
    const std::wstring folder = bench::DataFolder() + L"\\tree-" + std::to_wstring(nodes);
    const bench::KeptDatabase kept =
        bench::KeepDatabase(folder, [nodes](const std::wstring& f) { return BuildTreeDatabase(f, nodes); });
    if (kept.ini.empty()) return;
    tk::ComPtr<IVSSDatabase> database = bench::OpenServer(kept.ini);
    if (!database) return;
    Window window;
    if (!window.Open(L"$/Tree", database)) return;
    const long shown = ExpandAll(window.views, TreeView_GetRoot(window.views.Tree()));
    bench::Pump();
    const std::string name = "refresh_" + std::to_string(nodes);
    bench::Section("Refresh of " + std::to_string(shown) + " expanded nodes, nothing changed");
    bench::Count(name + ".nodes", shown);
    Measure(name + ".one_go", window.views.Handle(), [&] { TreeRefresh(window.views.tree).Run(); });
    Measure(name + ".sliced", window.views.Handle(),
            [&] { itemcommands::RefreshTree(window.views.Handle(), window.views.tree); });
    window.views.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
}

} // namespace

int main() {
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    const long versions = bench::CountOption(L"--versions", nullptr, 0);
    const long nodes = bench::CountOption(L"--nodes", nullptr, 0);
    if (versions > 0 || nodes > 0) {
        if (versions > 0) MeasureHistory(versions);
        if (nodes > 0) MeasureRefresh(nodes);
    } else {
        MeasureHistory(10000);
        MeasureHistory(100000);
        MeasureRefresh(10000);
        MeasureRefresh(50000);
    }
    CoUninitialize();
    return 0;
}
