// The dialog-resize facility on its own, over a plain window with children,
// for the rules the main window's table does not use.
#include <windows.h>
#include <gtest/gtest.h>

#include "toolkit/DialogResize.h"

namespace {

// Checks a table-driven resizer by changing the size of a real window and comparing the edges of
// its child controls with worked-out values. The fixture builds a 400 by 300 client area with
// eight static controls, and each test attaches the resizer through Init. From then on a size
// change travels from SetWindowPos to the window procedure and through this pointer to the
// fixture's resizer, which lays the controls out. The pointer is shared because a window procedure
// has no access to the fixture, so it must be set only while that fixture lives.
tk::DialogResize* g_resize = nullptr;

// While the pointer is null, as during creation and destruction of the host, every message takes
// the default path.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_resize) {
        if (msg == WM_SIZE) {
            g_resize->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        }
        if (msg == WM_GETMINMAXINFO) {
            g_resize->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Screen coordinates are mapped as two points into the host's client area, so results compare
// directly with the positions given to Child.
RECT ChildRect(HWND host, int id) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(GetDlgItem(host, id), &r);
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The default arguments are evaluated at the call site, so a failure's trace names the test's line
// instead of this helper's.
void ExpectRect(HWND host, int id, int left, int top, int right, int bottom,
                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    const testing::ScopedTrace caller(file, line, "called from here");
    const RECT r = ChildRect(host, id);
    EXPECT_EQ(left, r.left) << "control " << id;
    EXPECT_EQ(top, r.top) << "control " << id;
    EXPECT_EQ(right, r.right) << "control " << id;
    EXPECT_EQ(bottom, r.bottom) << "control " << id;
}

class DialogResizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvaneResizeHost";
        // The class stays registered after a test, so a later registration in the same process
        // fails and the existing class serves; the result is therefore not checked.
        RegisterClassW(&wc);
        RECT outer = {0, 0, 400, 300};
        // Turns the wanted client size into an outer size. Left and top can become negative, hence
        // the subtractions below.
        AdjustWindowRectEx(&outer, WS_CAPTION | WS_SYSMENU, FALSE, 0);
        host = CreateWindowExW(0, L"KorvaneResizeHost", L"host", WS_CAPTION | WS_SYSMENU, 10, 10,
                               outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, host);
        RECT client;
        GetClientRect(host, &client);
        ASSERT_EQ(400, client.right);
        ASSERT_EQ(300, client.bottom);
        Child(1, 10, 200, 50, 20);     // MoveY
        Child(2, 70, 200, 50, 20);     // SizeY
        Child(3, 300, 250, 50, 20);    // MoveX | MoveY
        Child(4, 130, 200, 50, 20);    // SizeX | SizeY | Repaint
        Child(5, 10, 10, 90, 100);     // group: stretched, keeps its gap to 6
        Child(6, 110, 10, 90, 100);    // group: stretched
        Child(7, 210, 150, 40, 20);    // group: moved, and below 5 and 6
        Child(8, 300, 10, 50, 20);     // no rule
        // Set last, so messages sent while the host and its children are created never reach the
        // resizer.
        g_resize = &resize;
    }
    void TearDown() override {
        // Cleared before the window is destroyed, so no late message reaches the resizer.
        g_resize = nullptr;
        if (host) DestroyWindow(host);
    }
    HWND Child(int id, int x, int y, int cx, int cy) {
        return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, x, y, cx, cy, host,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    }
    // The frame's thickness is constant, so the client area changes by the same dx and dy.
    // SetWindowPos delivers WM_SIZE before returning, so the layout can be checked without pumping
    // messages.
    void Grow(int dx, int dy) {
        RECT r;
        GetWindowRect(host, &r);
        SetWindowPos(host, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    tk::DialogResize resize;
    HWND host = nullptr;
};

// Markers with the group flags enclose rows that share the width in proportion; a marker with 0
// ends the table.
const tk::ResizeEntry kRules[] = {
    {1, tk::ResizeMoveY},
    {2, tk::ResizeSizeY},
    {3, tk::ResizeMoveX | tk::ResizeMoveY},
    {4, tk::ResizeSizeX | tk::ResizeSizeY | tk::ResizeRepaint},
    {99, tk::ResizeSizeX},   // no such control: left out
    {tk::kResizeMarker, tk::ResizeGroupBegin},
    {5, tk::ResizeSizeX},
    {6, tk::ResizeSizeX},
    {7, tk::ResizeMoveX},
    {tk::kResizeMarker, tk::ResizeGroupEnd},
    {tk::kResizeMarker, 0},
};

TEST_F(DialogResizeTest, EdgesMoveAndStretchByTheirRows) {
    ASSERT_TRUE(resize.Init(host, kRules));
    RECT client;
    GetClientRect(host, &client);
    EXPECT_EQ(400, client.right) << "the sizing border keeps the client size";
    EXPECT_EQ(300, client.bottom);
    EXPECT_TRUE(GetWindowLongW(host, GWL_STYLE) & WS_THICKFRAME);

    Grow(100, 50);
    ExpectRect(host, 1, 10, 250, 60, 270);
    ExpectRect(host, 2, 70, 200, 120, 270);
    ExpectRect(host, 3, 400, 300, 450, 320);
    // Right edge 180 + 100 = 280, bottom edge 220 + 50 = 270, while left and top stay.
    ExpectRect(host, 4, 130, 200, 280, 270);
    ExpectRect(host, 8, 300, 10, 350, 30);
    // The group's band is 10..250 (W = 240); s(x) = 10 + MulDiv(x - 10, 340, 240).
    auto s = [](int x) { return 10 + MulDiv(x - 10, 340, 240); };
    // With MulDiv's rounding s(110) = 152, s(200) = 279 and s(210) = 293, so control 5 ends at 142
    // and control 7 at 333.
    ExpectRect(host, 6, s(110), 10, s(200), 110);
    ExpectRect(host, 5, 10, 10, s(110) - 10, 110);        // the gap of 10 to control 6 stays
    ExpectRect(host, 7, s(210), 150, s(210) + 40, 170);   // moved, width kept

    // Back to the size at Init, where the scaled group must return to its exact widths without
    // rounding drift.
    Grow(-100, -50);
    for (int id = 1; id <= 8; ++id) {
        SCOPED_TRACE(id);
        const RECT r = ChildRect(host, id);
        EXPECT_EQ(r.right - r.left, id == 5 || id == 6 ? 90 : id == 7 ? 40 : 50);
    }
    ExpectRect(host, 5, 10, 10, 100, 110);
    ExpectRect(host, 3, 300, 250, 350, 270);
}

TEST_F(DialogResizeTest, AnExistingGripIsKeptAndNothingActsBeforeInit) {
    MINMAXINFO info = {};
    // An arbitrary value that must survive, showing that the call before Init writes nothing.
    info.ptMinTrackSize = {7, 7};
    resize.OnGetMinMaxInfo(&info);
    EXPECT_EQ(7, info.ptMinTrackSize.x);
    resize.OnSize(SIZE_RESTORED, 900, 900);
    ExpectRect(host, 3, 300, 250, 350, 270);

    // Sits exactly in the client area's bottom right corner, 400 by 300.
    HWND grip = Child(tk::kSizeGripId, 380, 280, 20, 20);
    ASSERT_TRUE(resize.Init(host, kRules));
    EXPECT_EQ(grip, resize.Grip());
    int grips = 0;
    for (HWND c = GetWindow(host, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        grips += GetDlgCtrlID(c) == tk::kSizeGripId ? 1 : 0;
    EXPECT_EQ(1, grips);
    Grow(30, 40);
    // The grip has no row in the table, yet follows the corner: 380 + 30 and 280 + 40.
    ExpectRect(host, tk::kSizeGripId, 410, 320, 430, 340);

    RECT outer;
    GetWindowRect(host, &outer);
    resize.OnGetMinMaxInfo(&info);
    // The minimum is the outer size at Init, so the growth is subtracted from the present size.
    EXPECT_EQ(outer.right - outer.left - 30, info.ptMinTrackSize.x);
    EXPECT_EQ(outer.bottom - outer.top - 40, info.ptMinTrackSize.y);
}

} // namespace
