// Reading and writing working copies.
#include "server/store/LocalFiles.h"
#include "server/store/HeldFiles.h"
#include "server/store/WorkingCopies.h"

namespace store {

namespace {

// Local files are read here whole by ReadLocalFile or in parts by LocalReader, and failures found
// on the way are thrown as a StoreError with the code LocalFile; Rethrow puts that code on another
// error and keeps its text. LocalReader either opens the path itself at the first part or borrows
// a handle. CheckinCopy lends it one, then uses the same handle to set the read-only attribute.
// MakeReadOnly closes that handle, so it must come after the last ReadPart.
[[noreturn]] void Rethrow(const StoreError& e)
{
    throw StoreError(ErrorCode::LocalFile, e.Text());
}

// 2,147,483,647 bytes: a file of exactly this size passes, one byte more is refused.
constexpr std::uint64_t kLargestLocal = 0x7FFFFFFF;

[[noreturn]] void DoesNotExist(const std::wstring& path)
{
    throw StoreError(ErrorCode::LocalFile, path + L" cannot be read: the file does not exist.");
}

[[noreturn]] void LocalFailure(const std::wstring& what, const std::wstring& path, DWORD error)
{
    throw StoreError(ErrorCode::LocalFile, what + L" " + path + L" failed: " + SystemText(error) + L".");
}

} // namespace

LocalState InspectLocal(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    // Any failed query counts as Missing, a refused one as well as an absent name.
    if (a == INVALID_FILE_ATTRIBUTES)
        return LocalState::Missing;
    // Tested before the read-only bit, which a folder can carry too.
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return LocalState::Folder;
    return (a & FILE_ATTRIBUTE_READONLY) ? LocalState::ReadOnly : LocalState::Writable;
}

Bytes ReadLocalFile(const std::wstring& path)
{
    if (InspectLocal(path) == LocalState::Folder)
        throw StoreError(ErrorCode::LocalFile, path + L" is a folder, not a file.");
    Bytes content;
    try {
        if (!ReadWholeFile(path, content))
            DoesNotExist(path);
    } catch (const StoreError& e) {
        // DoesNotExist throws from inside the try with this code already, so it passes unchanged;
        // only errors with another code are rewritten.
        if (e.Code() == ErrorCode::LocalFile)
            throw;
        Rethrow(e);
    }
    return content;
}

void SetLocalReadOnly(const std::wstring& path, bool readOnly)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        throw StoreError(ErrorCode::LocalFile, L"Setting the attributes of " + path + L" failed: " + SystemText(GetLastError()) + L".");
    DWORD wanted = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // Clearing the bit of a file that has no other attribute leaves 0; FILE_ATTRIBUTE_NORMAL is
    // how the system is told "none". So 0x01 becomes 0x80, while 0x21 becomes 0x20.
    if (wanted == 0)
        wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted != a && !SetFileAttributesW(path.c_str(), wanted))
        throw StoreError(ErrorCode::LocalFile, L"Setting the attributes of " + path + L" failed: " + SystemText(GetLastError()) + L".");
}

void WriteLocalFile(const std::wstring& path, const Bytes& content, bool readOnly)
{
    // Both objects live for this one write, so nothing they hold is carried over to the next call.
    SystemPaths paths;
    WorkingCopies copies(false, paths);
    WorkingCopies::Copy copy = copies.Look(path);
    copies.Write(copy, content.data(), content.size(), readOnly);
}

LocalReader::LocalReader(const std::wstring& path) : path_(path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // Only a missing file is reported here. After another error the reader is still made, and
        // the first ReadPart tries the opening with its retries.
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            DoesNotExist(path);
        return;   // the opening tells why
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw StoreError(ErrorCode::LocalFile, path + L" is a folder, not a file.");
}

// byName_ stays empty, so reaching the end does not close the caller's handle. The handle must
// stay open as long as parts are read.
LocalReader::LocalReader(const std::wstring& path, HANDLE file) : path_(path), file_(file)
{
    Opened();
}

void LocalReader::Opened()
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size))
        LocalFailure(L"Reading the size of", path_, GetLastError());
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    if (size_ > kLargestLocal)
        throw StoreError(ErrorCode::LocalFile, L"Reading " + path_ + L" failed: the file is larger than 2 GB.");
}

size_t LocalReader::ReadPart(std::uint8_t* buffer, size_t room)
{
    // A `room` of 0 also gives 0 without setting ended_, so a caller can take 0 for the end only
    // when it asked for something.
    if (ended_ || room == 0)
        return 0;
    if (file_ == INVALID_HANDLE_VALUE) {
        HANDLE h = INVALID_HANDLE_VALUE;
        HeldFileRetry().Run([&] {
            // Sharing everything lets other programs write, rename or delete the file during the
            // reading, so its size may change after Opened has read it.
            h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
                DoesNotExist(path_);
            LocalFailure(L"Opening", path_, e);
        }
        byName_ = FileHandle(h);
        file_ = h;
        Opened();
    }
    // ReadFile takes a 32-bit count. Without the cap a room of 4 GB would be cast to 0, and the
    // empty read would pass for the end of the file; a larger room just gets fewer bytes per call.
    const DWORD asked = static_cast<DWORD>(room > (1u << 30) ? (1u << 30) : room);
    DWORD got = 0;
    if (!::ReadFile(file_, buffer, asked, &got, nullptr))
        LocalFailure(L"Reading", path_, GetLastError());
    read_ += got;
    // Opened tested the size at the opening; this running count catches a file that has grown
    // since.
    if (read_ > kLargestLocal)
        throw StoreError(ErrorCode::LocalFile, L"Reading " + path_ + L" failed: the file is larger than 2 GB.");
    // A file read in order comes short only at its end: past the size it
    // had when opened, that is the end, and no further read is needed.
    if (got == 0 || (got < asked && read_ >= size_)) {
        // For 10,000 bytes read 4,096 at a time, the third read gives 1,808 and ends it. For 8,192
        // bytes both reads are full, and a third that gives 0 is needed. file_ keeps its old value
        // after the close, so ended_ is what keeps it from being used again.
        ended_ = true;
        byName_.Close();
    }
    return got;
}

// OpenReader runs while reader_ is initialised and uses path_, file_ and attributes_. They must
// stay declared before reader_, or their own initialisation would come after it and undo what it
// set.
CheckinCopy::CheckinCopy(const std::wstring& path, bool keepOpen) : path_(path), reader_(OpenReader(keepOpen))
{
}

LocalReader CheckinCopy::OpenReader(bool keepOpen)
{
    if (keepOpen) {
        // FILE_WRITE_ATTRIBUTES is asked for now because MakeReadOnly sets the attribute through
        // this handle. A file that refuses this right can still be read by name below.
        HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        if (h != INVALID_HANDLE_VALUE) {
            file_ = FileHandle(h);
            if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                attributes_ = info.dwFileAttributes;
                return LocalReader(path_, h);
            }
            file_.Close();
        }
    }
    // Not to be opened so (a folder, a file missing or refused): by name,
    // which also gives the reason.
    return LocalReader(path_);
}

void CheckinCopy::MakeReadOnly()
{
    // Through the handle, the file that was read gets the attribute, even if its name has since
    // passed to another file.
    if (file_.Valid()) {
        FILE_BASIC_INFO info = {};   // times of zero stay as they are
        // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is taken out first: 0x80 becomes 0x01,
        // and 0x20 becomes 0x21.
        info.FileAttributes = (attributes_ & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_READONLY;
        const bool done = (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 ||
                          SetFileInformationByHandle(file_.Get(), FileBasicInfo, &info, sizeof info);
        file_.Close();
        // When the call through the handle fails, the attribute is set by name instead, and that
        // attempt throws if it fails too.
        if (done)
            return;
    }
    SetLocalReadOnly(path_, true);
}

} // namespace store
