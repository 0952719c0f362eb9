// Staging large contents into their blob files.
#include "server/store/Staging.h"
#include "server/store/Disk.h"
#include "server/store/FileIo.h"
#include "server/store/Records.h"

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

void WriteLargeBlobs(Disk& disk, const std::wstring& data, const std::map<std::wstring, Bytes>& blobs,
                     DurableFolders& folders, std::vector<std::wstring>& written)
{
    const std::wstring staging = data + L"\\" + kStagingPath;
    bool staged = false;
    DurableFolders::Pending pending;
    for (const auto& b : blobs) {
        if (b.second.size() <= kLargeBlob)
            continue;
        if (!staged) {
            ClearStaging(disk, staging);
            disk.CreateFolder(staging);
            staged = true;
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
