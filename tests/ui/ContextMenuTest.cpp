// The context menus of the real main window against the test double: a
// right-click selects the node, the entries follow the buttons, the keyboard
// opens the same menu at the selection, and a chosen entry sends the button's
// command. The menus are the real ones, worked through the menu driver.
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/operations/OperationDriving.h"
#include "tests/support/MenuDriver.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

// The names run in menu order and pair by index with kTreeCommands: entry 3, "Undo Check Out...",
// goes with IDC_MAIN_UNDOCHECKOUT. An entry added to or moved in one list needs the same change in
// the other. Separators are not listed, since Entries() drops them before the comparison.
const std::vector<std::wstring> kTreeEntries = {
    L"Get Latest", L"Check Out...", L"Check In...",  L"Undo Check Out...", L"Label...",
    L"Add File...", L"New Project...", L"Load History", L"Project History", L"Show Differences",
    L"Checked Out...", L"Files...", L"Refresh",
};
// IDC_ ids belong to a button of the window, whose state the entry must copy. IDM_ ids are
// commands of the menu, for which ExpectEntriesFollowTheButtons has a rule of its own.
const std::vector<UINT> kTreeCommands = {
    IDC_MAIN_GETLATEST, IDC_MAIN_CHECKOUT,   IDC_MAIN_CHECKIN,     IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_LABELITEM,
    IDC_MAIN_ADDFILE,   IDC_MAIN_NEWPROJECT, IDC_MAIN_LOADHISTORY, IDM_MAIN_PROJECTHISTORY, IDM_MAIN_DIFFERENCES,
    IDM_MAIN_CHECKEDOUT, IDM_MAIN_FILES,     IDM_MAIN_REFRESH,
};
// Pairs by index with kHistoryCommands, in the same way as the tree's two lists.
const std::vector<std::wstring> kHistoryEntries = {L"Get...",
                                                  L"View",
                                                  L"Show Differences",
                                                  L"Differences from the Previous Version",
                                                  L"Differences from Version N...",
                                                  L"Version Details...",
                                                  L"Refresh"};
const std::vector<UINT> kHistoryCommands = {IDC_MAIN_GET,          IDM_MAIN_VIEW,         IDM_MAIN_DIFFERENCES,
                                            IDM_MAIN_DIFFPREVIOUS, IDM_MAIN_DIFFVERSION, IDM_MAIN_VERSIONDETAILS,
                                            IDM_MAIN_REFRESH};

// The entries of a menu without its separators.
std::vector<fake::MenuEntry> Entries(const fake::SeenMenu& menu) {
    std::vector<fake::MenuEntry> entries;
    // Without the separators an entry's index matches its index in the expected lists. The order
    // of the remaining entries is kept.
    for (const fake::MenuEntry& e : menu.entries)
        if (!e.separator) entries.push_back(e);
    return entries;
}

// Records the commands posted to the window, as a menu posts its own, and
// keeps them from running when `swallow` is set.
class PostedCommands {
public:
    // The hook covers the calling thread only, so this must be created on the thread that runs the
    // window's message loop. A single current_ serves the hook, so two recorders must not be alive
    // at once: the second would take over the first one's messages.
    explicit PostedCommands(HWND window, bool swallow) : window_(window), swallow_(swallow) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, Proc, nullptr, GetCurrentThreadId());
    }
    ~PostedCommands() {
        // The hook goes before current_ is cleared, and before `seen` is destroyed, so no message
        // can reach a recorder that is gone.
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    // A copy would unhook the same hook a second time and clear current_ while the first recorder
    // still needs it.
    PostedCommands(const PostedCommands&) = delete;
    PostedCommands& operator=(const PostedCommands&) = delete;
    // The parts of a WM_COMMAND: the id in the low word of wParam, the notification code in its
    // high word, and lParam as it came.
    struct Command {
        UINT id;
        UINT code;
        LPARAM source;
    };
    std::vector<Command> seen;

private:
    // Runs for each message the thread takes from its queue. Commands delivered by SendMessage do
    // not pass through this kind of hook, so what is recorded was really posted.
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        // PM_REMOVE matters because a message that is only peeked at stays in the queue and comes
        // by again; without the test it would be recorded twice.
        if (code == HC_ACTION && wParam == PM_REMOVE && current_ && msg->hwnd == current_->window_ &&
            msg->message == WM_COMMAND) {
            current_->seen.push_back({LOWORD(msg->wParam), HIWORD(msg->wParam), msg->lParam});
            // A WH_GETMESSAGE hook may change the message before the loop gets it. As WM_NULL it
            // is still dispatched but does nothing, so the command never reaches the window's
            // handler.
            if (current_->swallow_) msg->message = WM_NULL;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HWND window_;
    bool swallow_;
    HHOOK hook_ = nullptr;
    // A hook procedure is given no pointer of the caller's, so the live recorder has to be found
    // through a static.
    static inline PostedCommands* current_ = nullptr;
};

// A test calls Start() or Open() itself, then gets menus through NodeMenu, RightClickMenu or
// KeyboardMenu, which return what the menu driver saw or null. SetUp only fills the test double,
// so a test can still choose how the window starts.
class ContextMenuTest : public MainWindowTest {
protected:
    // $/Web with a file in each check-out state, an item of an unknown type
    // and a sub-project; the window starts on $/Web.
    void SetUp() override {
        AddWeb();
        // Checked out by the user himself, against bobs.txt by somebody else: only the first may
        // be checked in or undone, and neither can be checked out.
        vss.File(L"$/Web/mine.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        vss.File(L"$/Web/bobs.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
        vss.File(L"$/Web/odd.bin").Type(5);
        vss.Project(L"$/Web/Lib");
    }
    void Start() {
        // Before `::` the compiler looks for types and namespaces only, so this names the type
        // Start and not the method it stands in.
        Open(Start::Succeeds);
        Show();
        // The children of $/Web must be on view, because a tree gives no rectangle for a node
        // under a collapsed parent and TextRect would fail.
        TreeView_Expand(Tree(), TreeView_GetSelection(Tree()), TVE_EXPAND);
        Pump(dialog, 10);
    }
    // The node's text rectangle in the tree's client coordinates.
    RECT TextRect(HTREEITEM node, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        RECT r = {0, 0, 0, 0};
        // TVM_GETITEMRECT takes the node's handle in the first bytes of the same RECT it fills
        // with the answer. Copying the bytes avoids writing a handle through a RECT pointer cast
        // to another type.
        std::memcpy(&r, &node, sizeof(node));
        // TRUE asks for the text alone. With FALSE the rectangle would span the whole line of the
        // tree, and its centre could lie beside the node's text.
        if (!SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
            ADD_FAILURE_AT(file, line) << "the node has no rectangle";
        return r;
    }
    // The whole row's rectangle, in the list's client coordinates. A missing row is reported at
    // the caller's line, because the default arguments are evaluated where the call is written,
    // and the test goes on with whatever the rectangle holds.
    RECT RowRect(int row, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        RECT r = {0, 0, 0, 0};
        r.left = LVIR_BOUNDS;
        if (!ListView_GetItemRect(History(), row, &r, LVIR_BOUNDS)) ADD_FAILURE_AT(file, line) << "no row " << row;
        return r;
    }
    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // A right-click as the mouse gives it: the press and the release,
    // posted to the control at `at` (client coordinates).
    void PostRightClick(HWND control, POINT at) {
        // Posted and not sent: the control may wait for the release while it handles the press,
        // and this way the release is already in the queue.
        PostMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
        PostMessageW(control, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }
    // The menu of a right-click at `at`, answered with `command` (0: closed).
    const fake::SeenMenu* RightClickMenu(HWND control, POINT at, UINT command = 0) {
        // The click is made inside the driver's Work, since an open menu runs its own message loop
        // and something has to answer it from there.
        return menus.Work(command, [&] { PostRightClick(control, at); });
    }
    // Finds the node by path and right-clicks the middle of its text. An unknown path adds a
    // failure and gives null, so callers that read the menu check the pointer first.
    const fake::SeenMenu* NodeMenu(const wchar_t* path, UINT command = 0,
                                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        // Failures inside this helper, and in what it calls, then also name the test line that
        // called it.
        const testing::ScopedTrace caller(file, line, "called from here");
        HTREEITEM node = Find(path);
        EXPECT_NE(nullptr, node) << fake::Utf8(path);
        if (!node) return nullptr;
        return RightClickMenu(Tree(), Centre(TextRect(node)), command);
    }
    // The menu the keyboard asks for: WM_CONTEXTMENU at -1 from the control.
    const fake::SeenMenu* KeyboardMenu(HWND control, UINT command = 0) {
        // The sent message does not return while the menu is open, so it too must run under Work,
        // which closes the menu or chooses `command`. The position -1 in lParam is how Windows
        // marks a context menu asked for by keyboard.
        return menus.Work(command, [&] {
            SendMessageW(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), -1);
        });
    }
    // Selects the node, then presses the real Load History button, which works on the selection.
    // Failures are not fatal: the test continues after one.
    void LoadHistoryOf(const wchar_t* path, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        HTREEITEM node = Find(path);
        if (!node) {
            ADD_FAILURE_AT(file, line) << "no node " << fake::Utf8(path);
            return;
        }
        TreeView_SelectItem(Tree(), node);
        fake::Press(dialog, IDC_MAIN_LOADHISTORY);
        Pump(dialog, 10);
        if (ListView_GetItemCount(History()) <= 0) ADD_FAILURE_AT(file, line) << "no history rows";
    }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

    // Every entry with a button is enabled exactly as its button; Refresh always.
    void ExpectEntriesFollowTheButtons(const fake::SeenMenu& menu, const std::vector<std::wstring>& names,
                                       const std::vector<UINT>& commands, const char* file = __builtin_FILE(),
                                       int line = __builtin_LINE()) {
        const testing::ScopedTrace caller(file, line, "called from here");
        const std::vector<fake::MenuEntry> entries = Entries(menu);
        // Leaves only this helper when the counts differ, which keeps the loop below from indexing
        // past the shorter list; the calling test carries on.
        ASSERT_EQ(names.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(names[i], entries[i].Name());
            EXPECT_EQ(commands[i], entries[i].command) << fake::Utf8(names[i]);
            if (commands[i] == IDM_MAIN_REFRESH) {
                EXPECT_TRUE(entries[i].enabled) << "Refresh is always enabled";
            } else if (commands[i] == IDM_MAIN_PROJECTHISTORY || commands[i] == IDM_MAIN_CHECKEDOUT ||
                       commands[i] == IDM_MAIN_FILES) {
                // These three have no button of their own, so the New Project button stands in: in
                // kItems it is enabled for the projects and for none of the files.
                EXPECT_EQ(Enabled(IDC_MAIN_NEWPROJECT), entries[i].enabled) << fake::Utf8(names[i]) << " needs a project";
            } else if (commands[i] == IDM_MAIN_DIFFERENCES) {
                // A version selected in the history, or else any item selected in the tree.
                EXPECT_EQ(entries[i].enabled,
                          ListView_GetNextItem(History(), -1, LVNI_SELECTED) >= 0 || Enabled(IDC_MAIN_GETLATEST));
            } else if (commands[i] == IDM_MAIN_DIFFPREVIOUS || commands[i] == IDM_MAIN_DIFFVERSION) {
                EXPECT_EQ(entries[i].enabled, ListView_GetNextItem(History(), -1, LVNI_SELECTED) >= 0)
                    << "a version must be selected";
            } else if (commands[i] != IDM_MAIN_VIEW && commands[i] != IDM_MAIN_VERSIONDETAILS) {
                // View and Version Details are left out of the check here, so a test of the
                // history menu has to assert them itself.
                EXPECT_EQ(Enabled(static_cast<int>(commands[i])), entries[i].enabled) << fake::Utf8(names[i]);
            }
        }
    }

    fake::MenuDriver menus;
};

// What the menu must allow for one node. The flags are written out because comparing the menu with
// the buttons alone would still pass if both were wrong in the same way.
struct ItemCase {
    const wchar_t* path;
    bool checkOut, checkIn, undoCheckOut, addFile, newProject;
};

// Covers each check-out state and both kinds of item. For example mine.txt is checked out by the
// user, so Check In and Undo Check Out are on and Check Out is off; for bobs.txt all five are off.
const ItemCase kItems[] = {
    {L"$/Web", false, false, false, true, true},
    {L"$/Web/a.txt", true, false, false, false, false},
    {L"$/Web/mine.txt", false, true, true, false, false},
    {L"$/Web/bobs.txt", false, false, false, false, false},
    {L"$/Web/odd.bin", true, false, false, false, false},   // an unknown type: its check-out state still counts
    {L"$/Web/Lib", false, false, false, true, true},
};

TEST_F(ContextMenuTest, ARightClickSelectsTheNodeAndItsMenuIsEnabledLikeTheButtons) {
    Start();
    for (const ItemCase& c : kItems) {
        SCOPED_TRACE(fake::Utf8(c.path));
        // Start each case from the top node, so the right-click has to move the selection.
        TreeView_SelectItem(Tree(), TreeView_GetRoot(Tree()));
        // Lets the window finish with the change to the top node before the click, so that what is
        // read afterwards comes from the right-click.
        Pump(dialog, 10);
        const fake::SeenMenu* seen = NodeMenu(c.path);
        ASSERT_NE(nullptr, seen);
        const fake::SeenMenu& menu = *seen;
        // The selection has to have moved by the time the menu is built, or the entries would show
        // the states of the top node.
        EXPECT_EQ(c.path, SelectedPath());
        EXPECT_EQ(c.path, ItemText(dialog, IDC_MAIN_SSPATH)) << "the details follow the selection";
        EXPECT_EQ(dialog, menu.owner);
        ExpectEntriesFollowTheButtons(menu, kTreeEntries, kTreeCommands);
        EXPECT_EQ(c.checkOut, menu.Entry(IDC_MAIN_CHECKOUT)->enabled);
        EXPECT_EQ(c.checkIn, menu.Entry(IDC_MAIN_CHECKIN)->enabled);
        EXPECT_EQ(c.undoCheckOut, menu.Entry(IDC_MAIN_UNDOCHECKOUT)->enabled);
        EXPECT_EQ(c.addFile, menu.Entry(IDC_MAIN_ADDFILE)->enabled);
        EXPECT_EQ(c.newProject, menu.Entry(IDC_MAIN_NEWPROJECT)->enabled);
    }
}

// Sets buttons to states that a.txt would not give them and expects the menu to repeat them. This
// fails if the menu works out its entries from the item instead of reading the buttons.
TEST_F(ContextMenuTest, TheEntriesReadTheButtonsThemselves) {
    Start();
    // The node is selected before the buttons are changed. The right-click then finds it already
    // selected, and no change of selection sets the buttons back.
    TreeView_SelectItem(Tree(), Find(L"$/Web/a.txt"));
    Pump(dialog, 10);
    // Against the item's own rules: the menu shows what the buttons show.
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_LABELITEM), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_GETLATEST), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_LOADHISTORY), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_CHECKIN), TRUE);
    const fake::SeenMenu* seen = NodeMenu(L"$/Web/a.txt");
    ASSERT_NE(nullptr, seen);
    const fake::SeenMenu& menu = *seen;
    ExpectEntriesFollowTheButtons(menu, kTreeEntries, kTreeCommands);
    EXPECT_FALSE(menu.Entry(IDC_MAIN_LABELITEM)->enabled);
    EXPECT_FALSE(menu.Entry(IDC_MAIN_GETLATEST)->enabled);
    EXPECT_FALSE(menu.Entry(IDC_MAIN_LOADHISTORY)->enabled);
    EXPECT_TRUE(menu.Entry(IDC_MAIN_CHECKIN)->enabled);
    EXPECT_TRUE(menu.Entry(IDM_MAIN_REFRESH)->enabled);
}

TEST_F(ContextMenuTest, ARightClickBesideTheNodesOpensNoMenuAndKeepsTheSelection) {
    Start();
    HTREEITEM a = Find(L"$/Web/a.txt");
    TreeView_SelectItem(Tree(), a);
    Pump(dialog, 10);
    RECT client = {};
    GetClientRect(Tree(), &client);
    // Counted once the selection has settled, so that only calls caused by the two clicks below
    // would change it.
    const size_t calls = vss.CallCount();
    // Far right of a node's text, and below the last node.
    const RECT text = TextRect(Find(L"$/Web/Lib"));
    // The height is that of the row of $/Web/Lib, but the point is 3 pixels from the tree's right
    // edge, so the click is level with a node without being on its text.
    PostRightClick(Tree(), {client.right - 3, (text.top + text.bottom) / 2});
    PostRightClick(Tree(), {10, client.bottom - 3});
    // No menu is expected, so Work is not used; the pump gives a wrongly opened menu the time to
    // show up in Seen().
    Pump(dialog, 100);
    EXPECT_TRUE(menus.Seen().empty());
    EXPECT_EQ(L"$/Web/a.txt", SelectedPath());
    EXPECT_EQ(calls, vss.CallCount()) << "nothing was read again";
}

TEST_F(ContextMenuTest, TheKeyboardOpensTheSameMenuBelowTheSelectedNode) {
    Start();
    HTREEITEM mine = Find(L"$/Web/mine.txt");
    TreeView_SelectItem(Tree(), mine);
    Pump(dialog, 10);
    const RECT text = TextRect(mine);
    // The menu's top left corner belongs at the bottom left of the node's text. It is converted
    // because the menu's rectangle is in screen coordinates.
    POINT below = {text.left, text.bottom};
    ClientToScreen(Tree(), &below);

    auto expectBelowTheNode = [&](const fake::SeenMenu* menu) {
        // An ASSERT returns from the lambda only, so the second way of opening the menu is still
        // tried after the first one fails.
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(below.x, menu->rect.left);
        EXPECT_EQ(below.y, menu->rect.top);
        ExpectEntriesFollowTheButtons(*menu, kTreeEntries, kTreeCommands);
        EXPECT_TRUE(menu->Entry(IDC_MAIN_CHECKIN)->enabled);
    };

    // The menu key: WM_CONTEXTMENU at -1, from the tree to the window.
    expectBelowTheNode(KeyboardMenu(Tree()));

    // Shift+F10, as the tree receives it.
    BYTE keys[256] = {};
    // The state is kept so that it can be put back; a Shift left down would change how later keys
    // and clicks are read.
    ASSERT_TRUE(GetKeyboardState(keys));
    BYTE shifted[256];
    std::memcpy(shifted, keys, sizeof(keys));
    // The high bit marks a key as held down. Posted key messages do not change the keyboard state,
    // so without this the tree would see a plain F10.
    shifted[VK_SHIFT] = shifted[VK_LSHIFT] = 0x80;
    const fake::SeenMenu* menu = menus.Work(0, [&] {
        SetKeyboardState(shifted);
        // F10 arrives as a system key even without Alt. The release differs from the press in the
        // two top bits of lParam, which say that the key was down and is now let go.
        PostMessageW(Tree(), WM_SYSKEYDOWN, VK_F10, 0x00440001);
        PostMessageW(Tree(), WM_SYSKEYUP, VK_F10, 0xC0440001);
    });
    // Only after Work has returned: the posted keys are handled while it runs, and Shift must
    // still be down then.
    SetKeyboardState(keys);
    expectBelowTheNode(menu);
    EXPECT_EQ(L"$/Web/mine.txt", SelectedPath());
}

// The failed start leaves the tree without a selection, which is asserted first because the rest
// means nothing otherwise. Neither the keyboard nor a click may then open a menu.
TEST_F(ContextMenuTest, WithoutASelectedNodeNoMenuOpens) {
    Open(Start::Fails);
    Show();
    ASSERT_EQ(nullptr, TreeView_GetSelection(Tree()));
    SendMessageW(Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree()), -1);
    PostRightClick(Tree(), {20, 20});
    Pump(dialog, 100);
    EXPECT_TRUE(menus.Seen().empty());
}

TEST_F(ContextMenuTest, EachTreeEntrySendsItsButtonsCommand) {
    Start();
    TreeView_SelectItem(Tree(), Find(L"$/Web/a.txt"));
    Pump(dialog, 10);
    // A greyed entry cannot be chosen, and a.txt leaves several off. Enabling New Project also
    // switches on the entries that depend on it, such as Project History.
    for (UINT id : kTreeCommands)
        if (id != IDM_MAIN_REFRESH) EnableWindow(GetDlgItem(dialog, static_cast<int>(id)), TRUE);
    // The commands are swallowed, as running them would open dialogs and change the items and
    // buttons between one entry and the next.
    PostedCommands commands(dialog, true);
    for (UINT id : kTreeCommands) KeyboardMenu(Tree(), id);
    // One command for each entry chosen. The count is asserted because the loop below indexes
    // `seen` by the position in kTreeCommands.
    ASSERT_EQ(kTreeCommands.size(), commands.seen.size());
    for (size_t i = 0; i < kTreeCommands.size(); ++i) {
        EXPECT_EQ(kTreeCommands[i], commands.seen[i].id);
        EXPECT_EQ(static_cast<UINT>(BN_CLICKED), commands.seen[i].code) << "a menu's command, like a click";
    }
}

TEST_F(ContextMenuTest, AChosenEntryRunsTheButtonsCommand) {
    Start();
    // Check Out... from the menu of a right-clicked file.
    optest::Shown shown;
    // Set up before the menu is opened: the chosen command shows its dialog at once, and the
    // driver must already know the answer.
    optest::ExpectOperation(driver, shown, optest::Answer{});
    NodeMenu(L"$/Web/a.txt", IDC_MAIN_CHECKOUT);
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_EQ(L"Checkout Item:", shown.prompt);
    const fake::Call* checkout = vss.Last(L"Checkout");
    ASSERT_NE(nullptr, checkout) << vss.DumpUtf8();
    EXPECT_EQ(L"$/Web/a.txt", checkout->target);
    EXPECT_EQ(VSSFILE_CHECKEDOUT_ME, vss.At(L"$/Web/a.txt").checkedOut);
    // Check In was off for a.txt before the check-out, so finding it enabled shows that the window
    // read the item's new state.
    EXPECT_TRUE(Enabled(IDC_MAIN_CHECKIN)) << "the details were shown again";

    // Load History from the menu of another node.
    NodeMenu(L"$/Web/mine.txt", IDC_MAIN_LOADHISTORY);
    EXPECT_EQ(L"$/Web/mine.txt", SelectedPath());
    // The expected number is taken from the test double's own versions of mine.txt, so it holds
    // whatever history the fixture gives the file.
    EXPECT_EQ(vss.At(L"$/Web/mine.txt").versions.size(), static_cast<size_t>(ListView_GetItemCount(History())));
    NodeMenu(L"$/Web/a.txt", IDC_MAIN_LOADHISTORY);
    // a.txt has three versions. Loading it after mine.txt also shows that the rows are replaced
    // and not added to.
    EXPECT_EQ(3, ListView_GetItemCount(History()));
}

// Opens the menu three times: with no row selected, by a click on a row, and by keyboard with Get
// switched off. Get must follow its button, while View and Version Details follow the selected
// row.
TEST_F(ContextMenuTest, TheHistoryMenuFollowsTheRowAndTheGetButton) {
    Start();
    LoadHistoryOf(L"$/Web/a.txt");

    // Beside the rows: nothing selected, so neither Get nor View.
    RECT client = {};
    GetClientRect(History(), &client);
    // The point is near the list's lower edge, below the three rows. The history still opens a
    // menu there, unlike the tree beside its nodes.
    const fake::SeenMenu* menu = RightClickMenu(History(), {10, client.bottom - 3});
    ASSERT_NE(nullptr, menu);
    ExpectEntriesFollowTheButtons(*menu, kHistoryEntries, kHistoryCommands);
    EXPECT_FALSE(menu->Entry(IDC_MAIN_GET)->enabled);
    EXPECT_FALSE(menu->Entry(IDM_MAIN_VIEW)->enabled);
    EXPECT_FALSE(menu->Entry(IDM_MAIN_VERSIONDETAILS)->enabled);

    // On a row: the list selects it, which enables Get.
    menu = RightClickMenu(History(), Centre(RowRect(1)));
    ASSERT_NE(nullptr, menu);
    // Nothing was selected before, so the right-click alone must have selected row 1.
    EXPECT_EQ(1, ListView_GetNextItem(History(), -1, LVNI_SELECTED));
    ExpectEntriesFollowTheButtons(*menu, kHistoryEntries, kHistoryCommands);
    EXPECT_TRUE(menu->Entry(IDC_MAIN_GET)->enabled);
    EXPECT_TRUE(menu->Entry(IDM_MAIN_VIEW)->enabled);
    EXPECT_TRUE(menu->Entry(IDM_MAIN_VERSIONDETAILS)->enabled);

    // A selected row with Get disabled by hand, from the keyboard: below the
    // row's first cell.
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_GET), FALSE);
    menu = KeyboardMenu(History());
    ASSERT_NE(nullptr, menu);
    ExpectEntriesFollowTheButtons(*menu, kHistoryEntries, kHistoryCommands);
    // Get and View part here: the row is still selected, so View stays enabled although Get's
    // button is off.
    EXPECT_FALSE(menu->Entry(IDC_MAIN_GET)->enabled);
    EXPECT_TRUE(menu->Entry(IDM_MAIN_VIEW)->enabled);
    EXPECT_TRUE(menu->Entry(IDM_MAIN_VERSIONDETAILS)->enabled);
    RECT label = {0, 0, 0, 0};
    label.left = LVIR_LABEL;
    // Row 1 is still the selected one from the right-click. The label is its first cell, and the
    // menu must open at that cell's bottom left corner.
    ASSERT_TRUE(ListView_GetItemRect(History(), 1, &label, LVIR_LABEL));
    POINT below = {label.left, label.bottom};
    ClientToScreen(History(), &below);
    EXPECT_EQ(below.x, menu->rect.left);
    EXPECT_EQ(below.y, menu->rect.top);

    for (const fake::SeenMenu& seen : menus.Seen()) {
        // Looks back over each menu the test opened. One recorded without entries has no Get to
        // look up.
        if (!seen.entries.empty()) {
            EXPECT_TRUE(seen.Entry(IDC_MAIN_GET)->isDefault) << "a double-click is Get";
        }
    }
}

TEST_F(ContextMenuTest, EachHistoryEntrySendsItsCommand) {
    Start();
    LoadHistoryOf(L"$/Web/a.txt");
    // With a row selected and Get enabled, each entry of the history menu can be chosen; the
    // entries for versions would be greyed without it.
    SelectHistoryRow(0);
    ASSERT_TRUE(Enabled(IDC_MAIN_GET));
    PostedCommands commands(dialog, true);
    for (UINT id : kHistoryCommands) KeyboardMenu(History(), id);
    ASSERT_EQ(kHistoryCommands.size(), commands.seen.size());
    for (size_t i = 0; i < kHistoryCommands.size(); ++i) EXPECT_EQ(kHistoryCommands[i], commands.seen[i].id);
}

// One double-click: where it lands, whether the Get button is enabled, and whether Get must run.
// `name` appears in the failure messages.
struct DoubleClickCase {
    const char* name;
    bool onRow;
    bool getEnabled;
    bool gets;
};

// Get needs both conditions, so each of the other two cases takes away just one of them.
const DoubleClickCase kDoubleClicks[] = {
    {"on a row", true, true, true},
    {"on a row while Get is disabled", true, false, false},
    {"beside the rows", false, true, false},
};

TEST_F(ContextMenuTest, ADoubleClickOnARowIsGetWhileGetIsEnabled) {
    Start();
    LoadHistoryOf(L"$/Web/a.txt");
    for (const DoubleClickCase& c : kDoubleClicks) {
        SCOPED_TRACE(c.name);
        // The rows run from the newest version down, so with three versions row 2 is version 1,
        // the number expected from get_Version below.
        SelectHistoryRow(2);   // version 1
        // Comes after the row is selected, because selecting a row enables Get and would undo a
        // FALSE set earlier.
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_GET), c.getEnabled ? TRUE : FALSE);
        vss.ClearCalls();
        optest::Shown shown;
        optest::Answer cancel;
        cancel.button = IDCANCEL;
        // A dialog is announced only where one must appear. It is cancelled, which is enough to
        // see the prompt and which version was asked for.
        if (c.gets) optest::ExpectOperation(driver, shown, cancel);
        RECT client = {};
        GetClientRect(History(), &client);
        const POINT at = c.onRow ? Centre(RowRect(2)) : POINT{10, client.bottom - 3};
        const LPARAM where = MAKELPARAM(at.x, at.y);
        // A double-click reaches a window as four messages, the second press arriving as
        // WM_LBUTTONDBLCLK. All four are posted to the same point.
        PostMessageW(History(), WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(History(), WM_LBUTTONUP, 0, where);
        PostMessageW(History(), WM_LBUTTONDBLCLK, MK_LBUTTON, where);
        PostMessageW(History(), WM_LBUTTONUP, 0, where);
        Pump(dialog, 100);
        EXPECT_EQ(0u, driver.Remaining());
        if (c.gets) {
            EXPECT_EQ(L"Retrieve a.txt to:", shown.prompt);
            const fake::Call* version = vss.Last(L"get_Version");
            ASSERT_NE(nullptr, version) << vss.DumpUtf8();
            // The first argument of get_Version is the version number: 1 for row 2, where a mix-up
            // of row and version would give 2 or 3.
            EXPECT_EQ(1, version->Int(0));
        } else {
            EXPECT_EQ(0u, vss.Count(L"get_Version")) << vss.DumpUtf8();
        }
    }
}

// A row is selected and the list has the focus, so Get would have a version to work on if Enter
// were taken for a double-click.
TEST_F(ContextMenuTest, EnterInTheHistoryStillDoesNothing) {
    Start();
    LoadHistoryOf(L"$/Web/a.txt");
    SelectHistoryRow(0);
    // With TRUE in lParam, wParam is the control to focus. The dialog moves the focus itself this
    // way and keeps its default button in step, which a bare SetFocus does not do.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(History()), TRUE);
    ASSERT_EQ(History(), GetFocus());
    vss.ClearCalls();
    PostMessageW(History(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(History(), WM_KEYUP, VK_RETURN, 0xC01C0001);
    Pump(dialog, 100);
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(0u, vss.Count(L"get_Version"));
    // In a dialog Enter normally turns into the default button's command or IDOK, which could end
    // the window, so its survival is checked as well.
    EXPECT_TRUE(IsWindow(dialog));
}

} // namespace
