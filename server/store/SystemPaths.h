#pragma once
// Paths as the store's files are handed to the system calls.
//
// Under Wine, a name that is not found exactly as written makes Wine read
// its whole folder in search of the same name in another case: in a folder
// of a few thousand contents, asking for one that is not there (or making a
// new one) costs milliseconds. A folder's \\?\unix\ path is taken as
// written, so the store's own names (made by the store, always in the same
// case) are found or created at once. On Windows paths pass unchanged.
#include <mutex>
#include <string>
#include <unordered_map>

namespace store {

class SystemPaths {
public:
    SystemPaths();

    // The form of `path` to give the system. Its folder must exist for the
    // Wine form to be used; the last name is taken in the case written.
    std::wstring For(const std::wstring& path);

private:
    typedef char*(__cdecl* UnixNameOf)(const wchar_t*);

    bool UnixFolder(const std::wstring& folder, std::wstring& unixForm);

    UnixNameOf unixNameOf_ = nullptr;   // null on Windows
    std::mutex mutex_;
    std::unordered_map<std::wstring, std::wstring> folders_;   // by folder as written
};

} // namespace store
