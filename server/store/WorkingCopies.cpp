// Comparing and writing working copies, folder by folder.
#include "server/store/WorkingCopies.h"
#include "server/store/Records.h"

namespace store {

namespace {

// Finds, hashes and replaces local copies of files, in one of two ways fixed at construction. With
// listFolders_ set, a folder is read once and lookups are answered from its listing; otherwise
// each path is queried alone and the answer kept in looked_. A caller gets a Copy from Look and
// passes it to HashOf, Write or SetReadOnly. The last two update both that Copy and what is
// remembered, so a later Look does not return the old state. Reading and writing go in parts of at
// most kPart bytes.
constexpr size_t kPart = 1 << 20;

[[noreturn]] void Fail(const std::wstring& what, const std::wstring& path, DWORD error)
{
    throw StoreError(ErrorCode::LocalFile, what + L" " + path + L" failed: " + SystemText(error) + L".");
}

LocalState StateOf(DWORD attributes)
{
    // Tested first because a folder can carry the read-only bit too, and Write must refuse a
    // folder whatever its other bits are.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return LocalState::Folder;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? LocalState::ReadOnly : LocalState::Writable;
}

std::uint64_t SizeOf(DWORD high, DWORD low)
{
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

} // namespace

WorkingCopies::WorkingCopies(bool listFolders, SystemPaths& paths, FolderNames* names)
    : listFolders_(listFolders), paths_(paths), names_(names)
{
    paths_.ForgetFolders();
}

// The result refers into folders_, so what Write and SetReadOnly change in it is what later
// lookups find.
WorkingCopies::Folder& WorkingCopies::Listing(const std::wstring& folder)
{
    auto known = folders_.find(folder);
    if (known != folders_.end())
        return known->second;
    // Entered before the folder is read, so an absent folder is remembered too and not searched
    // for again.
    Folder& f = folders_[folder];
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // These errors mean that no such folder is there. Any other, such as a denied access, must
        // not pass for an empty folder.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_DIRECTORY)
            Fail(L"Listing", folder, e);
        return f;   // not there (yet): every copy in it is missing
    }
    f.exists = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // The key is the folded name, while the entry keeps the spelling on disk, which SystemPath
        // needs.
        f.entries[FoldName(name)] = Entry{name, found.dwFileAttributes, SizeOf(found.nFileSizeHigh, found.nFileSizeLow)};
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return f;
}

WorkingCopies::Copy WorkingCopies::Look(const std::wstring& path)
{
    Copy copy;
    copy.path = path;
    if (!listFolders_) {
        auto known = looked_.find(path);
        if (known != looked_.end())
            return known->second;
        // As written first; else in its folder's names or by the Windows
        // path, both of which find the copy in another case (a missing copy
        // is then made as written).
        const std::wstring asWritten = paths_.For(path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        FolderNames::Found listed = FolderNames::Found::Unknown;
        std::wstring onDisk;
        // When asWritten equals path there is no second form to try, and only the last query, by
        // the Windows path, runs.
        if (asWritten != path && GetFileAttributesExW(asWritten.c_str(), GetFileExInfoStandard, &data)) {
            copy.system = asWritten;
        } else if (asWritten != path && names_ != nullptr &&
                   (listed = names_->Find(ParentFolder(asWritten), FileNamePart(path), onDisk)) == FolderNames::Found::No) {
            // A definite No ends the search without the query by the Windows path. Unknown, or a
            // listed name that can no longer be queried, goes on to that query.
            copy.system = asWritten;
            return looked_[path] = copy;
        } else if (listed == FolderNames::Found::Yes &&
                   GetFileAttributesExW(JoinPath(ParentFolder(asWritten), onDisk).c_str(), GetFileExInfoStandard, &data)) {
            copy.system = JoinPath(ParentFolder(asWritten), onDisk);
        } else if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            copy.system = path;
        } else {
            copy.system = asWritten;
            return looked_[path] = copy;
        }
        // Reached only after a query succeeded, so data is filled here.
        copy.state = StateOf(data.dwFileAttributes);
        copy.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
        return looked_[path] = copy;
    }
    // Nothing goes into looked_ or copy.system in this mode: the listing is the memory, and
    // SystemPath works out the name from it.
    Folder& f = Listing(ParentFolder(path));
    auto entry = f.entries.find(FoldName(FileNamePart(path)));
    if (entry != f.entries.end()) {
        copy.state = StateOf(entry->second.attributes);
        copy.size = entry->second.size;
    }
    return copy;
}

std::wstring WorkingCopies::SystemPath(const Copy& copy)
{
    if (!listFolders_)
        return copy.system.empty() ? copy.path : copy.system;
    const std::wstring folder = ParentFolder(copy.path);
    Folder& f = Listing(folder);
    auto entry = f.entries.find(FoldName(FileNamePart(copy.path)));
    // The listed spelling is used because paths_.For takes the last name as written; a name in
    // another case could miss the copy or make a second one.
    const std::wstring name = entry != f.entries.end() ? entry->second.name : FileNamePart(copy.path);
    return paths_.For(JoinPath(folder, name));
}

Bytes WorkingCopies::HashOf(const Copy& copy)
{
    const std::wstring system = SystemPath(copy);
    HANDLE h = CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(L"Reading", copy.path, GetLastError());
    FileHandle file(h);
    // The buffer is a member, grown once and reused for the next file.
    if (buffer_.size() < kPart)
        buffer_.resize(kPart);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(h, buffer_.data(), static_cast<DWORD>(kPart), &read, nullptr))
            Fail(L"Reading", copy.path, GetLastError());
        // A successful read of no bytes is the end of the file; an empty file gets here at once.
        if (read == 0)
            break;
        hasher_.Add(buffer_.data(), read);
    }
    return hasher_.Finish();
}

void WorkingCopies::Write(Copy& copy, const std::uint8_t* data, size_t size, bool readOnly)
{
    Write(copy, [&](const PartSink& put) { put(data, size); }, readOnly);
}

void WorkingCopies::Write(Copy& copy, const Content& content, bool readOnly)
{
    // Checked before a folder or temporary file is made, so a refusal leaves the disk as it was.
    if (copy.state == LocalState::Folder)
        throw StoreError(ErrorCode::LocalFile, copy.path + L" is a folder; the file cannot be written there.");
    const std::wstring folder = ParentFolder(copy.path);
    Folder* listed = listFolders_ ? &Listing(folder) : nullptr;
    if (listed == nullptr || !listed->exists) {
        try {
            // Whatever code the failure carries, the caller sees LocalFile with the same text.
            CreateFolders(folder);
        } catch (const StoreError& e) {
            throw StoreError(ErrorCode::LocalFile, e.Text());
        }
        if (listed != nullptr)
            listed->exists = true;
        else if (copy.state == LocalState::Missing)
            copy.system = paths_.For(copy.path);   // its folder is there now
    }
    // The temporary name is built from this path, so both lie in one folder and the rename stays
    // on one volume.
    const std::wstring target = SystemPath(copy);
    const std::wstring temp = target + L".tmp" + std::to_wstring(GetCurrentProcessId());
    // The folder whose names are kept, when this copy's are (one by one, by the form taken as written).
    const std::wstring kept = !listFolders_ && names_ != nullptr && target != copy.path ? ParentFolder(target) : std::wstring();
    // Both changes to the folder, creating the temporary file and renaming it, stand between
    // Changing and Changed. Only the rename reports a name, since the temporary one does not last.
    if (!kept.empty())
        names_->Changing(kept);
    // Made read-only at its creation: the handle still writes.
    const DWORD attributes = readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL))   // a read-only leftover of a failed write
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(L"Creating", copy.path + L".tmp" + std::to_wstring(GetCurrentProcessId()), GetLastError());
    if (!kept.empty())
        names_->Changed(kept, std::wstring());
    std::uint64_t size = 0;
    {
        // This scope closes the handle before the rename, which would fail while a handle that
        // shares nothing is open.
        FileHandle file(h);
        auto drop = [&] {
            // Closed first, as the open handle blocks deletion; then made writable, as a read-only
            // file cannot be deleted.
            file.Close();
            SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(temp.c_str());
        };
        try {
            content([&](const std::uint8_t* data, size_t length) {
                size_t done = 0;
                while (done < length) {
                    // WriteFile counts in 32 bits, so a larger size_t length must be split: 2.5
                    // MiB goes out as 1, 1 and 0.5 MiB.
                    const DWORD part = static_cast<DWORD>(length - done > kPart ? kPart : length - done);
                    DWORD wrote = 0;
                    if (!WriteFile(h, data + done, part, &wrote, nullptr) || wrote != part)
                        Fail(L"Writing", copy.path, GetLastError());
                    done += part;
                }
                size += length;
            });
        } catch (...) {
            // The content callback may throw errors of its own. They pass on unchanged, and the
            // existing copy has not been touched yet.
            drop();
            throw;
        }
    }
    // A rename cannot replace a read-only file.
    if (copy.state == LocalState::ReadOnly && !SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        // Saved first, because the cleanup calls can overwrite the last error.
        const DWORD e = GetLastError();
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        Fail(L"Setting the attributes of", copy.path, e);
    }
    if (!kept.empty())
        names_->Changing(kept);
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD e = GetLastError();
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        Fail(L"Renaming over", copy.path, e);
    }
    if (!kept.empty())
        names_->Changed(kept, FileNamePart(target));
    copy.state = readOnly ? LocalState::ReadOnly : LocalState::Writable;
    copy.size = size;
    // The remembered answer describes the replaced file; the next Look asks the system again.
    looked_.erase(copy.path);
    if (listed != nullptr) {
        const std::wstring name = FileNamePart(copy.path);
        Entry& entry = listed->entries[FoldName(name)];
        // An empty name marks an entry just created. An existing one keeps its spelling, which the
        // rename target used as well.
        if (entry.name.empty())
            entry.name = name;
        entry.attributes = attributes;
        entry.size = size;
    }
}

void WorkingCopies::SetReadOnly(Copy& copy, bool readOnly)
{
    SetLocalReadOnly(SystemPath(copy), readOnly);
    copy.state = readOnly ? LocalState::ReadOnly : LocalState::Writable;
    looked_.erase(copy.path);
    if (listFolders_) {
        auto entry = Listing(ParentFolder(copy.path)).entries.find(FoldName(FileNamePart(copy.path)));
        // A copy absent from the listing gets no entry here. For a listed one, these values
        // suffice for StateOf, which tests only the folder and read-only bits.
        if (entry != Listing(ParentFolder(copy.path)).entries.end())
            entry->second.attributes = readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    }
}

} // namespace store
