#pragma once
// Thin wrappers over the Win32 file calls the store uses. Every failure
// throws StoreError with the path and the system's reason.
#include "server/store/StoreError.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace store {

using Bytes = std::vector<std::uint8_t>;

// The system's text for an error code, without the trailing line break.
std::wstring SystemText(DWORD error);

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
    FileHandle& operator=(FileHandle&& o) noexcept
    {
        if (this != &o) {
            Close();
            h_ = o.h_;
            o.h_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE Get() const { return h_; }
    void Close()
    {
        if (Valid())
            CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// Whole-file read. Gives false (and leaves `out` empty) when the file does not exist.
bool ReadWholeFile(const std::wstring& path, Bytes& out);
// The whole of an open file, read from where its position stands (the start).
void ReadWholeHandle(HANDLE file, const std::wstring& path, Bytes& out);

// Writes all of `data` at `offset` of a handle opened for synchronous writing.
void WriteAt(HANDLE file, const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, size_t size);
void Flush(HANDLE file, const std::wstring& path);
// Makes a folder's entries (created, renamed, deleted files) durable.
void FlushFolder(const std::wstring& folder);
// The same, with the folder given to the system as `systemPath`.
void FlushFolderAs(const std::wstring& systemPath, const std::wstring& folder);

// Creates the folder and the missing ones above it.
void CreateFolders(const std::wstring& folder);
// Writes a new file durably: temp file, flush, rename over the target.
void WriteFileAtomically(const std::wstring& path, const Bytes& data, bool flush);

// Path helpers.
std::wstring ParentFolder(const std::wstring& path);   // "" when none
std::wstring FileNamePart(const std::wstring& path);
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
std::wstring FullPath(const std::wstring& path);

} // namespace store
