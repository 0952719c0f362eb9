// Copying the log into the base files and switching data\meta.
#include "server/store/Checkpoint.h"
#include "server/store/FileIo.h"
#include "server/store/Staging.h"

namespace store {

void WriteCheckpoint(Disk& disk, const std::wstring& data, const LogicalFiles& files, DurableFolders& folders,
                     SharedCounter& counter, const MetaRecord& next)
{
    const std::wstring staging = data + L"\\" + kStagingPath;
    ClearStaging(disk, staging);
    DurableFolders::Pending pending;
    std::vector<Disk::EndWrite> writes;
    std::vector<Bytes> chunks;   // written beside their files, then renamed over them
    std::vector<std::pair<std::wstring, std::wstring>> renames;
    chunks.reserve(files.All().size());
    for (const auto& o : files.All()) {
        if (o.first == kMetaPath)
            continue;
        std::wstring path = data + L"\\" + o.first;
        const LogicalFiles::Overlay& v = o.second;
        if (v.HasRecords()) {
            // Records laid over a torn chunk would not give the same file
            // again, so a chunk whose records were logged one by one is
            // written beside it and renamed over it: its file is the old one
            // or the new one, whole, and either with the log gives the same.
            chunks.emplace_back();
            files.Read(o.first, chunks.back());
            if (renames.empty())
                disk.CreateFolder(staging);
            renames.emplace_back(staging + L"\\chunk" + FileNamePart(path), path);
            writes.push_back(Disk::EndWrite{renames.back().first, 0, &chunks.back()});
            continue;
        }
        // A history the log appends to past its start was in the base, entry
        // and all; any other file may be new, or the leftover of a checkpoint
        // that failed before its folder was flushed.
        if (v.whole || v.keep == 0)
            folders.MakeFolder(ParentFolder(path), pending);
        writes.push_back(Disk::EndWrite{path, v.keep, &v.tail});
    }
    disk.WriteEndAndFlushAll(writes);
    for (const auto& r : renames) {
        folders.MakeFolder(ParentFolder(r.second), pending);
        disk.Rename(r.first, r.second);
    }
    folders.Flush(pending);
    // Every base file is durable; the new meta record is the switch: once
    // it is in place, the log's frames (of the old generation) are spent.
    std::wstring metaPath = data + L"\\" + kMetaPath;
    std::wstring fresh = metaPath + L".new";
    disk.WriteEndAndFlush(fresh, 0, FrameRecord(RecordKind::Meta, EncodeMeta(next)));
    // Published first: a writer that finds it differs from its own reads
    // meta again, whether this checkpoint then switches or dies first.
    counter.StoreSlot(SharedCounter::kGeneration, next.generation);
    disk.Rename(fresh, metaPath);
    disk.FlushFolder(data);
}

} // namespace store
