#pragma once
// A long run on the window's thread cut into slices of about kSliceMs: the
// work calls Step() after each unit (a version read, a node merged), and
// once a slice is over the run's `between` is called, which pumps the
// thread's messages and says whether to go on. Without a `between` the run
// goes in one go, as it always did.
//
// The clock is read every kStepsPerLook steps only: a step may cost a few
// microseconds, the clock about as much.
#include <windows.h>
#include <cstddef>
#include <functional>
#include <utility>

namespace tk {

class Slices {
public:
    // Given the steps done so far; false stops the run.
    using Between = std::function<bool(size_t done)>;
    static constexpr DWORD kSliceMs = 30;
    static constexpr size_t kStepsPerLook = 16;

    explicit Slices(Between between = Between()) : between_(std::move(between)), sliceStart_(GetTickCount()) {}

    // After each step; false once the run is to stop.
    bool Step() {
        ++done_;
        if (stopped_) return false;
        if (!between_ || done_ % kStepsPerLook != 0) return true;
        if (GetTickCount() - sliceStart_ < kSliceMs) return true;
        return Break();
    }
    // Ends the slice now (between two larger units of work).
    bool Break() {
        if (stopped_) return false;
        if (!between_) return true;
        if (!between_(done_)) stopped_ = true;
        sliceStart_ = GetTickCount();
        return !stopped_;
    }
    bool Stopped() const noexcept { return stopped_; }
    size_t Done() const noexcept { return done_; }

private:
    Between between_;
    DWORD sliceStart_;
    size_t done_ = 0;
    bool stopped_ = false;
};

} // namespace tk
