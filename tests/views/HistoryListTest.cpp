// HistoryList on the real main window template (an owner-data list view whose
// texts come back through the passed-back LVN_GETDISPINFOW), against the test double.
#include <climits>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/FakeVss.h"
#include "tests/views/ViewsWindow.h"

namespace {

using viewstest::ViewsWindow;

// Checks the history list against a fake server: the fixture fills vss with nodes and versions,
// ShowPath rebuilds the tree with one node selected, and Load makes the history read that node's
// versions. The rows are then read back through the control, and the selected one through
// SelectedVersion or SelectedRow. The order matters: versions are put in place before Load, and
// faults are set after ShowPath, so calls made while the tree is built do not use them up. One
// further test runs the rule for the Get button alone, on a bare button without the fixture.
fake::Version MakeVersion(long number, const wchar_t* user, const wchar_t* action, DATE date = 38051.5882) {
    fake::Version v;
    v.number = number;
    v.user = user;
    v.action = action;
    // The default date 38051.5882 shows as 03/05/04 02:07:00 PM: 0.5882 of a day is 50820.48
    // seconds, that is 14:07:00 and a fraction.
    v.date = date;
    return v;
}

// Gives an entry of the versions collection that is not a version record, for example an integer
// or a null object; its other fields keep their defaults.
fake::Version Element(fake::Version::Element kind) {
    fake::Version v;
    v.element = kind;
    return v;
}

// Versions are added newest first, because the list shows them in the order in which the server
// gives them.
class HistoryListTest : public testing::Test {
protected:
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").AddVersion(MakeVersion(2, L"Admin", L"Added a.txt"))
            .AddVersion(MakeVersion(1, L"Admin", L"Created"));
        // The three dates differ so that each row has its own text: 38051.0 is midnight on 5 March
        // 2004, 38050.75 is 6 PM and 38050.5 is noon of the day before.
        vss.File(L"$/Web/a.txt")
            .AddVersion(MakeVersion(3, L"Carol", L"Checked in $/Web/a.txt", 38051.0))
            .AddVersion(MakeVersion(2, L"Bob", L"Labeled Beta", 38050.75))
            .AddVersion(MakeVersion(1, L"Admin", L"Created", 38050.5));
        vss.File(L"$/Web/b.txt").AddVersion(MakeVersion(1, L"Dan", L"Created"));
        viewstest::Open(window);
    }
    // Rebuild gets a new database object on the same fake, and path becomes the selected node,
    // which is the one Load reads.
    void ShowPath(const wchar_t* path) {
        window.tree.Rebuild(path, vss.NewDatabase());
        ViewsWindow::Pump();
    }
    void Load() {
        window.history.Load(window.tree);
        ViewsWindow::Pump();
    }
    std::vector<std::wstring> RowTexts(int row) const {
        return {window.Cell(row, 0), window.Cell(row, 1), window.Cell(row, 2), window.Cell(row, 3)};
    }

    // Declared before window, so it is built first and destroyed last, after the window whose tree
    // was given a database from it.
    fake::FakeVss vss;
    ViewsWindow window;
};

TEST_F(HistoryListTest, ColumnsAreCreatedInOrderWithTheirWidths) {
    HWND header = ListView_GetHeader(window.List());
    ASSERT_EQ(Header_GetItemCount(header), 5);
    const wchar_t* headings[] = {L"Version", L"User", L"Date", L"Action", L"Comment"};
    const int widths[] = {50, 80, 100, 200, 250};
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(ListView_GetColumn(window.List(), i, &column));
        EXPECT_STREQ(text, headings[i]);
        EXPECT_EQ(column.cx, widths[i]);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(window.List()) & LVS_EX_FULLROWSELECT);
}

TEST_F(HistoryListTest, FileHistoryListsEveryVersionInTheServersOrder) {
    ShowPath(L"$/Web/a.txt");
    // Rebuilding the tree may read versions too; clearing the record leaves just the calls that
    // Load makes.
    vss.ClearCalls();
    Load();
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Web/a.txt");
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->Int(0), 0);
    ASSERT_EQ(window.ListCount(), 3);
    EXPECT_EQ(RowTexts(0), (std::vector<std::wstring>{L"3", L"Carol", L"03/05/04 12:00:00 AM", L"Checked in $/Web/a.txt"}));
    EXPECT_EQ(RowTexts(1), (std::vector<std::wstring>{L"2", L"Bob", L"03/04/04 06:00:00 PM", L"Labeled Beta"}));
    EXPECT_EQ(RowTexts(2), (std::vector<std::wstring>{L"1", L"Admin", L"03/04/04 12:00:00 PM", L"Created"}));
    // Each row keeps its own version number for Get.
    const long expected[] = {3, 2, 1};
    for (int row = 0; row < 3; ++row) {
        window.SetRowState(row, LVIS_SELECTED | LVIS_FOCUSED);
        long number = 0;
        ASSERT_TRUE(window.history.SelectedVersion(number));
        EXPECT_EQ(number, expected[row]);
    }
}

// A user or an action (which names labels and items) holding a hidden
// character shows it as an escape; other texts stay as they are.
TEST_F(HistoryListTest, HiddenCharactersInUsersAndActionsShowAsEscapes) {
    // Each row pairs a user with an action. Direction marks, a zero width space, a line end and a
    // byte order mark must come out as escapes, while accents, Chinese text and an emoji stay. The
    // second row from the bottom also has an escape typed by hand: its opening bracket shows as
    // the escape of U+003C, so it cannot be taken for a real one.
    vss.File(L"$/Web/c.txt")
        .AddVersion(MakeVersion(4, L"Mal\u202Elory", L"Labeled \u2066v1\u2069\u200B", 38051.0))
        .AddVersion(MakeVersion(3, L"Eve\r\nAdmin", L"Checked in $/Web/report\u202Etxt.bat", 38051.0))
        .AddVersion(MakeVersion(2, L"Zo\u00EB \u5F20\u4F1F", L"Labeled \U0001F680 x<U+0041>", 38051.0))
        .AddVersion(MakeVersion(1, L"\uFEFFAdmin", L"Created", 38051.0));
    ShowPath(L"$/Web/c.txt");
    Load();
    ASSERT_EQ(window.ListCount(), 4);
    const std::vector<std::wstring> expected[] = {
        {L"Mal<U+202E>lory", L"Labeled <U+2066>v1<U+2069><U+200B>"},
        {L"Eve<U+000D><U+000A>Admin", L"Checked in $/Web/report<U+202E>txt.bat"},
        {L"Zo\u00EB \u5F20\u4F1F", L"Labeled \U0001F680 x<U+003C>U+0041>"},
        {L"<U+FEFF>Admin", L"Created"},
    };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ((std::vector<std::wstring>{window.Cell(row, 1), window.Cell(row, 3)}), expected[row]) << row;
        EXPECT_EQ(window.Cell(row, 0), std::to_wstring(4 - row));
    }
}

TEST_F(HistoryListTest, ProjectHistoryIgnoresFilesAndLoadingAgainReplacesTheRows) {
    ShowPath(L"$/Web");
    Load();
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Web");
    ASSERT_NE(versions, nullptr);
    // Without this flag the project's history would also list the changes of the files in it.
    EXPECT_EQ(versions->Int(0), VSSFLAG_HISTIGNOREFILES);
    ASSERT_EQ(window.ListCount(), 2);
    vss.At(L"$/Web").versions.insert(vss.At(L"$/Web").versions.begin(), MakeVersion(3, L"Eve", L"Added b.txt"));
    Load();
    // Three and not five: the new rows replace the two old ones.
    ASSERT_EQ(window.ListCount(), 3);
    EXPECT_EQ(window.history.RowCount(), 3u);
    EXPECT_EQ(RowTexts(0)[3], L"Added b.txt");
    EXPECT_EQ(RowTexts(2)[3], L"Created");
}

TEST_F(HistoryListTest, UnreadableCellsShowFailureTextAndAnUnreadableNumberNamesNoVersion) {
    ShowPath(L"$/Web/a.txt");
    // After(1) lets one call pass, so the second row loses its number; After(2) hits the third
    // row's user, and a fault with no After hits the first row's date. This counts on Load reading
    // each of these fields once per row, top to bottom. An extra read would move a failure to
    // another cell.
    vss.Fail(L"IVSSVersion::get_VersionNumber").After(1).Once().Describe(L"number lost");
    vss.Fail(L"IVSSVersion::get_Username").After(2).Once().Describe(L"user lost");
    vss.Fail(L"IVSSVersion::get_Date").Once();
    vss.Fail(L"IVSSVersion::get_Action").After(1).Once();
    Load();
    ASSERT_EQ(window.ListCount(), 3);
    EXPECT_EQ(RowTexts(0), (std::vector<std::wstring>{L"3", L"Carol", L"???", L"Checked in $/Web/a.txt"}));
    EXPECT_EQ(RowTexts(1), (std::vector<std::wstring>{L"???", L"Bob", L"03/04/04 06:00:00 PM", L"???"}));
    EXPECT_EQ(RowTexts(2), (std::vector<std::wstring>{L"1", L"???", L"03/04/04 12:00:00 PM", L"Created"}));
    window.SetRowState(1, LVIS_SELECTED);
    long number = 0;
    // A selected row with an unreadable number still gives true; a caller tells the case by
    // kUnknownVersion, not by the result.
    ASSERT_TRUE(window.history.SelectedVersion(number));
    EXPECT_EQ(number, HistoryList::kUnknownVersion);
    EXPECT_EQ(number, LONG_MIN);
    // Two of the faults carry a description. Load has to take it away, or a later failure could be
    // reported with it.
    EXPECT_FALSE(fake::TakeErrorDescription()) << "a dropped failure stayed pending";
}

TEST_F(HistoryListTest, ElementsThatAreNoVersionRecordsAreSkipped) {
    fake::Node& file = vss.File(L"$/Web/mixed.txt");
    // Seven entries, four of which are not version records. The first entry is one of those, so
    // row 0 must come from the first real version and not from the entry's index.
    file.AddVersion(Element(fake::Version::Element::Integer))
        .AddVersion(MakeVersion(4, L"Carol", L"Checked in"))
        .AddVersion(Element(fake::Version::Element::Unknown))
        .AddVersion(Element(fake::Version::Element::NullDispatch))
        .AddVersion(MakeVersion(2, L"Bob", L"Checked in"))
        .AddVersion(Element(fake::Version::Element::Empty))
        .AddVersion(MakeVersion(1, L"Admin", L"Created"));
    ShowPath(L"$/Web/mixed.txt");
    Load();
    ASSERT_EQ(window.ListCount(), 3) << vss.DumpUtf8();
    EXPECT_EQ(window.Cell(0, 0), L"4");
    EXPECT_EQ(window.Cell(1, 0), L"2");
    EXPECT_EQ(window.Cell(2, 0), L"1");
}

TEST_F(HistoryListTest, NoItemOrAFailedReadLeavesTheListEmpty) {
    const wchar_t* members[] = {L"get_VSSItem", L"IVSSItem::get_Type", L"get_Versions", L"_NewEnum"};
    for (const wchar_t* member : members) {
        SCOPED_TRACE(fake::Utf8(member));
        // These faults are set without Once and last beyond their pass, so they have to go before
        // ShowPath and the good Load run again.
        vss.ClearFaults();
        ShowPath(L"$/Web/a.txt");
        Load();
        // Filling the list first shows that the failed load removes old rows, and does not merely
        // add none.
        ASSERT_EQ(window.ListCount(), 3);
        vss.Fail(member).Describe(L"gone");
        Load();
        EXPECT_EQ(window.ListCount(), 0);
        EXPECT_EQ(window.history.RowCount(), 0u);
        EXPECT_FALSE(fake::TakeErrorDescription());
    }
    // Next failing half-way keeps the rows read so far.
    vss.ClearFaults();
    // Two calls of Next succeed and each brings one version; the third fails, so two of the three
    // rows stay.
    vss.Fail(L"Next").After(2).Describe(L"enumeration broke");
    Load();
    EXPECT_EQ(window.ListCount(), 2);
    EXPECT_FALSE(fake::TakeErrorDescription());
}

// All rows' texts share one buffer: a very long text, many rows and a
// shorter history loaded after a longer one each reach the control whole,
// with nothing of another row in them.
TEST_F(HistoryListTest, LongTextsManyRowsAndAShorterReloadShowEachRowsOwnTexts) {
    const long kCount = 2000;
    // This is a version number. Version 1000 is at row 2000 - 1000 = 1000, since row 0 holds
    // version 2000.
    const long kLongRow = 1000;
    const std::wstring longAction = std::wstring(100000, L'a') + L"z";
    // Versions divisible by 3 have no user, so empty cells lie between filled ones in the shared
    // buffer.
    auto userOf = [](long n) { return std::wstring(n % 3 ? L"Carol" : L""); };
    auto actionOf = [&](long n) { return n == kLongRow ? longAction : L"Checked in " + std::to_wstring(n); };
    fake::Node& file = vss.File(L"$/Web/long.txt");
    for (long n = kCount; n >= 1; --n) file.AddVersion(MakeVersion(n, userOf(n).c_str(), actionOf(n).c_str()));
    ShowPath(L"$/Web/long.txt");
    Load();
    ASSERT_EQ(window.ListCount(), kCount);
    for (int row = 0; row < kCount; ++row) {
        const long n = kCount - row;
        SCOPED_TRACE(testing::Message() << "row " << row);
        ASSERT_EQ(window.Cell(row, 0), std::to_wstring(n));
        ASSERT_EQ(window.Cell(row, 1), userOf(n));
        ASSERT_EQ(window.Cell(row, 2), L"03/05/04 02:07:00 PM");
        // The control's buffer holds 511 characters of the long text.
        ASSERT_EQ(window.Cell(row, 3), actionOf(n).substr(0, 511));
    }
    // The long text itself is whole, up to its last character.
    std::vector<wchar_t> whole(longAction.size() + 16, L'#');
    // Asked for directly because the helper's buffer is too small: the row goes in wParam, the
    // column in iSubItem, and the buffer has room for 100001 + 16 characters.
    LVITEMW item = {};
    item.iSubItem = 3;
    item.pszText = whole.data();
    item.cchTextMax = static_cast<int>(whole.size());
    SendMessageW(window.List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(kCount - kLongRow),
                 reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(whole.data()), longAction);
    const long rows[] = {0, kCount - kLongRow, kCount - 1};
    for (long row : rows) {
        window.SetRowState(static_cast<int>(row), LVIS_SELECTED | LVIS_FOCUSED);
        long number = 0;
        ASSERT_TRUE(window.history.SelectedVersion(number));
        EXPECT_EQ(number, kCount - row);
    }
    LVFINDINFOW find = {};
    find.flags = LVFI_STRING;
    find.psz = L"1000";
    // An owner-data list holds no texts to search, so it asks its parent with LVN_ODFINDITEM;
    // version 1000 is found at row 1000.
    EXPECT_EQ(ListView_FindItem(window.List(), -1, &find), kCount - kLongRow);

    // A shorter history with shorter texts replaces it all.
    file.versions.clear();
    file.AddVersion(MakeVersion(2, L"Bob", L"Labeled")).AddVersion(MakeVersion(1, L"Al", L"Created"));
    Load();
    ASSERT_EQ(window.ListCount(), 2);
    EXPECT_EQ(RowTexts(0), (std::vector<std::wstring>{L"2", L"Bob", L"03/05/04 02:07:00 PM", L"Labeled"}));
    EXPECT_EQ(RowTexts(1), (std::vector<std::wstring>{L"1", L"Al", L"03/05/04 02:07:00 PM", L"Created"}));
    // find still looks for 1000, a version of the old history.
    EXPECT_EQ(ListView_FindItem(window.List(), -1, &find), -1);
    find.psz = L"1";
    EXPECT_EQ(ListView_FindItem(window.List(), -1, &find), 1);
    window.SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    long number = 0;
    ASSERT_TRUE(window.history.SelectedVersion(number));
    EXPECT_EQ(number, 1);
}

TEST_F(HistoryListTest, SelectingAndClearingARowEnablesAndDisablesGet) {
    ShowPath(L"$/Web/a.txt");
    Load();
    ASSERT_EQ(window.ListCount(), 3);
    ASSERT_FALSE(window.Enabled(IDC_MAIN_GET));

    // Through the control's own state changes...
    window.SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    window.SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);        // moving keeps it enabled
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    window.SetRowState(-1, 0);                                   // deselect all (item -1)
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    long number = 0;
    EXPECT_FALSE(window.history.SelectedVersion(number));

    // ...and through the mouse and the keyboard.
    window.ClickRow(1);
    EXPECT_EQ(window.SelectedRow(), 1);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    window.ClickRow(2);
    EXPECT_EQ(window.SelectedRow(), 2);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    window.ClickBelowRows();
    EXPECT_EQ(window.SelectedRow(), -1);
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    window.ClickRow(0);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    // The click left the focus on row 0, so the down key goes to row 1, which holds version 2.
    SendMessageW(window.List(), WM_KEYDOWN, VK_DOWN, 0);
    ViewsWindow::Pump();
    EXPECT_EQ(window.SelectedRow(), 1);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    ASSERT_TRUE(window.history.SelectedVersion(number));
    EXPECT_EQ(number, 2);

    // Loading again does not change Get by itself; no row is selected after it.
    Load();
    // Get follows changes of the selection, so it can be enabled here with no row selected; the
    // false from SelectedVersion is what tells this state from a real selection.
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    EXPECT_EQ(window.SelectedRow(), -1);
    EXPECT_FALSE(window.history.SelectedVersion(number));
}

// Typing in the list selects the next row whose version starts with what was
// typed, as in a list that keeps its own texts; a text no row starts with
// selects nothing (and so leaves Get alone).
TEST_F(HistoryListTest, TypingInTheListFindsARowByItsVersionOnly) {
    ShowPath(L"$/Web/a.txt");
    Load();
    ASSERT_EQ(window.ListCount(), 3);   // versions 3, 2, 1
    SetFocus(window.List());
    auto type = [&](wchar_t ch) {
        SendMessageW(window.List(), WM_CHAR, ch, 1);
        ViewsWindow::Pump();
        Sleep(1100);   // the control joins keys typed in quick succession
    };
    type(L'x');
    EXPECT_EQ(window.SelectedRow(), -1);
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    type(L'2');
    EXPECT_EQ(window.SelectedRow(), 1);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    long number = 0;
    ASSERT_TRUE(window.history.SelectedVersion(number));
    EXPECT_EQ(number, 2);
    // A failed search also leaves an earlier selection in place.
    type(L'9');
    EXPECT_EQ(window.SelectedRow(), 1);

    // The same search asked of the list directly: whole texts, prefixes, wrapping.
    struct FindCase { UINT flags; const wchar_t* text; int start; int row; };
    // A start of -1 searches from row 0, and a start of 1 searches the rows after row 1. So the
    // prefix 3, which is in row 0, is missed from start 1 unless LVFI_WRAP sends the search round
    // to the top. LVFI_STRING wants the whole text, so 12 does not find version 1. The search by
    // LVFI_PARAM matches no row.
    const FindCase cases[] = {
        {LVFI_STRING, L"1", -1, 2},
        {LVFI_STRING, L"12", -1, -1},
        {LVFI_PARTIAL, L"3", -1, 0},
        {LVFI_PARTIAL | LVFI_WRAP, L"3", 1, 0},
        {LVFI_PARTIAL, L"3", 1, -1},
        {LVFI_PARAM, nullptr, -1, -1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << (c.text ? fake::Utf8(c.text) : "-") << " " << c.start);
        LVFINDINFOW info = {};
        info.flags = c.flags;
        info.psz = c.text;
        EXPECT_EQ(ListView_FindItem(window.List(), c.start, &info), c.row);
    }
}

TEST_F(HistoryListTest, SelectingAnotherNodeEmptiesTheListAndDisablesGet) {
    ShowPath(L"$/Web/a.txt");
    Load();
    window.ClickRow(1);
    ASSERT_TRUE(window.Enabled(IDC_MAIN_GET));
    ASSERT_TRUE(window.Select(L"$/Web/b.txt"));
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Web/b.txt");
    // The old rows go as soon as another node is selected, before any new Load; otherwise Get
    // could be pressed for b.txt with a version of a.txt.
    EXPECT_EQ(window.ListCount(), 0);
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    Load();
    ASSERT_EQ(window.ListCount(), 1);
    EXPECT_EQ(window.Cell(0, 1), L"Dan");
}

TEST(HistoryListGetRule, FollowsTheSelectedBitOnly) {
    HWND button = CreateWindowW(L"BUTTON", L"Get", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    // before is the button's state ahead of the call and after the expected one. Where the
    // selected bit does not change, both are equal, so the rows with true, true and false, false
    // show that the button was left alone.
    struct Case { UINT oldState, newState; bool before, after; };
    const Case cases[] = {
        {0, LVIS_SELECTED, false, true},
        {LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, false, true},
        {LVIS_SELECTED, 0, true, false},
        {LVIS_SELECTED | LVIS_FOCUSED, LVIS_FOCUSED, true, false},
        {LVIS_SELECTED, LVIS_SELECTED, false, false},     // no change of the bit: unchanged
        {LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED, true, true},
        {0, LVIS_FOCUSED, true, true},
        {LVIS_FOCUSED, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldState << " -> " << c.newState);
        EnableWindow(button, c.before);
        NMLISTVIEW change = {};
        // Item -1 stands for a change to every row at once, which the rule must handle like a
        // change to one row.
        change.iItem = -1;
        change.uChanged = LVIF_STATE;
        change.uOldState = c.oldState;
        change.uNewState = c.newState;
        HistoryList::ApplyGetRule(change, button);
        EXPECT_EQ(IsWindowEnabled(button) != FALSE, c.after);
    }
    DestroyWindow(button);
}

} // namespace

namespace {

// The whole comment as the list's info tip gives it for `row`.
std::wstring InfoTip(HWND list, int row) {
    // Preset, so that a request nobody answers is not mistaken for an empty comment.
    wchar_t text[512] = L"(untouched)";
    NMLVGETINFOTIPW tip = {};
    tip.hdr.hwndFrom = list;
    tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = text;
    tip.cchTextMax = 512;
    tip.iItem = row;
    SendMessageW(GetParent(list), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    return text;
}

} // namespace

TEST_F(HistoryListTest, CommentsShowOnOneLineWithTheWholeCommentAsTheRowsTip) {
    struct Case {
        const wchar_t* comment;
        const wchar_t* shown;
    };
    // Each carriage return and line feed pair becomes one space, and so does a lone line feed,
    // carriage return or tab; two pairs give two spaces, so runs are not joined.
    const Case cases[] = {
        {L"", L""},
        {L"fix the build", L"fix the build"},
        {L"first\r\nsecond", L"first second"},
        {L"lf\nonly\rcr\ttab", L"lf only cr tab"},
        {L"\r\n\r\n", L"  "},
        {L"caf\u00e9 \u65e5\u672c \U0001F600", L"caf\u00e9 \u65e5\u672c \U0001F600"},
    };
    fake::Node& file = vss.File(L"$/Web/c.txt");
    long number = 1;
    for (const Case& c : cases) {
        fake::Version v = MakeVersion(number++, L"Eve", L"Checked in $/Web");
        v.comment = c.comment;
        file.versions.insert(file.versions.begin(), v);
    }
    ShowPath(L"$/Web/c.txt");
    Load();
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    ASSERT_EQ(ListView_GetItemCount(window.List()), count);
    for (int i = 0; i < count; ++i) {
        const Case& c = cases[count - 1 - i];   // newest first
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(window.Cell(i, 4), c.shown);
        EXPECT_EQ(InfoTip(window.List(), i), c.comment);
    }
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(window.List()) & LVS_EX_INFOTIP);
}

TEST_F(HistoryListTest, AnUnreadableCommentShowsQuestionMarksAndTheSelectedRowKeepsItsLabel) {
    fake::Version labeled = MakeVersion(4, L"Bob", L"Labeled");
    labeled.label = L"Beta 2";
    labeled.comment = L"for the\r\nreview";
    vss.File(L"$/Web/a.txt").versions.insert(vss.File(L"$/Web/a.txt").versions.begin(), labeled);
    ShowPath(L"$/Web/a.txt");
    // Once spends the fault on the first comment read, that of version 4 in row 0.
    vss.Fail(L"IVSSVersion::get_Comment").On(L"$/Web/a.txt").Once();
    Load();
    ASSERT_EQ(ListView_GetItemCount(window.List()), 4);
    EXPECT_EQ(window.Cell(0, 4), L"???");   // the first read failed
    EXPECT_EQ(window.Cell(1, 4), L"");
    VersionDetails details;
    EXPECT_FALSE(window.history.SelectedRow(details));
    ListView_SetItemState(window.List(), 0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(window.history.SelectedRow(details));
    EXPECT_EQ(details.number, 4);
    EXPECT_EQ(details.versionText, L"4");
    EXPECT_EQ(details.user, L"Bob");
    EXPECT_EQ(details.label, L"Beta 2");
    // The details come from the texts Load stored. The fault is used up by now, so a second read
    // from the server would have given the real comment.
    EXPECT_EQ(details.comment, L"???");
}
