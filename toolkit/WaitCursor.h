#pragma once
// Shows the hourglass for its lifetime and restores the previous cursor.
#include <windows.h>

namespace tk {

class WaitCursor {
public:
    WaitCursor() noexcept;
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
private:
    HCURSOR previous_;
};

} // namespace tk
