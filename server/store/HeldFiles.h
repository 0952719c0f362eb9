#pragma once
// On Windows a virus scanner, an indexer or a backup program often opens a
// file that was just written, for a moment; an open, a rename or a delete of
// it then fails with a sharing violation, access denied or a lock violation.
// Such a call is tried again, up to 10 times, waiting 25 ms longer each time
// (1.375 s in all), as SQLite's Windows layer does; then its failure stands.
// Access denied is also what a file the user may not change gives: that
// failure is the same, about 1.4 s later.
#include <windows.h>

#include <functional>

namespace store {

// The errors another program's hold on a file gives.
bool HeldByAnother(DWORD error);

class HeldFileRetry {
public:
    static constexpr unsigned kRetries = 10;
    static constexpr DWORD kStepMs = 25;

    // Waits with Sleep.
    HeldFileRetry();
    // Calls `wait` with each pause's length in milliseconds instead (tests).
    explicit HeldFileRetry(std::function<void(DWORD)> wait);

    // Runs `call` (true on success, else the reason in GetLastError) until
    // it succeeds, fails for another reason or has been retried kRetries
    // times. Gives its last result, with its reason in GetLastError.
    template <class Call>
    bool Run(Call call) const
    {
        for (unsigned retry = 0;; ++retry) {
            if (call())
                return true;
            const DWORD error = GetLastError();
            if (!HeldByAnother(error) || retry == kRetries) {
                SetLastError(error);
                return false;
            }
            wait_(kStepMs * (retry + 1));
        }
    }

private:
    std::function<void(DWORD)> wait_;
};

} // namespace store
