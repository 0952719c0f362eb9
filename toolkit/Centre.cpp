/*
 * Reads the window's size, picks the rectangle to centre on, then clamps the result and moves the
 * window.
 */
#include "toolkit/Centre.h"

namespace tk {

void CentreOnOwner(HWND window) {
    RECT bounds = {0, 0, 0, 0};
    if (!window || !GetWindowRect(window, &bounds)) return;
    RECT work = {0, 0, 0, 0};
    // If the query fails, the whole primary screen serves as the work area.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work.right = GetSystemMetrics(SM_CXSCREEN);
        work.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    RECT reference = work;
    HWND owner = GetWindow(window, GW_OWNER);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &reference);

    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    // With a work area of 0 to 1920, width 400 and an owner from 1700 to 2100, left is 1700 and
    // becomes 1520.
    if (left < work.left) left = work.left;
    else if (left + width > work.right) left = work.right - width;
    if (top < work.top) top = work.top;
    else if (top + height > work.bottom) top = work.bottom - height;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace tk
