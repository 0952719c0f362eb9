/*
 * Answers both halves of Shift+F10, but sends the request on the key-down alone and waits until it
 * is handled.
 */
#include "toolkit/ContextMenuKey.h"

namespace tk {

bool TakeContextMenuKey(const Message& m) {
    if ((m.id != WM_SYSKEYDOWN && m.id != WM_SYSKEYUP) || m.wParam != VK_F10) return false;
    if (!(GetKeyState(VK_SHIFT) & 0x8000)) return false;
    if (m.id == WM_SYSKEYDOWN) SendMessageW(m.window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m.window), -1);
    return true;
}

} // namespace tk
