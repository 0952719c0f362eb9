#pragma once
// A long run on the window's thread cut into slices of about kSliceMs: the
// work calls Step() after each unit (a version read, a node merged), and
// once a slice is over the run's `between` is called, which pumps the
// thread's messages and says whether to go on. Without a `between` the run
// goes in one go, as it always did.
//
// The clock is the performance counter, read every kStepsPerLook steps
// only: a step may cost a few microseconds, the clock about as much.
// (With GetTickCount, slices meant to last 30 ms lasted up to 58 ms in Wine.)
#include <windows.h>
#include <cstddef>
#include <functional>
#include <utility>

namespace tk {

class Slices {
public:
    // Given the steps done so far; false stops the run.
    using Between = std::function<bool(size_t done)>;
    static constexpr LONGLONG kSliceMs = 25;
    static constexpr size_t kStepsPerLook = 16;

    explicit Slices(Between between = Between()) : between_(std::move(between)) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        sliceTicks_ = frequency.QuadPart * kSliceMs / 1000;
        sliceStart_ = Now();
    }

    // After each step; false once the run is to stop.
    bool Step() {
        ++done_;
        if (stopped_) return false;
        if (!between_ || done_ % kStepsPerLook != 0) return true;
        if (Now() - sliceStart_ < sliceTicks_) return true;
        return Break();
    }
    // Ends the slice now (between two larger units of work).
    bool Break() {
        if (stopped_) return false;
        if (!between_) return true;
        if (!between_(done_)) stopped_ = true;
        sliceStart_ = Now();
        return !stopped_;
    }
    bool Stopped() const noexcept { return stopped_; }
    size_t Done() const noexcept { return done_; }

private:
    static LONGLONG Now() noexcept {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }

    Between between_;
    LONGLONG sliceTicks_ = 0;
    LONGLONG sliceStart_ = 0;
    size_t done_ = 0;
    bool stopped_ = false;
};

} // namespace tk
