#pragma once
// What the exception firewalls caught. No C++ exception may unwind through
// the system's frames, so the window procedures catch whatever a handler
// raises, and so does a piece of work that must not cut its caller short
// (RunGuarded). Nothing is shown (the program keeps no log); each catch is
// recorded here instead, for the thread that runs the windows, so that a
// test can assert that nothing escaped and say what did.
#include <windows.h>

namespace tk {

struct Escape {
    UINT message = 0;           // the message being handled when it was caught; 0 outside any
    HRESULT status = S_OK;      // a raised error's status; E_UNEXPECTED for any other exception
    wchar_t what[128] = L"";    // the raised error's description or the exception's what(), cut to fit
};

class Escapes {
public:
    // Records the exception being handled; call only inside a catch block.
    static void RecordCurrent() noexcept;
    // Since the last Clear, on this thread.
    static unsigned Count() noexcept;
    static Escape Last() noexcept;   // an empty Escape when there was none
    static void Clear() noexcept;
};

// Marks the message a window procedure is handling for as long as it lives
// (nested runs of modal loops restore the outer one).
class HandlingMessage {
public:
    explicit HandlingMessage(UINT message) noexcept;
    ~HandlingMessage();
    HandlingMessage(const HandlingMessage&) = delete;
    HandlingMessage& operator=(const HandlingMessage&) = delete;
private:
    UINT outer_;
};

// Runs `work`; whatever it raises ends it there and is recorded.
template <class Work>
void RunGuarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        Escapes::RecordCurrent();
    }
}

} // namespace tk
