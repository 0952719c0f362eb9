// The main window's resizable layout on the real window.
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "resources/ResourceIds.h"
#include "tests/ui/MainWindow.h"

// Every allocation of this program is counted, so a test can show that a
// layout pass makes none.
static volatile long g_allocations = 0;

// A size of zero is raised to one because malloc(0) may return null, which would be taken for
// exhausted memory here. The default array and nothrow forms of new forward to this one, so they
// are counted as well. The increment is interlocked since any thread may allocate.
void* operator new(size_t size) {
    InterlockedIncrement(&g_allocations);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The blocks come from malloc, so both the plain and the sized form must hand them to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// The template's rectangles in dialog units: x, y, width, height.
struct Placed { int id; int x, y, cx, cy; };
const Placed kTemplate[] = {
    {1005, 7, 7, 147, 320},   {1048, 167, 9, 62, 8},    {1045, 246, 7, 135, 12},  {1049, 167, 34, 71, 8},
    {1017, 246, 32, 135, 14}, {1050, 167, 50, 71, 8},   {1021, 246, 48, 135, 14}, {1051, 167, 66, 71, 8},
    {1032, 246, 64, 135, 14}, {1052, 167, 82, 71, 8},   {1024, 246, 80, 135, 14}, {1043, 167, 98, 214, 129},
    {1053, 175, 113, 63, 8},  {1036, 246, 111, 125, 14}, {1054, 175, 129, 63, 8}, {1038, 246, 127, 125, 14},
    {1055, 175, 145, 63, 8},  {1039, 246, 143, 125, 14}, {1056, 175, 161, 63, 8}, {1040, 246, 159, 125, 14},
    {1057, 175, 177, 63, 8},  {1041, 246, 175, 125, 14}, {1058, 176, 193, 63, 8}, {1042, 246, 191, 125, 31},
    {1044, 167, 231, 306, 96}, {1034, 176, 242, 205, 80}, {1046, 393, 7, 71, 14}, {1006, 393, 32, 71, 14},
    {1012, 393, 51, 71, 14},  {1009, 393, 70, 71, 14},  {1010, 393, 123, 71, 14}, {1013, 393, 159, 71, 14},
    {1019, 393, 178, 71, 14}, {1047, 394, 241, 71, 14}, {1015, 394, 260, 71, 14}, {1007, 393, 104, 71, 14},
};

// Move with the scaled width but keep their own width.
const int kLabels[] = {1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058};
// Both edges are scaled, so these grow with the window.
const int kFields[] = {1045, 1017, 1021, 1032, 1024, 1036, 1038, 1039, 1040, 1041, 1042};
// Keep their size and their distance to the right edge.
const int kButtons[] = {1046, 1006, 1012, 1009, 1010, 1013, 1019, 1047, 1015, 1007};

// Expected rectangles are worked out from kTemplate and the layout rules, then compared with where
// the real controls are. SetUp must fill initial and outer before Resize, Expected or ExpectLayout
// is used.
class ResizeLayoutTest : public MainWindowTest {
protected:
    void SetUp() override {
        Open(Start::Fails);
        Show();
        for (const Placed& p : kTemplate) {
            // Position and size are converted each on its own, as the dialog manager does.
            RECT units = {p.x, p.y, p.cx, p.cy};
            MapDialogRect(dialog, &units);
            // Until here right and bottom hold a width and a height. The separate rounding
            // matters: with a base unit 6 pixels wide, x 7 gives 11 and width 147 gives 221, so
            // the right edge is 232, while converting 154 directly would give 231.
            initial[p.id] = {units.left, units.top, units.left + units.right, units.top + units.bottom};
        }
        // The grip has no row in kTemplate, so its start position is measured; the first test
        // checks its corner against the client area.
        initial[IDC_SIZE_GRIP] = ChildRect(dialog, IDC_SIZE_GRIP);
        GetWindowRect(dialog, &outer);
    }

    // The growth is counted from the size at start, not from the current one, so Resize(0, 0) goes
    // back to the beginning. The frame stays the same, so the client area grows by the same dx and
    // dy.
    void Resize(int dx, int dy) {
        SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump(dialog, 10);
    }

    SIZE Client() const {
        RECT c = {};
        GetClientRect(dialog, &c);
        return {c.right, c.bottom};
    }

    // Every control where the layout rules put it for a client grown by dx, dy.
    std::map<int, RECT> Expected(int dx, int dy) {
        const int GL = initial[1005].left, GR = initial[1044].right, W = GR - GL;
        // Maps a start x to the grown width: GL stays and GR moves by dx. With GL 10, W 700 and dx
        // 70, x 360 becomes 10 + 350 * 770 / 700 = 395.
        auto s = [&](int x) { return GL + MulDiv(x - GL, W + dx, W); };
        // Edges not assigned below are expected to stay where they were. Working from the start
        // rectangles keeps rounding errors from adding up over several resizes.
        std::map<int, RECT> e = initial;
        RECT& tree = e[1005];
        // The right edge is taken from the scaled left edge of 1043 less the start gap; scaling it
        // by itself would let the gap grow.
        tree.right = s(initial[1043].left) - (initial[1043].left - initial[1005].right);
        tree.bottom += dy;
        e[1043].left = s(initial[1043].left);
        e[1043].right = s(initial[1043].right);
        e[1044].left = s(initial[1044].left);
        e[1044].right = GR + dx;
        e[1044].bottom += dy;
        e[1034].left = s(initial[1034].left);
        e[1034].right = s(initial[1034].right);
        e[1034].bottom += dy;
        for (int id : kLabels) {
            e[id].left = s(initial[id].left);
            e[id].right = e[id].left + (initial[id].right - initial[id].left);
        }
        for (int id : kFields) {
            e[id].left = s(initial[id].left);
            e[id].right = s(initial[id].right);
        }
        for (int id : kButtons) OffsetRect(&e[id], dx, 0);
        OffsetRect(&e[IDC_SIZE_GRIP], dx, dy);
        return e;
    }

    // The default arguments are evaluated at the call, so a failure names the test's own line.
    // EXPECT lets one run report every misplaced control.
    void ExpectLayout(const std::map<int, RECT>& expected, const char* when,
                      const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        const testing::ScopedTrace caller(file, line, "called from here");
        for (const auto& entry : expected) {
            const RECT actual = ChildRect(dialog, entry.first);
            EXPECT_TRUE(SameRect(entry.second, actual))
                << when << ": control " << entry.first << " at " << Describe(actual) << ", expected "
                << Describe(entry.second);
        }
    }

    std::map<int, RECT> initial;
    RECT outer = {};
};

TEST_F(ResizeLayoutTest, AppearsAtTemplateSizeWithAGripInTheCorner) {
    ExpectLayout(initial, "at start");
    RECT templateSize = {0, 0, 480, 332};
    MapDialogRect(dialog, &templateSize);
    const SIZE client = Client();
    EXPECT_EQ(templateSize.right, client.cx);
    EXPECT_EQ(templateSize.bottom, client.cy);

    HWND grip = GetDlgItem(dialog, IDC_SIZE_GRIP);
    ASSERT_NE(nullptr, grip);
    wchar_t className[32] = L"";
    GetClassNameW(grip, className, 32);
    EXPECT_STREQ(L"ScrollBar", className);
    EXPECT_TRUE(GetWindowLongW(grip, GWL_STYLE) & SBS_SIZEBOX);
    EXPECT_TRUE(GetWindowLongW(grip, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(client.cx, initial[IDC_SIZE_GRIP].right);
    EXPECT_EQ(client.cy, initial[IDC_SIZE_GRIP].bottom);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_CLIPCHILDREN);
}

TEST_F(ResizeLayoutTest, ControlsFollowTheRulesAtAnEnlargedSize) {
    Resize(200, 150);
    const SIZE client = Client();
    RECT templateSize = {0, 0, 480, 332};
    MapDialogRect(dialog, &templateSize);
    // Expected assumes exactly this growth, so a window held back by the screen stops the test
    // here instead of failing for many controls.
    ASSERT_EQ(templateSize.right + 200, client.cx);
    ASSERT_EQ(templateSize.bottom + 150, client.cy);
    ExpectLayout(Expected(200, 150), "200 x 150 larger");

    // The buttons that belong with the history stay inside its group.
    const RECT group = ChildRect(dialog, 1044);
    for (int id : {1047, 1015}) {
        const RECT b = ChildRect(dialog, id);
        EXPECT_GT(b.left, group.left);
        EXPECT_LT(b.right, group.right);
    }
}

TEST_F(ResizeLayoutTest, ReturningToTheInitialSizeRestoresTheTemplateExactly) {
    // Two other sizes come first, so a layout that worked from current positions could show
    // leftover rounding at the end.
    Resize(333, 77);
    Resize(1, 1);
    Resize(0, 0);
    ExpectLayout(initial, "back at the initial size");
}

TEST_F(ResizeLayoutTest, TheTreeKeepsItsGapToLastActivityAtEveryWidth) {
    const int gap = initial[1043].left - initial[1005].right;
    // Small and odd growths bring out rounding. The height grows by the integer half: dx 1 gives
    // 0, dx 377 gives 188.
    for (int dx : {1, 2, 3, 7, 13, 100, 251, 377}) {
        Resize(dx, dx / 2);
        RECT templateSize = {0, 0, 480, 332};
        MapDialogRect(dialog, &templateSize);
        const SIZE client = Client();
        ASSERT_EQ(templateSize.right + dx, client.cx) << "the screen is too small for dx " << dx;
        EXPECT_EQ(gap, ChildRect(dialog, 1043).left - ChildRect(dialog, 1005).right) << "dx " << dx;
        ExpectLayout(Expected(dx, dx / 2), ("dx " + std::to_string(dx)).c_str());
    }
}

TEST_F(ResizeLayoutTest, CannotBecomeSmallerThanItsInitialSize) {
    MINMAXINFO info = {};
    // Filled with recognisable values to show which members the handler writes.
    info.ptMinTrackSize = {1, 1};
    info.ptMaxTrackSize = {5000, 5000};
    EXPECT_EQ(0, SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(outer.right - outer.left, info.ptMinTrackSize.x);
    EXPECT_EQ(outer.bottom - outer.top, info.ptMinTrackSize.y);
    EXPECT_EQ(5000, info.ptMaxTrackSize.x) << "only the minimum is set";

    // Later, at another size, the minimum is still the first one.
    Resize(120, 40);
    info.ptMinTrackSize = {1, 1};
    SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(outer.right - outer.left, info.ptMinTrackSize.x);
    EXPECT_EQ(outer.bottom - outer.top, info.ptMinTrackSize.y);
}

TEST_F(ResizeLayoutTest, MinimisingMovesNothingAndRestoringLaysOut) {
    Resize(150, 60);
    const std::map<int, RECT> enlarged = Expected(150, 60);
    ExpectLayout(enlarged, "before minimising");
    ShowWindow(dialog, SW_MINIMIZE);
    Pump(dialog, 20);
    ASSERT_TRUE(IsIconic(dialog));
    ExpectLayout(enlarged, "minimised");
    // Restoring to another size than before lays the controls out for it.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(dialog, &placement));
    placement.rcNormalPosition.right += 50;
    placement.rcNormalPosition.bottom += 30;
    // Keeps the window minimised, so the new size takes effect only at the restore: 150 + 50 and
    // 60 + 30 give the 200 and 90 expected there.
    placement.showCmd = SW_SHOWMINIMIZED;
    ASSERT_TRUE(SetWindowPlacement(dialog, &placement));
    Pump(dialog, 20);
    ExpectLayout(enlarged, "minimised with a new restored size");
    ShowWindow(dialog, SW_RESTORE);
    Pump(dialog, 20);
    ASSERT_FALSE(IsIconic(dialog));
    ExpectLayout(Expected(200, 90), "restored");
}

TEST_F(ResizeLayoutTest, MaximisingHidesTheGripAndRestoringShowsIt) {
    HWND grip = GetDlgItem(dialog, IDC_SIZE_GRIP);
    // Checked before the queue runs: with no window manager on the virtual
    // display, the X server's answer later puts the window back.
    ShowWindow(dialog, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(dialog));
    EXPECT_FALSE(GetWindowLongW(grip, GWL_STYLE) & WS_VISIBLE);
    const SIZE maximised = Client();
    RECT templateSize = {0, 0, 480, 332};
    MapDialogRect(dialog, &templateSize);
    // The rules are only checked for growth; a screen no larger than the template skips this.
    if (maximised.cx > templateSize.right && maximised.cy > templateSize.bottom) {
        ExpectLayout(Expected(maximised.cx - templateSize.right, maximised.cy - templateSize.bottom), "maximised");
    }
    ShowWindow(dialog, SW_RESTORE);
    Pump(dialog, 20);
    EXPECT_TRUE(GetWindowLongW(grip, GWL_STYLE) & WS_VISIBLE);
    ExpectLayout(initial, "restored from maximised");
}

TEST_F(ResizeLayoutTest, ALayoutPassAllocatesNothing) {
    Resize(90, 45);
    const SIZE client = Client();
    // Read after a first resize, so one-time allocations are not counted.
    const long before = g_allocations;
    // If the replaced operator new were not in use, both readings would be 0 and the comparison
    // would prove nothing.
    ASSERT_GT(before, 0) << "the counter sees this program's allocations";
    for (int i = 0; i < 20; ++i) {
        // Only the message carries the new size; the window itself is not resized. Each pass
        // differs by a pixel, so controls really move, and the last one, i = 19, sets the layout
        // expected below.
        SendMessageW(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.cx + i, client.cy + i));
    }
    // Read before the next assertion, which could allocate if it fails.
    const long after = g_allocations;
    EXPECT_EQ(before, after);
    ExpectLayout(Expected(90 + 19, 45 + 19), "after the passes");
}

} // namespace
