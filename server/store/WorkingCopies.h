#pragma once
// The working copies one command compares and writes, folder by folder.
//
// A folder of many copies is listed once, so each copy's state and size
// come from the listing rather than from a system call of its own. Under
// Wine the copies are reached by their folder's \\?\unix\ path, which Wine
// takes as written (a name not found as written makes Wine read the whole
// folder, so the 10,000th new file of a folder would cost what reading
// 10,000 names does). A copy whose name on disk differs in case from the
// item's is written under its name on disk, as Windows would: a single copy
// not found as written is looked for in its folder's names, read once for
// many commands (FolderNames), or else asked for once more by its Windows
// path, which finds it in any case.
//
// A copy is written to a temporary name beside it and renamed over the old
// one, so no half-written file ever stands under the copy's name.
#include "server/store/Crypto.h"
#include "server/store/FileIo.h"
#include "server/store/FolderNames.h"
#include "server/store/LocalFiles.h"
#include "server/store/SystemPaths.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace store {

class WorkingCopies {
public:
    struct Copy {
        LocalState state = LocalState::Missing;
        std::uint64_t size = 0;
        std::wstring path;     // as the command names it (in messages)
        std::wstring system;   // as the system is given it, once looked at one by one
    };

    // `listFolders`: list each folder at its first copy (for commands on
    // many copies); otherwise each copy is asked for by its own path.
    // `paths` is shared by the commands of one database (it keeps what it
    // learnt of the drives); its folders are looked up afresh for each.
    // `names`, when given, is shared too: the names of the folders that
    // copies looked at one by one lie in.
    WorkingCopies(bool listFolders, SystemPaths& paths, FolderNames* names = nullptr);

    // A copy looked at on its own is asked of the system once however often
    // it is looked at, until it is written.
    Copy Look(const std::wstring& path);
    // The SHA-256 of the copy's content, read in parts. Throws LocalFile.
    Bytes HashOf(const Copy& copy);
    // Hands a content on part by part to the function it is given.
    using PartSink = std::function<void(const std::uint8_t*, size_t)>;
    using Content = std::function<void(const PartSink&)>;

    // Replaces (or creates) the copy and its folders with what `content`
    // hands on; read-only as asked. Throws LocalFile; whatever `content`
    // throws passes on, and the copy stays as it was.
    void Write(Copy& copy, const Content& content, bool readOnly);
    void Write(Copy& copy, const std::uint8_t* data, size_t size, bool readOnly);
    // Sets or clears the read-only attribute. Throws LocalFile.
    void SetReadOnly(Copy& copy, bool readOnly);

private:
    struct Entry {
        std::wstring name;   // as on disk
        DWORD attributes = 0;
        std::uint64_t size = 0;
    };
    struct Folder {
        bool exists = false;
        std::unordered_map<std::wstring, Entry> entries;   // by folded name
    };

    Folder& Listing(const std::wstring& folder);
    // The path to hand the system for the copy's file.
    std::wstring SystemPath(const Copy& copy);

    bool listFolders_;
    SystemPaths& paths_;
    FolderNames* names_;
    std::unordered_map<std::wstring, Copy> looked_;   // one by one: by path as given
    std::unordered_map<std::wstring, Folder> folders_;
    Sha256Stream hasher_;
    Bytes buffer_;
};

} // namespace store
