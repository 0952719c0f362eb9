#pragma once
// The names in the working folders that copies got one by one go to, kept
// from one command to the next.
//
// Under Wine a copy not found as written may be there in another case, and
// asking for it by its Windows path makes Wine read the whole folder: a Get
// Latest that asks for 10,000 files one call at a time would read a folder
// of up to 10,000 names for each. The folder's names are read once instead
// and kept while the folder's times (last write, creation) stay as they
// were read: a name made, removed or renamed there, by anyone, moves the
// folder's last-write time. A change this process makes is bracketed by a
// look at those times before and after it, so another program's change is
// missed only when it falls between that look and the change (a system
// call apart, as when Wine looks for another case and then makes the file).
//
// Folders are named by the form the system takes as written (SystemPaths).
#include <windows.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace store {

class FolderNames {
public:
    enum class Found { No, Yes, Unknown };   // Unknown: the folder could not be read

    // Whether `folder` holds `name` in any case; `onDisk` is then its name there.
    Found Find(const std::wstring& folder, const std::wstring& name, std::wstring& onDisk);
    // Before this process makes, removes or renames a name in `folder`.
    void Changing(const std::wstring& folder);
    // After it: `added` is the name made ("" when none is kept, such as a
    // temporary file's).
    void Changed(const std::wstring& folder, const std::wstring& added);

private:
    struct Stamp {
        FILETIME written = {};
        FILETIME created = {};
        bool operator==(const Stamp& other) const;
    };
    struct Listing {
        Stamp stamp;
        std::unordered_map<std::wstring, std::wstring> names;   // by folded name, as on disk
    };

    static bool StampOf(const std::wstring& folder, Stamp& stamp);
    static bool Read(const std::wstring& folder, Listing& listing);

    std::mutex mutex_;
    std::unordered_map<std::wstring, Listing> folders_;
};

} // namespace store
