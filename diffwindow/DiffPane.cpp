/*
 * Draws one side of the compare from the shared DiffDisplay and turns scroll bar, wheel and key
 * input into wished-for positions. The handlers start from the display's present position and pass
 * the result to AskFor, which cuts off negative values; the upper limits are the owner's to apply.
 * The owner then changes the display and calls Update, which sets the bars and invalidates the
 * pane, and OnPaint draws the new rows. Sizes come from lineHeight_ and charWidth_, so SetFont
 * belongs before the first layout.
 */
#include "diffwindow/DiffPane.h"

#include <cwchar>

namespace diffwindow {

const wchar_t DiffPane::kClassName[] = L"KorvaneDiffPane";

namespace {

constexpr int kTextMargin = 4;   // pixels between the gutter and the text

// Zero counts as one digit, so a side with no lines still gets a gutter; 1000 gives 4.
int Digits(size_t value) {
    int digits = 1;
    while (value >= 10) { value /= 10; ++digits; }
    return digits;
}

} // namespace

HWND DiffPane::Create(HWND parent, UINT id) {
    if (!Register(kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr)) return nullptr;
    return tk::ClassWindow::Create(kClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                                   WS_EX_CLIENTEDGE, RECT{0, 0, 0, 0}, parent, id);
}

// The window must exist, as the font is measured in its DC. If that fails, the earlier line height
// and character width stay in force.
void DiffPane::SetFont(HFONT font) {
    font_ = font;
    HDC dc = GetDC(hwnd_);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics = {};
    if (GetTextMetricsW(dc, &metrics)) {
        lineHeight_ = metrics.tmHeight + metrics.tmExternalLeading;
        // VisibleColumns divides by this, so it must not become zero.
        charWidth_ = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 8;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
}

// Counts whole rows, and at least one so that paging moves: 330 pixels at 16 a line give 20,
// though OnPaint also draws the cut-off row below them.
size_t DiffPane::VisibleRows() const {
    RECT client = {};
    GetClientRect(hwnd_, &client);
    const int rows = lineHeight_ > 0 ? (client.bottom - client.top) / lineHeight_ : 1;
    return rows > 0 ? static_cast<size_t>(rows) : 1;
}

// Takes off this side's own gutter, so the two panes can differ. With 600 pixels, 1000 lines and
// 8-pixel characters: (600 - 40 - 4) / 8 = 69 columns.
size_t DiffPane::VisibleColumns() const {
    RECT client = {};
    GetClientRect(hwnd_, &client);
    const int columns = (client.right - GutterWidth() - kTextMargin) / charWidth_;
    return columns > 0 ? static_cast<size_t>(columns) : 1;
}

void DiffPane::Update() {
    const size_t rows = display_.RowCount();
    // A bar's range includes its maximum, and its thumb stops at maximum - page + 1. For 100 rows
    // with 20 visible that is 99 - 20 + 1 = 80, the last top row SetPosition allows.
    SetBar(SB_VERT, vertical_, rows > 0 ? static_cast<int>(rows - 1) : 0, static_cast<UINT>(display_.visibleRows),
           static_cast<int>(display_.topRow));
    SetBar(SB_HORZ, horizontal_, static_cast<int>(display_.widestLine), static_cast<UINT>(VisibleColumns()),
           static_cast<int>(display_.firstColumn));
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// Compares with the values sent last and sends what differs: nothing, the position alone, or
// range, page and position together.
void DiffPane::SetBar(int bar, BarState& state, int maximum, UINT page, int position) {
    if (state.known && state.maximum == maximum && state.page == page) {
        if (state.position == position) return;
        // A scroll bar that redraws itself costs about 11 ms under Wine, and
        // in a long file most moves leave its thumb where it was: the bar is
        // drawn again only when the thumb moved.
        const LONG object = bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL;
        SCROLLBARINFO before = {};
        before.cbSize = sizeof(before);
        const bool known = GetScrollBarInfo(hwnd_, object, &before) != FALSE;
        SCROLLINFO info = {sizeof(info), SIF_POS, 0, 0, 0, position, 0};
        SetScrollInfo(hwnd_, bar, &info, FALSE);
        SCROLLBARINFO after = {};
        after.cbSize = sizeof(after);
        // If the thumb cannot be read before or after the move there is nothing to compare, so the
        // bar is drawn again.
        if (!known || !GetScrollBarInfo(hwnd_, object, &after) || before.xyThumbTop != after.xyThumbTop ||
            before.xyThumbBottom != after.xyThumbBottom)
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    } else {
        // SIF_DISABLENOSCROLL greys a bar with nothing to scroll instead of hiding it, so the
        // client area keeps its size.
        SCROLLINFO info = {sizeof(info), SIF_ALL | SIF_DISABLENOSCROLL, 0, maximum, page, position, 0};
        SetScrollInfo(hwnd_, bar, &info, TRUE);
    }
    state = BarState{true, maximum, page, position};
}

COLORREF DiffPane::RowColour(diff::RowKind kind, bool filler) {
    // Tested first: a side with no line in the row is grey whatever the row's kind.
    if (filler) return RGB(232, 232, 232);
    switch (kind) {
    case diff::RowKind::Changed: return RGB(255, 240, 170);
    case diff::RowKind::Removed: return RGB(255, 210, 210);
    case diff::RowKind::Added: return RGB(205, 242, 205);
    default: return GetSysColor(COLOR_WINDOW);
    }
}

// One character wider than the longest line number; PaintRow leaves half of it on each side. For
// 1000 lines at 8 pixels: (4 + 1) * 8 = 40.
int DiffPane::GutterWidth() const {
    const diff::TextFile* file = display_.Side(rightSide_);
    const size_t lines = file ? file->lines.size() : 0;
    return (Digits(lines) + 1) * charWidth_;
}

// The arguments are signed so that a step up from row 0 arrives as -1 and becomes 0, not a huge
// unsigned row. SendMessageW returns after the owner has handled the request.
void DiffPane::AskFor(long long row, long long column) const {
    if (row < 0) row = 0;
    if (column < 0) column = 0;
    SendMessageW(GetParent(hwnd_), kScrollTo, static_cast<WPARAM>(row), static_cast<LPARAM>(column));
}

LRESULT DiffPane::OnEraseBackground(const tk::Message&, bool&) {
    return 1;   // every pixel is painted by OnPaint
}

LRESULT DiffPane::OnPaint(const tk::Message&, bool&) {
    PAINTSTRUCT ps;
    HDC window = BeginPaint(hwnd_, &ps);
    if (!window) return 0;
    RECT client = {};
    GetClientRect(hwnd_, &client);
    // Rows are drawn into a bitmap of the program's own and copied at once:
    // under Wine each text call on the window goes to the display server,
    // while drawing into a DIB section stays in the process.
    HDC dc = backBuffer_.Begin(window, client.right, client.bottom);
    // Without a buffer the rows go straight to the window, and the copy below is left out.
    if (!dc) dc = window;
    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(ANSI_FIXED_FONT));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const size_t rows = display_.RowCount();
    // Measured once for the whole paint; PaintRow relies on both values being set.
    paintColumns_ = VisibleColumns();
    paintGutter_ = GutterWidth();
    int y = 0;
    for (size_t row = display_.topRow; row < rows && y < client.bottom; ++row, y += lineHeight_) {
        // Rows outside the update rectangle are skipped, but the loop still advances y, so later
        // rows land in their places.
        if (y + lineHeight_ <= ps.rcPaint.top || y >= ps.rcPaint.bottom) continue;
        PaintRow(dc, row, RECT{client.left, y, client.right, y + lineHeight_});
    }
    // The background is not erased beforehand, so the space under the last row must be filled
    // here. ExtTextOutW with ETO_OPAQUE and no text paints a plain rectangle.
    if (y < client.bottom) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        const RECT rest = {client.left, y, client.right, client.bottom};
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rest, nullptr, 0, nullptr);
    }
    SelectObject(dc, oldFont);
    // Limited to the update rectangle, because rows outside it were not drawn into the buffer this
    // time.
    if (dc != window) backBuffer_.CopyTo(window, ps.rcPaint);
    EndPaint(hwnd_, &ps);
    return 0;
}

// Fills two opaque boxes, gutter and text, that together cover the row, so nothing of its former
// contents stays. The line index is zero-based, and negative where this side has no line.
void DiffPane::PaintRow(HDC dc, size_t row, const RECT& bounds) {
    const diff::Row& r = display_.layout.rows[row];
    const std::int32_t line = rightSide_ ? r.right : r.left;
    const diff::TextFile* file = display_.Side(rightSide_);
    const int gutter = paintGutter_;

    RECT gutterBox = {bounds.left, bounds.top, bounds.left + gutter, bounds.bottom};
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    wchar_t number[16] = L"";
    int numberLength = 0;
    if (line >= 0) numberLength = swprintf(number, 16, L"%d", line + 1);
    if (numberLength < 0) numberLength = 0;
    // Right-aligned, half a character from the edge: "42" in a 40-pixel gutter at 8 pixels starts
    // at 40 - 24 + 4 = 20 and ends at 36.
    ExtTextOutW(dc, gutter - (numberLength + 1) * charWidth_ + charWidth_ / 2, bounds.top, ETO_OPAQUE | ETO_CLIPPED,
                &gutterBox, number, static_cast<UINT>(numberLength), nullptr);

    RECT textBox = {bounds.left + gutter, bounds.top, bounds.right, bounds.bottom};
    SetBkColor(dc, RowColour(r.kind, line < 0));
    expanded_.clear();
    if (line >= 0 && file && static_cast<size_t>(line) < file->lines.size()) {
        const diff::Line& l = file->lines[static_cast<size_t>(line)];
        const wchar_t* text = file->text.data() + l.start;
        // One column more than fits whole, so a character cut by the right edge is drawn too: from
        // column 10 with 69 visible, columns 10 to 79.
        const size_t last = display_.firstColumn + paintColumns_ + 1;
        // Counted from the start of the line even when the view is scrolled sideways, since the
        // tab stops depend on it.
        size_t column = 0;
        for (std::uint32_t i = 0; i < l.length && column < last; ++i) {
            // A tab at column 5 takes 4 - 1 = 3 columns, up to 8: the same stops as in
            // ExpandedWidth. One cut by the left edge adds just its spaces in view.
            const size_t width = text[i] == L'\t' ? kTabWidth - column % kTabWidth : 1;
            for (size_t k = 0; k < width; ++k, ++column)
                if (column >= display_.firstColumn) expanded_ += text[i] == L'\t' ? L' ' : text[i];
        }
    }
    ExtTextOutW(dc, textBox.left + kTextMargin, bounds.top, ETO_OPAQUE | ETO_CLIPPED, &textBox, expanded_.c_str(),
                static_cast<UINT>(expanded_.size()), nullptr);

    // The current change is marked by a line above its first row.
    const int current = display_.currentChange;
    if (current >= 0 && static_cast<size_t>(current) < display_.layout.changes.size() &&
        display_.layout.changes[static_cast<size_t>(current)] == row) {
        SetBkColor(dc, RGB(96, 96, 96));
        const RECT mark = {bounds.left, bounds.top, bounds.right, bounds.top + 1};
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
    }
}

LRESULT DiffPane::OnVScroll(const tk::Message& m, bool&) {
    const long long top = static_cast<long long>(display_.topRow);
    const long long page = static_cast<long long>(display_.visibleRows);
    long long row = top;
    switch (LOWORD(m.wParam)) {
    case SB_LINEUP: row = top - 1; break;
    case SB_LINEDOWN: row = top + 1; break;
    case SB_PAGEUP: row = top - page; break;
    case SB_PAGEDOWN: row = top + page; break;
    case SB_TOP: row = 0; break;
    // Lies past the end; the owner brings it back to the last full page.
    case SB_BOTTOM: row = static_cast<long long>(display_.RowCount()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The scroll message itself carries a 16-bit position, too small beyond row 65535, so the
        // full one is fetched.
        SCROLLINFO info = {sizeof(info), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (GetScrollInfo(hwnd_, SB_VERT, &info)) row = info.nTrackPos;
        break;
    }
    default: return 0;
    }
    AskFor(row, static_cast<long long>(display_.firstColumn));
    return 0;
}

LRESULT DiffPane::OnHScroll(const tk::Message& m, bool&) {
    const long long first = static_cast<long long>(display_.firstColumn);
    const long long page = static_cast<long long>(VisibleColumns());
    long long column = first;
    switch (LOWORD(m.wParam)) {
    case SB_LINELEFT: column = first - 1; break;
    case SB_LINERIGHT: column = first + 1; break;
    case SB_PAGELEFT: column = first - page; break;
    case SB_PAGERIGHT: column = first + page; break;
    case SB_LEFT: column = 0; break;
    case SB_RIGHT: column = static_cast<long long>(display_.widestLine); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info = {sizeof(info), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (GetScrollInfo(hwnd_, SB_HORZ, &info)) column = info.nTrackPos;
        break;
    }
    default: return 0;
    }
    AskFor(static_cast<long long>(display_.topRow), column);
    return 0;
}

LRESULT DiffPane::OnMouseWheel(const tk::Message& m, bool&) {
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == WHEEL_PAGESCROLL) lines = static_cast<UINT>(display_.visibleRows);
    // Fine wheels send parts of a notch, which add up here: two of 60 make one of 120. A delta of
    // -150 gives -1 notch and leaves -30.
    wheelRemainder_ += GET_WHEEL_DELTA_WPARAM(m.wParam);
    const int notches = wheelRemainder_ / WHEEL_DELTA;
    wheelRemainder_ -= notches * WHEEL_DELTA;
    // Positive notches move up. The product is made in long long because lines is unsigned and
    // would turn a negative count into a large positive one.
    if (notches != 0)
        AskFor(static_cast<long long>(display_.topRow) - static_cast<long long>(notches) * lines,
               static_cast<long long>(display_.firstColumn));
    return 0;
}

LRESULT DiffPane::OnKeyDown(const tk::Message& m, bool&) {
    const long long top = static_cast<long long>(display_.topRow);
    const long long page = static_cast<long long>(display_.visibleRows);
    const long long column = static_cast<long long>(display_.firstColumn);
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (m.wParam) {
    case VK_UP: AskFor(top - 1, column); break;
    case VK_DOWN: AskFor(top + 1, column); break;
    case VK_PRIOR: AskFor(top - page, column); break;
    case VK_NEXT: AskFor(top + page, column); break;
    case VK_LEFT: AskFor(top, column - 1); break;
    case VK_RIGHT: AskFor(top, column + 1); break;
    case VK_HOME: AskFor(control ? 0 : top, 0); break;
    // Asks for more than the furthest position and leaves the clamping to the owner. The column
    // comes from the widest line of both files, not from the rows in view.
    case VK_END:
        AskFor(control ? static_cast<long long>(display_.RowCount()) : top,
               control ? column : static_cast<long long>(display_.widestLine));
        break;
    default:
        // F7, Tab and Escape take effect in the owner's OnKeyDown.
        SendMessageW(GetParent(hwnd_), WM_KEYDOWN, m.wParam, m.lParam);
        break;
    }
    return 0;
}

// Windows sends keys and wheel turns to the window with the focus, which a custom window must take
// for itself on a click.
LRESULT DiffPane::OnButtonDown(const tk::Message&, bool&) {
    SetFocus(hwnd_);
    return 0;
}

// Under IsDialogMessage the arrow keys then reach OnKeyDown instead of moving the focus. Tab is
// not claimed.
LRESULT DiffPane::OnGetDlgCode(const tk::Message&, bool&) {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

} // namespace diffwindow
