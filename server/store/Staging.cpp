// Staging large contents into their blob files.
#include "server/store/Staging.h"
#include "server/store/PartHasher.h"
#include "server/store/FileIo.h"
#include "server/store/Records.h"

#include <algorithm>
#include <cstring>

namespace store {

void ClearStaging(Disk& disk, const std::wstring& staging)
{
    // Only a writer holding the lock stages, so whatever is there now was
    // left by one that failed or died.
    try {
        for (const std::wstring& name : disk.List(staging))
            disk.Delete(staging + L"\\" + name);
    } catch (const StoreError&) {
    }
}

Bytes StageInParts(Disk& disk, const std::wstring& temporary, const Bytes& head, const ContentReader& read,
                   std::uint64_t& size)
{
    // The part in a buffer was written before the disk asks for the part
    // after next, and hashed before that part is read into it.
    PartHasher hasher(kStagedPart);
    size_t headLeft = head.size();
    try {
        size = disk.WritePartsAndFlush(temporary, [&]() -> Disk::Part {
            std::uint8_t* buffer = hasher.NextBuffer();
            // The head goes first, then as much of the rest as fills the part.
            size_t n = std::min(headLeft, kStagedPart);
            if (n > 0)
                std::memcpy(buffer, head.data() + (head.size() - headLeft), n);
            headLeft -= n;
            while (n < kStagedPart) {
                const size_t got = read(buffer + n, kStagedPart - n);
                if (got == 0)
                    break;
                n += got;
            }
            if (n == 0)
                return Disk::Part{nullptr, 0};
            hasher.Add(n);
            return Disk::Part{buffer, n};
        });
        return hasher.Finish();
    } catch (...) {
        try {
            disk.Delete(temporary);
        } catch (const StoreError&) {
            // Left in data\staging for the next writer to clear.
        }
        throw;
    }
}

bool SameContent(Disk& disk, const std::wstring& a, const std::wstring& b, std::uint64_t size)
{
    Bytes left, right;
    for (std::uint64_t at = 0; at < size; at += kStagedPart) {
        const std::uint64_t length = std::min<std::uint64_t>(size - at, kStagedPart);
        if (!disk.ReadRange(a, at, length, left) || !disk.ReadRange(b, at, length, right) || left.size() != length ||
            left != right)
            return false;
    }
    return true;
}

void WriteLargeBlobs(Disk& disk, const std::wstring& data, const std::map<std::wstring, Bytes>& blobs,
                     const std::map<std::wstring, std::wstring>& staged, bool stagingCleared, DurableFolders& folders,
                     std::vector<std::wstring>& written)
{
    const std::wstring staging = data + L"\\" + kStagingPath;
    bool ready = stagingCleared;
    DurableFolders::Pending pending;
    for (const auto& b : staged) {
        const std::wstring path = data + L"\\" + b.first;
        written.push_back(b.second);
        folders.MakeFolder(ParentFolder(path), pending);
        written.push_back(path);
        disk.Rename(b.second, path);
    }
    for (const auto& b : blobs) {
        if (b.second.size() <= kLargeBlob)
            continue;
        if (!ready) {
            ClearStaging(disk, staging);
            disk.CreateFolder(staging);
            ready = true;
        }
        std::wstring path = data + L"\\" + b.first;
        std::wstring temporary = staging + L"\\" + path.substr(path.find_last_of(L'\\') + 1);
        written.push_back(temporary);
        disk.WriteEndAndFlush(temporary, 0, b.second);
        folders.MakeFolder(ParentFolder(path), pending);
        written.push_back(path);
        disk.Rename(temporary, path);
    }
    folders.Flush(pending);
}

} // namespace store
