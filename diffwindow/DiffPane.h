#pragma once
// One side of the Differences window: a custom-painted pane that draws only
// the rows in view (line number, then the text with tabs expanded, on the
// colour of its row's kind), so a file of any length shows at once. It keeps
// no position of its own: scrolling, the wheel and the movement keys ask the
// owner for a new position (kScrollTo), and the owner moves both panes. Keys
// it does not use go to the owner as they came (WM_KEYDOWN).
#include <string>

#include "diffwindow/BackBuffer.h"
#include "diffwindow/DiffDisplay.h"
#include "toolkit/Window.h"

namespace diffwindow {

class DiffPane : public tk::ClassWindow {
public:
    // To the parent: wParam the top row, lParam the first column wanted
    // (not yet clamped).
    static constexpr UINT kScrollTo = WM_APP + 1;
    static const wchar_t kClassName[];

    DiffPane(const DiffDisplay& display, bool rightSide) noexcept : display_(display), rightSide_(rightSide) {}
    HWND Create(HWND parent, UINT id);
    void SetFont(HFONT font);

    size_t VisibleRows() const;
    size_t VisibleColumns() const;
    // Scroll bars from the display's position; repaints.
    void Update();

    // The row kinds' colours, for the change bar too.
    static COLORREF RowColour(diff::RowKind kind, bool filler);

    TK_BEGIN_MESSAGE_TABLE(DiffPane)
        TK_ON_MESSAGE(WM_PAINT, OnPaint)
        TK_ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
        TK_ON_MESSAGE(WM_VSCROLL, OnVScroll)
        TK_ON_MESSAGE(WM_HSCROLL, OnHScroll)
        TK_ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
        TK_ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
        TK_ON_MESSAGE(WM_LBUTTONDOWN, OnButtonDown)
        TK_ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    TK_END_MESSAGE_TABLE()

    LRESULT OnPaint(const tk::Message& m, bool& handled);
    LRESULT OnEraseBackground(const tk::Message& m, bool& handled);
    LRESULT OnVScroll(const tk::Message& m, bool& handled);
    LRESULT OnHScroll(const tk::Message& m, bool& handled);
    LRESULT OnMouseWheel(const tk::Message& m, bool& handled);
    LRESULT OnKeyDown(const tk::Message& m, bool& handled);
    LRESULT OnButtonDown(const tk::Message& m, bool& handled);
    LRESULT OnGetDlgCode(const tk::Message& m, bool& handled);

private:
    struct BarState {
        bool known;
        int maximum;
        UINT page;
        int position;
    };
    void SetBar(int bar, BarState& state, int maximum, UINT page, int position);
    void AskFor(long long row, long long column) const;
    int GutterWidth() const;
    void PaintRow(HDC dc, size_t row, const RECT& bounds);

    const DiffDisplay& display_;
    const bool rightSide_;
    HFONT font_ = nullptr;        // the window's; not owned
    int lineHeight_ = 16;
    int charWidth_ = 8;
    int wheelRemainder_ = 0;
    std::wstring expanded_;       // a line with its tabs expanded, while painting
    BackBuffer backBuffer_;
    size_t paintColumns_ = 0;     // while painting
    int paintGutter_ = 0;
    BarState vertical_{false, 0, 0, 0};
    BarState horizontal_{false, 0, 0, 0};
};

} // namespace diffwindow
