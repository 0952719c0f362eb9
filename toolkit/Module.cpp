#include "toolkit/Module.h"

namespace tk {

namespace {
// The program's module state: set once by start-up, cleared at shutdown.
HINSTANCE g_instance = nullptr;
DWORD g_threadId = 0;
}

void Module::Init(HINSTANCE instance) noexcept {
    g_instance = instance;
    g_threadId = GetCurrentThreadId();
}

void Module::Term() noexcept {
    g_instance = nullptr;
    g_threadId = 0;
}

HINSTANCE Module::Instance() noexcept {
    return g_instance ? g_instance : GetModuleHandleW(nullptr);
}

DWORD Module::ThreadId() noexcept {
    return g_threadId;
}

} // namespace tk
