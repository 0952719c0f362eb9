// A folder in memory and its cheaply restored copy on disk.
#include "tests/store/FolderImage.h"
#include "tests/store/StoreTestSupport.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace storetest {

namespace {

// Reads a folder tree into memory, lays it out on disk and later repairs that copy by rewriting
// only what differs. Capture collects folders and files by relative path; the FolderCopy
// constructor writes them and notes a stamp of size and time for each. Overwrite and Remove record
// the paths they touch; Restore puts those back first, then compares stamps to find what others
// changed. Stamps are renewed after repairs, so the next Restore compares with the new times.
[[noreturn]] void Fail(const char* what, const std::wstring& path)
{
    throw std::runtime_error(std::string(what) + " " + Narrow(path) + " failed (error " + std::to_string(GetLastError()) + ")");
}

// A name without a backslash gives the empty string, which is the key of the top folder in
// folderStamps_: "items\3a\0000003a" gives "items\3a", "meta" gives "".
std::wstring ParentOf(const std::wstring& relative)
{
    size_t slash = relative.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : relative.substr(0, slash);
}

std::wstring Join(const std::wstring& relative, const std::wstring& name)
{
    return relative.empty() ? name : relative + L"\\" + name;
}

// Calls `each(name, found)` for every entry of a folder but . and ..
template <class Each>
void List(const std::wstring& folder, Each each)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            return;
        Fail("Listing", folder);
    }
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            each(name, found);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

std::vector<std::uint8_t> ReadAll(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("Opening", path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(h);
    return bytes;
}

void WriteAll(const std::wstring& path, const std::vector<std::uint8_t>& bytes)
{
    // CREATE_ALWAYS is refused on a read-only file, so the attributes are reset first. For a file
    // that does not exist yet this call fails, and the result is ignored.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("Creating", path);
    DWORD wrote = 0;
    BOOL ok = bytes.empty() || ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(h);
    // Comparing with the full size means that a content too long for a DWORD, whose length was cut
    // by the cast, also ends in Fail.
    if (!ok || wrote != bytes.size())
        Fail("Writing", path);
}

// Creates the folder and the missing ones above it.
void CreatePath(const std::wstring& folder)
{
    if (folder.empty() || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    size_t slash = folder.find_last_of(L'\\');
    // Stops at the drive: in C:\a the backslash is at 2, so C: is not tried; in C:\a\b it is at 4,
    // so C:\a is made first.
    if (slash != std::wstring::npos && slash > 2)
        CreatePath(folder.substr(0, slash));
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Fail("Creating the folder", folder);
}

void CaptureBelow(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& folders,
                  std::vector<ImageFile>& files)
{
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    List(folder, [&](const std::wstring& name, const WIN32_FIND_DATAW& found) {
        std::wstring child = Join(relative, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Added before its content, which keeps parents first; the FolderCopy constructor
            // relies on this, as CreateDirectoryW makes only the last level of a path.
            folders.push_back(child);
            CaptureBelow(root, child, folders, files);
        } else {
            files.push_back(ImageFile{child, ReadAll(root + L"\\" + child)});
        }
    });
}

} // namespace

FolderImage FolderImage::Capture(const std::wstring& folder)
{
    FolderImage image;
    CaptureBelow(folder, L"", image.folders_, image.files_);
    std::sort(image.files_.begin(), image.files_.end(),
              [](const ImageFile& a, const ImageFile& b) { return a.relative < b.relative; });
    return image;
}

std::wstring KindOf(const std::wstring& relative)
{
    return relative.substr(0, relative.find(L'\\'));
}

// Only a reference to the image is kept, so the image must outlive the copy.
FolderCopy::FolderCopy(const FolderImage& image, std::wstring folder) : image_(image), folder_(std::move(folder))
{
    CreatePath(folder_);
    for (const std::wstring& f : image_.Folders())
        if (!CreateDirectoryW(PathOf(f).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            Fail("Creating the folder", PathOf(f));
    for (size_t i = 0; i < image_.Files().size(); ++i) {
        index_[image_.Files()[i].relative] = i;
        Put(i);
    }
    // Folder stamps are read after all files are written, because creating an entry moves the
    // folder's time. The keys are entered first and the last loop fills them in.
    folderStamps_[L""] = Stamp();
    for (const std::wstring& f : image_.Folders())
        folderStamps_[f] = Stamp();
    for (auto& f : folderStamps_)
        if (!StampOf(PathOf(f.first), f.second))
            Fail("Reading the attributes of", PathOf(f.first));
}

bool FolderCopy::Stamp::operator==(const Stamp& o) const
{
    return size == o.size && CompareFileTime(&written, &o.written) == 0;
}

bool FolderCopy::StampOf(const std::wstring& path, Stamp& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    // A folder gets size 0, so only its time counts. For a file the two halves are joined: high 1
    // and low 5 give 4294967301.
    stamp.size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? 0
                     : (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.written = data.ftLastWriteTime;
    return true;
}

void FolderCopy::Put(size_t index)
{
    const ImageFile& f = image_.Files()[index];
    std::wstring path = PathOf(f.relative);
    WriteAll(path, f.bytes);
    // Writing gave the file a new time; with the old stamp the next Restore would take it for a
    // foreign change.
    if (!StampOf(path, stamps_[f.relative]))
        Fail("Reading the attributes of", path);
}

void FolderCopy::Overwrite(const std::wstring& relative, const std::vector<std::uint8_t>& bytes)
{
    // Noted before the write, so a file left half written by a failure is put back too.
    changed_.push_back(relative);
    WriteAll(PathOf(relative), bytes);
}

void FolderCopy::Remove(const std::wstring& relative)
{
    changed_.push_back(relative);
    SetFileAttributesW(PathOf(relative).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(PathOf(relative).c_str()))
        Fail("Deleting", PathOf(relative));
}

// Removes what a folder holds beyond the image; gives how many entries.
int FolderCopy::Tidy(const std::wstring& folder)
{
    int extra = 0;
    List(PathOf(folder), [&](const std::wstring& name, const WIN32_FIND_DATAW& found) {
        std::wstring child = Join(folder, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Known subfolders are left alone, since Restore checks them by their own stamps; an
            // unknown one goes with all its content and counts as one.
            if (folderStamps_.count(child) == 0) {
                RemoveTree(PathOf(child));
                ++extra;
            }
        } else if (index_.count(child) == 0) {
            SetFileAttributesW(PathOf(child).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(PathOf(child).c_str());
            ++extra;
        }
    });
    return extra;
}

int FolderCopy::Restore()
{
    std::set<std::wstring> mine(changed_.begin(), changed_.end());
    changed_.clear();
    int foreign = 0;
    // Paths given to Overwrite and Remove must name files of the image: at() throws
    // std::out_of_range for another path.
    for (const std::wstring& f : mine)
        Put(index_.at(f));
    for (auto& folder : folderStamps_) {
        Stamp now;
        if (!StampOf(PathOf(folder.first), now)) {
            CreatePath(PathOf(folder.first));
            ++foreign;
        } else if (now == folder.second) {
            continue;
        }
        // A folder changes when an entry is added or removed: by a removal
        // of ours, put back above, or by someone else.
        bool ours = false;
        for (const std::wstring& f : mine)
            ours = ours || ParentOf(f) == folder.first;
        int extra = Tidy(folder.first);
        // With a change of ours in the folder only extra entries count. Otherwise the moved time
        // itself counts at least 1, since an entry that is gone leaves nothing extra: extra 0 adds
        // 1, extra 3 adds 3.
        foreign += ours ? extra : std::max(1, extra);
    }
    for (const auto& known : index_) {
        if (mine.count(known.first) != 0)
            continue;
        Stamp now;
        if (!StampOf(PathOf(known.first), now) || !(now == stamps_[known.first])) {
            Put(known.second);
            ++foreign;
        }
    }
    // Putting back and tidying moved folder times, so they are read again; otherwise the next
    // Restore would count these repairs as foreign.
    for (auto& folder : folderStamps_)
        if (!StampOf(PathOf(folder.first), folder.second))
            Fail("Reading the attributes of", PathOf(folder.first));
    return foreign;
}

} // namespace storetest
