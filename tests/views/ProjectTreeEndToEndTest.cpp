// The project tree against the real stand-in server, on a database made by
// vssdb.exe with a project three levels deep.
#include <windows.h>
#include <objbase.h>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "tests/views/TreeWindow.h"

namespace {

using testsupport::RunProgram;
using treetest::Pump;
using Paths = std::vector<std::wstring>;

// Runs the project tree against a registered in-process COM server instead of a fake. SetUp writes
// a small folder of files, has vssdb.exe create a database and import the folder as $/Top, opens
// that database and shows a tree window; TearDown releases the database and deletes the folder. A
// test may change the database first, then calls Rebuild with the path to select, pumps messages
// and reads the nodes back from the control by their paths.
bool WriteFileText(const std::wstring& path, const char* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

class ProjectTreeEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id and tick count keep runs at the same time in separate folders.
        folder = std::wstring(temp) + L"korvane-tree-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        // The db folder is not made here: vssdb.exe create makes it. The folders under src are
        // listed parents first, since CreateDirectoryW makes one level at a time.
        const std::wstring db = folder + L"\\db";
        const std::wstring src = folder + L"\\src";
        // src\Mid\Deep\deep.txt, src\Mid\m.txt, src\top.txt; a sibling Mi beside Mid.
        for (const std::wstring& dir : {folder, src, src + L"\\Mid", src + L"\\Mid\\Deep", src + L"\\Mi"})
            ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << Narrow(dir);
        ASSERT_TRUE(WriteFileText(src + L"\\top.txt", "top\r\n"));
        ASSERT_TRUE(WriteFileText(src + L"\\Mid\\m.txt", "m\r\n"));
        ASSERT_TRUE(WriteFileText(src + L"\\Mid\\Deep\\deep.txt", "deep\r\n"));
        ASSERT_TRUE(WriteFileText(src + L"\\Mi\\i.txt", "i\r\n"));
        ASSERT_EQ(RunProgram(L"vssdb.exe create \"" + db + L"\" --iterations 10000", "", 60000), 0)
            << "vssdb.exe create failed (run from the build's bin folder)";
        // The contents of src land under $/Top, so src\Mid\m.txt becomes $/Top/Mid/m.txt.
        ASSERT_EQ(RunProgram(L"vssdb.exe import \"" + db + L"\\srcsafe.ini\" \"" + src + L"\" $/Top", "", 60000), 0);

        CLSID clsid = {};
        ASSERT_EQ(CLSIDFromProgID(L"SourceSafe", &clsid), S_OK) << "the stand-in server is not registered";
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                   reinterpret_cast<void**>(database.Put())),
                  S_OK);
        tk::BStr ini((db + L"\\srcsafe.ini").c_str());
        tk::BStr user(L"Admin");
        tk::BStr password(L"");
        ASSERT_EQ(database->Open(ini.Get(), user.Get(), password.Get()), S_OK);
        ASSERT_NE(window.Create(nullptr), nullptr);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        Pump();
    }
    void TearDown() override {
        window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());   // the tree's own reference goes too
        // Both references go before the folder does, since Windows normally refuses to delete
        // files that are still held open.
        database = nullptr;
        testsupport::RemoveTree(folder);
    }
    // Used for failure messages; a character above 127 becomes a question mark, so the result is
    // not fit for comparing paths.
    static std::string Narrow(const std::wstring& text) {
        std::string out;
        for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
        return out;
    }

    HWND Tree() const { return window.Tree(); }
    std::wstring PathOf(HTREEITEM node) { return node ? window.tree.PathOf(node).c_str() : L"(none)"; }
    // Searches depth first through the siblings from node on and what lies below them. It sees
    // just the nodes already in the tree, so a file in a project not yet filled gives null. The
    // whole path must match, which keeps Mi and Mid apart.
    HTREEITEM Find(HTREEITEM node, const std::wstring& path) {
        for (; node; node = TreeView_GetNextSibling(Tree(), node)) {
            if (PathOf(node) == path) return node;
            if (HTREEITEM found = Find(TreeView_GetChild(Tree(), node), path)) return found;
        }
        return nullptr;
    }
    HTREEITEM Find(const std::wstring& path) { return Find(TreeView_GetRoot(Tree()), path); }
    // A missing node gives one text that is no path, so a test that expects no children fails
    // instead of passing on it.
    Paths ChildrenOf(const std::wstring& path) {
        Paths paths;
        HTREEITEM node = Find(path);
        if (!node) return {L"(no node " + path + L")"};
        for (HTREEITEM c = TreeView_GetChild(Tree(), node); c; c = TreeView_GetNextSibling(Tree(), c))
            paths.push_back(PathOf(c));
        return paths;
    }
    // Also false for a missing node.
    bool Expanded(const std::wstring& path) {
        HTREEITEM node = Find(path);
        return node && (TreeView_GetItemState(Tree(), node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    }
    // Gives the control's child count flag, 1 or 0 in these tests, and -1 for a missing node, so a
    // case that expects 0 cannot pass without the node.
    int Buttons(const std::wstring& path) {
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN | TVIF_IMAGE;
        item.hItem = Find(path);
        if (!item.hItem || !TreeView_GetItem(Tree(), &item)) return -1;
        return item.cChildren;
    }

    std::wstring folder;
    tk::ComPtr<IVSSDatabase> database;
    treetest::TreeWindow window;
};

TEST_F(ProjectTreeEndToEndTest, AProjectThreeLevelsDeepIsSelectedWithItsAncestorsExpanded) {
    const std::wstring target = L"$/Top/Mid/Deep";
    window.tree.Rebuild(target.c_str(), database);
    Pump();

    EXPECT_EQ(PathOf(TreeView_GetSelection(Tree())), target);
    EXPECT_TRUE(Expanded(L"$/"));
    EXPECT_TRUE(Expanded(L"$/Top"));
    EXPECT_TRUE(Expanded(L"$/Top/Mid"));
    // The ancestors are opened; the target itself is filled, as the children check below shows,
    // but stays closed.
    EXPECT_FALSE(Expanded(target));
    EXPECT_EQ(ChildrenOf(L"$/"), Paths{L"$/Top"});
    EXPECT_EQ(ChildrenOf(target), Paths{target + L"/deep.txt"});
    // Mi has a button though it has no nodes under it yet: the button tells what the server lists,
    // the nodes come with an expansion.
    EXPECT_EQ(Buttons(L"$/Top/Mi"), 1);
    EXPECT_EQ(ChildrenOf(L"$/Top/Mi"), Paths{});                  // not on the way

    tk::ComPtr<IVSSItem> item = window.tree.SelectedItem();
    ASSERT_TRUE(item);
    tk::BStr spec;
    ASSERT_EQ(item->get_Spec(spec.Put()), S_OK);
    EXPECT_EQ(std::wstring(spec.ToString().c_str()), target);
    long type = -1;
    ASSERT_EQ(item->get_Type(&type), S_OK);
    EXPECT_EQ(type, VSSITEM_PROJECT);

    // A project off the path is filled from the server when expanded.
    HTREEITEM mi = Find(L"$/Top/Mi");
    ASSERT_NE(mi, nullptr);
    TreeView_Expand(Tree(), mi, TVE_EXPAND);
    Pump();
    EXPECT_EQ(ChildrenOf(L"$/Top/Mi"), Paths{L"$/Top/Mi/i.txt"});
    EXPECT_TRUE(Expanded(L"$/Top/Mi"));
}

// A project shows an expand button exactly when its own list of children
// holds one, whether it is listed by the rebuild or by an expansion: empty
// projects and files show none, a project of files only or of projects only
// shows one.
TEST_F(ProjectTreeEndToEndTest, ExpandButtonsFollowEachProjectsOwnChildren) {
    // A lambda with no result, as ASSERT needs; a failed ASSERT leaves just the lambda, and the
    // test goes on.
    auto subproject = [&](const wchar_t* parent, const wchar_t* name) {
        tk::ComPtr<IVSSItem> project, created;
        ASSERT_EQ(database->get_VSSItem(tk::BStr(parent).Get(), VARIANT_FALSE, project.Put()), S_OK);
        ASSERT_EQ(project->NewSubproject(tk::BStr(name).Get(), tk::BStr(L"").Get(), created.Put()), S_OK);
    };
    subproject(L"$/Top", L"Empty");
    subproject(L"$/Top/Mid", L"Hollow");
    subproject(L"$/Top", L"Only");
    subproject(L"$/Top/Only", L"Inner");

    window.tree.Rebuild(L"$/Top", database);
    Pump();
    // The rebuild lists the children of $/ and $/Top; the nodes under Mid and Only come from these
    // expansions, so the cases cover both ways.
    for (const wchar_t* expand : {L"$/Top/Mid", L"$/Top/Only"}) {
        HTREEITEM node = Find(expand);
        ASSERT_NE(node, nullptr);
        TreeView_Expand(Tree(), node, TVE_EXPAND);
        Pump();
    }
    const struct {
        const wchar_t* path;
        int button;
    } cases[] = {
        {L"$/", 1},           {L"$/Top", 1},           {L"$/Top/Empty", 0},          {L"$/Top/Mi", 1},
        {L"$/Top/Mid", 1},    {L"$/Top/Only", 1},      {L"$/Top/top.txt", 0},        {L"$/Top/Mid/Deep", 1},
        {L"$/Top/Mid/Hollow", 0}, {L"$/Top/Mid/m.txt", 0}, {L"$/Top/Only/Inner", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Buttons(c.path), c.button) << Narrow(c.path);
}

TEST_F(ProjectTreeEndToEndTest, ACheckedOutFileShowsTheCheckMark) {
    tk::ComPtr<IVSSItem> file;
    tk::BStr spec(L"$/Top/Mid/m.txt");
    ASSERT_EQ(database->get_VSSItem(spec.Get(), VARIANT_FALSE, file.Put()), S_OK);
    tk::BStr comment(L"");
    tk::BStr local((folder + L"\\out-m.txt").c_str());
    // Done before the rebuild, which is what reads the file's state into the tree.
    ASSERT_EQ(file->Checkout(comment.Get(), local.Get(), 0), S_OK);

    window.tree.Rebuild(L"$/Top/Mid/m.txt", database);
    Pump();
    TVITEMW item = {};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = TreeView_GetSelection(Tree());
    ASSERT_TRUE(TreeView_GetItem(Tree(), &item));
    // The checked-out file has the same picture selected or not, while the project checked below
    // has index 0 and changes to 1 when selected.
    EXPECT_EQ(item.iImage, 3);
    EXPECT_EQ(item.iSelectedImage, 3);
    item.hItem = Find(L"$/Top/Mid/Deep");
    ASSERT_TRUE(TreeView_GetItem(Tree(), &item));
    EXPECT_EQ(item.iImage, 0);
    EXPECT_EQ(item.iSelectedImage, 1);
}

} // namespace
