// The Differences window, real and on real files: its title, owner and side
// names; that it opens at the first change; F7, Shift+F7 and the buttons; the
// panes scrolling together; the options comparing again; identical, binary
// and unreadable files; and closing it at any time, during the worst case too.
#include <windows.h>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "diffwindow/DifferencesWindow.h"
#include "tests/support/LocalFiles.h"

namespace {

using diffwindow::DiffSide;

std::string Lines(size_t count, const std::vector<std::pair<size_t, std::string>>& replaced = {}) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i + 1);
        for (const auto& r : replaced) if (r.first == i) line = r.second;
        text += line + "\n";
    }
    return text;
}

class DifferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::wstring(temp) + L"korvane-diff-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        // STATIC is a system class, so nothing has to be registered, and without WS_VISIBLE the
        // owner stays off the screen.
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        // Some tests close the window themselves and leave its old handle in the member, hence the
        // check.
        if (IsWindow(window)) DestroyWindow(window);
        DestroyWindow(owner);
        // The files go first because RemoveDirectoryW removes an empty folder only.
        for (const std::wstring& path : files) DeleteFileW(path.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring File(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder + L"\\" + name;
        // EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(testing_support::WriteFileBytes(path, bytes));
        // A test that calls Open twice lists the same path twice; the second deletion then finds
        // no file, which does no harm.
        files.push_back(path);
        return path;
    }

    // Opens the window on the two contents and waits for the outcome.
    void Open(const std::string& left, const std::string& right) {
        leftPath = File(L"left.txt", left);
        rightPath = File(L"right.txt", right);
        window = diffwindow::ShowDifferences(owner, L"$/proj/file.c", DiffSide{leftPath, L"$/proj/file.c, version 3"},
                                             DiffSide{rightPath, L"local copy"});
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitShown(20000)) << "the compare did not end";
    }

    // Gives false when the status still says "Comparing..." at the deadline. Messages posted to
    // the window are handled only while this thread pumps, so a plain Sleep in place of the loop
    // would leave them in the queue.
    bool WaitShown(DWORD milliseconds) {
        const DWORD end = GetTickCount() + milliseconds;
        while (Status() == L"Comparing...") {
            // The signed difference stays right when the tick count wraps: with end at 5 and the
            // clock still at 0xFFFFFFF0 it is -21, so time is left.
            if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
            // Wakes for a new message, or after 20 ms at the latest, so the deadline is checked
            // even when nothing arrives.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            Pump();
        }
        return true;
    }

    // Empties the queue and returns without waiting for more.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    std::wstring Text(int id) const {
        // Zeroed, so the text is empty when the window is gone; WaitShown then returns at once.
        wchar_t text[1024] = {};
        GetDlgItemTextW(window, id, text, 1024);
        return text;
    }
    std::wstring Status() const { return Text(IDC_DIFF_STATUS); }
    HWND Pane(int id) const { return GetDlgItem(window, id); }
    // The row at the top of the pane, taken from its vertical scroll bar.
    int Top(int paneId) const {
        SCROLLINFO info = {sizeof(info), SIF_POS | SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
        GetScrollInfo(Pane(paneId), SB_VERT, &info);
        return info.nPos;
    }
    // Both panes stand at the same row; gives it.
    int Top() const {
        EXPECT_EQ(Top(IDC_DIFF_LEFTPANE), Top(IDC_DIFF_RIGHTPANE)) << "the panes stand apart";
        return Top(IDC_DIFF_LEFTPANE);
    }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
    // A key message does not carry the Shift state, and a sent one does not update the thread's
    // key table. The table is therefore set by hand for the time of the call and put back
    // afterwards. The key goes to the left pane wherever the focus is.
    void Key(WPARAM key, bool shift = false) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        const BYTE before = state[VK_SHIFT];
        // The high bit marks a key as held down.
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        // SendMessageW returns after the pane has handled the key, so the caller can check the
        // outcome at once.
        SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_KEYDOWN, key, 0);
        state[VK_SHIFT] = before;
        SetKeyboardState(state);
    }
    // The wait matters for the option boxes, which start a new compare; after Next or Previous the
    // status is already final and it returns at once.
    void Click(int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); WaitShown(20000); }

    std::wstring folder;
    std::vector<std::wstring> files;
    std::wstring leftPath, rightPath;
    HWND owner = nullptr;
    HWND window = nullptr;
};

// Lines 100 and 150 of 200 differ; a change is shown with three rows above it.
const std::string kLeft = Lines(200);
// The changes are at rows 99 and 149 counted from 0. With three rows above them the top row is 99
// - 3 = 96 for the first and 149 - 3 = 146 for the second.
const std::string kRight = Lines(200, {{99, "changed 100"}, {149, "changed 150"}});

TEST_F(DifferencesWindowTest, OpensOwnedTitledAndAtTheFirstChange) {
    Open(kLeft, kRight);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    EXPECT_STREQ(title, L"Differences - $/proj/file.c");
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(Text(IDC_DIFF_LEFTNAME), L"$/proj/file.c, version 3");
    EXPECT_EQ(Text(IDC_DIFF_RIGHTNAME), L"local copy");
    EXPECT_EQ(Status(), L"Change 1 of 2");
    EXPECT_EQ(Top(), 96);
    EXPECT_FALSE(Enabled(IDC_DIFF_PREVIOUS));
    EXPECT_TRUE(Enabled(IDC_DIFF_NEXT));
}

TEST_F(DifferencesWindowTest, F7ShiftF7AndTheButtonsGoFromChangeToChange) {
    Open(kLeft, kRight);
    Key(VK_F7);
    EXPECT_EQ(Status(), L"Change 2 of 2");
    EXPECT_EQ(Top(), 146);
    EXPECT_FALSE(Enabled(IDC_DIFF_NEXT));
    EXPECT_TRUE(Enabled(IDC_DIFF_PREVIOUS));
    Key(VK_F7);   // at the last change it stays
    EXPECT_EQ(Status(), L"Change 2 of 2");
    Key(VK_F7, true);
    EXPECT_EQ(Status(), L"Change 1 of 2");
    EXPECT_EQ(Top(), 96);
    // A button takes the focus when clicked, so the focus check below needs the window to give it
    // back to the left pane.
    Click(IDC_DIFF_NEXT);
    EXPECT_EQ(Top(), 146);
    EXPECT_EQ(GetFocus(), Pane(IDC_DIFF_LEFTPANE)) << "the keys must keep working after a click";
    Click(IDC_DIFF_PREVIOUS);
    EXPECT_EQ(Top(), 96);
}

TEST_F(DifferencesWindowTest, TabGoesRoundTheControlsAndF7WorksFromEach) {
    Open(kLeft, kRight);
    // Key sends to the left pane regardless of the focus, so the round has to be known to start
    // there.
    ASSERT_EQ(GetFocus(), Pane(IDC_DIFF_LEFTPANE));
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), Pane(IDC_DIFF_RIGHTPANE));
    // From here the keys go to the control that has the focus. Sent messages pass no message loop,
    // so no dialog key handling there can help: the control that gets Tab, F7 or Esc has to act on
    // it.
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, IDC_DIFF_NEXT)) << "Previous is disabled at the first change";
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, IDC_DIFF_IGNOREWHITESPACE));
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_F7, 0);
    EXPECT_EQ(Status(), L"Change 2 of 2");
    EXPECT_EQ(Top(), 146);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    // Handles whatever the key left in the queue before the handle is checked.
    Pump();
    EXPECT_FALSE(IsWindow(window));
}

// The messages alternate between the panes, and Top() compares both positions, so scrolling is
// tested in either direction.
TEST_F(DifferencesWindowTest, ThePanesScrollTogether) {
    Open(kLeft, kRight);
    SendMessageW(Pane(IDC_DIFF_RIGHTPANE), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(Top(), 97);
    // A negative delta in the high word turns the wheel towards the user, which scrolls down. How
    // many lines a notch moves is a user setting, so the check asks just for more than 97.
    SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_GT(Top(), 97);
    SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_KEYDOWN, VK_UP, 0);
    SendMessageW(Pane(IDC_DIFF_RIGHTPANE), WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(Top(), 0);
    SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_VSCROLL, SB_BOTTOM, 0);
    SCROLLINFO info = {sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(Pane(IDC_DIFF_LEFTPANE), SB_VERT, &info);
    EXPECT_EQ(info.nMax, 199);
    EXPECT_GT(info.nPage, 1u);
    // The last position is nMax - nPage + 1: with a page of 30 rows, 199 - 30 + 1 = 170, which
    // shows rows 170 to 199.
    EXPECT_EQ(Top(), 200 - static_cast<int>(info.nPage)) << "the last row is at the bottom, no further";
}

TEST_F(DifferencesWindowTest, ThePanesScrollSidewaysTogetherAsFarAsTheWidestLine) {
    // A tab expands to the next multiple of four columns: "\tx" is 5 wide.
    Open("short\n" + std::string(300, 'a') + "\n", "short\n\t" + std::string(400, 'b') + "\n");
    // Gives the whole SCROLLINFO, as the checks need range, page and position.
    auto column = [this](int paneId) {
        SCROLLINFO info = {sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(Pane(paneId), SB_HORZ, &info);
        return info;
    };
    // The right side's line is the widest: 4 columns for the tab and 400 letters. The left pane
    // gets the same range although its own widest line has 300, otherwise the two could not stay
    // at one column.
    EXPECT_EQ(column(IDC_DIFF_LEFTPANE).nMax, 404);
    SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(column(IDC_DIFF_LEFTPANE).nPos, 1);
    EXPECT_EQ(column(IDC_DIFF_RIGHTPANE).nPos, 1);
    SendMessageW(Pane(IDC_DIFF_RIGHTPANE), WM_HSCROLL, SB_RIGHT, 0);
    const SCROLLINFO right = column(IDC_DIFF_RIGHTPANE);
    // The furthest position the range allows: with a page of 80 columns, 404 - 80 + 1 = 325.
    EXPECT_EQ(right.nPos, 404 - static_cast<int>(right.nPage) + 1);
    EXPECT_EQ(column(IDC_DIFF_LEFTPANE).nPos, right.nPos);
    SendMessageW(Pane(IDC_DIFF_LEFTPANE), WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(column(IDC_DIFF_RIGHTPANE).nPos, 0);
}

TEST_F(DifferencesWindowTest, IdenticalFilesSaySo) {
    Open(kLeft, kLeft);
    EXPECT_EQ(Status(), L"The files are identical");
    EXPECT_EQ(Top(), 0);
    EXPECT_FALSE(Enabled(IDC_DIFF_NEXT));
    EXPECT_FALSE(Enabled(IDC_DIFF_PREVIOUS));
}

TEST_F(DifferencesWindowTest, TheOptionsCompareAgainWhenTicked) {
    Open("a\r\nB c\r\nd\r\n", "a\nb  c\nd\n");
    // With no option ticked all three lines differ, at least in their ends. They are adjacent and
    // so make one change.
    EXPECT_EQ(Status(), L"Change 1 of 1");
    Click(IDC_DIFF_IGNORELINEENDS);
    EXPECT_EQ(Status(), L"Change 1 of 1") << "line 2 still differs in case and white space";
    Click(IDC_DIFF_IGNORECASE);
    EXPECT_EQ(Status(), L"Change 1 of 1");
    Click(IDC_DIFF_IGNOREWHITESPACE);
    EXPECT_EQ(Status(), L"The files are identical");
    // A second click unticks the box. The ends count again, so all three lines form one change
    // that starts at row 0.
    Click(IDC_DIFF_IGNORELINEENDS);
    EXPECT_EQ(Status(), L"Change 1 of 1");
    EXPECT_EQ(Top(), 0);
}

TEST_F(DifferencesWindowTest, ContentsThatAreNotTextShowSizesAndHashes) {
    // The explicit length keeps the NUL, which makes the left side binary. The right side is plain
    // text, yet its size and hash are shown as well.
    Open(std::string("abc\0", 4), "abc");
    EXPECT_EQ(Status(), L"Binary files differ");
    EXPECT_EQ(Text(IDC_DIFF_LEFTNAME),
              L"$/proj/file.c, version 3: 4 bytes, SHA-256 dc1114cd074914bd872cc1f9a23ec910ea2203bc79779ab2e17da25782a624fc");
    EXPECT_EQ(Text(IDC_DIFF_RIGHTNAME),
              L"local copy: 3 bytes, SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(DifferencesWindowTest, AFileThatCannotBeReadIsNamed) {
    leftPath = File(L"left.txt", "a\n");
    const std::wstring missing = folder + L"\\missing.txt";
    // Opened without the Open helper, which would create both files. The window must appear even
    // so, since the failure is reported in its status line.
    window = diffwindow::ShowDifferences(owner, L"x", DiffSide{leftPath, L"left"}, DiffSide{missing, L"right"});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitShown(20000));
    // rfind with position 0 tests for a prefix; the reason after the colon is left open and
    // printed if the check fails.
    EXPECT_EQ(Status().rfind(L"Cannot read " + missing + L": ", 0), 0u) << Status();
}

TEST_F(DifferencesWindowTest, EscapeOrTheOwnerClosesIt) {
    Open(kLeft, kRight);
    Key(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(IsWindow(window));
    Open(kLeft, kRight);
    // Windows destroys owned windows together with their owner before the call returns, so no Pump
    // is needed here.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(window));
    // Gives TearDown a live owner to destroy in place of the one that is gone.
    owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

// Two unrelated files of 30,000 lines from a vocabulary of 200 lines: a long
// search. The window can go while it runs, and a window left open shows it.
TEST_F(DifferencesWindowTest, TheWorstCaseCanBeClosedAtAnyTimeAndEnds) {
    // A fixed seed, so every run compares the same two files.
    std::mt19937 random(9);
    std::string left, right;
    for (int i = 0; i < 30000; ++i) left += "word " + std::to_string(random() % 200) + "\n";
    for (int i = 0; i < 30000; ++i) right += "word " + std::to_string(random() % 200) + "\n";
    leftPath = File(L"left.txt", left);
    rightPath = File(L"right.txt", right);
    for (int round = 0; round < 3; ++round) {
        window = diffwindow::ShowDifferences(owner, L"x", DiffSide{leftPath, L"l"}, DiffSide{rightPath, L"r"});
        ASSERT_NE(window, nullptr);
        // Shows that the compare is still under way; otherwise the round would not test closing a
        // busy window.
        ASSERT_EQ(Status(), L"Comparing...");
        // Click also waits up to 20 seconds and ignores whether the compare ended, so this round
        // may close a window that is busy or one that has finished.
        if (round == 1) Click(IDC_DIFF_IGNORECASE);   // a second compare replaces the first
        DestroyWindow(window);
        EXPECT_FALSE(IsWindow(window));
    }
    // The same files once more, now left open to the end, after three windows have been closed on
    // them.
    window = diffwindow::ShowDifferences(owner, L"x", DiffSide{leftPath, L"l"}, DiffSide{rightPath, L"r"});
    ASSERT_NE(window, nullptr);
    // Four minutes in place of the 20 seconds in Open, as this search is meant to be long.
    ASSERT_TRUE(WaitShown(240000)) << "the worst case did not end";
    // How many changes there are is not fixed, just that the window stands at the first.
    EXPECT_EQ(Status().rfind(L"Change 1 of ", 0), 0u) << Status();
}

} // namespace
