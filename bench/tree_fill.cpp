// Filling the project tree in the real main window (dialog 129, tree 1005).
//
//   tree_fill.exe [N]           expands a project of N children (default
//                               10,000) from the test double, next to a bare
//                               loop inserting the same N nodes into the same
//                               control; then counts the server calls of a
//                               rebuild along a deep target next to the count
//                               the algorithm names.
//                               Then refreshes the expanded project (F5):
//                               unchanged, and after changes made elsewhere,
//                               next to emptying it and listing it again.
//   tree_fill.exe --server [N]  the same expansion and refresh on the real
//                               stand-in server, on a database made once by
//                               vssdb.exe import and kept in the build tree
//                               (bench-data).
//
// Prints figures only; nothing is asserted.
#include "bench/BenchSupport.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "tests/support/FakeVss.h"
#include "tests/views/TreeWindow.h"
#include "ui/MainDialogIds.h"
#include "views/ProjectTree.h"
#include "views/TreeRefresh.h"

namespace {

double Now() { return bench::Seconds() * 1000.0; }

using bench::Pump;

std::wstring ChildName(long i) {
    wchar_t name[32];
    std::swprintf(name, 32, i % 10 == 9 ? L"Project%05ld" : L"file%05ld.txt", i);
    return name;
}

HTREEITEM FindChild(HWND tree, HTREEITEM parent, const wchar_t* text) {
    for (HTREEITEM c = parent ? TreeView_GetChild(tree, parent) : TreeView_GetRoot(tree); c;
         c = TreeView_GetNextSibling(tree, c)) {
        wchar_t buffer[64] = {};
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.hItem = c;
        item.pszText = buffer;
        item.cchTextMax = 64;
        if (TreeView_GetItem(tree, &item) && std::wcscmp(buffer, text) == 0) return c;
    }
    return nullptr;
}

// The same nodes as the fill gives, straight into the control. With redraw
// on, the parent is expanded after its first child, as a fill without the
// pause would meet it.
double BareInsert(HWND tree, HTREEITEM parent, long count, bool redrawOff) {
    const double start = Now();
    if (redrawOff) SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    for (long i = 0; i < count; ++i) {
        if (!redrawOff && i == 1) TreeView_Expand(tree, parent, TVE_EXPAND);
        const std::wstring name = ChildName(i);
        const bool project = i % 10 == 9;
        TVINSERTSTRUCTW insert = {};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
        insert.item.pszText = const_cast<wchar_t*>(name.c_str());
        insert.item.iImage = project ? 0 : (i % 7 == 0 ? 3 : 2);
        insert.item.iSelectedImage = project ? 1 : insert.item.iImage;
        insert.item.cChildren = project ? 1 : 0;
        TreeView_InsertItem(tree, &insert);
    }
    TreeView_Expand(tree, parent, TVE_EXPAND);
    if (redrawOff) {
        SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(tree, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    UpdateWindow(tree);
    return Now() - start;
}

// The server's share: the calls the fill makes, without the control.
double ServerOnly(IVSSDatabase* database, const wchar_t* path) {
    const double start = Now();
    tk::ComPtr<IVSSItem> project;
    tk::BStr spec(path);
    database->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put());
    tk::ComPtr<IVSSItems> children;
    project->get_Items(VARIANT_FALSE, children.Put());
    long count = 0;
    children->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
        tk::ComPtr<IVSSItem> child;
        tk::Variant index(i);
        children->get_Item(index.Get(), child.Put());
        tk::BStr name;
        child->get_Name(name.Put());
        long type = 0, state = 0;
        child->get_Type(&type);
        if (type == VSSITEM_FILE) {
            child->get_IsCheckedOut(&state);
        } else {
            tk::ComPtr<IVSSItems> grandchildren;
            child->get_Items(VARIANT_FALSE, grandchildren.Put());
            long n = 0;
            grandchildren->get_Count(&n);
        }
    }
    return Now() - start;
}

// The same calls member by member, each over every child in turn, so the
// figures say which of them the server's share goes to.
struct MemberShares {
    double lookup = 0, items = 0, item = 0, name = 0, type = 0, checkedOut = 0, grandchildren = 0, release = 0;
};

MemberShares ServerByMember(IVSSDatabase* database, const wchar_t* path) {
    MemberShares shares;
    double start = Now();
    tk::ComPtr<IVSSItem> project;
    tk::BStr spec(path);
    database->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put());
    shares.lookup = Now() - start;
    start = Now();
    tk::ComPtr<IVSSItems> children;
    project->get_Items(VARIANT_FALSE, children.Put());
    long count = 0;
    children->get_Count(&count);
    shares.items = Now() - start;
    std::vector<tk::ComPtr<IVSSItem>> items(count > 0 ? static_cast<size_t>(count) : 0);
    std::vector<long> types(items.size(), -1);
    start = Now();
    for (size_t i = 0; i < items.size(); ++i) {
        tk::Variant index(static_cast<long>(i + 1));
        children->get_Item(index.Get(), items[i].Put());
    }
    shares.item = Now() - start;
    start = Now();
    for (tk::ComPtr<IVSSItem>& item : items) {
        tk::BStr name;
        if (item) item->get_Name(name.Put());
    }
    shares.name = Now() - start;
    start = Now();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]) items[i]->get_Type(&types[i]);
    shares.type = Now() - start;
    start = Now();
    for (size_t i = 0; i < items.size(); ++i) {
        long state = 0;
        if (items[i] && types[i] == VSSITEM_FILE) items[i]->get_IsCheckedOut(&state);
    }
    shares.checkedOut = Now() - start;
    start = Now();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i] || types[i] != VSSITEM_PROJECT) continue;
        tk::ComPtr<IVSSItems> grandchildren;
        items[i]->get_Items(VARIANT_FALSE, grandchildren.Put());
        long n = 0;
        if (grandchildren) grandchildren->get_Count(&n);
    }
    shares.grandchildren = Now() - start;
    start = Now();
    items.clear();
    shares.release = Now() - start;
    return shares;
}

// Where the database comes from: the test double (which also counts the
// calls) or one database object of the real stand-in server.
struct Source {
    const char* name;
    fake::FakeVss* vss;                     // null for the real server
    tk::ComPtr<IVSSDatabase> database;      // the real server's
    tk::ComPtr<IVSSDatabase> New() const { return vss ? vss->NewDatabase() : database; }
    void ClearCalls() const { if (vss) vss->ClearCalls(); }
    long Calls() const { return vss ? static_cast<long>(vss->CallCount()) : -1; }
};

// The count of server calls, where they are counted.
void CallsFigure(const std::string& name, long calls) {
    if (calls >= 0) bench::Count(name, calls);
}

void FillDouble(fake::FakeVss& vss, long count) {
    vss.File(L"$/readme.txt");
    vss.Project(L"$/Big");
    for (long i = 0; i < count; ++i) {
        const std::wstring spec = L"$/Big/" + ChildName(i);
        if (i % 10 == 9) vss.File((spec + L"/inner.txt").c_str());
        else if (i % 7 == 0) vss.File(spec.c_str()).CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
        else vss.File(spec.c_str());
    }
}

void MeasureExpand(const Source& source, long count) {
    bench::Section("Expanding a project of " + std::to_string(count) + " children (" + source.name + ")");
    treetest::TreeWindow window;
    if (!window.Create(nullptr)) { std::printf("cannot create dialog 129\n"); return; }
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    HWND tree = window.Tree();

    // The fill, as the user gets it: the expansion reported by the control,
    // passed back to the tree, filled, painted once.
    window.tree.Rebuild(L"$/", source.New());
    Pump();
    TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_EXPAND);
    UpdateWindow(tree);
    HTREEITEM bigNode = FindChild(tree, TreeView_GetRoot(tree), L"Big");
    source.ClearCalls();
    double start = Now();
    TreeView_Expand(tree, bigNode, TVE_EXPAND);
    UpdateWindow(tree);
    const double fill = Now() - start;
    const long fillCalls = source.Calls();
    const UINT nodes = TreeView_GetCount(tree);

    // The same expansion again: already listed, no server call.
    TreeView_Expand(tree, bigNode, TVE_COLLAPSE);
    UpdateWindow(tree);
    source.ClearCalls();
    start = Now();
    TreeView_Expand(tree, bigNode, TVE_EXPAND);
    UpdateWindow(tree);
    const double again = Now() - start;
    const long againCalls = source.Calls();

    // A rebuild whose target lies among the children: all of them listed by
    // InsertItem, each with its path computed.
    const std::wstring target = L"$/Big/" + ChildName(count / 2);
    start = Now();
    window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
    UpdateWindow(tree);
    const double empty = Now() - start;
    source.ClearCalls();
    start = Now();
    window.tree.Rebuild(target.c_str(), source.New());
    UpdateWindow(tree);
    const double rebuild = Now() - start;
    const long rebuildCalls = source.Calls();

    // The bare loop: the same nodes into the same control, redraw off.
    window.tree.Rebuild(L"$/", source.New());
    TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_EXPAND);
    UpdateWindow(tree);
    bigNode = FindChild(tree, TreeView_GetRoot(tree), L"Big");
    const double bare = BareInsert(tree, bigNode, count, true);

    // The same loop with the view's subclass removed: what the control
    // itself costs, without the per-message cost of the subclass chain.
    window.tree.Rebuild(L"$/", source.New());
    TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_EXPAND);
    UpdateWindow(tree);
    bigNode = FindChild(tree, TreeView_GetRoot(tree), L"Big");
    window.tree.Unsubclass();
    const double bareUnbound = BareInsert(tree, bigNode, count, true);
    double start2 = Now();
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(tree);
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    const double emptyUnbound = Now() - start2;
    window.tree.Attach(tree);

    // The server's share alone.
    tk::ComPtr<IVSSDatabase> database = source.New();
    const double server = ServerOnly(database.Get(), L"$/Big");
    const MemberShares shares = ServerByMember(database.Get(), L"$/Big");
    database = nullptr;

    // What the redraw pause saves: a bare loop with redraw on under an
    // expanded parent, at a tenth of the size.
    const long small = count / 10 > 0 ? count / 10 : 1;
    window.tree.Rebuild(L"$/", source.New());
    TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_EXPAND);
    UpdateWindow(tree);
    bigNode = FindChild(tree, TreeView_GetRoot(tree), L"Big");
    const double bareRedrawOn = BareInsert(tree, bigNode, small, false);

    bench::Section("ExpandChildren through the reflected notification, painted; next to a bare loop of the same");
    bench::Section("nodes (TVI_LAST, redraw off, painted), with and without the view's subclass");
    bench::Figure("expand.fill", fill, "ms");
    CallsFigure("expand.fill_calls", fillCalls);
    bench::Count("expand.nodes", nodes);
    bench::Figure("expand.bare_loop", bare, "ms");
    bench::Figure("expand.fill_over_bare_loop", fill / bare, "x", 2, "goal: within 1.5x");
    bench::Figure("expand.bare_loop_unsubclassed", bareUnbound, "ms");
    bench::Figure("expand.empty_unsubclassed", emptyUnbound, "ms");
    bench::Section("The server calls alone, without the control, and by member");
    bench::Figure("expand.server_alone", server, "ms");
    bench::Figure("expand.server.lookup", shares.lookup, "ms");
    bench::Figure("expand.server.get_items_and_count", shares.items, "ms");
    bench::Figure("expand.server.get_item", shares.item, "ms");
    bench::Figure("expand.server.get_name", shares.name, "ms");
    bench::Figure("expand.server.get_type", shares.type, "ms");
    bench::Figure("expand.server.get_is_checked_out_files", shares.checkedOut, "ms");
    bench::Figure("expand.server.project_get_items_and_count", shares.grandchildren, "ms");
    bench::Figure("expand.server.release_children", shares.release, "ms");
    bench::Section("The same expansion again (already listed); emptying the tree (Rebuild without a database);");
    bench::Section("Rebuild with the target among the children, painted");
    bench::Figure("expand.again", again, "ms", 2);
    CallsFigure("expand.again_calls", againCalls);
    bench::Figure("expand.empty_tree", empty, "ms");
    bench::Figure("expand.rebuild_to_child", rebuild, "ms");
    CallsFigure("expand.rebuild_to_child_calls", rebuildCalls);
    bench::Section("For scale: a bare loop of " + std::to_string(small) + " nodes with redraw on, expanded");
    bench::Figure("expand.bare_loop_tenth_redraw_on", bareRedrawOn, "ms");
    window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
}

// --- refresh of an expanded project ---

// Changes another user might make meanwhile: every 100th child gone, as many
// new ones spread through the listing, every 10th file checked out.
void ChangeDouble(fake::FakeVss& vss, long count) {
    std::vector<fake::Node*>& children = vss.At(L"$/Big").children;
    for (long i = 0; i < count; ++i) {
        fake::Node* child = children[static_cast<size_t>(i)];
        if (i % 100 == 50) child->Deleted();
        else if (i % 10 == 3 && child->type == VSSITEM_FILE) child->CheckedOut(VSSFILE_CHECKEDOUT, L"Alice");
    }
    for (long i = 0; i < count / 100; ++i) {
        fake::Node* added = &vss.File((L"$/Big/new" + std::to_wstring(i) + L".txt").c_str());
        children.pop_back();   // File appended it; it goes into the middle instead
        children.insert(children.begin() + i * 100 + 20, added);
    }
}

// The project expanded and painted, as the user has it before pressing F5.
HTREEITEM ShowExpanded(treetest::TreeWindow& window, const Source& source) {
    HWND tree = window.Tree();
    window.tree.Rebuild(L"$/", source.New());
    TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_EXPAND);
    HTREEITEM bigNode = FindChild(tree, TreeView_GetRoot(tree), L"Big");
    TreeView_Expand(tree, bigNode, TVE_EXPAND);
    UpdateWindow(tree);
    return bigNode;
}

void MeasureRefresh(const Source& source, long count) {
    bench::Section("Refreshing the expanded project of " + std::to_string(count) + " children (" + source.name + ")");
    treetest::TreeWindow window;
    if (!window.Create(nullptr)) { std::printf("cannot create dialog 129\n"); return; }
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    HWND tree = window.Tree();
    HTREEITEM bigNode = ShowExpanded(window, source);

    // Nothing changed: one listing, one walk, no node touched.
    source.ClearCalls();
    double start = Now();
    TreeRefresh(window.tree).Run();
    UpdateWindow(tree);
    const double unchanged = Now() - start;
    const long unchangedCalls = source.Calls();

    // Changed elsewhere (the double only): gone, new and checked-out items.
    double changed = -1;
    long changedCalls = -1;
    UINT nodesBefore = TreeView_GetCount(tree), nodesAfter = nodesBefore;
    if (source.vss) {
        ChangeDouble(*source.vss, count);
        source.ClearCalls();
        start = Now();
        TreeRefresh(window.tree).Run();
        UpdateWindow(tree);
        changed = Now() - start;
        changedCalls = source.Calls();
        nodesAfter = TreeView_GetCount(tree);
    }

    // For comparison, a refresh that throws the nodes away: emptying the
    // project and listing it again (which loses expansion and selection).
    source.ClearCalls();
    start = Now();
    TreeView_Expand(tree, bigNode, TVE_COLLAPSE | TVE_COLLAPSERESET);
    TreeView_Expand(tree, bigNode, TVE_EXPAND);
    UpdateWindow(tree);
    const double refill = Now() - start;
    const long refillCalls = source.Calls();

    // And the control's share of a merge that would put every node in place
    // by inserting it after its predecessor, next to appending.
    HTREEITEM scratch = ShowExpanded(window, source);
    TreeView_Expand(tree, scratch, TVE_COLLAPSE | TVE_COLLAPSERESET);
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    start = Now();
    HTREEITEM previous = TVI_FIRST;
    for (long i = 0; i < count; ++i) {
        const std::wstring name = ChildName(i);
        TVINSERTSTRUCTW insert = {};
        insert.hParent = scratch;
        insert.hInsertAfter = previous;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<wchar_t*>(name.c_str());
        insert.item.iImage = insert.item.iSelectedImage = 2;
        previous = TreeView_InsertItem(tree, &insert);
    }
    const double afterEach = Now() - start;
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    TreeView_Expand(tree, scratch, TVE_COLLAPSE | TVE_COLLAPSERESET);
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    start = Now();
    for (long i = 0; i < count; ++i) {
        const std::wstring name = ChildName(i);
        TVINSERTSTRUCTW insert = {};
        insert.hParent = scratch;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<wchar_t*>(name.c_str());
        insert.item.iImage = insert.item.iSelectedImage = 2;
        TreeView_InsertItem(tree, &insert);
    }
    const double appended = Now() - start;
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);

    bench::Section("Refresh, painted: nothing changed");
    bench::Figure("refresh.unchanged", unchanged, "ms");
    CallsFigure("refresh.unchanged_calls", unchangedCalls);
    if (changed >= 0) {
        bench::Section("Refresh, painted, after " + std::to_string(count / 100) + " gone, " +
                       std::to_string(count / 100) + " new, " + std::to_string(count / 10) + " checked out");
        bench::Figure("refresh.changed", changed, "ms");
        CallsFigure("refresh.changed_calls", changedCalls);
        bench::Count("refresh.nodes_before", nodesBefore);
        bench::Count("refresh.nodes_after", nodesAfter);
    }
    bench::Section("For scale: emptying the project and listing it again; the bare inserts each after its");
    bench::Section("predecessor, and at TVI_LAST");
    bench::Figure("refresh.empty_and_list_again", refill, "ms");
    CallsFigure("refresh.empty_and_list_again_calls", refillCalls);
    bench::Figure("refresh.bare_inserts_after_predecessor", afterEach, "ms");
    bench::Figure("refresh.bare_inserts_at_last", appended, "ms");
    window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
}

// --- calls of a rebuild along a deep target ---

bool LeadsTo(const std::wstring& path, const std::wstring& target) {
    if (target.compare(0, path.size(), path) != 0) return false;
    return target.size() == path.size() || path == L"$/" || target[path.size()] == L'/';
}

// The calls the algorithm names for the node of `node` and what it lists:
// name (not for the top), type and check-out state per node; the child
// collection and its count per project; one get_Item per listed child.
size_t NamedCalls(const fake::Node& node, const std::wstring& target, bool top) {
    size_t calls = (top ? 0 : 1) + 2;
    if (node.type != VSSITEM_PROJECT) return calls;
    calls += 2;
    if (!top && !LeadsTo(node.spec, target)) return calls;
    for (const fake::Node* child : node.children) {
        if (child->deleted) continue;
        calls += 1 + NamedCalls(*child, target, false);
    }
    return calls;
}

void MeasureDeepRebuild(int depth, int filesPerLevel, int projectsPerLevel) {
    fake::FakeVss vss;
    std::wstring target = L"$/";
    std::wstring parent = L"$/";
    for (int level = 1; level <= depth; ++level) {
        for (int f = 0; f < filesPerLevel; ++f)
            vss.File((parent + (parent == L"$/" ? L"" : L"/") + L"f" + std::to_wstring(f) + L".txt").c_str());
        for (int p = 1; p < projectsPerLevel; ++p)   // siblings off the path, each with a child
            vss.File((parent + (parent == L"$/" ? L"" : L"/") + L"Side" + std::to_wstring(p) + L"/s.txt").c_str());
        const std::wstring next = parent + (parent == L"$/" ? L"" : L"/") + L"Level" + std::to_wstring(level);
        vss.Project(next.c_str());
        parent = next;
    }
    for (int f = 0; f < filesPerLevel; ++f) vss.File((parent + L"/f" + std::to_wstring(f) + L".txt").c_str());
    vss.Project((parent + L"/Below").c_str());
    vss.File((parent + L"/Below/b.txt").c_str());
    target = parent;

    treetest::TreeWindow window;
    if (!window.Create(nullptr)) { std::printf("cannot create dialog 129\n"); return; }
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    vss.ClearCalls();
    const double start = Now();
    window.tree.Rebuild(target.c_str(), vss.NewDatabase());
    UpdateWindow(window.Handle());
    const double elapsed = Now() - start;
    Pump();

    std::map<std::wstring, size_t> byMember;
    for (const fake::Call& c : vss.Calls()) ++byMember[c.iface + L"::" + c.member];
    const size_t named = 1 /* lookup of "$/" */ + NamedCalls(vss.Root(), target, true);
    bench::Section("Rebuild along " + bench::Narrow(target) + " (depth " + std::to_string(depth) + ", " +
                   std::to_string(filesPerLevel) + " files and " + std::to_string(projectsPerLevel) +
                   " projects per level)");
    bench::Section("the calls the algorithm names: the lookup of \"$/\"; per node name, type, check-out state;");
    bench::Section("per project its collection and count; per listed child get_Item");
    bench::Figure("deep_rebuild", elapsed, "ms");
    bench::Count("deep_rebuild.calls_made", static_cast<long long>(vss.CallCount()));
    bench::Count("deep_rebuild.calls_named", static_cast<long long>(named));
    for (const auto& entry : byMember) {
        std::string member = bench::Narrow(entry.first);
        member.replace(member.find("::"), 2, ".");
        bench::Count("deep_rebuild.calls." + member, static_cast<long long>(entry.second));
    }
    bench::Count("deep_rebuild.nodes", TreeView_GetCount(window.Tree()));
    window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());
}


bool WriteSmallFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, "text\r\n", 6, &written, nullptr) && written == 6;
    CloseHandle(file);
    return wrote;
}

// A database whose $/Big holds `count` children of the double's shape,
// imported by vssdb.exe from a local folder tree made for it.
bool BuildServerDatabase(const std::wstring& folder, long count) {
    const std::wstring big = folder + L"-files\\Big";
    bench::RemoveTree(folder + L"-files");
    if (!CreateDirectoryW((folder + L"-files").c_str(), nullptr) || !CreateDirectoryW(big.c_str(), nullptr)) return false;
    for (long i = 0; i < count; ++i) {
        const std::wstring path = big + L"\\" + ChildName(i);
        const bool made = i % 10 == 9 ? CreateDirectoryW(path.c_str(), nullptr) && WriteSmallFile(path + L"\\inner.txt")
                                      : WriteSmallFile(path);
        if (!made) return false;
    }
    const bool built = bench::RunVssdb(L"create \"" + folder + L"\" --iterations 10000") == 0 &&
                       bench::RunVssdb(L"import \"" + folder + L"\\srcsafe.ini\" \"" + big + L"\" $/Big") == 0;
    bench::RemoveTree(folder + L"-files");
    if (!built) std::printf("vssdb.exe create or import failed\n");
    return built;
}

void MeasureServer(long count) {
    const bench::KeptDatabase kept =
        bench::KeepDatabase(bench::DataFolder() + L"\\tree-fill-" + std::to_wstring(count),
                            [count](const std::wstring& folder) { return BuildServerDatabase(folder, count); });
    if (kept.ini.empty()) return;
    Source source = {"stand-in server", nullptr, bench::OpenServer(kept.ini)};
    if (!source.database) return;
    MeasureExpand(source, count);
    MeasureRefresh(source, count);
}

} // namespace

int main(int argc, char** argv) {
    bool server = false;
    long count = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server") == 0) server = true;
        else if (std::strtol(argv[i], nullptr, 10) > 0) count = std::strtol(argv[i], nullptr, 10);
    }
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 3;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    if (server) {
        MeasureServer(count);
    } else {
        {
            fake::FakeVss vss;
            FillDouble(vss, count);
            const Source source = {"test double, recording every call", &vss, tk::ComPtr<IVSSDatabase>()};
            MeasureExpand(source, count);
        }
        {
            fake::FakeVss vss;
            FillDouble(vss, count);
            const Source source = {"test double, recording every call", &vss, tk::ComPtr<IVSSDatabase>()};
            MeasureRefresh(source, count);
        }
        MeasureDeepRebuild(6, 4, 3);
    }
    CoUninitialize();
    return 0;
}
