#pragma once
// A folder's files held in memory, and a copy of them on disk that is put
// back cheaply after a test damaged it. Putting back lists the copy once and
// rewrites only what differs from what was laid out (by size and time of
// last write), so a test can damage one file a thousand times without
// copying the whole folder each time.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storetest {

struct ImageFile {
    std::wstring relative;               // below the folder, e.g. L"items\\3a\\0000003a"
    std::vector<std::uint8_t> bytes;
};

class FolderImage {
public:
    // Reads every file and folder below `folder`. Throws std::runtime_error
    // when one cannot be read.
    static FolderImage Capture(const std::wstring& folder);

    const std::vector<ImageFile>& Files() const { return files_; }         // by relative path
    const std::vector<std::wstring>& Folders() const { return folders_; }  // parents first

private:
    std::vector<std::wstring> folders_;
    std::vector<ImageFile> files_;
};

// The first component of a relative path: the kind of a store file
// ("items\\3a\\0000003a" -> "items", "meta" -> "meta").
std::wstring KindOf(const std::wstring& relative);

class FolderCopy {
public:
    // Lays the image out in `folder` (created when missing). Throws
    // std::runtime_error when it cannot.
    FolderCopy(const FolderImage& image, std::wstring folder);

    const std::wstring& Path() const { return folder_; }
    std::wstring PathOf(const std::wstring& relative) const { return relative.empty() ? folder_ : folder_ + L"\\" + relative; }

    // Replaces a file's content (the file is created when missing), or removes it.
    void Overwrite(const std::wstring& relative, const std::vector<std::uint8_t>& bytes);
    void Remove(const std::wstring& relative);

    // Makes the copy equal to the image again: files changed through this
    // object are put back, and so is anything else found changed, added or
    // gone. Gives how many entries were found changed that this object did
    // not change. A file is compared by size and time of last write, a folder
    // by its time of last write (which adding or removing an entry moves), so
    // only a folder whose entries changed is listed. Throws
    // std::runtime_error when it cannot.
    int Restore();

private:
    struct Stamp {
        ULONGLONG size = 0;
        FILETIME written = {};
        bool operator==(const Stamp& o) const;
    };
    static bool StampOf(const std::wstring& path, Stamp& stamp);
    void Put(size_t index);
    int Tidy(const std::wstring& folder);

    const FolderImage& image_;
    std::wstring folder_;
    std::map<std::wstring, size_t> index_;         // relative path -> image file
    std::map<std::wstring, Stamp> stamps_;         // files as laid out
    std::map<std::wstring, Stamp> folderStamps_;   // folders ("" is the top) as laid out
    std::vector<std::wstring> changed_;            // by Overwrite / Remove since the last Restore
};

} // namespace storetest
