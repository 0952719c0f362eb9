#pragma once
// The bar beside the panes that shows where the changes are: the whole of
// both files scaled to its height, each hunk a mark in its kind's colour, and
// a frame round the rows in view. A click or a drag asks the owner to show
// that place (DiffPane::kScrollTo).
#include <vector>

#include "diffwindow/BackBuffer.h"
#include "diffwindow/DiffDisplay.h"
#include "toolkit/Window.h"

namespace diffwindow {

class ChangeBar : public tk::ClassWindow {
public:
    static const wchar_t kClassName[];

    explicit ChangeBar(const DiffDisplay& display) noexcept : display_(display) {}
    HWND Create(HWND parent, UINT id);

    TK_BEGIN_MESSAGE_TABLE(ChangeBar)
        TK_ON_MESSAGE(WM_PAINT, OnPaint)
        TK_ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
        TK_ON_MESSAGE(WM_LBUTTONDOWN, OnButtonDown)
        TK_ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
        TK_ON_MESSAGE(WM_LBUTTONUP, OnButtonUp)
    TK_END_MESSAGE_TABLE()

    LRESULT OnPaint(const tk::Message& m, bool& handled);
    LRESULT OnEraseBackground(const tk::Message& m, bool& handled);
    LRESULT OnButtonDown(const tk::Message& m, bool& handled);
    LRESULT OnMouseMove(const tk::Message& m, bool& handled);
    LRESULT OnButtonUp(const tk::Message& m, bool& handled);

private:
    int RowToY(size_t row, int height) const;
    void ShowAt(int y) const;

    const DiffDisplay& display_;
    BackBuffer backBuffer_;
    std::vector<COLORREF> colours_;   // one a pixel row, while painting
};

} // namespace diffwindow
