/*
 * SetCursor returns the cursor it replaces, so nested instances unwind in order.
 */
#include "toolkit/WaitCursor.h"

namespace tk {

WaitCursor::WaitCursor() noexcept
    : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

WaitCursor::~WaitCursor() {
    SetCursor(previous_);
}

} // namespace tk
