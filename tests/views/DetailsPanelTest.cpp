// DetailsPanel::Show on the real main window template, against the test double.
#include <climits>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/FakeVss.h"
#include "tests/views/ViewsWindow.h"

namespace {

using viewstest::ViewsWindow;

// Feeds DetailsPanel from a database built in the test double and checks what the window then
// shows: text fields, buttons, history list and the calls that reached the server. MakeVersion
// builds the history records, and the fixture prepares a project and a file before it opens the
// window. ShowPath rebuilds the tree so that the selection change fills the panel; tests that
// count reads then clear the recorded calls and run Show directly, to see one pass alone. Failures
// are injected with Fail and withdrawn with ClearFaults, and several tests check that no error
// description stays pending.
fake::Version MakeVersion(long number, const wchar_t* user, const wchar_t* action, const wchar_t* label = L"",
                          const wchar_t* comment = L"") {
    fake::Version v;
    v.number = number;
    v.user = user;
    v.action = action;
    v.label = label;
    v.comment = comment;
    // A DATE counts days, with the time of day as the fraction: 14 * 3600 + 7 * 60 + 9 = 50829
    // seconds of 86400, about 0.588 of a day. The panel shows the whole as 03/05/04 02:07:09 PM.
    v.date = 38051.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0;   // 5 March 2004 14:07:09
    return v;
}

class DetailsPanelTest : public testing::Test {
protected:
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").LocalSpec(L"C:\\work\\Web").VersionNumber(7)
            .AddVersion(MakeVersion(7, L"Admin", L"Added a.txt", L"", L"web files"));
        // The file gets no local folder of its own, so a folder shown for it must come from its
        // project. Its versions are added newest first, and the panel takes the first one as the
        // last activity.
        vss.File(L"$/Web/a.txt").VersionNumber(3)
            .AddVersion(MakeVersion(3, L"Carol", L"Checked in $/Web/a.txt", L"", L"fix the title"))
            .AddVersion(MakeVersion(2, L"Bob", L"Labeled", L"Beta", L"first beta"))
            .AddVersion(MakeVersion(1, L"Admin", L"Created"));
        viewstest::Open(window);
    }
    // Rebuilds the tree selecting `path`: the selection change runs Show.
    void ShowPath(const wchar_t* path, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        // The default arguments are evaluated at the call, so a failure in here also names the
        // test line that called.
        const testing::ScopedTrace caller(file, line, "called from here");
        // The tree is built afresh on each call, so files added to `vss` since the last one can be
        // found.
        window.tree.Rebuild(path, vss.NewDatabase());
        ViewsWindow::Pump();
        // A fatal failure here leaves only this helper; the calling test runs on.
        ASSERT_EQ(std::wstring(window.tree.PathOf(TreeView_GetSelection(window.Tree())).c_str()), path);
    }
    // The order is fixed, and the expected lists in the tests follow it: action, user, date,
    // label, comment.
    std::vector<std::wstring> LastActivity() const {
        return {window.Text(IDC_MAIN_ACTION), window.Text(IDC_MAIN_USER), window.Text(IDC_MAIN_DATE),
                window.Text(IDC_MAIN_LABEL), window.Text(IDC_MAIN_COMMENT)};
    }

    // Declared before the window and so destroyed after it, as the window's tree is given a
    // database made by this double.
    fake::FakeVss vss;
    ViewsWindow window;
};

TEST_F(DetailsPanelTest, ProjectShowsItsOwnFolderAndEnablesAddFileAndNewProject) {
    // With every button off beforehand, Add file and New project can only be on because the pass
    // enabled them.
    window.SetAllButtons(false);
    ShowPath(L"$/Web");
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Web");
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"VSSITEM_PROJECT");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"C:\\work\\Web");
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"n/a");
    EXPECT_EQ(window.Text(IDC_MAIN_VERSION), L"7");
    EXPECT_EQ(LastActivity(), (std::vector<std::wstring>{L"Added a.txt", L"Admin", L"03/05/04 02:07:09 PM", L"",
                                                         L"web files"}));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_NEWPROJECT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_UNDOCHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKIN));
    // What the pass itself reads (the tree makes its own calls while it fills).
    vss.ClearCalls();
    window.details.Show();
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Web");
    ASSERT_NE(versions, nullptr);
    // The flag keeps the histories of the files inside out of the project's history, so the record
    // read is one of the project itself.
    EXPECT_EQ(versions->Int(0), VSSFLAG_HISTIGNOREFILES);
    // A project has no check-out state to ask for and shows its own folder, so neither read is
    // made.
    EXPECT_EQ(vss.Count(L"get_IsCheckedOut", L"$/Web"), 0u);
    EXPECT_EQ(vss.Count(L"get_Parent", L"$/Web"), 0u);
}

TEST_F(DetailsPanelTest, FileShowsItsProjectsFolderAndReadsOneRecordOnly) {
    // The reverse of the project test: with every button on beforehand, the ones found off were
    // disabled by the pass.
    window.SetAllButtons(true);
    ShowPath(L"$/Web/a.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Web/a.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"VSSITEM_FILE");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"C:\\work\\Web");
    EXPECT_EQ(window.Text(IDC_MAIN_VERSION), L"3");
    EXPECT_EQ(LastActivity(), (std::vector<std::wstring>{L"Checked in $/Web/a.txt", L"Carol", L"03/05/04 02:07:09 PM",
                                                         L"", L"fix the title"}));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_NEWPROJECT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    vss.ClearCalls();
    window.details.Show();
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Web/a.txt");
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->Int(0), 0);
    // A file's working folder is that of its project, which takes one step up to the parent.
    EXPECT_EQ(vss.Count(L"get_Parent", L"$/Web/a.txt"), 1u);
    // The file has three versions, but the newest comes first, so a single Next is enough.
    EXPECT_EQ(vss.Count(L"Next"), 1u) << vss.DumpUtf8();
    EXPECT_EQ(vss.Count(L"get_Checkouts"), 0u);
    // COM keeps error information per thread; a description left behind could be attached to a
    // later, unrelated failure.
    EXPECT_FALSE(fake::TakeErrorDescription());
}

// One row of the check-out table: the state and users given to the file, then the status text and
// the three button states expected for them.
struct CheckoutCase {
    long state;
    std::vector<const wchar_t*> users;
    const wchar_t* text;
    bool checkOut, undoCheckOut, checkIn;
};

// Names, users, labels and actions holding a hidden character show it as an
// escape, never as its effect; the comment keeps its lines.
TEST_F(DetailsPanelTest, HiddenCharactersInTheFieldsShowAsEscapes) {
    vss.Project(L"$/Sp\u202Eoof").LocalSpec(L"C:\\work\\Sp\u202Eoof\u200B");
    // U+202E reverses the display of what follows it: shown raw, report<U+202E>txt.bat would read
    // as reporttab.txt. The escape keeps the real order, and with it the .bat ending, in view.
    vss.File(L"$/Sp\u202Eoof/report\u202Etxt.bat").VersionNumber(2).CheckedOut(1, L"Eve\u2066")
        .AddVersion(MakeVersion(2, L"Mal\u202Elory", L"Labeled \u200Fv2", L"v\u200B2\u0007",
                                L"line one\r\nline \u202Etwo\ttab"));
    ShowPath(L"$/Sp\u202Eoof/report\u202Etxt.bat");
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Sp<U+202E>oof/report<U+202E>txt.bat");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"C:\\work\\Sp<U+202E>oof<U+200B>");
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"VSSFILE_CHECKEDOUT (Eve<U+2066>)");
    // The label's control character U+0007 is escaped as well, while the line break and the tab in
    // the comment stay as they are.
    EXPECT_EQ(LastActivity(), (std::vector<std::wstring>{L"Labeled <U+200F>v2", L"Mal<U+202E>lory",
                                                         L"03/05/04 02:07:09 PM", L"v<U+200B>2<U+0007>",
                                                         L"line one\r\nline <U+202E>two\ttab"}));

    // Accented, CJK and emoji names show as they are.
    vss.File(L"$/Web/R\u00E9sum\u00E9 \u65E5\u672C \U0001F600.txt")
        .AddVersion(MakeVersion(1, L"Zo\u00EB", L"Created", L"\u00C9t\u00E9", L"caf\u00E9\r\n"));
    // A rule that escaped everything outside ASCII would fail here.
    ShowPath(L"$/Web/R\u00E9sum\u00E9 \u65E5\u672C \U0001F600.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Web/R\u00E9sum\u00E9 \u65E5\u672C \U0001F600.txt");
    EXPECT_EQ(LastActivity(), (std::vector<std::wstring>{L"Created", L"Zo\u00EB", L"03/05/04 02:07:09 PM",
                                                         L"\u00C9t\u00E9", L"caf\u00E9\r\n"}));
}

TEST_F(DetailsPanelTest, CheckOutStatesSetTheirTextAndTheThreeButtons) {
    // Users matter only for VSSFILE_CHECKEDOUT: one is named alone, while two and three both give
    // the first name and `et.al.`. Values outside the three known states, here 3 and -2, show
    // their number and enable none of the three buttons.
    const CheckoutCase cases[] = {
        {VSSFILE_NOTCHECKEDOUT, {}, L"VSSFILE_NOTCHECKEDOUT", true, false, false},
        {VSSFILE_CHECKEDOUT_ME, {}, L"VSSFILE_CHECKEDOUT_ME", false, true, true},
        {VSSFILE_CHECKEDOUT, {L"Bob"}, L"VSSFILE_CHECKEDOUT (Bob)", false, false, false},
        {VSSFILE_CHECKEDOUT, {L"Bob", L"Carol"}, L"VSSFILE_CHECKEDOUT (Bob et.al.)", false, false, false},
        {VSSFILE_CHECKEDOUT, {L"Bob", L"Carol", L"Dan"}, L"VSSFILE_CHECKEDOUT (Bob et.al.)", false, false, false},
        {3, {}, L"Unknown (3)", false, false, false},
        {-2, {}, L"Unknown (-2)", false, false, false},
    };
    int n = 0;
    for (const CheckoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        // Each case gets a file of its own, c0.txt, c1.txt and so on, so no state or user carries
        // over from the case before.
        const std::wstring path = L"$/Web/c" + std::to_wstring(n++) + L".txt";
        fake::Node& file = vss.File(path.c_str());
        file.checkedOut = c.state;
        for (const wchar_t* user : c.users) file.checkoutUsers.push_back(user);
        // Starts from the opposite of the expected Check out state, so that button has to change
        // in every case. For a file held by others all three start on and must all be turned off.
        window.SetAllButtons(!c.checkOut);
        ShowPath(path.c_str());
        EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), c.text);
        EXPECT_EQ(window.Enabled(IDC_MAIN_CHECKOUT), c.checkOut);
        EXPECT_EQ(window.Enabled(IDC_MAIN_UNDOCHECKOUT), c.undoCheckOut);
        EXPECT_EQ(window.Enabled(IDC_MAIN_CHECKIN), c.checkIn);
        // The check-outs are read only for a file checked out by others.
        vss.ClearCalls();
        window.details.Show();
        EXPECT_EQ(vss.Count(L"get_Checkouts", path.c_str()), c.state == VSSFILE_CHECKEDOUT ? 1u : 0u);
    }
}

TEST_F(DetailsPanelTest, CheckoutUsersCountsFromOneAndSaysNoneForNoCheckOut) {
    vss.File(L"$/Web/b.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    // CheckoutUsers is called on an item directly, without the window, so its exceptions reach the
    // test instead of becoming a field text.
    tk::ComPtr<IVSSItem> item = vss.NewItem(L"$/Web/b.txt");
    EXPECT_EQ(std::wstring(DetailsPanel::CheckoutUsers(item.Get()).c_str()), L"Bob");
    const fake::Call* index = vss.Last(L"IVSSCheckouts::get_Item");
    ASSERT_NE(index, nullptr);
    // The index travels as a 32-bit integer in a VARIANT; both its type and its value are checked.
    EXPECT_EQ(index->Vt(0), VT_I4);
    EXPECT_EQ(index->Int(0), 1);

    // A count below 1 leaves "None" (the count stays 0 when the server gives none).
    vss.MissingOut(L"IVSSCheckouts::get_Count");
    EXPECT_EQ(std::wstring(DetailsPanel::CheckoutUsers(item.Get()).c_str()), L"None");
    vss.ClearFaults();

    // Without a first check-out, or without an item, it raises.
    vss.File(L"$/Web/z.txt").CheckedOut(VSSFILE_CHECKEDOUT);
    tk::ComPtr<IVSSItem> none = vss.NewItem(L"$/Web/z.txt");
    EXPECT_THROW(DetailsPanel::CheckoutUsers(none.Get()), tk::ComError);   // no first check-out
    EXPECT_THROW(DetailsPanel::CheckoutUsers(nullptr), tk::ComError);
}

TEST_F(DetailsPanelTest, UnknownTypeIsTreatedAsNeitherProjectNorFile) {
    // Type 5 gets a mix of the rules: its own folder, as for a project, but a check-out state and
    // a history read without the flag, as for a file.
    vss.File(L"$/Web/odd").Type(5).LocalSpec(L"C:\\odd").CheckedOut(VSSFILE_NOTCHECKEDOUT);
    window.SetAllButtons(true);
    ShowPath(L"$/Web/odd");
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"Unknown (5)");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"C:\\odd");     // its own folder, not the parent's
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"VSSFILE_NOTCHECKEDOUT");
    vss.ClearCalls();
    window.details.Show();
    EXPECT_EQ(vss.Count(L"get_Parent", L"$/Web/odd"), 0u);
    EXPECT_EQ(vss.Count(L"get_IsCheckedOut", L"$/Web/odd"), 1u);
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Web/odd");
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->Int(0), 0);
    EXPECT_FALSE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_NEWPROJECT));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKOUT));
}

TEST_F(DetailsPanelTest, NoWorkingFolderAndNegativeVersionNumber) {
    // A negative version number is written out as it is and not taken for a failed read.
    vss.Project(L"$/Bare").NoLocalSpec().VersionNumber(-3);
    // This folder must not appear, even though the project has none to offer; falling back to the
    // file's own folder would show here.
    vss.File(L"$/Bare/f.txt").LocalSpec(L"C:\\not\\used");
    ShowPath(L"$/Bare");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"No Working Folder");
    EXPECT_EQ(window.Text(IDC_MAIN_VERSION), L"-3");
    ShowPath(L"$/Bare/f.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"No Working Folder");   // the parent has none
    EXPECT_FALSE(fake::TakeErrorDescription());                         // the failure was dropped
}

// One failing read per case: its field shows the failure text, the others
// are still written, the buttons follow the rules and the history is emptied.
struct FailedRead {
    const wchar_t* member;
    int field;
    const wchar_t* text;
};

TEST_F(DetailsPanelTest, AFailedReadShowsItsFailureTextAndThePassGoesOn) {
    // Two users hold the file, so the reads of the check-outs, the first entry, its user and the
    // count are all made and can each fail in turn.
    vss.File(L"$/Web/out.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob").CheckedOut(VSSFILE_CHECKEDOUT, L"Carol")
        .AddVersion(MakeVersion(1, L"Admin", L"Created", L"L1", L"new"));
    const FailedRead cases[] = {
        {L"IVSSItem::get_Spec", IDC_MAIN_SSPATH, L"???"},
        {L"IVSSItem::get_Type", IDC_MAIN_TYPE, L"???"},
        {L"IVSSItem::get_Parent", IDC_MAIN_LOCALPATH, L"???"},
        {L"IVSSItem::get_LocalSpec", IDC_MAIN_LOCALPATH, L"No Working Folder"},
        {L"IVSSItem::get_IsCheckedOut", IDC_MAIN_CHECKOUT_STATUS, L"???"},
        {L"IVSSItem::get_Checkouts", IDC_MAIN_CHECKOUT_STATUS, L"???"},
        {L"IVSSCheckouts::get_Item", IDC_MAIN_CHECKOUT_STATUS, L"???"},
        {L"IVSSCheckout::get_Username", IDC_MAIN_CHECKOUT_STATUS, L"VSSFILE_CHECKEDOUT (??? et.al.)"},
        {L"IVSSCheckouts::get_Count", IDC_MAIN_CHECKOUT_STATUS, L"VSSFILE_CHECKEDOUT (Bob)"},
        {L"IVSSItem::get_VersionNumber", IDC_MAIN_VERSION, L"???"},
        {L"IVSSVersion::get_Action", IDC_MAIN_ACTION, L"???"},
        {L"IVSSVersion::get_Username", IDC_MAIN_USER, L"???"},
        {L"IVSSVersion::get_Date", IDC_MAIN_DATE, L"???"},
        {L"IVSSVersion::get_Label", IDC_MAIN_LABEL, L"???"},
        {L"IVSSVersion::get_Comment", IDC_MAIN_COMMENT, L"???"},
    };
    const int allFields[] = {IDC_MAIN_SSPATH, IDC_MAIN_TYPE, IDC_MAIN_LOCALPATH, IDC_MAIN_CHECKOUT_STATUS,
                             IDC_MAIN_VERSION, IDC_MAIN_ACTION, IDC_MAIN_USER, IDC_MAIN_DATE, IDC_MAIN_LABEL,
                             IDC_MAIN_COMMENT};
    ShowPath(L"$/Web/out.txt");
    // The texts of a pass without faults, in the order of allFields: sound[i] is what allFields[i]
    // must still show when another read fails.
    std::vector<std::wstring> sound;
    for (int id : allFields) sound.push_back(window.Text(id));
    for (const FailedRead& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.member));
        // Withdraws the fault of the case before, so that one read fails at a time.
        vss.ClearFaults();
        vss.Fail(c.member).Describe(L"the server failed");
        // All buttons are on before the pass, so each one found off below was turned off by it,
        // also when the type or the check-out state could not be read.
        window.SetAllButtons(true);
        window.details.Show();
        for (size_t i = 0; i < sizeof(allFields) / sizeof(allFields[0]); ++i) {
            if (allFields[i] == c.field) {
                EXPECT_EQ(window.Text(c.field), c.text);
            } else if (c.field != IDC_MAIN_TYPE || allFields[i] != IDC_MAIN_LOCALPATH) {
                // (with the type unknown, the item's own folder is read instead)
                EXPECT_EQ(window.Text(allFields[i]), sound[i]) << "field " << allFields[i];
            }
        }
        // Checked out by others, a file: every item button off, Get off.
        EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKOUT));
        EXPECT_FALSE(window.Enabled(IDC_MAIN_UNDOCHECKOUT));
        EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKIN));
        EXPECT_FALSE(window.Enabled(IDC_MAIN_ADDFILE));
        EXPECT_FALSE(window.Enabled(IDC_MAIN_NEWPROJECT));
        EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
        EXPECT_FALSE(fake::TakeErrorDescription()) << "a dropped failure stayed pending";
    }
}

TEST_F(DetailsPanelTest, UnreadableTypeShowsOwnFolderReadsTheStateAndDisablesProjectButtons) {
    vss.File(L"$/Web/t.txt").LocalSpec(L"C:\\t.txt");
    // The fault is in place before the tree is built, so it is tied to this one path and leaves
    // the other items readable.
    vss.Fail(L"IVSSItem::get_Type").On(L"$/Web/t.txt");
    window.SetAllButtons(true);
    ShowPath(L"$/Web/t.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"???");
    // With the type unread the item is not known to be a file, so its own folder is shown and not
    // that of $/Web.
    EXPECT_EQ(window.Text(IDC_MAIN_LOCALPATH), L"C:\\t.txt");
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"VSSFILE_NOTCHECKEDOUT");
    // The check-out state is a separate read and still decides this button, while the project
    // buttons need a type known to be a project.
    EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_NEWPROJECT));
}

TEST_F(DetailsPanelTest, AnUnreadableHistoryShowsFailureTextsInLastActivity) {
    // The three steps on the way to the newest record: the collection, its enumerator and the
    // first element. A failure at each of them must look the same in the window.
    const wchar_t* members[] = {L"get_Versions", L"_NewEnum", L"Next"};
    for (const wchar_t* member : members) {
        SCOPED_TRACE(fake::Utf8(member));
        vss.ClearFaults();
        // Shown without a fault first, so the fields hold real values that the failing pass has to
        // overwrite.
        ShowPath(L"$/Web/a.txt");
        vss.Fail(member).Describe(L"history lost");
        window.details.Show();
        EXPECT_EQ(LastActivity(), std::vector<std::wstring>(5, L"???"));
        // The version number is read from the item and not from its history, so it survives.
        EXPECT_EQ(window.Text(IDC_MAIN_VERSION), L"3");
        EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKOUT));
        EXPECT_FALSE(fake::TakeErrorDescription());
    }
}

TEST_F(DetailsPanelTest, AnItemWithoutARecordEmptiesLastActivity) {
    vss.File(L"$/Web/new.txt").VersionNumber(1);                  // no history at all
    fake::Version integer;
    // The first element enumerated is an integer and not a version object. The valid record behind
    // it must not be used instead, as only the first element counts.
    integer.element = fake::Version::Element::Integer;
    vss.File(L"$/Web/odd.txt").AddVersion(integer).AddVersion(MakeVersion(1, L"Admin", L"Created"));
    const wchar_t* paths[] = {L"$/Web/new.txt", L"$/Web/odd.txt"};
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(fake::Utf8(path));
        // Fills the fields with another file's activity first; fields that were empty from the
        // start would prove nothing.
        ShowPath(L"$/Web/a.txt");
        ASSERT_EQ(window.Text(IDC_MAIN_USER), L"Carol");
        ShowPath(path);
        EXPECT_EQ(window.Text(IDC_MAIN_VERSION), L"1");
        EXPECT_EQ(LastActivity(), std::vector<std::wstring>(5, L""));
    }
}

TEST_F(DetailsPanelTest, NoItemEmptiesEveryFieldAndKeepsTheItemButtons) {
    ShowPath(L"$/Web/a.txt");
    window.history.Load(window.tree);
    ASSERT_EQ(window.ListCount(), 3);
    window.SetAllButtons(true);
    // The node no longer leads to an item.
    vss.Fail(L"get_VSSItem").Describe(L"$/Web/a.txt was not found");
    window.details.Show();
    const int fields[] = {IDC_MAIN_SSPATH, IDC_MAIN_TYPE, IDC_MAIN_LOCALPATH, IDC_MAIN_CHECKOUT_STATUS,
                          IDC_MAIN_VERSION, IDC_MAIN_ACTION, IDC_MAIN_USER, IDC_MAIN_DATE, IDC_MAIN_LABEL,
                          IDC_MAIN_COMMENT};
    for (int id : fields) EXPECT_EQ(window.Text(id), L"") << id;
    // No check-out state enables Check out and Undo check out together, so finding both on shows
    // that the pass left these buttons alone.
    EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKOUT));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_UNDOCHECKOUT));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKIN));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_NEWPROJECT));
    // No history of another item stays on display.
    EXPECT_EQ(window.ListCount(), 0);
    // Get is the exception: it depends on a selected history row, and the list was just emptied.
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    EXPECT_FALSE(fake::TakeErrorDescription());
}

TEST_F(DetailsPanelTest, ShowingTheSameItemAgainEmptiesALoadedHistoryAndDisablesGet) {
    ShowPath(L"$/Web/a.txt");
    window.history.Load(window.tree);
    ASSERT_EQ(window.ListCount(), 3);
    // Selecting a row is what enables Get. Row 1 is version 2 here, as the rows run from 3 down to
    // 1.
    window.SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_TRUE(window.Enabled(IDC_MAIN_GET));
    const int passes = window.detailPasses;
    window.details.Show();                       // as after a check in
    EXPECT_EQ(window.detailPasses, passes);      // no selection change was needed
    EXPECT_EQ(window.ListCount(), 0);
    // The list control and the history object are checked apart, since a row kept in the object
    // could still be handed out as a selected version.
    EXPECT_EQ(window.history.RowCount(), 0u);
    EXPECT_FALSE(window.Enabled(IDC_MAIN_GET));
    long version = 0;
    EXPECT_FALSE(window.history.SelectedVersion(version));
    EXPECT_EQ(window.Text(IDC_MAIN_SSPATH), L"$/Web/a.txt");
}

// Hosted without the main window's button rules: the panel only reports, once
// a pass, after it emptied the history, and enables nothing itself.
TEST_F(DetailsPanelTest, ThePanelReportsWhatItFoundAndLeavesTheButtonsToItsHost) {
    ShowPath(L"$/Web/a.txt");
    window.history.Load(window.tree);
    ASSERT_EQ(window.ListCount(), 3);
    std::vector<ShownItem> reports;
    std::vector<int> rowsAtReport;
    // Replaces the window's own binding, so the main window's button rules no longer run. The row
    // count is taken inside the callback, because after Show has returned nothing would tell
    // whether the list was emptied before or after the report.
    window.details.Bind(MainDialogDetailsFields(window.Handle()), [&](const ShownItem& shown) {
        reports.push_back(shown);
        rowsAtReport.push_back(window.ListCount());
    });
    window.SetAllButtons(false);

    vss.File(L"$/Web/b.txt").checkedOut = VSSFILE_CHECKEDOUT_ME;
    struct Case { const wchar_t* path; long type, state; };
    // A project reports -1 as its check-out state, the mark of a value that was not read; an
    // unread type is reported in the same way below.
    const Case cases[] = {
        {L"$/Web/a.txt", VSSITEM_FILE, VSSFILE_NOTCHECKEDOUT},
        {L"$/Web/b.txt", VSSITEM_FILE, VSSFILE_CHECKEDOUT_ME},
        {L"$/Web", VSSITEM_PROJECT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.path));
        reports.clear();
        ShowPath(c.path);
        window.details.Show();
        ASSERT_EQ(reports.size(), 2u);   // the selection change's pass and this one
        EXPECT_TRUE(reports.back().found);
        EXPECT_EQ(reports.back().type, c.type);
        EXPECT_EQ(reports.back().checkoutState, c.state);
    }
    // The first report after the new binding is the one that matters: only that pass found three
    // loaded rows to empty. Unlike `reports`, this list is not cleared between the cases.
    EXPECT_EQ(rowsAtReport.front(), 0) << "the history is emptied before the report";

    vss.Fail(L"get_Type");
    reports.clear();
    window.details.Show();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports.back().found);
    EXPECT_EQ(reports.back().type, -1) << "an unread type";
    // The selected item is still $/Web, a project, so CanAddTo is false here only because the type
    // could not be read.
    EXPECT_FALSE(reports.back().CanAddTo());

    vss.Fail(L"get_VSSItem").Describe(L"gone");
    reports.clear();
    window.details.Show();
    // A pass that finds no item still reports once, so the host hears of it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports.back().found);

    const int buttons[] = {IDC_MAIN_CHECKOUT, IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_CHECKIN, IDC_MAIN_ADDFILE,
                           IDC_MAIN_NEWPROJECT, IDC_MAIN_GET};
    // The reports above included a free file and a project, for which the main window's rules
    // would enable buttons. All of them being off still shows that the panel touched none.
    for (int id : buttons) EXPECT_FALSE(window.Enabled(id)) << id;
}

} // namespace
