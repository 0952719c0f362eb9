// Reading and writing working copies.
#include "server/store/LocalFiles.h"
#include "server/store/WorkingCopies.h"

namespace store {

namespace {

[[noreturn]] void Rethrow(const StoreError& e)
{
    throw StoreError(ErrorCode::LocalFile, e.Text());
}

} // namespace

LocalState InspectLocal(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return LocalState::Missing;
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
            throw StoreError(ErrorCode::LocalFile, path + L" cannot be read: the file does not exist.");
    } catch (const StoreError& e) {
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
    if (wanted == 0)
        wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted != a && !SetFileAttributesW(path.c_str(), wanted))
        throw StoreError(ErrorCode::LocalFile, L"Setting the attributes of " + path + L" failed: " + SystemText(GetLastError()) + L".");
}

void WriteLocalFile(const std::wstring& path, const Bytes& content, bool readOnly)
{
    SystemPaths paths;
    WorkingCopies copies(false, paths);
    WorkingCopies::Copy copy = copies.Look(path);
    copies.Write(copy, content.data(), content.size(), readOnly);
}

CheckinCopy::CheckinCopy(const std::wstring& path, bool keepOpen) : path_(path)
{
    if (keepOpen) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        if (h != INVALID_HANDLE_VALUE) {
            file_ = FileHandle(h);
            if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                attributes_ = info.dwFileAttributes;
                try {
                    ReadWholeHandle(h, path, content_);
                } catch (const StoreError& e) {
                    Rethrow(e);
                }
                return;
            }
            file_.Close();
        }
    }
    // Not to be opened so (a folder, a file missing or refused): by name,
    // which also gives the reason.
    content_ = ReadLocalFile(path);
}

void CheckinCopy::MakeReadOnly()
{
    if (file_.Valid()) {
        FILE_BASIC_INFO info = {};   // times of zero stay as they are
        info.FileAttributes = (attributes_ & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_READONLY;
        const bool done = (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 ||
                          SetFileInformationByHandle(file_.Get(), FileBasicInfo, &info, sizeof info);
        file_.Close();
        if (done)
            return;
    }
    SetLocalReadOnly(path_, true);
}

} // namespace store
