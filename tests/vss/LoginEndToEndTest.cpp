// Start-up and login on the real main window against the real stand-in
// server, on a demo database made by vssdb.exe.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <string>
#include <gtest/gtest.h>
#include "tests/ui/DemoMainWindow.h"
#include "vss/LoginDialogIds.h"

namespace {

using testsupport::RunProgram;
using fake::ItemText;

// The stand-in server's own answer: S_OK when none of its objects is alive.
HRESULT ServerCanUnload() {
    // GetModuleHandleW adds no reference to the DLL, so asking the question does not itself keep
    // the server loaded.
    HMODULE server = GetModuleHandleW(L"sourcesafe.dll");
    if (!server) return S_OK;   // never loaded, or already unloaded
    typedef HRESULT(STDAPICALLTYPE * CanUnload)();
    CanUnload canUnload = reinterpret_cast<CanUnload>(GetProcAddress(server, "DllCanUnloadNow"));
    // A missing export gives E_NOTIMPL, so a caller comparing with S_OK fails instead of passing
    // unnoticed.
    return canUnload ? canUnload() : E_NOTIMPL;
}

void Pump() { fake::PumpFor(50); }

// Gives each test a fresh demo database with an extra user, Carol, whose current project differs
// from the one the demo has for the Windows user. A path shown in the tree therefore tells whose
// project was taken.
class LoginEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override {
        MakeDemo(L"login");
        // A fatal failure inside MakeDemo returns only from MakeDemo, so it has to be tested here
        // before `folder` is used.
        if (HasFatalFailure()) return;
        ini = folder + L"\\srcsafe.ini";
        // Carol's password travels in the second argument, as input ending in a newline, and not
        // on the command line.
        ASSERT_EQ(0, RunProgram(L"vssdb.exe user add \"" + ini + L"\" Carol --password-stdin", "carols secret\n", 60000));
        CLSID clsid = {};
        ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid)) << "the stand-in server is not registered";
        // Carol's current project, three levels deep.
        {
            // The pointer lives only in this block, so the database object is released before a
            // test starts its window. Left alive, it would spoil the later ServerCanUnload checks.
            tk::ComPtr<IVSSDatabase> db;
            ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                             reinterpret_cast<void**>(db.Put())));
            tk::BStr path(ini.c_str()), user(L"Carol"), password(L"carols secret");
            // The login must be Carol's, because the project set next is stored for the user who
            // is logged in.
            ASSERT_EQ(S_OK, db->Open(path.Get(), user.Get(), password.Get()));
            ASSERT_EQ(S_OK, db->put_CurrentProject(tk::BStr(L"$/Korvane/Source/Views").Get()));
        }
    }

    // Creates the window; its start-up runs inside.
    void StartWindow() {
        window.reset(new MainDialog);
        dialog = window->Create(nullptr);
        // ASSERT leaves only this helper. A calling test carries on with its next line, though
        // already marked as failed.
        ASSERT_NE(nullptr, dialog);
        driver.Ignore(dialog);
        Pump();
    }
    // Walks from the selected node up to the root. The selected node's own state is not looked at:
    // with Views selected, Source, Korvane and the root must be expanded. No selection gives
    // false, and a selected root gives true because it has no parent.
    bool AncestorsExpanded() {
        HWND tree = GetDlgItem(dialog, IDC_MAIN_TREE);
        HTREEITEM node = TreeView_GetSelection(tree);
        if (!node) return false;
        for (HTREEITEM parent = TreeView_GetParent(tree, node); parent; parent = TreeView_GetParent(tree, parent))
            if (!(TreeView_GetItemState(tree, parent, TVIS_EXPANDED) & TVIS_EXPANDED)) return false;
        return true;
    }
    // Drives one login through the real dialog. The handler has to be registered before the button
    // is pressed, because the dialog appears as a result of that press. The handler copies `user`
    // and `password` as pointers, so the strings must live until it has run; the callers pass
    // literals.
    void LogIn(const wchar_t* user, const wchar_t* password) {
        std::wstring path = ini;
        driver.ExpectDialog(L"Login", [=](HWND login) {
            SetDlgItemTextW(login, IDC_LOGIN_USERNAME, user);
            SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, password);
            SetDlgItemTextW(login, IDC_LOGIN_DATABASE, path.c_str());
            fake::Press(login, IDOK);
        });
        fake::Press(dialog, IDC_MAIN_LOGIN);
        Pump();
        // Zero shows that the dialog really appeared and was handled, not merely that nothing went
        // wrong.
        EXPECT_EQ(0u, driver.Remaining());
    }
    // A value that cannot be read becomes "(none)", which no project path equals, so a missing
    // value can be told from a stored empty one.
    std::wstring StoredLastProject() {
        wchar_t stored[260];
        return SettingsStore::Read(L"LastProject", L"", stored, 260) ? std::wstring(stored) : L"(none)";
    }

    std::wstring ini;
};

} // namespace

TEST_F(LoginEndToEndTest, ALoginAsAnotherUserRebuildsTheTreeAndTheNextStartReturnsThere) {
    StartWindow();
    wchar_t me[256] = L"";
    DWORD size = 256;
    GetUserNameW(me, &size);
    // Compared without letter case, since the database may spell the user name differently from
    // Windows.
    EXPECT_EQ(0, _wcsicmp(me, ItemText(dialog, IDC_MAIN_USERNAME).c_str())) << fake::Utf8(ItemText(dialog, 1045));
    EXPECT_EQ(L"$/Korvane/Source", SelectedPath());      // the demo's current project for the Windows user
    EXPECT_EQ(L"(none)", StoredLastProject());             // a start writes nothing

    LogIn(L"Carol", L"carols secret");
    EXPECT_EQ(L"Carol", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_EQ(L"$/Korvane/Source/Views", SelectedPath());
    EXPECT_TRUE(AncestorsExpanded());
    EXPECT_EQ(L"$/Korvane/Source/Views", StoredLastProject());
    EXPECT_EQ(L"$/Korvane/Source/Views", ItemText(dialog, IDC_MAIN_SSPATH));

    // The next start: the default user again, at the remembered project.
    CloseWindow();
    // The window has to be closed first, since its connection holds a database object. S_OK also
    // covers a DLL that has been unloaded by now.
    EXPECT_EQ(S_OK, ServerCanUnload()) << "a database object outlived the window";
    StartWindow();
    EXPECT_EQ(0, _wcsicmp(me, ItemText(dialog, IDC_MAIN_USERNAME).c_str()));
    // The user is the Windows user again, whose own project is $/Korvane/Source. Seeing Views here
    // shows that the stored LastProject goes before the user's current project.
    EXPECT_EQ(L"$/Korvane/Source/Views", SelectedPath());
    EXPECT_TRUE(AncestorsExpanded());
    EXPECT_TRUE(driver.Verify());
}

TEST_F(LoginEndToEndTest, AWrongPasswordIsRefusedWithTheServersTextAndSeveralLoginsLeaveNoObject) {
    StartWindow();
    bool stillOpen = false;
    std::wstring path = ini;
    driver.ExpectDialog(L"Login", [&](HWND login) {
        SetDlgItemTextW(login, IDC_LOGIN_USERNAME, L"Carol");
        SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"not hers");
        SetDlgItemTextW(login, IDC_LOGIN_DATABASE, path.c_str());
        fake::Press(login, IDOK);
        // Taken between the two presses, because after Cancel the dialog is gone in any case and
        // the answer would say nothing.
        stillOpen = IsWindow(login) && IsWindowVisible(login);
        fake::Press(login, IDCANCEL);
    });
    driver.ExpectBox(L"Korvane", nullptr);                 // the server's own description
    fake::Press(dialog, IDC_MAIN_LOGIN);
    Pump();
    EXPECT_TRUE(stillOpen);
    // The Login dialog is entry 0 and the message box entry 1. This is an ASSERT because the next
    // line indexes entry 1.
    ASSERT_EQ(2u, driver.Seen().size());
    EXPECT_FALSE(driver.Seen()[1].text.empty());
    EXPECT_EQ(L"$/Korvane/Source", SelectedPath());
    EXPECT_EQ(L"(none)", StoredLastProject());

    // Changes user at each step and ends with Carol, so the final name and project are hers. A
    // connection that kept its former object at any step would show up in ServerCanUnload below.
    LogIn(L"Carol", L"carols secret");
    LogIn(L"Admin", L"");
    LogIn(L"Carol", L"carols secret");
    EXPECT_EQ(L"Carol", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_EQ(L"$/Korvane/Source/Views", SelectedPath());
    CloseWindow();
    EXPECT_EQ(S_OK, ServerCanUnload()) << "a database object outlived the window";
    EXPECT_TRUE(driver.Verify());
}
