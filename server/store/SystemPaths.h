#pragma once
// Paths as the store's files and the working copies are handed to the
// system calls.
//
// Under Wine, a name that is not found exactly as written makes Wine read
// its whole folder in search of the same name in another case: in a folder
// of a few thousand files, asking for one that is not there (or making a
// new one) costs milliseconds. A folder's \\?\unix\ path is taken as
// written, so names made in the case written are found or created at once.
// On Windows paths pass unchanged.
//
// Wine names a folder on a drive letter through the drive's link in the
// prefix ("/home/u/.wine/dosdevices/c:/work"), whose colon no plain path
// holds. The link is replaced by the folder it names, as Wine's mount
// manager gives it, and only once that folder is found to be the drive's
// root itself (the same volume and file index): every name below the root
// then leads where it leads from the drive letter.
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

    // Forgets the folders looked up (one may have been renamed in another
    // case since); what is known of the drives stays.
    void ForgetFolders();

private:
    typedef char*(__cdecl* UnixNameOf)(const wchar_t*);
    struct Drive {
        bool plain = false;   // its root has a plain Unix name
        std::string root;     // that name, "" for "/"
    };

    bool UnixFolder(const std::wstring& folder, std::wstring& unixForm);
    std::string UnixName(const std::wstring& path);   // "" when Wine gives none
    // `name` (Wine's name of `folder`) with its drive's link replaced; "" when that cannot be done.
    std::string WithoutDriveLink(const std::wstring& folder, const std::string& name);
    const Drive& DriveOf(wchar_t letter);
    Drive FindDrive(wchar_t letter);

    UnixNameOf unixNameOf_ = nullptr;   // null on Windows
    std::mutex mutex_;
    std::unordered_map<std::wstring, std::wstring> folders_;   // by folder as written
    std::unordered_map<wchar_t, Drive> drives_;                // by lower-case letter
};

} // namespace store
