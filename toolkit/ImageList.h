#pragma once
// Owning handle of an image list: destroyed with the object. A control it was
// given to keeps only the handle, so the owner outlives the control's use.
#include <windows.h>
#include <commctrl.h>

namespace tk {

class ImageList {
public:
    ImageList() noexcept = default;
    explicit ImageList(HIMAGELIST list) noexcept : list_(list) {}
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;
    ~ImageList() { Reset(); }
    void Reset(HIMAGELIST list = nullptr) noexcept {
        if (list_ && list_ != list) ImageList_Destroy(list_);
        list_ = list;
    }
    HIMAGELIST Get() const noexcept { return list_; }
    explicit operator bool() const noexcept { return list_ != nullptr; }
private:
    HIMAGELIST list_ = nullptr;
};

} // namespace tk
