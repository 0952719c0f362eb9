#pragma once
// Dialog data exchange for text fields.
#include <windows.h>
#include "toolkit/String.h"

namespace tk {

// Writes text into control `id` of `dialog`.
void SetItemText(HWND dialog, int id, const String& text);

// Reads the whole text of control `id`. When the control is missing or its
// text cannot be read whole, beeps, puts the focus into that control and
// gives false (out keeps its value).
bool GetItemText(HWND dialog, int id, String& out);

} // namespace tk
