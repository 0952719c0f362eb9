// The operation dialog (201) from the real template, run modally for every
// kind and answered through the dialog driver, on the test double.
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/OperationDialog.h"
#include "tests/operations/OperationDriving.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/TempFolder.h"

namespace {

using optest::Answer;
using optest::Shown;

// One row of the table of expected openings for a.txt: what the dialog of a kind shows before
// anyone touches it. Texts are compared exactly, flags are those of the item field, the comment
// field and the Browse button.
struct KindCase {
    OperationKind kind;
    const wchar_t* prompt;
    const wchar_t* item;   // at opening
    bool itemReadOnly;
    bool commentReadOnly;
    bool browseEnabled;
    // Must equal the number of set bits in the kind's entry of OptionMasks, since each set bit
    // gives one list row; a mask of 0 gives an empty list.
    size_t rows;
};

// A changed mask needs its row count changed here too. CheckIn's 0x030FFEFF has 2 + 4 + 7 + 8 = 21
// bits set, AddFile's 0x00FF3003 has 8 + 2 + 2 = 12.
const KindCase kKinds[] = {
    {OperationKind::CheckOut, L"Checkout Item:", L"a.txt", true, false, false, 19},
    {OperationKind::UndoCheckOut, L"Undo Checkout Item:", L"a.txt", true, true, false, 19},
    {OperationKind::CheckIn, L"Checkin Item:", L"a.txt", true, false, false, 21},
    {OperationKind::Label, L"Label for a.txt:", L"", false, false, false, 0},
    {OperationKind::AddFile, L"Add Item under a.txt:", L"", false, false, true, 12},
    {OperationKind::NewProject, L"Add New Project under a.txt:", L"", false, false, false, 0},
    {OperationKind::Get, L"Retrieve a.txt to:", L"C:\\Work\\Web", true, false, false, 15},
};

// Gives each test its own server double holding $/Web and $/Web/a.txt, and a Run that answers one
// dialog. Tests that need nested choosers or clicks on other buttons drive the dialog themselves.
class OperationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        vss.Project(L"$/Web");
        // The working path given to a.txt is the one Get must offer as its target, which is why
        // that row of kKinds expects C:\Work\Web.
        vss.File(L"$/Web/a.txt").LocalSpec(L"C:\\Work\\Web");
    }
    // Applies to every test here: a dialog that reads a failing property and leaves its error
    // description behind fails the test even when all its own checks pass.
    void TearDown() override { EXPECT_FALSE(fake::TakeErrorDescription()) << "a description was left pending"; }

    // Runs the dialog for a.txt; gives its result.
    INT_PTR Run(OperationDialog& dialog, Shown& shown, const Answer& answer) {
        fake::DialogDriver driver;
        // The answer has to be queued before RunModal, which does not return until something ends
        // the dialog. Both the checks inside the answer and the filling of `shown` happen during
        // that call.
        optest::ExpectOperation(driver, shown, answer);
        const INT_PTR result = dialog.RunModal();
        driver.Verify();
        return result;
    }

    fake::FakeVss vss;
};

// Walks the table with an untouched answer, so what OK stores can be compared with what the dialog
// opened with.
TEST_F(OperationDialogTest, EveryKindShowsItsPromptFieldsAndOptionRows) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), c.kind);
        Shown shown;
        // An empty Answer has null texts and ticks nothing, so the fields keep their opening
        // contents and only OK is pressed.
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        ASSERT_TRUE(shown.seen);
        EXPECT_EQ(L"Dialog", shown.caption);
        EXPECT_EQ(c.prompt, shown.prompt);
        EXPECT_EQ(c.item, shown.item);
        EXPECT_EQ(L"", shown.comment);
        EXPECT_EQ(c.itemReadOnly, shown.itemReadOnly);
        EXPECT_EQ(c.commentReadOnly, shown.commentReadOnly);
        EXPECT_EQ(c.browseEnabled, shown.browseEnabled);
        EXPECT_EQ(L"Options", shown.columnHeading);
        // Stops the test on a wrong count, because the loop below indexes rows, rowData and ticked
        // by the same running number.
        ASSERT_EQ(c.rows, shown.rows.size());

        // Rows in bit order, each the name at the position it stores, all unticked.
        const unsigned long mask = OptionMasks[static_cast<int>(c.kind)];
        size_t row = 0;
        // `position` counts mask bits while `row` counts only the set ones. For AddFile's
        // 0x00FF3003 rows 0 to 3 are positions 0, 1, 12 and 13, and rows 4 to 11 are positions 16
        // to 23. Clear bits take no row, so the stored position, not the row number, identifies a
        // flag.
        for (int position = 0; position < 32; ++position) {
            if (!(mask & (1UL << position))) continue;
            ASSERT_LT(row, shown.rows.size());
            EXPECT_EQ(position, shown.rowData[row]);
            EXPECT_EQ(OptionNames[position], shown.rows[row]);
            EXPECT_FALSE(shown.ticked[row]);
            ++row;
        }
        // The one column is wide enough for its header and every row.
        EXPECT_GE(shown.columnWidth, shown.headingWidth);
        // Each of these widths already includes the check box, so a column fitted to the bare text
        // would be too narrow.
        for (int width : shown.rowWidths) EXPECT_GE(shown.columnWidth, width);
        for (const std::wstring& text : shown.rows) {
            EXPECT_NE(L"VSSFLAG_REPASK", text);
            // Names from position 30 on have no bit in any of the masks, so none of them may turn
            // up as a row.
            for (int never = 30; never < kOptionNameCount; ++never) EXPECT_NE(OptionNames[never], text);
        }
        // OK with nothing ticked or typed.
        EXPECT_EQ(0u, dialog.flags);
        EXPECT_EQ(L"", std::wstring(dialog.commentText));
        // Comparing through std::wstring compares the characters; two plain pointers would be
        // compared as addresses.
        EXPECT_EQ(c.item, std::wstring(dialog.itemText));
        EXPECT_EQ(c.prompt, std::wstring(dialog.promptText));
    }
}

// Pins the shared tables themselves. The row test above derives its expectations from them, so a
// wrong entry could pass there unnoticed.
TEST_F(OperationDialogTest, TheTablesNameTheServersFlags) {
    // A name's index is its bit number: index 12 stands for 1 << 12 = 0x1000, index 26 for
    // 0x04000000. Inserting a name in the middle would shift the meaning of all that follow.
    EXPECT_STREQ(L"VSSFLAG_USERRONO", OptionNames[0]);
    EXPECT_STREQ(L"VSSFLAG_CMPFULL", OptionNames[12]);
    EXPECT_STREQ(L"VSSFLAG_BINBINARY", OptionNames[26]);
    EXPECT_STREQ(L"VSSFLAG_UPDASK", OptionNames[30]);
    EXPECT_STREQ(L"VSSFLAG_HISTIGNOREFILES", OptionNames[37]);
    // One literal per kind, in the order of the enum's values, because the loop indexes both
    // arrays with the same number up to kOperationKindCount. A new kind needs its entry here.
    const unsigned long masks[] = {0x3C00FEFF, 0x000FFEFF, 0x030FFEFF, 0, 0x00FF3003, 0, 0x0000FEFF};
    for (int k = 0; k < kOperationKindCount; ++k) EXPECT_EQ(masks[k], OptionMasks[k]) << k;
}

// The result is the OR of 1 << position over the ticked rows on OK, and 0 on Cancel whatever was
// ticked.
TEST_F(OperationDialogTest, TickedRowsGiveTheirBitsAndCancelGivesNone) {
    struct TickCase {
        OperationKind kind;
        std::vector<std::wstring> tick;
        // Used twice: the button the answer presses and the result RunModal must return for it.
        int button;
        unsigned long flags;
    };
    // For USERROYES and CMPTIME the bits are 1 and 13, giving 0x2 + 0x2000 = 0x2002. Ticking
    // USERRONO, USERROYES and BINTEST gives 0x1 + 0x2 + 0x02000000 = 0x02000003.
    const TickCase cases[] = {
        {OperationKind::CheckOut, {L"VSSFLAG_BINBINARY"}, IDOK, 0x04000000},
        {OperationKind::AddFile, {L"VSSFLAG_USERROYES", L"VSSFLAG_CMPTIME"}, IDOK, 0x00002002},
        {OperationKind::AddFile, {L"VSSFLAG_RECURSYES", L"VSSFLAG_KEEPYES"}, IDOK, 0x00220000},
        // Both of a pair: each contributes.
        {OperationKind::CheckIn, {L"VSSFLAG_USERRONO", L"VSSFLAG_USERROYES", L"VSSFLAG_BINTEST"}, IDOK, 0x02000003},
        {OperationKind::Get, {L"VSSFLAG_USERROYES", L"VSSFLAG_CMPFULL"}, IDOK, 0x00001002},
        {OperationKind::CheckOut, {L"VSSFLAG_BINBINARY", L"VSSFLAG_EOLLF"}, IDCANCEL, 0},
        {OperationKind::Get, {L"VSSFLAG_CMPFAIL"}, IDCANCEL, 0},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), c.kind);
        // Starting with all bits set exposes a dialog that only adds bits or leaves the field
        // alone: the expected 0 after Cancel can then come only from a write.
        dialog.flags = 0xFFFFFFFF;   // OK and Cancel both set it
        Shown shown;
        Answer answer;
        // A name the kind does not offer makes Apply return false and fails the test, so each name
        // must be within that kind's mask.
        answer.tick = c.tick;
        answer.button = c.button;
        EXPECT_EQ(c.button, Run(dialog, shown, answer));
        EXPECT_EQ(c.flags, dialog.flags);
    }
}

// Three runs: texts stored on OK, empty texts stored on OK, and typed texts discarded on Cancel.
TEST_F(OperationDialogTest, OkTakesTheTypedTextsAsTheyStandAndCancelKeepsTheStoredOnes) {
    {
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), OperationKind::Label);
        Shown shown;
        Answer answer;
        // The spaces at both ends must survive, which shows that nothing trims the label.
        answer.item = L"  Release 2.0 ";
        answer.comment = L"line one\r\nline two";
        ASSERT_EQ(IDOK, Run(dialog, shown, answer));
        EXPECT_EQ(L"  Release 2.0 ", std::wstring(dialog.itemText));
        EXPECT_EQ(L"line one\r\nline two", std::wstring(dialog.commentText));
    }
    {
        // Empty texts are accepted.
        OperationDialog dialog(vss.NewItem(L"$/Web").Get(), OperationKind::NewProject);
        Shown shown;
        Answer answer;
        // An empty string is not the same as null here: null leaves the field untouched, while L""
        // writes an empty text into it.
        answer.item = L"";
        answer.comment = L"";
        ASSERT_EQ(IDOK, Run(dialog, shown, answer));
        EXPECT_EQ(L"Add New Project under Web:", shown.prompt);
        EXPECT_EQ(L"", std::wstring(dialog.itemText));
        EXPECT_EQ(L"", std::wstring(dialog.commentText));
    }
    {
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), OperationKind::Label);
        Shown shown;
        Answer answer;
        answer.item = L"typed";
        answer.comment = L"typed";
        answer.button = IDCANCEL;
        ASSERT_EQ(IDCANCEL, Run(dialog, shown, answer));
        // Both stored texts were empty at opening, so an empty result after typing shows that
        // Cancel did not copy the fields.
        EXPECT_EQ(L"", std::wstring(dialog.itemText));
        EXPECT_EQ(L"", std::wstring(dialog.commentText));
    }
}

// Failing reads must not stop the dialog from opening. The missing text simply becomes empty and
// the dialog can still be ended with OK.
TEST_F(OperationDialogTest, ANameOrPathTheServerDoesNotDeliverIsEmptyAndLeavesNothingPending) {
    vss.Fail(L"get_Name").On(L"$/Web/a.txt").Describe(L"name lost");
    vss.Fail(L"get_LocalSpec").On(L"$/Web/a.txt").Describe(L"no working folder");
    {
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), OperationKind::Label);
        Shown shown;
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        EXPECT_EQ(L"Label for :", shown.prompt);
    }
    {
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), OperationKind::Get);
        Shown shown;
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        // The two spaces are expected: the one before and the one after the name both stay when
        // the name between them is empty.
        EXPECT_EQ(L"Retrieve  to:", shown.prompt);
        EXPECT_EQ(L"", shown.item);
    }
    // The reads' error objects were dropped, not left for a later command.
    EXPECT_FALSE(fake::TakeErrorDescription());
}

// A name or a target path holding a hidden character shows it written out;
// Get's target shows where the system will write, and Get is given the path
// itself.
TEST_F(OperationDialogTest, NamesAndTargetsShowHiddenCharactersAndTheRealTarget) {
    vss.File(L"$/Web/a\u202Etxt.bat").LocalSpec(L"C:\\Work\\W\u202Eeb\\a\u202Etxt.bat");
    const struct {
        OperationKind kind;
        const wchar_t* prompt;
        const wchar_t* item;
    } kinds[] = {
        {OperationKind::CheckOut, L"Checkout Item:", L"a<U+202E>txt.bat"},
        {OperationKind::Label, L"Label for a<U+202E>txt.bat:", L""},
        {OperationKind::Get, L"Retrieve a<U+202E>txt.bat to:", L"C:\\Work\\W<U+202E>eb\\a<U+202E>txt.bat"},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        OperationDialog dialog(vss.NewItem(L"$/Web/a\u202Etxt.bat").Get(), c.kind);
        Shown shown;
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        EXPECT_EQ(c.prompt, shown.prompt);
        EXPECT_EQ(c.item, shown.item);
        // The field shows the written-out form, but itemText must keep the real character; storing
        // the displayed text would make Get write to a differently named path.
        if (c.kind == OperationKind::Get) {
            EXPECT_EQ(L"C:\\Work\\W\u202Eeb\\a\u202Etxt.bat", std::wstring(dialog.itemText.c_str())) << "the path itself";
        }
    }

    // Each pair gives a working path and what it resolves to. Two ".." steps remove Web and Work,
    // and a third one at the root has no effect. Forward slashes count as separators, trailing
    // dots and spaces fall away, but the dots inside a..b.txt and the \\server\share start stay.
    const struct {
        const wchar_t* localSpec;
        const wchar_t* target;
    } targets[] = {
        {L"C:\\Work\\Web\\..\\..\\x.txt", L"C:\\x.txt"},
        {L"C:\\Work\\Web/../../../x.txt", L"C:\\x.txt"},
        {L"C:\\Work\\.\\Web\\a.txt", L"C:\\Work\\Web\\a.txt"},
        {L"C:\\Work\\Web\\a.txt. .", L"C:\\Work\\Web\\a.txt"},
        {L"C:\\Work\\Web\\a..b.txt", L"C:\\Work\\Web\\a..b.txt"},
        {L"\\\\server\\share\\Web\\a.txt", L"\\\\server\\share\\Web\\a.txt"},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(fake::Utf8(t.localSpec));
        // Changes the path of the item SetUp made, before the dialog is created for it.
        vss.At(L"$/Web/a.txt").LocalSpec(t.localSpec);
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), OperationKind::Get);
        Shown shown;
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        EXPECT_EQ(t.target, shown.item);
        // Without hidden characters the stored path equals the shown one, so Get receives the
        // resolved path and not the raw one.
        EXPECT_EQ(t.target, std::wstring(dialog.itemText.c_str()));
    }
}

// Counts live objects of the double to show that the dialog adds a reference and gives it back.
TEST_F(OperationDialogTest, TheDialogHoldsItsOwnReferenceToTheItem) {
    const long before = vss.LiveObjects();
    {
        tk::ComPtr<IVSSItem> item = vss.NewItem(L"$/Web/a.txt");
        OperationDialog dialog(item.Get(), OperationKind::CheckOut);
        // Drops the test's only reference before the dialog runs. Without one of its own the
        // dialog would be using a released object.
        item.Reset();
        Shown shown;
        ASSERT_EQ(IDOK, Run(dialog, shown, Answer{}));
        EXPECT_EQ(L"a.txt", shown.item);
        // One object above the starting count is the item, now kept alive by the dialog alone.
        EXPECT_EQ(before + 1, vss.LiveObjects());
    }
    // Checked after the inner scope, as the dialog's destructor has to run before the count can
    // fall back.
    EXPECT_EQ(before, vss.LiveObjects());
}

TEST_F(OperationDialogTest, BrowseStartsInTheLocalPathAndLoadsTheChosenFile) {
    wchar_t temp[MAX_PATH] = L"";
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    wchar_t longTemp[MAX_PATH] = L"";
    // The temp path may come in its short 8.3 form, while the chooser may report long names; the
    // long form lets the two be compared.
    ASSERT_GT(GetLongPathNameW(temp, longTemp, MAX_PATH), 0u);
    std::wstring folder = longTemp;
    // GetTempPathW ends its result with a backslash. Removing it avoids a doubled separator in the
    // file name and matches the folder as the chooser gives it.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // The process id keeps test processes running at the same time from using the same file.
    const std::wstring file = folder + L"\\korvane-browse-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    vss.At(L"$/Web").LocalSpec(folder.c_str());

    OperationDialog dialog(vss.NewItem(L"$/Web").Get(), OperationKind::AddFile);
    std::wstring startFolder, startName, afterChoice, commentAfter, cancelledItem;
    // Starts as true so that the check below fails if the chooser's callback never runs.
    bool readOnlyBoxVisible = true;
    std::wstring fileDialogCaption;
    fake::DialogDriver driver;
    // Three dialogs are expected in the order they open: this one, then a chooser for each press
    // of Browse. The choosers open while this callback is still running, and the reads after each
    // press rely on that chooser being closed again.
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        SetDlgItemTextW(operation, IDC_OPERATION_COMMENT, L"typed before browsing");
        fake::Press(operation, IDC_OPERATION_BROWSE);   // chosen below
        afterChoice = fake::ItemText(operation, IDC_OPERATION_ITEM);
        commentAfter = fake::ItemText(operation, IDC_OPERATION_COMMENT);
        // A marker text: the second, cancelled chooser must leave it in the field, where the first
        // one replaced the contents.
        SetDlgItemTextW(operation, IDC_OPERATION_ITEM, L"kept");
        fake::Press(operation, IDC_OPERATION_BROWSE);   // cancelled below
        cancelledItem = fake::ItemText(operation, IDC_OPERATION_ITEM);
        fake::Press(operation, IDOK);
    });
    driver.ExpectDialog(nullptr, [&](HWND chooser) {
        fileDialogCaption = fake::WindowText(chooser);
        startFolder = fake::FileDialogFolder(chooser);
        startName = fake::FileDialogFileName(chooser);
        HWND readOnly = GetDlgItem(chooser, 0x410);   // chx1, the read-only box
        // A box that does not exist counts as hidden too.
        readOnlyBoxVisible = readOnly && IsWindowVisible(readOnly);
        fake::FileDialogChoose(chooser, file.c_str());
    });
    driver.ExpectDialog(nullptr, [&](HWND chooser) { fake::Press(chooser, IDCANCEL); });
    ASSERT_EQ(IDOK, dialog.RunModal());
    driver.Verify();
    DeleteFileW(file.c_str());

    // Windows paths ignore case, and the chooser may return a different spelling of the same
    // folder.
    EXPECT_EQ(0, _wcsicmp(folder.c_str(), startFolder.c_str())) << fake::Utf8(startFolder);
    EXPECT_EQ(L"*.*", startName);
    EXPECT_FALSE(readOnlyBoxVisible);
    EXPECT_EQ(0, _wcsicmp(file.c_str(), afterChoice.c_str())) << fake::Utf8(afterChoice);
    // Load writes the stored comment back: still the empty text of the opening.
    EXPECT_EQ(L"", commentAfter);
    EXPECT_EQ(L"kept", cancelledItem);
    // OK stores the field as it stands.
    EXPECT_EQ(L"kept", std::wstring(dialog.itemText));
}

// Several files chosen at once come back as the folder and their names; the
// item field shows each full path in double quotes, separated by spaces.
TEST_F(OperationDialogTest, BrowseChoosesSeveralFilesAndShowsEachPathQuoted) {
    testsupport::TempFolder temp(L"browse-several");
    wchar_t longName[MAX_PATH] = L"";
    ASSERT_GT(GetLongPathNameW(temp.Path().c_str(), longName, MAX_PATH), 0u);
    const std::wstring folder = longName;
    // The name with a space shows why quotes are needed: without them the list of paths could not
    // be split again.
    const wchar_t* const names[] = {L"a.txt", L"b c.txt", L"d.txt"};
    for (const wchar_t* name : names) ASSERT_TRUE(testing_support::WriteFileBytes(folder + L"\\" + name, "x"));
    vss.At(L"$/Web").LocalSpec(folder.c_str());

    OperationDialog dialog(vss.NewItem(L"$/Web").Get(), OperationKind::AddFile);
    std::wstring afterChoice;
    // Both starting values are the failing ones, so a callback that is not run or a list that is
    // not found cannot pass.
    bool listFound = false, listSingle = true;
    fake::DialogDriver driver;
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        fake::Press(operation, IDC_OPERATION_BROWSE);
        afterChoice = fake::ItemText(operation, IDC_OPERATION_ITEM);
        fake::Press(operation, IDOK);
    });
    driver.ExpectDialog(nullptr, [&](HWND chooser) {
        HWND view = FindWindowExW(chooser, nullptr, L"SHELLDLL_DefView", nullptr);
        // The file list sits inside the chooser's shell view, so it takes two steps down the
        // window tree to reach its style.
        HWND list = view ? FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
        listFound = list != nullptr;
        listSingle = list && (GetWindowLongW(list, GWL_STYLE) & LVS_SINGLESEL) != 0;
        // Typed as the dialog itself writes a choice of several in its name box.
        fake::FileDialogChoose(chooser, L"\"a.txt\" \"b c.txt\" \"d.txt\"");
    });
    ASSERT_EQ(IDOK, dialog.RunModal());
    driver.Verify();

    // With F as the folder the field must read "F\a.txt" "F\b c.txt" "F\d.txt": the folder is
    // repeated for each name, with one space between and none at the end.
    const std::wstring expected =
        L"\"" + folder + L"\\a.txt\" \"" + folder + L"\\b c.txt\" \"" + folder + L"\\d.txt\"";
    EXPECT_EQ(0, _wcsicmp(expected.c_str(), afterChoice.c_str())) << fake::Utf8(afterChoice);
    EXPECT_EQ(0, _wcsicmp(expected.c_str(), dialog.itemText.c_str())) << "OK keeps the field as it stands";
    ASSERT_TRUE(listFound) << "the chooser's list of files";
    EXPECT_FALSE(listSingle) << "the chooser's list lets several files be selected";
}

} // namespace

namespace {

// Opens the dialog of `kind` offering `offered`; `action` runs in it and
// must end it.
INT_PTR RunOffering(fake::FakeVss& vss, OperationKind kind, const wchar_t* offered,
                    const std::function<void(HWND)>& action, std::wstring& comment) {
    OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), kind);
    // Has to be set before RunModal, as the action already looks for the button that offers it.
    dialog.offeredComment = offered;
    fake::DialogDriver driver;
    driver.ExpectDialog(nullptr, action);
    const INT_PTR result = dialog.RunModal();
    driver.Verify();
    // Copied out because the dialog is destroyed when this function returns.
    comment = dialog.commentText.c_str();
    return result;
}

} // namespace

// The earlier comment is only offered: the field opens empty, and the text gets in when the button
// is clicked.
TEST_F(OperationDialogTest, ACheckInOffersTheCheckOutsCommentWithoutTypingItIn) {
    std::wstring comment;
    bool offered = false;
    std::wstring atOpening;
    ASSERT_EQ(IDOK, RunOffering(vss, OperationKind::CheckIn, L"fixing the\r\nheader", [&](HWND dialog) {
        atOpening = fake::ItemText(dialog, IDC_OPERATION_COMMENT);
        HWND use = GetDlgItem(dialog, IDC_OPERATION_USECOMMENT);
        offered = use && IsWindowVisible(use) && IsWindowEnabled(use);
        // SendMessageW returns after the click has been handled, so the comment is in the field
        // before OK stores it.
        SendMessageW(use, BM_CLICK, 0, 0);
        fake::Press(dialog, IDOK);
    }, comment));
    EXPECT_TRUE(offered);
    EXPECT_EQ(L"", atOpening);
    EXPECT_EQ(L"fixing the\r\nheader", comment);

    // Offered but not taken: the typed comment stands.
    ASSERT_EQ(IDOK, RunOffering(vss, OperationKind::CheckIn, L"old", [&](HWND dialog) {
        SetDlgItemTextW(dialog, IDC_OPERATION_COMMENT, L"typed");
        fake::Press(dialog, IDOK);
    }, comment));
    EXPECT_EQ(L"typed", comment);

    // Nothing to offer, or another kind: no button.
    const struct {
        OperationKind kind;
        const wchar_t* offered;
    } without[] = {{OperationKind::CheckIn, L""}, {OperationKind::CheckOut, L"x"}, {OperationKind::Label, L"x"}};
    for (const auto& c : without) {
        // Reset to true for each case, so a dialog that never reaches the callback fails the
        // check.
        bool present = true;
        RunOffering(vss, c.kind, c.offered, [&](HWND dialog) {
            present = GetDlgItem(dialog, IDC_OPERATION_USECOMMENT) != nullptr;
            fake::Press(dialog, IDCANCEL);
        }, comment);
        EXPECT_FALSE(present) << static_cast<int>(c.kind);
    }
}

// Runs three kinds through the same steps. The callback is set for all of them, but only CheckIn
// may show the button and call it.
TEST_F(OperationDialogTest, ACheckInOffersDifferencesThroughItsCallerWithTheDialogAsOwner) {
    for (OperationKind kind : {OperationKind::CheckIn, OperationKind::CheckOut, OperationKind::Label}) {
        OperationDialog dialog(vss.NewItem(L"$/Web/a.txt").Get(), kind);
        HWND calledWith = nullptr;
        // Records the window it is given; it stays null when no click reaches it, which is what
        // the other two kinds expect.
        dialog.showDifferences = [&](HWND owner) { calledWith = owner; };
        HWND shown = nullptr;
        bool present = false;
        fake::DialogDriver driver;
        driver.ExpectDialog(nullptr, [&](HWND window) {
            shown = window;
            HWND button = GetDlgItem(window, IDC_OPERATION_DIFFERENCES);
            present = button && IsWindowVisible(button);
            // The click is handled before this call returns, so the next check sees the dialog as
            // it is after the callback.
            if (button) SendMessageW(button, BM_CLICK, 0, 0);
            EXPECT_TRUE(IsWindow(window)) << "the dialog stays open";
            fake::Press(window, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, dialog.RunModal());
        driver.Verify();
        const bool checkIn = kind == OperationKind::CheckIn;
        EXPECT_EQ(checkIn, present) << static_cast<int>(kind);
        // Only the handle values are compared, as the dialog is already closed here. For CheckIn
        // the owner must be the dialog's own window.
        EXPECT_EQ(checkIn ? shown : nullptr, calledWith) << static_cast<int>(kind);
    }
}
