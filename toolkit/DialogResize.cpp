/*
 * Records where a dialog's controls stand at setup, and from then on computes their places from
 * that snapshot and the change in client size. Init turns the rule table into one plan per
 * control, in two passes because a group's band must be known before its rows can use it. OnSize
 * leads to Layout, which asks Arrange for each plan's rectangle and applies it. The plans hold
 * window handles, so a control recreated after Init is not followed until Init runs again.
 */
#include "toolkit/DialogResize.h"

#include <climits>

namespace tk {
namespace {

// Gives the rectangle in the dialog's client coordinates, the ones SetWindowPos expects for a
// child; all zeros when the window cannot be measured.
RECT ChildRect(HWND dialog, HWND control) noexcept {
    RECT r = {0, 0, 0, 0};
    if (GetWindowRect(control, &r)) {
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

// Strict comparisons: controls at 10 to 20 and 20 to 30 only touch and do not overlap.
bool OverlapsVertically(const RECT& a, const RECT& b) noexcept {
    return a.top < b.bottom && b.top < a.bottom;
}

bool IsEnd(const ResizeEntry& row) noexcept {
    return row.controlId == kResizeMarker && row.flags == 0;
}

} // namespace

// The pointer leads into plans_ and is good only until the next push_back.
DialogResize::Plan* DialogResize::FindPlan(HWND control) noexcept {
    for (Plan& p : plans_) {
        if (p.control == control) return &p;
    }
    return nullptr;
}

void DialogResize::CreateGrip() {
    // A child that already has the id is adopted, so a second Init on the same dialog does not
    // create a second grip.
    grip_ = GetDlgItem(dialog_, kSizeGripId);
    if (grip_) return;
    RECT client = {0, 0, 0, 0};
    GetClientRect(dialog_, &client);
    const int cx = GetSystemMetrics(SM_CXVSCROLL);
    const int cy = GetSystemMetrics(SM_CYHSCROLL);
    grip_ = CreateWindowExW(0, L"SCROLLBAR", nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEBOX | SBS_SIZEBOXBOTTOMRIGHTALIGN,
                            client.right - cx, client.bottom - cy, cx, cy, dialog_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSizeGripId)),
                            reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)), nullptr);
}

bool DialogResize::Init(HWND dialog, const ResizeEntry* rules) {
    // A null dialog is refused before anything changes, so an earlier setup stays in force.
    if (!dialog) return false;
    // SetWindowPos below can send WM_SIZE while the plans are still empty; with ready_ false,
    // OnSize and Layout ignore it.
    ready_ = false;
    dialog_ = dialog;
    plans_.clear();

    // The sizing border must not eat into the client area the template laid out.
    RECT client = {0, 0, 0, 0};
    // Measured before the style changes: the outer size is then computed around this area, so the
    // thicker border grows the window outward.
    GetClientRect(dialog_, &client);
    const LONG_PTR style = GetWindowLongPtrW(dialog_, GWL_STYLE) | WS_THICKFRAME | WS_CLIPCHILDREN;
    SetWindowLongPtrW(dialog_, GWL_STYLE, style);
    RECT outer = client;
    AdjustWindowRectEx(&outer, static_cast<DWORD>(style), GetMenu(dialog_) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)));
    SetWindowPos(dialog_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    // Measured again, because the rectangles recorded below belong to the client size the window
    // really got.
    GetClientRect(dialog_, &client);
    initialClient_.cx = client.right;
    initialClient_.cy = client.bottom;
    RECT window = {0, 0, 0, 0};
    GetWindowRect(dialog_, &window);
    minTrack_.cx = window.right - window.left;
    minTrack_.cy = window.bottom - window.top;

    CreateGrip();

    // First the bands of the groups: the rectangle their controls cover together.
    struct Band { int left, right; };
    // One entry per GroupBegin, in table order. It starts inverted, so the first control found
    // sets both sides. A group with no existing control stays inverted, but then no plan takes its
    // values either.
    std::vector<Band> bands;
    std::vector<int> planGroup;   // group index of each plan's last horizontal row, or -1
    if (rules) {
        bool inGroup = false;
        for (const ResizeEntry* row = rules; !IsEnd(*row); ++row) {
            if (row->controlId == kResizeMarker) {
                if (row->flags & ResizeGroupBegin) { inGroup = true; bands.push_back({INT_MAX, INT_MIN}); }
                if (row->flags & ResizeGroupEnd) inGroup = false;
                continue;
            }
            HWND control = GetDlgItem(dialog_, row->controlId);
            if (!control || !inGroup) continue;
            const RECT r = ChildRect(dialog_, control);
            Band& b = bands.back();
            if (r.left < b.left) b.left = r.left;
            if (r.right > b.right) b.right = r.right;
        }

        // Then the rows in order; a later row replaces an earlier one per axis.
        int group = -1;
        // The second pass counts GroupBegin markers just as the first pushed bands, so `group` is
        // the index of the current band.
        inGroup = false;
        for (const ResizeEntry* row = rules; !IsEnd(*row); ++row) {
            if (row->controlId == kResizeMarker) {
                if (row->flags & ResizeGroupBegin) { inGroup = true; ++group; }
                if (row->flags & ResizeGroupEnd) inGroup = false;
                continue;
            }
            HWND control = GetDlgItem(dialog_, row->controlId);
            if (!control) continue;
            Plan* p = FindPlan(control);
            if (!p) {
                // Zeroed, so both axes start as Keep and a control with only a Repaint row stays
                // in place.
                Plan fresh = {};
                fresh.control = control;
                fresh.initial = ChildRect(dialog_, control);
                fresh.gapNeighbour = INT_MIN;
                plans_.push_back(fresh);
                planGroup.push_back(-1);
                p = &plans_.back();
            }
            // Taken after the push_back, when p points into the current storage; planGroup grows
            // in step with plans_, so one index serves both.
            const size_t index = static_cast<size_t>(p - plans_.data());
            const DWORD f = row->flags;
            if (f & (ResizeSizeX | ResizeMoveX)) {
                if (inGroup) {
                    // With both flags set, stretching wins inside a group, whereas Arrange lets
                    // moving win for edge rules.
                    p->horizontal = (f & ResizeSizeX) ? Horizontal::GroupStretch : Horizontal::GroupMove;
                    p->groupLeft = bands[static_cast<size_t>(group)].left;
                    p->groupRight = bands[static_cast<size_t>(group)].right;
                    planGroup[index] = group;
                } else {
                    p->horizontal = Horizontal::Edge;
                    p->sizeX = (f & ResizeSizeX) != 0;
                    p->moveX = (f & ResizeMoveX) != 0;
                    planGroup[index] = -1;
                }
            }
            if (f & (ResizeSizeY | ResizeMoveY)) {
                p->vertical = Vertical::Edge;
                p->sizeY = (f & ResizeSizeY) != 0;
                p->moveY = (f & ResizeMoveY) != 0;
            }
            // Repaint is only ever switched on; a later row without the flag does not clear it.
            if (f & ResizeRepaint) p->repaint = true;
        }

        // A stretched group member keeps its gap to the nearest member on its right.
        for (size_t i = 0; i < plans_.size(); ++i) {
            // For a member spanning 10 to 100 with others beside it starting at 110 and 150,
            // nearest becomes 110. With none to its right, gapNeighbour stays INT_MIN and its own
            // right edge is scaled instead.
            Plan& p = plans_[i];
            if (p.horizontal != Horizontal::GroupStretch) continue;
            int nearest = INT_MAX;
            for (size_t j = 0; j < plans_.size(); ++j) {
                const Plan& q = plans_[j];
                if (j == i || planGroup[j] != planGroup[i]) continue;
                if (q.initial.left >= p.initial.right && q.initial.left < nearest &&
                    OverlapsVertically(p.initial, q.initial)) {
                    nearest = q.initial.left;
                }
            }
            if (nearest != INT_MAX) p.gapNeighbour = nearest;
        }
    }

    // Added after the neighbour search, since it has no entry in planGroup. A grip named in the
    // rules already has its plan and keeps it.
    if (grip_ && !FindPlan(grip_)) {
        Plan g = {};
        g.control = grip_;
        g.initial = ChildRect(dialog_, grip_);
        g.horizontal = Horizontal::Edge;
        g.moveX = true;
        g.vertical = Vertical::Edge;
        g.moveY = true;
        g.repaint = true;
        g.gapNeighbour = INT_MIN;
        plans_.push_back(g);
    }
    ready_ = true;
    return true;
}

// Starts from the initial rectangle each time, not from the current one, so rounding does not
// build up over many size changes. dx and dy are differences from the client size at Init and may
// be negative.
RECT DialogResize::Arrange(const Plan& p, int dx, int dy) const noexcept {
    RECT r = p.initial;
    const int width = p.initial.right - p.initial.left;
    const int band = p.groupRight - p.groupLeft;
    auto scale = [&](int x) -> int {
        // A band without width cannot be scaled, as it would be the divisor; its positions stay as
        // they are.
        if (band <= 0) return x;
        // With a band from 10 to 210 and dx 100, x = 110 becomes 10 + 100 * 300 / 200 = 160.
        return p.groupLeft + MulDiv(x - p.groupLeft, band + dx, band);
    };
    switch (p.horizontal) {
    case Horizontal::Keep:
        break;
    case Horizontal::Edge:
        if (p.moveX) { r.left += dx; r.right += dx; }
        else if (p.sizeX) { r.right += dx; }
        break;
    case Horizontal::GroupStretch:
        r.left = scale(p.initial.left);
        // In that band, a right edge at 100 with a neighbour at 110 becomes 160 - 10 = 150,
        // keeping the gap of 10. Scaling the edge itself would give 145 and widen the gap to 15.
        r.right = p.gapNeighbour != INT_MIN ? scale(p.gapNeighbour) - (p.gapNeighbour - p.initial.right)
                                            : scale(p.initial.right);
        break;
    case Horizontal::GroupMove:
        r.left = scale(p.initial.left);
        r.right = r.left + width;
        break;
    }
    if (p.vertical == Vertical::Edge) {
        if (p.moveY) { r.top += dy; r.bottom += dy; }
        else if (p.sizeY) { r.bottom += dy; }
    }
    // A client smaller than the initial one can push an edge past its opposite; the size then
    // stops at 0.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void DialogResize::Layout(int clientWidth, int clientHeight) {
    if (!ready_) return;
    const int dx = clientWidth - initialClient_.cx;
    const int dy = clientHeight - initialClient_.cy;
    // WM_SETREDRAW TRUE would mark a hidden window visible: only suspend a shown one.
    const bool suspend = IsWindowVisible(dialog_) != FALSE;
    if (suspend) SendMessageW(dialog_, WM_SETREDRAW, FALSE, 0);
    for (const Plan& p : plans_) {
        const RECT r = Arrange(p, dx, dy);
        SetWindowPos(p.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        if (p.repaint) InvalidateRect(p.control, nullptr, TRUE);
    }
    if (suspend) {
        SendMessageW(dialog_, WM_SETREDRAW, TRUE, 0);
        // Turning redraw back on does not repaint what was missed, so the dialog, its frame and
        // its children are all invalidated here.
        RedrawWindow(dialog_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void DialogResize::OnSize(UINT kind, int clientWidth, int clientHeight) {
    if (!ready_) return;
    if (grip_) {
        if (kind == SIZE_MAXIMIZED) ShowWindow(grip_, SW_HIDE);
        else if (kind == SIZE_RESTORED) ShowWindow(grip_, SW_SHOW);
    }
    // A minimised window has no useful client size; laying out for it would squash the controls.
    if (kind == SIZE_MINIMIZED) return;
    Layout(clientWidth, clientHeight);
}

void DialogResize::OnGetMinMaxInfo(MINMAXINFO* info) const {
    // Until Init has finished, the system's own limits stay in place.
    if (!ready_ || !info) return;
    info->ptMinTrackSize.x = minTrack_.cx;
    info->ptMinTrackSize.y = minTrack_.cy;
}

} // namespace tk
