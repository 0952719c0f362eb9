// The start-up connection and MainDialog::OnLogin on the real main window,
// against the test double, with the settings key held for each test.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/ui/MainWindow.h"
#include "vss/LoginDialogIds.h"

namespace {

std::wstring StoredLastProject(bool* found) {
    wchar_t stored[260];
    *found = SettingsStore::Read(L"LastProject", L"", stored, 260);
    return stored;
}

class LoginFlowTest : public MainWindowTest {
protected:
    void StoreLastProject(const wchar_t* path) {
        SettingsStore::Prepare();
        SettingsStore::Write(L"LastProject", path);
    }
    // Runs Login... with the dialog filled and Login pressed once; `box`, when
    // given, is the information box expected after the dialog has closed.
    void LogIn(const wchar_t* user, const wchar_t* password, const wchar_t* ini, const wchar_t* box = nullptr) {
        driver.ExpectDialog(L"Login", [=](HWND login) {
            SetDlgItemTextW(login, IDC_LOGIN_USERNAME, user);
            SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, password);
            SetDlgItemTextW(login, IDC_LOGIN_DATABASE, ini);
            fake::Press(login, IDOK);
        });
        if (box) driver.ExpectBox(L"Korvane", box);
        fake::Press(dialog, IDC_MAIN_LOGIN);
    }
    void Users() {
        vss.Project(L"$/Web");
        vss.File(L"$/Web/readme.txt");
        vss.Project(L"$/Tools/Build");
        vss.AddUser(L"Admin").AddUser(L"Bob", L"secret");
        vss.SetCurrentProject(L"Admin", L"$/Web");
        vss.SetCurrentProject(L"Bob", L"$/Tools/Build");
    }
};

} // namespace

TEST_F(LoginFlowTest, AStoredFileIsNoProjectAndTheTreeShowsTheTopWithNothingSelected) {
    Users();
    StoreLastProject(L"$/Web/readme.txt");
    driver.ExpectBox(L"Korvane", L"$/Web/readme.txt is not a Sourcesafe Project.");
    Open(Start::Succeeds);
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_STREQ(L"", window->ProjectPath().c_str());
    HWND tree = GetDlgItem(dialog, IDC_MAIN_TREE);
    HTREEITEM top = TreeView_GetRoot(tree);
    ASSERT_NE(nullptr, top);
    EXPECT_STREQ(L"$/", window->Tree().PathOf(top).c_str());
    EXPECT_NE(nullptr, TreeView_GetChild(tree, top));     // the top levels are listed
    // The rebuild selects nothing; the tree control itself selects its first
    // node when it takes the focus at the end of the set-up, so at most the
    // top node is selected, never the stored file.
    HTREEITEM selected = TreeView_GetSelection(tree);
    EXPECT_TRUE(selected == nullptr || selected == top) << fake::Utf8(SelectedPath());
    EXPECT_EQ(L"Admin", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_FALSE(fake::TakeErrorDescription());
}

TEST_F(LoginFlowTest, ADefaultDatabaseThatCannotBeOpenedIsReportedAndTheProjectStillTried) {
    Users();
    StoreLastProject(L"$/Web");
    vss.Fail(L"Open").Once().Describe(L"No default database is set");
    vss.Fail(L"get_VSSItem").Describe(L"Not logged in");
    driver.ExpectBox(L"Korvane", L"No default database is set")
        .ExpectBox(L"Korvane", L"$/Web was not found in the Sourcesafe database.");
    Open(Start::Succeeds);
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_EQ(L"", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_STREQ(L"", window->ProjectPath().c_str());
    EXPECT_FALSE(fake::TakeErrorDescription());
}

TEST_F(LoginFlowTest, AWrongPasswordKeepsTheDialogOpenAndTheMainWindowAsItWas) {
    Users();
    vss.CheckPasswords(true);
    Open(Start::Succeeds);
    ASSERT_EQ(L"$/Web", SelectedPath());
    bool stillOpen = false;
    driver.ExpectDialog(L"Login", [&](HWND login) {
        SetDlgItemTextW(login, IDC_LOGIN_USERNAME, L"Bob");
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"wrong");
        fake::Press(login, IDOK);
        stillOpen = IsWindow(login) && IsWindowVisible(login);
        fake::Press(login, IDCANCEL);
    });
    driver.ExpectBox(L"Korvane", L"Invalid password for user \"Bob\"");
    fake::Press(dialog, IDC_MAIN_LOGIN);
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(L"Admin", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_STREQ(L"$/Web", window->ProjectPath().c_str());
    EXPECT_EQ(L"$/Web", SelectedPath());
    bool found = true;
    StoredLastProject(&found);
    EXPECT_FALSE(found);
    EXPECT_EQ(1, vss.LiveDatabases());
}

TEST_F(LoginFlowTest, TheUserNameFieldShowsTheServersNameAfterStartAndTheTypedNameAfterLogin) {
    Users();
    vss.defaultUser = L"admin";            // as the server finds it: its own spelling is "Admin"
    Open(Start::Succeeds);
    EXPECT_EQ(L"Admin", ItemText(dialog, IDC_MAIN_USERNAME));
    LogIn(L"bOB", L"secret", L"");
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_EQ(L"bOB", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_EQ(L"bOB", std::wstring(window->UserName().c_str()));
}

TEST_F(LoginFlowTest, ANewUsersMissingProjectKeepsThePreviousPathAndWritesNothing) {
    Users();
    vss.SetCurrentProject(L"Bob", L"$/Removed");
    Open(Start::Succeeds);
    LogIn(L"Bob", L"secret", L"", L"$/Removed was not found in the Sourcesafe database.");
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_EQ(L"Bob", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_STREQ(L"$/Web", window->ProjectPath().c_str());
    EXPECT_EQ(L"$/Web", SelectedPath());                  // rebuilt at the previous path
    bool found = true;
    StoredLastProject(&found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(fake::TakeErrorDescription());
}

TEST_F(LoginFlowTest, AFailedMainOpenAfterTheDialogsKeepsUserAndSettings) {
    Users();
    Open(Start::Succeeds);
    // The dialog's Open passes; the next, the main connection's, fails.
    vss.Fail(L"Open").After(1).Once().Describe(L"The database is locked");
    LogIn(L"Bob", L"secret", L"", L"The database is locked");
    EXPECT_EQ(0u, driver.Remaining());
    EXPECT_EQ(L"Admin", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_STREQ(L"$/Web", window->ProjectPath().c_str());
    EXPECT_FALSE(window->Connection().IsOpened());
    bool found = true;
    StoredLastProject(&found);
    EXPECT_FALSE(found);
    // The tree was rebuilt with the new, not logged-in object.
    EXPECT_EQ(L"$/Web", SelectedPath());
    EXPECT_EQ(1, vss.LiveDatabases());
}

TEST_F(LoginFlowTest, LoginShowsTheWaitCursorDuringTheMainOpenOnly) {
    Users();
    Open(Start::Succeeds);
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    std::vector<bool> waiting;
    vss.onCall = [&](const fake::Call& call) {
        if (call.member == L"Open") waiting.push_back(GetCursor() == wait);
    };
    LogIn(L"Bob", L"secret", L"");
    vss.onCall = nullptr;
    ASSERT_EQ(2u, waiting.size());
    EXPECT_FALSE(waiting[0]);                             // the dialog's own try
    EXPECT_TRUE(waiting[1]);                              // the main connection's login
    EXPECT_NE(wait, GetCursor());
}

TEST_F(LoginFlowTest, SeveralLoginsLeaveOneObjectAndNoneAfterTheWindow) {
    Users();
    Open(Start::Succeeds);
    for (int i = 0; i < 3; ++i) {
        LogIn(i % 2 ? L"Admin" : L"Bob", i % 2 ? L"" : L"secret", L"");
        EXPECT_EQ(1, vss.LiveDatabases()) << i;
    }
    EXPECT_EQ(0u, driver.Remaining());
    bool found = false;
    EXPECT_EQ(L"$/Tools/Build", StoredLastProject(&found));   // the last login's (Bob's) project
    EXPECT_TRUE(found);
    DestroyWindow(dialog);
    window.reset();
    EXPECT_EQ(0, vss.LiveDatabases());
    server.reset();
    EXPECT_EQ(0, vss.LiveObjects());
}
