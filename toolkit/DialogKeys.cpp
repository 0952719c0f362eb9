#include "toolkit/DialogKeys.h"

#include <cwchar>

namespace tk {

bool HandleDialogKeys(MSG& msg) {
    if (!msg.hwnd) return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (!root || GetWindowThreadProcessId(root, nullptr) != GetCurrentThreadId()) return false;
    wchar_t className[16] = {};
    // Dialogs are of the system's dialog class; a window of another class
    // handles its own keys.
    if (GetClassNameW(root, className, 16) == 0 || wcscmp(className, L"#32770") != 0) return false;
    return IsDialogMessageW(root, &msg) != FALSE;
}

} // namespace tk
