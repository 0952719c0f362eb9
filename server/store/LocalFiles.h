#pragma once
// The user's working copies: read, compare and written in place of the old
// copy in one rename, so a reader never sees half a file.
#include "server/store/FileIo.h"

#include <cstdint>
#include <string>

namespace store {

enum class LocalState { Missing, ReadOnly, Writable, Folder };

LocalState InspectLocal(const std::wstring& path);
// Throws LocalFile naming the path when the file cannot be read.
Bytes ReadLocalFile(const std::wstring& path);
// Creates the folders, replaces the file, sets the read-only attribute as asked.
void WriteLocalFile(const std::wstring& path, const Bytes& content, bool readOnly);
// Sets or clears the read-only attribute; throws LocalFile.
void SetLocalReadOnly(const std::wstring& path, bool readOnly);

// A local file read part by part from its start (what a check in or an
// add stores), so that no content is held whole. Refused as ReadLocalFile
// refuses it; a file above 2 GB is refused too.
class LocalReader {
public:
    // Checks that `path` names a file; it is opened by name at the first part.
    explicit LocalReader(const std::wstring& path);
    // Reads through `file`, an opening of `path` the caller keeps, at its start.
    LocalReader(const std::wstring& path, HANDLE file);
    LocalReader(LocalReader&&) = default;
    LocalReader& operator=(LocalReader&&) = default;
    // Up to `room` bytes into `buffer`; 0 at the end. Throws LocalFile.
    size_t ReadPart(std::uint8_t* buffer, size_t room);

private:
    void Opened();   // reads the size; refuses a file above 2 GB
    std::wstring path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;   // the opening read through
    FileHandle byName_;                    // an opening of its own, closed at the end
    std::uint64_t size_ = 0;               // when it was opened
    std::uint64_t read_ = 0;
    bool ended_ = false;
};

// A working copy being checked in: read through one opening, which, kept,
// later makes the copy read-only once the change is saved (under Wine an
// opening by name costs more than the call it serves).
class CheckinCopy {
public:
    // Checks the copy (throws LocalFile as ReadLocalFile does); its content
    // is read by Reader. `keepOpen`: hold the opening for MakeReadOnly (else
    // it goes by the name).
    CheckinCopy(const std::wstring& path, bool keepOpen);
    LocalReader& Reader() { return reader_; }
    // Sets the read-only attribute; throws LocalFile.
    void MakeReadOnly();

private:
    LocalReader OpenReader(bool keepOpen);   // sets file_ and attributes_ when it keeps the opening
    std::wstring path_;
    FileHandle file_;
    DWORD attributes_ = 0;
    LocalReader reader_;
};

} // namespace store
