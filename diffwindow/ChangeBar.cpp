/*
 * Draws the whole comparison squeezed into the height of one narrow window, with a coloured band
 * for each hunk and a black frame around the rows now in view. Painting reads the hunks, rows and
 * scroll position from the shared display state. A press or drag goes the other way: ShowAt turns
 * the mouse height into a row and asks the parent to scroll there, leaving the display state
 * itself alone.
 */
#include "diffwindow/ChangeBar.h"

#include <windowsx.h>

#include "diffwindow/DiffPane.h"

namespace diffwindow {

const wchar_t ChangeBar::kClassName[] = L"KorvaneChangeBar";

namespace {

void Fill(HDC dc, const RECT& box, COLORREF colour) {
    // An opaque, empty text call fills the box with the background colour, so no brush has to be
    // made.
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
}

} // namespace

HWND ChangeBar::Create(HWND parent, UINT id) {
    if (!Register(kClassName, 0, LoadCursorW(nullptr, IDC_HAND), nullptr)) return nullptr;
    return tk::ClassWindow::Create(kClassName, L"", WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE, RECT{0, 0, 0, 0}, parent,
                                   id);
}

// Scales a row to a pixel: with 200 rows and a height of 100, row 50 lies at 25. No rows gives 0
// and avoids the division.
int ChangeBar::RowToY(size_t row, int height) const {
    const size_t rows = display_.RowCount();
    if (rows == 0) return 0;
    return static_cast<int>(static_cast<double>(row) * height / static_cast<double>(rows));
}

LRESULT ChangeBar::OnEraseBackground(const tk::Message&, bool&) {
    // Reports the background as erased; OnPaint covers the whole client area, so erasing would
    // only flicker.
    return 1;
}

LRESULT ChangeBar::OnPaint(const tk::Message&, bool&) {
    PAINTSTRUCT ps;
    HDC window = BeginPaint(hwnd_, &ps);
    if (!window) return 0;
    RECT client = {};
    GetClientRect(hwnd_, &client);
    HDC dc = backBuffer_.Begin(window, client.right, client.bottom);
    // Without a back buffer the painting goes straight to the window, and the later steps test for
    // this.
    if (!dc) dc = window;
    const int height = client.bottom;
    // One colour a pixel row, then the pixels set directly: a GDI call a
    // change would cost about 30 us each under Wine (a thousand changes, 30 ms
    // a paint).
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    colours_.assign(static_cast<size_t>(height > 0 ? height : 0), background);
    const std::vector<size_t>& changes = display_.layout.changes;
    for (size_t i = 0; i < changes.size() && i < display_.hunks.size(); ++i) {
        const diff::Hunk& h = display_.hunks[i];
        // A hunk takes as many rows as its longer side, matching LayOut.
        const size_t rows = h.leftCount > h.rightCount ? h.leftCount : h.rightCount;
        const diff::RowKind kind = h.leftCount == 0   ? diff::RowKind::Added
                                   : h.rightCount == 0 ? diff::RowKind::Removed
                                                       : diff::RowKind::Changed;
        const int top = RowToY(changes[i], height);
        int bottom = RowToY(changes[i] + rows, height);
        // With 1000 rows in 100 pixels, a change at row 500 has top and bottom both at 50 and is
        // widened to 52.
        if (bottom < top + 2) bottom = top + 2;   // a one-line change stays visible
        // Darker than the panes' colours, so that thin marks show.
        const COLORREF light = DiffPane::RowColour(kind, false);
        const COLORREF mark = RGB(GetRValue(light) * 3 / 4, GetGValue(light) * 3 / 4, GetBValue(light) * 3 / 4);
        // Where bands share a pixel row, the later hunk's colour wins.
        for (int y = top; y < bottom && y < height; ++y) colours_[static_cast<size_t>(y)] = mark;
    }
    std::uint32_t* pixels = dc != window ? backBuffer_.Pixels() : nullptr;
    if (pixels) {
        for (int y = 0; y < height; ++y) {
            const COLORREF c = colours_[static_cast<size_t>(y)];
            // COLORREF keeps red in the low byte and the bitmap keeps blue there, so the channels
            // are swapped.
            const std::uint32_t pixel = (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
                                        (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
            // Steps by the buffer's own width, which may be larger than the client's.
            std::uint32_t* line = pixels + static_cast<size_t>(y) * static_cast<size_t>(backBuffer_.Stride());
            for (int x = 0; x < client.right; ++x) line[x] = pixel;
        }
    } else {
        for (int y = 0; y < height; ++y) Fill(dc, RECT{0, y, client.right, y + 1}, colours_[static_cast<size_t>(y)]);
    }
    if (display_.RowCount() > 0) {
        RECT view = {client.left, RowToY(display_.topRow, height), client.right,
                     RowToY(display_.topRow + display_.visibleRows, height)};
        // In a long file the view can shrink to nothing, so the frame keeps at least 3 pixels.
        if (view.bottom < view.top + 3) view.bottom = view.top + 3;
        FrameRect(dc, &view, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    // The whole bar was drawn, but only the part that needs repainting is copied.
    if (dc != window) backBuffer_.CopyTo(window, ps.rcPaint);
    EndPaint(hwnd_, &ps);
    return 0;
}

// Centres the view on the point: y 50 of 100 with 1000 rows, 40 of them visible, asks for row 500
// - 20 = 480. Rows before the start become 0, and the first column is sent back unchanged so that
// the view does not move sideways.
void ChangeBar::ShowAt(int y) const {
    RECT client = {};
    GetClientRect(hwnd_, &client);
    if (client.bottom <= 0) return;
    const double share = static_cast<double>(y < 0 ? 0 : y) / client.bottom;
    const long long row = static_cast<long long>(share * static_cast<double>(display_.RowCount())) -
                          static_cast<long long>(display_.visibleRows / 2);
    SendMessageW(GetParent(hwnd_), DiffPane::kScrollTo, static_cast<WPARAM>(row < 0 ? 0 : row),
                 static_cast<LPARAM>(display_.firstColumn));
}

LRESULT ChangeBar::OnButtonDown(const tk::Message& m, bool&) {
    // Capture keeps the moves coming when a drag leaves the narrow bar, which is also how y can
    // become negative.
    SetCapture(hwnd_);
    ShowAt(GET_Y_LPARAM(m.lParam));
    return 0;
}

LRESULT ChangeBar::OnMouseMove(const tk::Message& m, bool&) {
    // Needs both capture and the button, so merely hovering does not scroll.
    if (GetCapture() == hwnd_ && (m.wParam & MK_LBUTTON)) ShowAt(GET_Y_LPARAM(m.lParam));
    return 0;
}

LRESULT ChangeBar::OnButtonUp(const tk::Message&, bool&) {
    if (GetCapture() == hwnd_) ReleaseCapture();
    return 0;
}

} // namespace diffwindow
