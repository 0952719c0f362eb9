#pragma once
// The user's working copies: read, compare and written in place of the old
// copy in one rename, so a reader never sees half a file.
#include "server/store/FileIo.h"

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

// A working copy being checked in: read through one opening, which, kept,
// later makes the copy read-only once the change is saved (under Wine an
// opening by name costs more than the call it serves).
class CheckinCopy {
public:
    // Reads the copy; throws LocalFile as ReadLocalFile does. `keepOpen`:
    // hold the opening for MakeReadOnly (else it goes by the name).
    CheckinCopy(const std::wstring& path, bool keepOpen);
    const Bytes& Content() const { return content_; }
    // Sets the read-only attribute; throws LocalFile.
    void MakeReadOnly();

private:
    std::wstring path_;
    FileHandle file_;
    DWORD attributes_ = 0;
    Bytes content_;
};

} // namespace store
