// The main window: its controls, routes, pass back, the Get rule, the About
// box from the system menu and the set-up sequence.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "toolkit/Module.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

// One expected child of the dialog template. The first test looks each row up by id, then compares
// window class and, where text is not null, the exact caption.
struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;   // null: not checked (fields, tree, list)
};

// The Edit rows carry no text here because the first test holds them to a common rule instead:
// read-only and blank after a failed start.
const Control kControls[] = {
    {1005, WC_TREEVIEWW, nullptr},
    {1048, L"Static", L"User Name:"},
    {1045, L"Edit", nullptr},
    {1049, L"Static", L"SourceSafe Path"},
    {1017, L"Edit", nullptr},
    {1050, L"Static", L"Local Path"},
    {1021, L"Edit", nullptr},
    {1051, L"Static", L"Type"},
    {1032, L"Edit", nullptr},
    {1052, L"Static", L"Check Out Status:"},
    {1024, L"Edit", nullptr},
    {1043, L"Button", L"Last Activity"},
    {1053, L"Static", L"Version Number"},
    {1036, L"Edit", nullptr},
    {1054, L"Static", L"Action"},
    {1038, L"Edit", nullptr},
    {1055, L"Static", L"User"},
    {1039, L"Edit", nullptr},
    {1056, L"Static", L"Date"},
    {1040, L"Edit", nullptr},
    {1057, L"Static", L"Label"},
    {1041, L"Edit", nullptr},
    {1058, L"Static", L"Comment"},
    {1042, L"Edit", nullptr},
    {1044, L"Button", L"History"},
    {1034, WC_LISTVIEWW, nullptr},
    {1046, L"Button", L"Login..."},
    {1006, L"Button", L"Check Out"},
    {1012, L"Button", L"Undo Check Out"},
    {1009, L"Button", L"Check In"},
    {1010, L"Button", L"Label"},
    {1013, L"Button", L"Add File"},
    {1019, L"Button", L"New Project"},
    {1047, L"Button", L"Load History"},
    {1015, L"Button", L"Get"},
    {1007, L"Button", L"Get Latest"},
};

// The order fixes which element of EnabledButtons belongs to which button. Ids 1043 and 1044 also
// have class Button in kControls but are not part of the snapshot.
const int kButtons[] = {1046, 1006, 1012, 1009, 1010, 1013, 1019, 1047, 1015, 1007};

// The buffer starts out blank, so a failed GetClassNameW gives an empty string, which then fails
// the class comparison instead of reading garbage.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Tests take this snapshot before and after an action and compare the two. A button that does not
// exist reads as disabled, since IsWindowEnabled returns FALSE for a null window.
std::vector<bool> EnabledButtons(HWND dialog) {
    std::vector<bool> states;
    for (int id : kButtons) states.push_back(IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE);
    return states;
}

// Records what a control receives (after the views' own subclass, so first).
class Spy {
public:
    // The subclass added last is called first, so create the Spy after the window has set up its
    // controls. Proc and id 1 together identify the subclass: a second Spy on the same control
    // would take over the first one's data pointer, so keep to one per control at a time.
    explicit Spy(HWND control) : control_(control) { SetWindowSubclass(control_, Proc, 1, reinterpret_cast<DWORD_PTR>(this)); }
    // The control holds a raw pointer to this object, so the subclass must go before the object
    // does. As a local of the test, a Spy ends before TearDown destroys the window.
    ~Spy() { RemoveWindowSubclass(control_, Proc, 1); }
    // A copy's destructor would remove the subclass while the original still expects to record.
    Spy(const Spy&) = delete;
    Spy& operator=(const Spy&) = delete;
    // code is the notification code of a passed-back WM_NOTIFY and 0 for every other message.
    struct Seen { UINT message; WPARAM wParam; int code; };
    std::vector<Seen> seen;
    // A code of 0 matches any code, so Count(message) counts all messages of that number, while
    // Count(message, LVN_ITEMCHANGED) counts just that notification.
    size_t Count(UINT message, int code = 0) const {
        size_t n = 0;
        for (const Seen& s : seen) n += (s.message == message && (code == 0 || s.code == code)) ? 1 : 0;
        return n;
    }
private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
        Spy* self = reinterpret_cast<Spy*>(data);
        int code = 0;
        // The code is copied out now because the NMHDR belongs to the sender and is not to be
        // relied on once the message has been handled.
        if (msg == tk::kReflectBase + WM_NOTIFY && lParam) code = static_cast<int>(reinterpret_cast<NMHDR*>(lParam)->code);
        self->seen.push_back({msg, wParam, code});
        // Passing the message on keeps the control working as usual; without this the Spy would
        // swallow what it records.
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    HWND control_;
};

// Records the commands the window receives, whoever handles them.
class CommandLog {
public:
    // The hook covers this thread and sees messages that are sent, before the window procedure
    // gets them. A WM_COMMAND taken from the queue with PostMessage would not show up here.
    // Nothing is recorded until window is set.
    CommandLog() { current_ = this; hook_ = SetWindowsHookExW(WH_CALLWNDPROC, Proc, nullptr, GetCurrentThreadId()); }
    ~CommandLog() { if (hook_) UnhookWindowsHookEx(hook_); current_ = nullptr; }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    HWND window = nullptr;
    std::vector<UINT> ids;
private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        const CWPSTRUCT* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // lParam may be read as a CWPSTRUCT only when code is HC_ACTION, so that test has to come
        // first. The ids come from the low word of wParam; the notification code in the high word
        // is dropped.
        if (code == HC_ACTION && current_ && c->hwnd == current_->window && c->message == WM_COMMAND)
            current_->ids.push_back(LOWORD(c->wParam));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK hook_ = nullptr;
    // A hook procedure gets no user data, so it finds its log through this pointer. That allows
    // one CommandLog at a time: a second would take the pointer over and clear it when it ends.
    static inline CommandLog* current_ = nullptr;
};

using MainDialogTest = MainWindowTest;

TEST_F(MainDialogTest, ControlsComeFromTheTemplateAndAFailedStartLeavesEveryButtonEnabled) {
    // With CreateInstance failing there is no connection, so what follows is the state the
    // template and set-up give without any server data.
    Open(Start::Fails);
    EXPECT_TRUE(driver.Seen().empty()) << "a start without a server reports nothing";
    EXPECT_EQ(L"Korvane", TextOf(dialog));
    for (const Control& c : kControls) {
        HWND control = GetDlgItem(dialog, c.id);
        ASSERT_NE(nullptr, control) << c.id;
        EXPECT_EQ(std::wstring(c.className), ClassOf(control)) << c.id;
        if (c.text) {
            EXPECT_EQ(std::wstring(c.text), TextOf(control)) << c.id;
        }
        EXPECT_TRUE(IsWindowEnabled(control)) << c.id;
        if (std::wstring(c.className) == L"Edit") {
            EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & ES_READONLY) << c.id;
            EXPECT_EQ(L"", TextOf(control)) << c.id;
        }
    }
    EXPECT_EQ(nullptr, TreeView_GetSelection(GetDlgItem(dialog, 1005)));
    EXPECT_EQ(0u, TreeView_GetCount(GetDlgItem(dialog, 1005)));
    EXPECT_EQ(window->Images(), TreeView_GetImageList(GetDlgItem(dialog, 1005), TVSIL_NORMAL));
    // Needed beside the comparison above, which two null handles would also pass.
    EXPECT_NE(nullptr, window->Images());

    // The history list's columns and full-row selection.
    HWND list = GetDlgItem(dialog, 1034);
    const struct { const wchar_t* heading; int width; } columns[] = {
        {L"Version", 50}, {L"User", 80}, {L"Date", 100}, {L"Action", 200}};
    EXPECT_EQ(5, Header_GetItemCount(ListView_GetHeader(list)));
    for (int i = 0; i < 4; ++i) {
        wchar_t heading[64] = L"";
        LVCOLUMNW column = {};
        // The mask says which fields the list fills in, and pszText must already point to a
        // buffer, as the heading is copied into it.
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = heading;
        column.cchTextMax = 64;
        ASSERT_TRUE(ListView_GetColumn(list, i, &column)) << i;
        EXPECT_STREQ(columns[i].heading, heading);
        EXPECT_EQ(columns[i].width, column.cx) << i;
        // fmt can carry other flags besides the alignment, so the rest is masked off before
        // comparing.
        EXPECT_EQ(LVCFMT_LEFT, column.fmt & LVCFMT_JUSTIFYMASK) << i;
    }
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_FULLROWSELECT);

    // The window is made resizable and its icons are set.
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME);
    EXPECT_NE(0, SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(0, SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
}

TEST_F(MainDialogTest, SetUpCentresTheWindowOnTheWorkArea) {
    Open(Start::Fails);
    RECT work = {}, r = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Both halves are rounded separately, which matters for odd sizes. With a work area from 0 to
    // 1920 and a width of 401, this gives 960 - 200 = 760, whereas (1920 - 401) / 2 would give
    // 759.
    EXPECT_EQ((work.left + work.right) / 2 - width / 2, r.left);
    EXPECT_EQ((work.top + work.bottom) / 2 - height / 2, r.top);
}

TEST_F(MainDialogTest, SetUpOpensTheDefaultDatabaseAndTheStoredProject) {
    vss.Project(L"$/Web/Docs");
    vss.File(L"$/Web/Docs/readme.txt");
    vss.Project(L"$/Tools");
    // The server's current project differs from the stored one on purpose: seeing $/Web/Docs below
    // proves that the stored path wins over $/Tools.
    vss.SetCurrentProject(L"Admin", L"$/Tools");
    SettingsStore::Prepare();
    SettingsStore::Write(L"LastProject", L"$/Web/Docs");
    Open(Start::Succeeds);
    EXPECT_TRUE(driver.Seen().empty());

    const fake::Call* open = vss.Last(L"Open");
    ASSERT_NE(nullptr, open) << vss.DumpUtf8();
    // Three null arguments, not blank strings, are how set-up asks for the default database, user
    // and password.
    EXPECT_TRUE(open->IsNull(0) && open->IsNull(1) && open->IsNull(2)) << vss.DumpUtf8();
    EXPECT_EQ(L"Admin", ItemText(dialog, 1045));
    EXPECT_EQ(L"$/Web/Docs", ItemText(dialog, 1017));
    EXPECT_STREQ(L"$/Web/Docs", window->ProjectPath().c_str());

    HWND tree = GetDlgItem(dialog, 1005);
    HTREEITEM selected = TreeView_GetSelection(tree);
    ASSERT_NE(nullptr, selected);
    EXPECT_STREQ(L"$/Web/Docs", window->Tree().PathOf(selected).c_str());
    EXPECT_EQ(tree, GetFocus()) << "the first tab stop has the focus";

    // Nothing is written by a start.
    wchar_t stored[260];
    EXPECT_TRUE(SettingsStore::Read(L"LastProject", L"", stored, 260));
    EXPECT_STREQ(L"$/Web/Docs", stored);
}

TEST_F(MainDialogTest, SetUpWithoutAStoredProjectTakesTheServersCurrentOne) {
    vss.Project(L"$/Tools");
    vss.SetCurrentProject(L"Admin", L"$/Tools");
    Open(Start::Succeeds);
    EXPECT_EQ(L"$/Tools", ItemText(dialog, 1017));
    wchar_t stored[260];
    // Read returns false when the value is missing, so falling back on the server's current
    // project must not store that project.
    EXPECT_FALSE(SettingsStore::Read(L"LastProject", L"", stored, 260)) << "a start writes nothing";
}

TEST_F(MainDialogTest, AStoredEmptyProjectIsTriedAsThePath) {
    vss.Project(L"$/Tools");
    vss.SetCurrentProject(L"Admin", L"$/Tools");
    SettingsStore::Prepare();
    SettingsStore::Write(L"LastProject", L"");
    // Expected before Open because the box appears while the window is still being created, and
    // Open does not return until it is answered.
    driver.ExpectBox(L"Korvane", L" was not found in the Sourcesafe database.");
    Open(Start::Succeeds);
    EXPECT_EQ(0u, driver.Remaining());
    // A stored path that cannot be found is no reason to fall back: $/Tools is available as the
    // current project, yet the server is never asked for it.
    EXPECT_EQ(0u, vss.Count(L"get_CurrentProject")) << vss.DumpUtf8();
    const fake::Call* lookup = vss.Last(L"get_VSSItem");
    ASSERT_NE(nullptr, lookup) << vss.DumpUtf8();
    // The first lookup is the one that matters, since others may follow it. The assertion on
    // lookup above guarantees the list is not empty before front() is used.
    EXPECT_EQ(L"", vss.CallsOf(L"get_VSSItem").front().Text(0)) << vss.DumpUtf8();
    EXPECT_FALSE(vss.CallsOf(L"get_VSSItem").front().IsNull(0)) << vss.DumpUtf8();
}

TEST_F(MainDialogTest, EnterWithoutAFocusedButtonDoesNothingAndOnAFocusedButtonRunsItsCommand) {
    Open(Start::Fails);
    // Keyboard focus needs a visible, active window, which Open alone does not ask for.
    Show();
    CommandLog log;
    log.window = dialog;
    const std::vector<bool> before = EnabledButtons(dialog);

    // Focus moves as the dialog manager moves it (a focused push button becomes the default one).
    auto focus = [&](int id) { SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE); };
    focus(1005);
    ASSERT_EQ(GetDlgItem(dialog, 1005), GetFocus());
    // Posted rather than sent, because it is IsDialogMessageW inside Pump that turns Enter into a
    // command; a sent key would go straight to the control. The lParam holds repeat count 1 and
    // Enter's scan code 0x1C.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    Pump(dialog);
    EXPECT_EQ(std::vector<UINT>{IDOK}, log.ids) << "Enter arrives as command 1";
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(before, EnabledButtons(dialog));

    log.ids.clear();
    focus(1006);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    Pump(dialog);
    EXPECT_EQ(std::vector<UINT>{1006}, log.ids);

    // "Login..." opens the login dialog, which the driver cancels.
    log.ids.clear();
    // Set up before the key is posted: the login dialog is modal and runs inside the Pump call
    // below.
    driver.ExpectDialog(L"Login", [](HWND login) { fake::Click(login, IDCANCEL); });
    focus(1046);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    Pump(dialog);
    EXPECT_EQ(std::vector<UINT>{1046}, log.ids);
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_TRUE(IsWindow(dialog));
}

// Get Latest is the window's own command now; with nothing selected it does nothing.
TEST_F(MainDialogTest, GetLatestWithNothingSelectedDoesNothing) {
    Open(Start::Fails);
    const std::vector<bool> before = EnabledButtons(dialog);
    // Counted after the start, so that whatever the start itself asked of the server does not blur
    // the comparison.
    const size_t calls = vss.CallCount();
    HWND button = GetDlgItem(dialog, 1007);
    Spy spy(button);
    SendMessageW(button, BM_CLICK, 0, 0);
    Pump(dialog);
    // If the window handed the command back to the button, the Spy would see it as kReflectBase +
    // WM_COMMAND.
    EXPECT_EQ(0u, spy.Count(tk::kReflectBase + WM_COMMAND)) << "the window handles the command itself";
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(before, EnabledButtons(dialog));
    EXPECT_EQ(calls, vss.CallCount());
    EXPECT_EQ(L"", ItemText(dialog, 1017));
}

TEST_F(MainDialogTest, OkAndUnknownCommandsDoNotEndTheWindow) {
    Open(Start::Fails);
    for (UINT id : {1u, 3u, 7u, 1000u, 40000u}) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        EXPECT_TRUE(IsWindow(dialog)) << id;
    }
    EXPECT_TRUE(driver.Seen().empty());
    // Comes last because it destroys the window. CloseWindow in the fixture checks IsWindow first,
    // so TearDown copes with that.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    EXPECT_FALSE(IsWindow(dialog)) << "cancel ends the window";
}

// Inserts rows straight into the real list, so its own notifications arrive.
void AddRows(HWND list, int count) {
    // An owner-data list stores no rows of its own, so it is given a count instead of inserted
    // items. Otherwise each row gets its 1-based number as text: a count of 3 gives "1", "2" and
    // "3".
    if (GetWindowLongW(list, GWL_STYLE) & LVS_OWNERDATA) {
        ListView_SetItemCountEx(list, count, 0);
        return;
    }
    for (int i = 0; i < count; ++i) {
        wchar_t text[16];
        wsprintfW(text, L"%d", i + 1);
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        ListView_InsertItem(list, &item);
    }
}

TEST_F(MainDialogTest, GetFollowsTheHistorySelection) {
    Open(Start::Fails);
    HWND list = GetDlgItem(dialog, 1034);
    HWND get = GetDlgItem(dialog, 1015);
    AddRows(list, 3);
    Spy spy(list);

    // A failed start leaves Get enabled, so it is switched off first; otherwise the next check
    // would pass without the selection doing anything.
    EnableWindow(get, FALSE);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(IsWindowEnabled(get)) << "selecting a row enables Get";
    EXPECT_GE(spy.Count(tk::kReflectBase + WM_NOTIFY, LVN_ITEMCHANGED), 1u) << "the notification is passed back";

    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(IsWindowEnabled(get)) << "moving the selection keeps Get enabled";
    // The search from -1 returns the first selected row, so an answer of 2 also proves that row 0
    // has lost its selection.
    EXPECT_EQ(2, ListView_GetNextItem(list, -1, LVNI_SELECTED));

    // Index -1 applies the change to every row.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    EXPECT_FALSE(IsWindowEnabled(get)) << "clearing the selection disables Get";

    // A change that does not touch the selected bit changes nothing.
    ListView_SetItemState(list, 1, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_FALSE(IsWindowEnabled(get));
    // The same rule from the other side: Get is switched on by hand with no row selected, and
    // moving the focus must leave it on. A handler that recomputed the button from the selection
    // at each change would fail here.
    EnableWindow(get, TRUE);
    ListView_SetItemState(list, 0, 0, LVIS_FOCUSED);
    ListView_SetItemState(list, 2, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_TRUE(IsWindowEnabled(get));
}

TEST_F(MainDialogTest, TreeSelectionShowsTheDetailsAndIsPassedBackToTheTree) {
    vss.Project(L"$/Web");
    vss.File(L"$/Web/a.txt");
    vss.SetCurrentProject(L"Admin", L"$/Web");
    Open(Start::Succeeds);
    HWND tree = GetDlgItem(dialog, 1005);
    ASSERT_EQ(L"$/Web", ItemText(dialog, 1017));
    // Attached after Open, so the selection made by set-up is not counted and the single
    // TVN_SELCHANGEDW below belongs to the root.
    Spy spy(tree);
    HTREEITEM root = TreeView_GetRoot(tree);
    ASSERT_NE(nullptr, root);
    TreeView_SelectItem(tree, root);
    EXPECT_EQ(L"$/", ItemText(dialog, 1017)) << "the details show the newly selected item";
    EXPECT_EQ(1u, spy.Count(tk::kReflectBase + WM_NOTIFY, TVN_SELCHANGEDW));
}

TEST_F(MainDialogTest, LoginOpensTheMainConnectionAndRemembersTheNewProject) {
    vss.Project(L"$/Web");
    vss.Project(L"$/Tools/Build");
    vss.AddUser(L"Admin").AddUser(L"Bob", L"secret");
    vss.SetCurrentProject(L"Admin", L"$/Web");
    // Each user has a different current project, so a change of login shows in the path, the tree
    // and the stored value.
    vss.SetCurrentProject(L"Bob", L"$/Tools/Build");
    Open(Start::Succeeds);
    ASSERT_EQ(L"$/Web", ItemText(dialog, 1017));
    // Drops the Open made by the start, so the counts below cover the login button alone.
    vss.ClearCalls();

    // Cancelled: no server call, nothing changes.
    driver.ExpectDialog(L"Login", [](HWND login) { fake::Press(login, IDCANCEL); });
    fake::Press(dialog, 1046);
    EXPECT_EQ(0u, vss.Count(L"Open")) << vss.DumpUtf8();
    EXPECT_EQ(L"Admin", ItemText(dialog, 1045));
    wchar_t stored[260];
    EXPECT_FALSE(SettingsStore::Read(L"LastProject", L"", stored, 260));

    driver.ExpectDialog(L"Login", [](HWND login) {
        SetDlgItemTextW(login, 1014, L"Bob");
        SetDlgItemTextW(login, 1023, L"secret");
        SetDlgItemTextW(login, 1018, L"C:\\VSS\\srcsafe.ini");
        fake::Press(login, IDOK);
    });
    fake::Press(dialog, 1046);
    EXPECT_EQ(0u, driver.Remaining());
    // The dialog's own connection tries the texts, then the main one logs in with them.
    const std::vector<fake::Call> opens = vss.CallsOf(L"Open");
    ASSERT_EQ(2u, opens.size()) << vss.DumpUtf8();
    EXPECT_EQ(L"C:\\VSS\\srcsafe.ini", opens[1].Text(0));
    EXPECT_EQ(L"Bob", opens[1].Text(1));
    EXPECT_EQ(L"secret", opens[1].Text(2));
    EXPECT_EQ(L"Bob", ItemText(dialog, 1045));
    EXPECT_STREQ(L"$/Tools/Build", window->ProjectPath().c_str());
    // Unlike a start, a successful login does write LastProject; the read after the cancelled
    // login found no value.
    ASSERT_TRUE(SettingsStore::Read(L"LastProject", L"", stored, 260));
    EXPECT_STREQ(L"$/Tools/Build", stored);
    HTREEITEM selected = TreeView_GetSelection(GetDlgItem(dialog, 1005));
    ASSERT_NE(nullptr, selected);
    EXPECT_STREQ(L"$/Tools/Build", window->Tree().PathOf(selected).c_str());
    EXPECT_EQ(L"$/Tools/Build", ItemText(dialog, 1017)) << "the new selection refreshes the details";
    EXPECT_EQ(1, vss.LiveDatabases()) << "the login dialog's database object is gone";

    // Another login, then the end of the window: every database object is
    // released with the window's members, before anyone uninitialises COM.
    driver.ExpectDialog(L"Login", [](HWND login) {
        SetDlgItemTextW(login, 1014, L"Admin");
        SetDlgItemTextW(login, 1023, L"");
        fake::Press(login, IDOK);
    });
    fake::Press(dialog, 1046);
    EXPECT_EQ(L"Admin", ItemText(dialog, 1045));
    ASSERT_TRUE(SettingsStore::Read(L"LastProject", L"", stored, 260));
    EXPECT_STREQ(L"$/Web", stored);
    EXPECT_EQ(1, vss.LiveDatabases());
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    // The MainDialog object outlives its window, so it is destroyed here for the final count to
    // reach 0. TearDown accepts a window that is already gone and an empty pointer.
    window.reset();
    EXPECT_EQ(0, vss.LiveDatabases());
}

TEST_F(MainDialogTest, SystemMenuOffersAboutAndAnyCommandOneToSevenClosesIt) {
    Open(Start::Fails);
    Show();
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(nullptr, menu);
    wchar_t text[64] = L"";
    // GetMenuStringW returns the number of characters copied, so 0 would mean that the item is
    // missing from the menu.
    ASSERT_GT(GetMenuStringW(menu, IDM_ABOUT, text, 64, MF_BYCOMMAND), 0);
    EXPECT_STREQ(L"About Korvane...", text);

    for (UINT id = 1; id <= 7; ++id) {
        HWND owner = nullptr;
        driver.ExpectDialog(L"About", [&](HWND box) {
            owner = GetWindow(box, GW_OWNER);
            // Posted so that the box's own message loop delivers the command. The owner is read
            // first, while the box surely still exists. Capturing locals by reference works
            // because the SendMessageW below does not return until the modal box has closed.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        });
        const HWND active = GetActiveWindow();
        SendMessageW(dialog, WM_SYSCOMMAND, IDM_ABOUT, 0);   // as the menu item does
        EXPECT_EQ(0u, driver.Remaining()) << id;
        // The box must be owned by whichever window was active when the command arrived, so that
        // handle is taken just before sending.
        EXPECT_EQ(active, owner) << id;
        EXPECT_TRUE(IsWindow(dialog));
    }
    // The system's own items still work: close ends the window like cancel.
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump(dialog);
    EXPECT_FALSE(IsWindow(dialog));
}

} // namespace

namespace {

// Without its template the window cannot be created: the modal run gives -1,
// which the entry returns as the exit status.
TEST(MainDialogRun, WithoutItsTemplateTheRunGivesMinusOne) {
    // kernel32.dll stands in as a module that lacks the main dialog's template, which makes
    // creation fail without touching the real resources.
    tk::Module::Init(GetModuleHandleW(L"kernel32.dll"));
    MainDialog window;
    const INT_PTR code = window.RunModal(nullptr);
    tk::Module::Term();
    EXPECT_EQ(-1, code);
}

} // namespace
