#include "diffwindow/ChangeBar.h"

#include <windowsx.h>

#include "diffwindow/DiffPane.h"

namespace diffwindow {

const wchar_t ChangeBar::kClassName[] = L"KorvaneChangeBar";

namespace {

void Fill(HDC dc, const RECT& box, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
}

} // namespace

HWND ChangeBar::Create(HWND parent, UINT id) {
    if (!Register(kClassName, 0, LoadCursorW(nullptr, IDC_HAND), nullptr)) return nullptr;
    return tk::ClassWindow::Create(kClassName, L"", WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE, RECT{0, 0, 0, 0}, parent,
                                   id);
}

int ChangeBar::RowToY(size_t row, int height) const {
    const size_t rows = display_.RowCount();
    if (rows == 0) return 0;
    return static_cast<int>(static_cast<double>(row) * height / static_cast<double>(rows));
}

LRESULT ChangeBar::OnEraseBackground(const tk::Message&, bool&) {
    return 1;
}

LRESULT ChangeBar::OnPaint(const tk::Message&, bool&) {
    PAINTSTRUCT ps;
    HDC window = BeginPaint(hwnd_, &ps);
    if (!window) return 0;
    RECT client = {};
    GetClientRect(hwnd_, &client);
    HDC dc = backBuffer_.Begin(window, client.right, client.bottom);
    if (!dc) dc = window;
    const int height = client.bottom;
    Fill(dc, client, GetSysColor(COLOR_WINDOW));
    const std::vector<size_t>& changes = display_.layout.changes;
    for (size_t i = 0; i < changes.size() && i < display_.hunks.size(); ++i) {
        const diff::Hunk& h = display_.hunks[i];
        const size_t rows = h.leftCount > h.rightCount ? h.leftCount : h.rightCount;
        const diff::RowKind kind = h.leftCount == 0   ? diff::RowKind::Added
                                   : h.rightCount == 0 ? diff::RowKind::Removed
                                                       : diff::RowKind::Changed;
        RECT mark = {client.left, RowToY(changes[i], height), client.right, RowToY(changes[i] + rows, height)};
        if (mark.bottom < mark.top + 2) mark.bottom = mark.top + 2;   // a one-line change stays visible
        // Darker than the panes' colours, so that thin marks show.
        const COLORREF light = DiffPane::RowColour(kind, false);
        Fill(dc, mark, RGB(GetRValue(light) * 3 / 4, GetGValue(light) * 3 / 4, GetBValue(light) * 3 / 4));
    }
    if (display_.RowCount() > 0) {
        RECT view = {client.left, RowToY(display_.topRow, height), client.right,
                     RowToY(display_.topRow + display_.visibleRows, height)};
        if (view.bottom < view.top + 3) view.bottom = view.top + 3;
        FrameRect(dc, &view, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (dc != window) backBuffer_.CopyTo(window, ps.rcPaint);
    EndPaint(hwnd_, &ps);
    return 0;
}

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
    SetCapture(hwnd_);
    ShowAt(GET_Y_LPARAM(m.lParam));
    return 0;
}

LRESULT ChangeBar::OnMouseMove(const tk::Message& m, bool&) {
    if (GetCapture() == hwnd_ && (m.wParam & MK_LBUTTON)) ShowAt(GET_Y_LPARAM(m.lParam));
    return 0;
}

LRESULT ChangeBar::OnButtonUp(const tk::Message&, bool&) {
    if (GetCapture() == hwnd_) ReleaseCapture();
    return 0;
}

} // namespace diffwindow
