#pragma once
// A fresh folder under %TEMP% for one test, and the removal of a folder tree.
#include <string>

namespace testsupport {

// A new folder `korvane-TAG-...` under %TEMP%, removed with everything in it
// (read-only files too) on destruction.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag);
    // The same under `base` (created when missing) instead of %TEMP%.
    TempFolder(const wchar_t* tag, const std::wstring& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Removes a folder and everything in it, read-only files too; silent when it
// is not there.
void RemoveTree(const std::wstring& path);

} // namespace testsupport
