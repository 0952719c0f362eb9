// Load History and Refresh on the real main window against the test double,
// its server slowed down so that a run lasts: the window handles what is
// posted to it between slices with its controls off, Cancel in the progress
// window leaves the rows read so far or each project as it was or as listed
// now, and another item selected meanwhile never gets the first one's rows.
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using Names = std::vector<std::wstring>;

constexpr long kVersions = 400;
constexpr int kProjects = 6;
constexpr int kFilesEach = 40;

// A window of the test's thread: what is posted to it runs `onHandled` when
// the thread's messages are dispatched.
class Posted {
public:
    Posted() {
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Posted::Proc));
    }
    ~Posted() { DestroyWindow(window_); }
    Posted(const Posted&) = delete;
    Posted& operator=(const Posted&) = delete;

    void Post() { PostMessageW(window_, WM_APP, 0, 0); }
    std::function<void()> onHandled;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        Posted* self = reinterpret_cast<Posted*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_APP && self && self->onHandled) {
            self->onHandled();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    HWND window_ = nullptr;
};

class LongViewReadingTest : public MainWindowTest {
protected:
    // Clicks Cancel in the progress window titled `title` through the
    // thread's queue; false when there is none.
    bool PressCancelIn(const wchar_t* title) {
        HWND progress = FindWindowW(L"KorvaneProgress", title);
        if (!progress || GetWindow(progress, GW_OWNER) != dialog) return false;
        return PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0) != FALSE;
    }
    bool ControlsOff() { return !IsWindowEnabled(Tree()) && !IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_LOADHISTORY)); }

    Posted posted;
};

class LongHistoryTest : public LongViewReadingTest {
protected:
    // $/Web/long.txt with kVersions versions, $/Web/b.txt with two; each
    // version's number costs the server 3 ms, so a load lasts over a second.
    void SetUp() override {
        AddWeb();
        fake::Node& file = vss.File(L"$/Web/long.txt").VersionNumber(kVersions);
        for (long n = kVersions; n >= 1; --n) file.AddVersion(MakeVersion(n, L"Checked in $/Web"));
        vss.File(L"$/Web/b.txt").VersionNumber(2).AddVersion(MakeVersion(2, L"b's second")).AddVersion(
            MakeVersion(1, L"b's first"));
        vss.onCall = [this](const fake::Call& call) {
            if (call.iface != L"IVSSVersion" || call.member != L"get_VersionNumber") return;
            ++read;
            Sleep(3);
            if (atVersion) atVersion(read);
        };
        Open(Start::Succeeds);
        Show();
        Expand(L"$/Web");
        Select(L"$/Web/long.txt");
    }

    long read = 0;                            // versions whose number was read
    std::function<void(long read)> atVersion;   // inside that server call
};

TEST_F(LongHistoryTest, TheWindowHandlesWhatIsPostedDuringTheLoadWithItsControlsOff) {
    long readWhenHandled = -1;
    bool offWhenHandled = false;
    atVersion = [&](long n) {
        if (n == 1) posted.Post();
    };
    posted.onHandled = [&] {
        readWhenHandled = read;
        offWhenHandled = ControlsOff();
    };
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);

    EXPECT_GT(readWhenHandled, 0) << "handled during the load";
    EXPECT_LT(readWhenHandled, kVersions) << "handled before the load ended";
    EXPECT_TRUE(offWhenHandled);
    ASSERT_EQ(static_cast<int>(kVersions), ListView_GetItemCount(History()));
    EXPECT_EQ(L"400", Cell(0, 0));
    EXPECT_EQ(L"1", Cell(kVersions - 1, 0));
    EXPECT_FALSE(window->History().Partial());
    EXPECT_TRUE(IsWindowEnabled(Tree())) << "the controls are back";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_LOADHISTORY)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET))) << "no row is selected";
}

TEST_F(LongHistoryTest, CancelInTheProgressWindowLeavesTheRowsReadSoFarAndSaysSo) {
    bool pressed = false;
    atVersion = [&](long n) {
        // After 0.75 s at least: the progress window is up.
        if (n == 250) pressed = PressCancelIn(L"Load History - $/Web/long.txt");
    };
    std::wstring box;
    driver.ExpectDialog(L"Korvane", [&box](HWND shown) {
        box = fake::MessageBoxText(shown);
        fake::Press(shown, IDOK);
    });
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    Pump(dialog, 20);

    ASSERT_TRUE(pressed) << "a progress window owned by the main window";
    const int rows = ListView_GetItemCount(History());
    EXPECT_GE(rows, 250);
    EXPECT_LT(rows, static_cast<int>(kVersions)) << "stopped at the next slice";
    EXPECT_EQ(static_cast<size_t>(rows), window->History().RowCount());
    EXPECT_TRUE(window->History().Partial());
    EXPECT_TRUE(window->History().Loaded());
    // The newest versions, in order, none missing.
    EXPECT_EQ(L"400", Cell(0, 0));
    EXPECT_EQ(std::to_wstring(kVersions - rows + 1), Cell(rows - 1, 0));
    EXPECT_EQ(L"Load History stopped: the list shows the first " + std::to_wstring(rows) + L" versions only.", box);
    EXPECT_EQ(nullptr, FindWindowW(L"KorvaneProgress", nullptr)) << "the progress window is gone";
    EXPECT_TRUE(IsWindowEnabled(Tree()));
    SelectHistoryRow(0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET))) << "a partial history's rows work as any";
}

TEST_F(LongHistoryTest, AnotherItemSelectedDuringTheLoadNeverShowsTheFirstItemsRows) {
    atVersion = [&](long n) {
        if (n == 1) posted.Post();
    };
    // As a selection made while the load waits between slices.
    posted.onHandled = [&] { TreeView_SelectItem(Tree(), Find(L"$/Web/b.txt")); };
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    Pump(dialog, 20);

    EXPECT_EQ(L"$/Web/b.txt", SelectedPath());
    EXPECT_EQ(0, ListView_GetItemCount(History())) << "the first item's load was dropped";
    EXPECT_FALSE(window->History().Loaded());
    EXPECT_LT(read, kVersions) << "and ended at the selection";

    atVersion = nullptr;
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    ASSERT_EQ(2, ListView_GetItemCount(History()));
    EXPECT_EQ(L"b's second", Cell(0, 3));
    EXPECT_EQ(L"b's first", Cell(1, 3));
}

TEST_F(LongHistoryTest, ClosingTheWindowDuringTheLoadAsksAndYesStopsAndCloses) {
    atVersion = [&](long n) {
        if (n == 100) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    };
    std::wstring question;
    driver.ExpectDialog(L"Korvane", [&question](HWND box) {
        question = fake::MessageBoxText(box);
        fake::Press(box, IDYES);
    });
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    EXPECT_EQ(L"Load History is still running. Stop it and close Korvane?", question);
    EXPECT_LT(read, kVersions) << "the load stopped";
    Pump(nullptr, 100);
    EXPECT_FALSE(IsWindow(dialog)) << "the window closed once the load stopped, with no box of its own";
}

class LongRefreshTest : public LongViewReadingTest {
protected:
    // $/ with kProjects projects of kFilesEach files, all expanded; every
    // check-out state read costs the server 6 ms, so a refresh lasts.
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        for (int p = 0; p < kProjects; ++p)
            for (int f = 0; f < kFilesEach; ++f) vss.File((Project(p) + L"/f" + std::to_wstring(f) + L".txt").c_str());
        vss.SetCurrentProject(L"Admin", L"$/");
        vss.onCall = [this](const fake::Call& call) {
            if (call.member != L"get_IsCheckedOut" || !slow) return;
            ++read;
            Sleep(6);
            if (atRead) atRead(read);
        };
        Open(Start::Succeeds);
        Show();
        for (int p = 0; p < kProjects; ++p) Expand(Project(p).c_str());
        for (int p = 0; p < kProjects; ++p) before.push_back(ChildNames(Project(p).c_str()));
        Select(L"$/P0/f0.txt");
        // Another user adds a file to every project.
        for (int p = 0; p < kProjects; ++p) vss.File((Project(p) + L"/new.txt").c_str());
        slow = true;
    }
    static std::wstring Project(int p) { return L"$/P" + std::to_wstring(p); }

    std::vector<Names> before;
    bool slow = false;
    long read = 0;
    std::function<void(long read)> atRead;
};

TEST_F(LongRefreshTest, CancelLeavesEveryProjectAsItWasOrAsListedNowAndSaysSo) {
    bool pressed = false;
    bool offWhenPressed = false;
    atRead = [&](long n) {
        // In the third project (about 0.6 s): the progress window is up.
        if (n != 100) return;
        offWhenPressed = ControlsOff();
        pressed = PressCancelIn(L"Refresh - $/");
    };
    std::wstring box;
    driver.ExpectDialog(L"Korvane", [&box](HWND shown) {
        box = fake::MessageBoxText(shown);
        fake::Press(shown, IDOK);
    });
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    Pump(dialog, 100);
    ASSERT_EQ(0u, driver.Remaining()) << "the refresh ended with its box";

    ASSERT_TRUE(pressed) << "a progress window owned by the main window";
    EXPECT_TRUE(offWhenPressed) << "the controls are off while it runs";
    int updated = 0;
    for (int p = 0; p < kProjects; ++p) {
        const std::wstring path = Project(p);
        EXPECT_TRUE(Expanded(Find(path))) << fake::Utf8(path);
        Names now = ChildNames(path.c_str());
        Names listedNow = before[p];
        listedNow.push_back(L"new.txt");
        if (now == listedNow) ++updated;
        else EXPECT_EQ(before[p], now) << fake::Utf8(path) << " is neither as it was nor as listed now";
    }
    EXPECT_GT(updated, 0);
    EXPECT_LT(updated, kProjects) << "stopped before the last project";
    // $/ itself was read again too.
    EXPECT_EQ(L"Refresh stopped: " + std::to_wstring(updated + 1) +
                  L" projects were read again; the others show what they showed before.",
              box);
    EXPECT_EQ(L"$/P0/f0.txt", SelectedPath());
    EXPECT_TRUE(IsWindowEnabled(Tree())) << "the controls are back";

    // A refresh that runs to its end shows every new file.
    atRead = nullptr;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    Pump(dialog, 100);
    for (int p = 0; p < kProjects; ++p) EXPECT_EQ(before[p].size() + 1, ChildNames(Project(p).c_str()).size());
}

TEST_F(LongRefreshTest, ANodeSelectedWhileTheRefreshRunsStaysSelectedAndShown) {
    // Its picture changes: a node that is not selected would be replaced.
    vss.At(L"$/P4/f3.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    atRead = [&](long n) {
        if (n == 10) posted.Post();
    };
    HTREEITEM chosen = nullptr;
    posted.onHandled = [&] {
        chosen = Find(L"$/P4/f3.txt");
        TreeView_SelectItem(Tree(), chosen);
    };
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    Pump(dialog, 100);

    ASSERT_NE(nullptr, chosen) << "selected during the refresh";
    EXPECT_EQ(chosen, TreeView_GetSelection(Tree())) << "the node itself, changed in place";
    EXPECT_EQ(L"$/P4/f3.txt", SelectedPath());
    EXPECT_EQ(std::make_pair(3, 3), Pictures(chosen)) << "checked out by Bob";
    EXPECT_EQ(L"$/P4/f3.txt", ItemText(dialog, IDC_MAIN_SSPATH));
    EXPECT_EQ(before[4].size() + 1, ChildNames(L"$/P4").size());
}

} // namespace
