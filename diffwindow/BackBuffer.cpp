/*
 * Keeps one memory DC with a 32-bit bitmap selected into it, for callers to draw into and then
 * copy out. Begin must succeed before Pixels or CopyTo has any effect.
 */
#include "diffwindow/BackBuffer.h"

namespace diffwindow {

BackBuffer::~BackBuffer() {
    Release();
}

void BackBuffer::Release() noexcept {
    // The DC's first bitmap goes back in before the deletes, since GDI does not delete a bitmap
    // that is still selected.
    if (dc_ && previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

HDC BackBuffer::Begin(HDC screen, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // A larger buffer is reused for a smaller pane, so Stride can exceed the width asked for.
    if (dc_ && width <= width_ && height <= height_) return dc_;
    Release();
    dc_ = CreateCompatibleDC(screen);
    if (!dc_) return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_) {
        Release();
        return nullptr;
    }
    bits_ = bits;
    previous_ = SelectObject(dc_, bitmap_);
    width_ = width;
    height_ = height;
    return dc_;
}

std::uint32_t* BackBuffer::Pixels() const noexcept {
    if (!bits_) return nullptr;
    // GDI batches its calls; without the flush, late drawing could land on top of the caller's
    // pixels.
    GdiFlush();
    return static_cast<std::uint32_t*>(bits_);
}

void BackBuffer::CopyTo(HDC screen, const RECT& area) const {
    if (!dc_) return;
    BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, dc_, area.left, area.top,
           SRCCOPY);
}

} // namespace diffwindow
