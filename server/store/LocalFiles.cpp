// Reading and writing working copies.
#include "server/store/LocalFiles.h"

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
    try {
        if (InspectLocal(path) == LocalState::Folder)
            throw StoreError(ErrorCode::LocalFile, path + L" is a folder; the file cannot be written there.");
        CreateFolders(ParentFolder(path));
        if (InspectLocal(path) == LocalState::ReadOnly)
            SetLocalReadOnly(path, false);   // a rename cannot replace a read-only file
        WriteFileAtomically(path, content, false);
        SetLocalReadOnly(path, readOnly);
    } catch (const StoreError& e) {
        if (e.Code() == ErrorCode::LocalFile)
            throw;
        Rethrow(e);
    }
}

} // namespace store
