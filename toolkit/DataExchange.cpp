/*
 * Moves text between a String and a dialog control; a read counts only when it yields as many
 * characters as the control announced.
 */
#include "toolkit/DataExchange.h"

namespace tk {

void SetItemText(HWND dialog, int id, const String& text) {
    SetDlgItemTextW(dialog, id, text.c_str());
}

bool GetItemText(HWND dialog, int id, String& out) {
    HWND control = GetDlgItem(dialog, id);
    if (control) {
        const int length = GetWindowTextLengthW(control);
        if (length >= 0) {
            String text;
            wchar_t* buffer = text.GetBuffer(static_cast<size_t>(length));
            // The count includes the terminator, so 5 characters need 6; an empty field reads 0 of
            // 0 and succeeds.
            const int read = GetWindowTextW(control, buffer, length + 1);
            // Whole means every character the control announced.
            if (read == length) {
                text.ReleaseBuffer(static_cast<size_t>(read));
                out = text;
                return true;
            }
        }
    }
    MessageBeep(0xFFFFFFFF);
    if (control) SetFocus(control);
    return false;
}

} // namespace tk
