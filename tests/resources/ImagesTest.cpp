// The tree bitmap, the program icon, the manifest and the version resource as
// the program loads them from its own module.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/ResourceIds.h"

namespace {

// The picture strip is one row of twelve cells of 16 by 16 pixels, so the whole bitmap has to
// measure 192 by 16.
constexpr int kCell = 16;
constexpr int kCells = 12;

// A null name gives the module the process was started from, so these tests see just the resources
// linked into the test program itself.
HINSTANCE Module() { return GetModuleHandleW(nullptr); }

// The image list's mask as bits: true where the pixel is transparent.
class MaskBits {
public:
    // Copies the mask's pixels out, so the object no longer needs the image list afterwards. Any
    // failure leaves pixels_ empty, which Loaded() reports.
    explicit MaskBits(HIMAGELIST list) {
        IMAGEINFO info = {};
        // The mask bitmap still belongs to the image list, so it is read here but must not be
        // deleted.
        if (!ImageList_GetImageInfo(list, 0, &info) || !info.hbmMask) return;
        BITMAP bitmap = {};
        GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap);
        width_ = bitmap.bmWidth;
        height_ = bitmap.bmHeight;
        BITMAPINFO header = {};
        header.bmiHeader.biSize = sizeof(header.bmiHeader);
        header.bmiHeader.biWidth = width_;
        // With the top row first, row y of the mask starts at pixels_[y * width_] and Transparent
        // needs no flipping.
        header.bmiHeader.biHeight = -height_;  // top-down
        header.bmiHeader.biPlanes = 1;
        // At 32 bits a row needs no padding, so width times height DWORDs hold it exactly. A set
        // mask bit comes out as white and a clear one as black.
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        pixels_.resize(static_cast<size_t>(width_) * height_);
        HDC screen = GetDC(nullptr);
        if (!GetDIBits(screen, info.hbmMask, 0, height_, pixels_.data(), &header, DIB_RGB_COLORS)) pixels_.clear();
        ReleaseDC(nullptr, screen);
        // The list may wrap its images into several rows, so the number of columns comes from the
        // real width: a mask 64 pixels wide has 4.
        columns_ = width_ / kCell;
    }
    bool Loaded() const { return !pixels_.empty(); }
    // Pixel (x, y) of image `index`; image lists lay their images out in rows.
    bool Transparent(int index, int x, int y) const {
        // With 4 columns, image 5 starts at left 16, top 16. Nothing here checks the range, so
        // call this only after Loaded() is true and with x and y from 0 to 15.
        int left = (index % columns_) * kCell;
        int top = (index / columns_) * kCell;
        // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is masked off before the
        // test for white.
        return (pixels_[static_cast<size_t>(top + y) * width_ + left + x] & 0xFFFFFF) != 0;
    }

private:
    int width_ = 0, height_ = 0, columns_ = 1;
    std::vector<DWORD> pixels_;
};

TEST(Images, TreeBitmapGivesTwelveCellsWithMagentaTransparent) {
    // No image count is passed: the list works it out from the bitmap's width and the cell width,
    // 192 / 16 = 12. Magenta pixels become the transparent part of the mask.
    HIMAGELIST list = ImageList_LoadImageW(Module(), MAKEINTRESOURCEW(IDB_TREE), kCell, 0, RGB(255, 0, 255),
                                           IMAGE_BITMAP, LR_DEFAULTCOLOR);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), kCells);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, kCell);
    EXPECT_EQ(cy, kCell);

    MaskBits mask(list);
    ASSERT_TRUE(mask.Loaded());
    // Corners are background in every picture; the middle of each picture is drawn.
    struct Probe {
        // The coordinates count from the corner of the cell, not from that of the bitmap.
        int cell, x, y;
        bool transparent;
    } probes[] = {
        {0, 0, 0, true},  {0, 8, 9, false},  {0, 15, 15, true},  // closed folder
        {1, 0, 0, true},  {1, 6, 10, false}, {1, 15, 15, true},  // open folder
        {2, 0, 0, true},  {2, 8, 8, false},  {2, 0, 8, true},    // document
        {3, 0, 0, true},  {3, 8, 11, false}, {3, 0, 8, true},    // checked-out document
    };
    for (const Probe& p : probes)
        EXPECT_EQ(mask.Transparent(p.cell, p.x, p.y), p.transparent)
            << "cell " << p.cell << " pixel " << p.x << "," << p.y;
    for (int cell = 4; cell < kCells; ++cell) {
        // Opaque pixels are counted first, so a stray drawing gives one message for its cell and
        // not up to 256.
        int opaque = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) opaque += mask.Transparent(cell, x, y) ? 0 : 1;
        EXPECT_EQ(opaque, 0) << "cell " << cell << " should be empty";
    }
    ImageList_Destroy(list);
}

// The checked-out document carries red that the plain document lacks.
TEST(Images, CheckedOutDocumentHasARedMark) {
    // LR_CREATEDIBSECTION keeps the colour depth stored in the resource. Without it the bitmap
    // would take the display's depth and the check for 4 bits per pixel would say nothing about
    // the resource.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(Module(), MAKEINTRESOURCEW(IDB_TREE), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR | LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    GetObjectW(bitmap, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, kCell * kCells);
    EXPECT_EQ(info.bmHeight, kCell);
    EXPECT_EQ(info.bmBitsPixel, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Cell 3 covers x from 48 to 63. Only pure red counts, so a darker red in the picture adds
    // nothing.
    auto redPixels = [&](int cell) {
        int red = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) red += GetPixel(dc, cell * kCell + x, y) == RGB(255, 0, 0) ? 1 : 0;
        return red;
    };
    EXPECT_EQ(redPixels(2), 0);
    EXPECT_GT(redPixels(3), 10);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 255));
    // A bitmap that is still selected into a device context cannot be deleted, so the old one goes
    // back in first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(Images, IconHasLargeAndSmallImages) {
    struct Size {
        int cx, cy;
    } sizes[] = {{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
                 {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)}};
    for (const Size& size : sizes) {
        // LoadImageW stretches the nearest picture to the size asked for, so matching sizes alone
        // do not prove that both pictures exist. The directory check after the loop does.
        HICON icon = static_cast<HICON>(
            LoadImageW(Module(), MAKEINTRESOURCEW(IDI_KORVANE), IMAGE_ICON, size.cx, size.cy, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr) << size.cx;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour = {};
        GetObjectW(info.hbmColor, sizeof(colour), &colour);
        EXPECT_EQ(colour.bmWidth, size.cx);
        EXPECT_EQ(colour.bmHeight, size.cy);
        // GetIconInfo makes new copies of both bitmaps, which the caller has to delete apart from
        // the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // Both sizes are drawn, not scaled from one another.
    HRSRC group = FindResourceW(Module(), MAKEINTRESOURCEW(IDI_KORVANE), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(Module(), group)));
    ASSERT_NE(directory, nullptr);
    // The icon group starts with three WORDs, the last of which, at offset 4, is the number of
    // pictures. The 14-byte entries follow from offset 6, so two pictures have their widths at
    // offsets 6 and 20.
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    std::vector<int> widths;
    for (WORD i = 0; i < count; ++i) widths.push_back(directory[6 + 14 * i]);  // GRPICONDIRENTRY.bWidth
    // The order counts too: the large picture has to come first in the group.
    EXPECT_EQ(widths, (std::vector<int>{32, 16}));
}

TEST(Images, ManifestBringsCommonControlsSix) {
    HRSRC manifest = FindResourceW(Module(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    // Resource data has no terminating null, so the length has to come from SizeofResource.
    std::string text(static_cast<const char*>(LockResource(LoadResource(Module(), manifest))),
                     SizeofResource(Module(), manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("6.0.0.0"), std::string::npos);

    // The manifest takes effect: the side-by-side version 6 of comctl32 is the
    // one loaded (Wine's copy reports 5.x from DllGetVersion, so the path is
    // what tells them apart; on Windows both tell).
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
    // The search below is case-sensitive, while the case of a module path can vary.
    CharLowerW(path);
    EXPECT_NE(std::wstring(path).find(L"microsoft.windows.common-controls"), std::wstring::npos);
}

TEST(Images, VersionNamesKorvaneAndPlenmark) {
    HRSRC resource = FindResourceW(Module(), MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    // VerQueryValue wants a writable copy.
    const DWORD size = SizeofResource(Module(), resource);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(Module(), resource)));
    ASSERT_NE(data, nullptr);
    std::vector<BYTE> copy(data, data + size);
    copy.resize(size * 2);
    // The block name joins language 0409, US English, with code page 04b0, which is 1200 or
    // Unicode. A missing entry gives an empty string, so the comparison fails without a null being
    // read.
    auto value = [&](const wchar_t* name) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(copy.data(), path.c_str(), &text, &length) || !text) return std::wstring();
        return std::wstring(static_cast<const wchar_t*>(text));
    };
    EXPECT_EQ(value(L"ProductName") == L"Korvane", true);
    EXPECT_EQ(value(L"CompanyName") == L"Plenmark", true);
    EXPECT_EQ(value(L"ProductVersion") == L"1.0", true);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major version and the low word the minor one, so 0x00010000 is 1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
}

}  // namespace
