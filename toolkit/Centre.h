#pragma once
// Where a window opens: centred on its owner when the owner is visible and
// not minimised, else on the work area, then pushed inside the work area.
// Only the position changes.
#include <windows.h>

namespace tk {

void CentreOnOwner(HWND window);

} // namespace tk
