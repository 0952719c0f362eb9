#pragma once
// Local paths made of a folder and item names. A name joins its folder only
// as one more component of the path: the path is normalised as the system
// will take it (GetFullPathNameW: either separator, "..", trailing dots and
// spaces) and must come out as the folder, one separator and the name,
// unchanged, and the name must be one NameProblem passes (no stream, no
// device). So no name, however it came into the store, makes a working copy
// land outside its working folder.
#include <string>

namespace store {

// The path of `name` inside `folder`, the folder normalised first; throws
// LocalFile naming both when the name would lead anywhere else.
std::wstring PathBelow(const std::wstring& folder, const std::wstring& name);

// Why `path` is not a normalised absolute path of a local file ("C:\a\b",
// "\\server\share\a", "\\?\C:\a") whose every name NameProblem passes; empty
// when it is one.
std::wstring LocalPathProblem(const std::wstring& path);

} // namespace store
