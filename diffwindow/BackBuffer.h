#pragma once
// A bitmap of a pane's size to paint into before one copy to the screen: no
// flicker, and under Wine the drawing stays in the process (a DIB section)
// instead of a display-server round trip per call. Kept between paints and
// made again when the size changes.
#include <windows.h>
#include <cstdint>

namespace diffwindow {

class BackBuffer {
public:
    BackBuffer() noexcept = default;
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;
    ~BackBuffer();

    // A memory DC of at least width x height to draw into, or null.
    HDC Begin(HDC screen, int width, int height);
    void CopyTo(HDC screen, const RECT& area) const;
    // The pixels (0x00RRGGBB, top row first) after Begin, for a caller that
    // sets many itself; GDI's own drawing is flushed first.
    std::uint32_t* Pixels() const noexcept;
    int Stride() const noexcept { return width_; }

private:
    void Release() noexcept;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace diffwindow
