#pragma once
// Resizable dialogs: an ordered rule table that moves and stretches the
// controls at every size change, a size grip and a minimum tracking size.
//
// A rule row names a control and how its edges follow the client size:
//   SizeX / SizeY   the right / bottom edge follows the width / height
//   MoveX / MoveY   the control moves with the width / height, keeping its size
//   Repaint         the control is repainted at every pass
// Rows between a GroupBegin and the next GroupEnd marker form a group: their
// horizontal changes are scaled in proportion across the rectangle that the
// group's controls cover together, s(x) = GL + MulDiv(x - GL, W + dx, W). A
// stretched control of a group keeps the gap to the nearest group control
// that starts at or right of its right edge (and overlaps it vertically).
// A control may appear in several rows: a later row replaces what an earlier
// row set on the same axis. The table ends with a marker row of flags 0.
#include <windows.h>
#include <vector>

namespace tk {

struct ResizeEntry {
    int controlId;     // -1 marks a marker row
    DWORD flags;
};

enum ResizeFlag : DWORD {
    ResizeSizeX = 0x1,
    ResizeSizeY = 0x2,
    ResizeMoveX = 0x4,
    ResizeMoveY = 0x8,
    ResizeRepaint = 0x10,
    ResizeGroupBegin = 0x1000,
    ResizeGroupEnd = 0x2000,
};

constexpr int kResizeMarker = -1;
constexpr int kSizeGripId = 0xE801;   // 59393

class DialogResize {
public:
    DialogResize() = default;
    DialogResize(const DialogResize&) = delete;
    DialogResize& operator=(const DialogResize&) = delete;

    // Adds the sizing border and child clipping, records every ruled control's
    // rectangle and the client size, creates the size grip unless a child
    // with its id exists, and records the outer size as the minimum.
    // `rules` ends with a marker row of flags 0. False when `dialog` is null.
    bool Init(HWND dialog, const ResizeEntry* rules);

    // WM_SIZE: hides the grip when maximised, shows it on restore, does
    // nothing more on minimise, otherwise lays the controls out.
    void OnSize(UINT kind, int clientWidth, int clientHeight);
    // WM_GETMINMAXINFO: the minimum tracking size, once recorded.
    void OnGetMinMaxInfo(MINMAXINFO* info) const;

    // One layout pass for a client size. Allocates nothing.
    void Layout(int clientWidth, int clientHeight);

    HWND Grip() const noexcept { return grip_; }

private:
    enum class Horizontal { Keep, Edge, GroupStretch, GroupMove };
    enum class Vertical { Keep, Edge };
    struct Plan {
        HWND control;
        RECT initial;
        Horizontal horizontal;
        bool sizeX;      // edge rules: right edge follows
        bool moveX;      // edge rules: whole control moves
        Vertical vertical;
        bool sizeY;
        bool moveY;
        bool repaint;
        int groupLeft;   // the group's band (GroupStretch / GroupMove)
        int groupRight;
        int gapNeighbour;   // left edge of the control whose gap is kept, or INT_MIN
    };

    Plan* FindPlan(HWND control) noexcept;
    void CreateGrip();
    RECT Arrange(const Plan& plan, int dx, int dy) const noexcept;

    HWND dialog_ = nullptr;
    HWND grip_ = nullptr;
    std::vector<Plan> plans_;
    SIZE initialClient_ = {0, 0};
    SIZE minTrack_ = {0, 0};
    bool ready_ = false;
};

} // namespace tk
