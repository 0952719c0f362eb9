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

} // namespace store
