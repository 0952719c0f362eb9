#pragma once
// Module state: the instance handle that every resource comes from, and the
// id of the thread that started the program. Set once at start-up.
#include <windows.h>

namespace tk {

class Module {
public:
    static void Init(HINSTANCE instance) noexcept;
    static void Term() noexcept;
    static HINSTANCE Instance() noexcept;   // GetModuleHandle(nullptr) before Init
    static DWORD ThreadId() noexcept;
};

} // namespace tk
