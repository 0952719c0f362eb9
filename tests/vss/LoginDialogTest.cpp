// The login dialog (202) run modally, driven through the dialog driver,
// against the test double.
#include <windows.h>
#include <memory>
#include <string>
#include <gtest/gtest.h>
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/LocalFiles.h"
#include "vss/LoginDialog.h"
#include "vss/LoginDialogIds.h"

using namespace fake;

namespace {

// Runs the login dialog modally against a fake server and checks what it shows, what it stores and
// which server calls it makes. Each test first gives the driver its handlers and then calls
// RunModal, which returns only after a handler has closed the dialog. Handlers copy what they see
// into locals captured by reference, and the checks follow once RunModal is back. A browse or an
// error box opens a second window while the login handler is still inside Press.
std::wstring TempFolder() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    std::wstring s(buf, n);
    // Callers append a backslash and a name, so the trailing one that GetTempPathW leaves is
    // dropped.
    if (!s.empty() && s.back() == L'\\') s.pop_back();
    // The long form, so it compares with what the file dialog reports.
    wchar_t full[MAX_PATH];
    n = GetLongPathNameW(s.c_str(), full, MAX_PATH);
    // GetLongPathNameW returns 0 on failure and the needed size when the buffer is too small; both
    // cases fall back to the path as first read.
    return n > 0 && n < MAX_PATH ? std::wstring(full) : s;
}

using testing_support::SamePath;

// Gives each test a fake server with one project and two users. The order of the fields matters:
// server is built on vss, so it is declared later and destroyed first.
class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        vss.Project(L"$/Web");
        vss.AddUser(L"Bob", L"secret").AddUser(L"Admin", L"");
        // With the check on, a wrong password makes Open fail, which the wrong-password test
        // depends on.
        vss.CheckPasswords(true);
        server.reset(new FakeVssServer(vss));
        // A fatal failure here makes the framework skip the test body.
        ASSERT_TRUE(server->Installed());
    }
    // Runs even after a test body that an ASSERT cut short, so a leftover description is reported
    // there as well.
    void TearDown() override { EXPECT_FALSE(TakeErrorDescription()) << "a description was left pending"; }

    FakeVss vss;
    std::unique_ptr<FakeVssServer> server;
};

struct Fields {
    std::wstring user, password, database;
};

// Takes the text from the controls, not from the dialog object's members, so it belongs inside a
// handler, while the window exists.
Fields Read(HWND login) {
    return Fields{ItemText(login, IDC_LOGIN_USERNAME), ItemText(login, IDC_LOGIN_PASSWORD),
                  ItemText(login, IDC_LOGIN_DATABASE)};
}

} // namespace

TEST_F(LoginDialogTest, PrefillsFromAnOpenedMainConnectionOnly) {
    VssConnection main;
    {
        // Not opened: every field empty, whatever the dialog held before.
        LoginDialog dialog(main);
        dialog.password = L"stale";
        Fields seen;
        DialogDriver d;
        d.ExpectDialog(L"Login", [&](HWND login) {
            seen = Read(login);
            Press(login, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
        EXPECT_EQ(L"", seen.user);
        EXPECT_EQ(L"", seen.password);
        EXPECT_EQ(L"", seen.database);
    }
    // The lower-case name is deliberate: the field must later show "Bob", as SetUp registered it,
    // and not the spelling used to log in.
    ASSERT_TRUE(main.Open(L"bob", L"secret", L"D:\\db\\srcsafe.ini"));
    LoginDialog dialog(main);
    Fields seen;
    DialogDriver d;
    d.ExpectDialog(L"Login", [&](HWND login) {
        seen = Read(login);
        Press(login, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
    EXPECT_EQ(L"Bob", seen.user);                          // the server's get_UserName
    // The connection was opened with a password, yet the dialog does not show it.
    EXPECT_EQ(L"", seen.password);
    EXPECT_EQ(L"D:\\db\\srcsafe.ini", seen.database);
}

TEST_F(LoginDialogTest, AWrongPasswordKeepsTheDialogOpenWithTheServersText) {
    VssConnection main;
    LoginDialog dialog(main);
    Fields afterFailure;
    bool stillOpen = false;
    DialogDriver d;
    // One handler makes both attempts: the first Press leaves the dialog open, and the second ends
    // RunModal with IDOK.
    d.ExpectDialog(L"Login", [&](HWND login) {
        SetDlgItemTextW(login, IDC_LOGIN_USERNAME, L"Bob");
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"wrong");
        SetDlgItemTextW(login, IDC_LOGIN_DATABASE, L"D:\\db\\srcsafe.ini");
        Press(login, IDOK);                               // the box below is answered meanwhile
        stillOpen = IsWindowVisible(login) != FALSE;
        afterFailure = Read(login);
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"secret");
        Press(login, IDOK);
    });
    d.ExpectBox(L"Korvane", L"Invalid password for user \"Bob\"");
    EXPECT_EQ(IDOK, dialog.RunModal(nullptr));
    EXPECT_TRUE(d.Verify());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(L"wrong", afterFailure.password);
    EXPECT_EQ(L"Bob", afterFailure.user);
    EXPECT_EQ(L"Bob", std::wstring(dialog.userName));
    EXPECT_EQ(L"secret", std::wstring(dialog.password));
    EXPECT_EQ(L"D:\\db\\srcsafe.ini", std::wstring(dialog.databasePath));
    EXPECT_TRUE(dialog.connection.IsOpened());
    EXPECT_FALSE(main.IsOpened());                        // the main connection untouched
    // Last gives the second attempt, so the arguments hold the corrected password. They come in
    // the order path, user, password.
    const Call* open = vss.Last(L"Open");
    ASSERT_NE(nullptr, open);
    EXPECT_EQ(L"D:\\db\\srcsafe.ini", open->Text(0));
    EXPECT_EQ(L"Bob", open->Text(1));
    EXPECT_EQ(L"secret", open->Text(2));
    // One failed and one successful attempt; main never opens in this test.
    EXPECT_EQ(2u, vss.Count(L"Open"));
}

TEST_F(LoginDialogTest, AFieldThatCannotBeReadStopsTheLoginBeforeAnyServerCall) {
    VssConnection main;
    LoginDialog dialog(main);
    bool stillOpen = false;
    DialogDriver d;
    d.ExpectDialog(L"Login", [&](HWND login) {
        SetDlgItemTextW(login, IDC_LOGIN_USERNAME, L"Bob");
        // Removing the control is how the read of the password is made to fail.
        DestroyWindow(GetDlgItem(login, IDC_LOGIN_PASSWORD));
        Press(login, IDOK);
        stillOpen = IsWindowVisible(login) != FALSE;
        // OK did not close the dialog, so something else has to end RunModal.
        Press(login, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(L"Bob", std::wstring(dialog.userName));    // taken before the field that failed
    EXPECT_EQ(0u, vss.Count(L"Open"));
    EXPECT_EQ(0, vss.DatabasesCreated());
}

TEST_F(LoginDialogTest, CancelMakesNoServerCall) {
    VssConnection main;
    ASSERT_TRUE(main.Open(L"Bob", L"secret", nullptr));
    LoginDialog dialog(main);
    size_t callsWhenShown = 0;
    DialogDriver d;
    d.ExpectDialog(L"Login", [&](HWND login) {
        // The baseline is taken once the dialog is up, because prefilling from an open connection
        // may itself ask the server for the user name.
        callsWhenShown = vss.CallCount();
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"typed");
        Press(login, IDCANCEL);
    });
    // Counted before the dialog runs, so a database created while it opens would show up too.
    long created = vss.DatabasesCreated();
    EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
    EXPECT_EQ(callsWhenShown, vss.CallCount());
    EXPECT_EQ(created, vss.DatabasesCreated());
    EXPECT_FALSE(dialog.connection.IsOpened());
}

TEST_F(LoginDialogTest, BrowseWithNoHeldPathStartsWithTheIniPattern) {
    VssConnection main;
    LoginDialog dialog(main);
    // The question marks make sure a file dialog handler that never ran cannot pass for one that
    // saw an empty name.
    std::wstring file = L"?", folder = L"?";
    Fields after;
    DialogDriver d;
    d.ExpectDialog(L"Login", [&](HWND login) {
        // Changes only the control. The dialog's own databasePath stays empty, as main was never
        // opened.
        SetDlgItemTextW(login, IDC_LOGIN_DATABASE, L"C:\\typed\\but\\not\\held.ini");
        Press(login, IDC_LOGIN_BROWSE);
        after = Read(login);
        Press(login, IDCANCEL);
    });
    d.ExpectDialog(nullptr, [&](HWND open) {
        file = FileDialogFileName(open);
        folder = FileDialogFolder(open);
        Press(open, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
    EXPECT_TRUE(d.Verify());
    EXPECT_EQ(L"*.ini", file);
    EXPECT_FALSE(SamePath(folder, L"C:\\typed\\but\\not")) << Utf8(folder);   // the field's text is not used
    EXPECT_EQ(L"C:\\typed\\but\\not\\held.ini", after.database);             // a cancelled browse changes nothing
    EXPECT_EQ(L"", std::wstring(dialog.databasePath));
}

TEST_F(LoginDialogTest, BrowseMakesARelativeHeldPathFullAndKeepsTypedNameAndPassword) {
    const std::wstring temp = TempFolder();
    const std::wstring dbFolder = temp + L"\\korvane-login-db";
    // The result is ignored because the folder may already exist. It must be there for the file
    // dialog to open in it.
    CreateDirectoryW(dbFolder.c_str(), nullptr);
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(temp.c_str()));

    VssConnection main;
    ASSERT_TRUE(main.Open(L"Bob", L"secret", L"korvane-login-db\\srcsafe.ini"));   // held relative
    LoginDialog dialog(main);
    std::wstring file, folder;
    Fields after;
    const std::wstring chosen = temp + L"\\korvane-login-db\\other.ini";
    DialogDriver d;
    d.ExpectDialog(L"Login", [&](HWND login) {
        // Unlike the "Bob" that main holds, so a browse that refilled all the fields from the
        // connection would be noticed.
        SetDlgItemTextW(login, IDC_LOGIN_USERNAME, L"Carol");
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"typed-password");
        Press(login, IDC_LOGIN_BROWSE);
        after = Read(login);
        Press(login, IDCANCEL);
    });
    d.ExpectDialog(nullptr, [&](HWND open) {
        file = FileDialogFileName(open);
        folder = FileDialogFolder(open);
        FileDialogChoose(open, chosen.c_str());
    });
    EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
    // Cleanup comes before the checks, and the current directory is left first, so a failed
    // expectation cannot affect later tests through it.
    SetCurrentDirectoryW(previous);
    RemoveDirectoryW(dbFolder.c_str());
    EXPECT_TRUE(d.Verify());
    EXPECT_EQ(L"srcsafe.ini", file);
    // Compared with SamePath and not as plain strings, since the file dialog may spell the same
    // path differently.
    EXPECT_TRUE(SamePath(dbFolder, folder)) << Utf8(folder);
    EXPECT_TRUE(SamePath(chosen, after.database)) << Utf8(after.database);
    // The chosen path is stored by the browse itself: it is held even though the login was then
    // cancelled.
    EXPECT_TRUE(SamePath(chosen, std::wstring(dialog.databasePath)));
    // Only the database field changes.
    EXPECT_EQ(L"Carol", after.user);
    EXPECT_EQ(L"typed-password", after.password);
}
