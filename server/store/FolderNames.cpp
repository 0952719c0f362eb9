// The names in working folders, kept from one command to the next.
#include "server/store/FolderNames.h"
#include "server/store/FileIo.h"
#include "server/store/Records.h"

namespace store {

namespace {

// More folders, and more names, than one Get Latest writes to at a time
// (some megabytes); past either all are forgotten and read again when next
// needed.
constexpr size_t kFoldersKept = 64;
constexpr size_t kNamesKept = 250000;

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

} // namespace

bool FolderNames::Stamp::operator==(const Stamp& other) const
{
    return SameTime(written, other.written) && SameTime(created, other.created);
}

bool FolderNames::StampOf(const std::wstring& folder, Stamp& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    stamp.written = data.ftLastWriteTime;
    stamp.created = data.ftCreationTime;
    return true;
}

bool FolderNames::Read(const std::wstring& folder, Listing& listing)
{
    // Stamped first: a change while the names are read moves the time
    // after the stamp, so the listing is read again at the next look.
    listing.names.clear();
    if (!StampOf(folder, listing.stamp))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            listing.names[FoldName(name)] = name;
    } while (FindNextFileW(h, &found));
    const DWORD ended = GetLastError();
    FindClose(h);
    return ended == ERROR_NO_MORE_FILES;
}

FolderNames::Found FolderNames::Find(const std::wstring& folder, const std::wstring& name, std::wstring& onDisk)
{
    std::lock_guard<std::mutex> hold(mutex_);
    Stamp now;
    auto known = folders_.find(folder);
    if (!StampOf(folder, now)) {
        if (known != folders_.end())
            folders_.erase(known);
        return Found::Unknown;
    }
    if (known == folders_.end() || !(known->second.stamp == now)) {
        if (known == folders_.end()) {
            size_t names = 0;
            for (const auto& kept : folders_)
                names += kept.second.names.size();
            if (folders_.size() >= kFoldersKept || names >= kNamesKept)
                folders_.clear();
            known = folders_.emplace(folder, Listing()).first;
        }
        if (!Read(folder, known->second)) {
            folders_.erase(known);
            return Found::Unknown;
        }
    }
    auto entry = known->second.names.find(FoldName(name));
    if (entry == known->second.names.end())
        return Found::No;
    onDisk = entry->second;
    return Found::Yes;
}

void FolderNames::Changing(const std::wstring& folder)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = folders_.find(folder);
    Stamp now;
    if (known != folders_.end() && !(StampOf(folder, now) && known->second.stamp == now))
        folders_.erase(known);
}

void FolderNames::Changed(const std::wstring& folder, const std::wstring& added)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = folders_.find(folder);
    if (known == folders_.end())
        return;
    if (!StampOf(folder, known->second.stamp)) {
        folders_.erase(known);
        return;
    }
    if (!added.empty())
        known->second.names.emplace(FoldName(added), added);
}

} // namespace store
