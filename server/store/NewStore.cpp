// Laying out a new store.
#include "server/store/NewStore.h"
#include "server/store/FileIo.h"

namespace store {

// Lays out a store in two stages: first the folders, the lock, the log, the root's history and
// chunk and the users, then the meta record. Each file is flushed as it is written, and the
// folders are flushed before the meta record so that its presence implies the rest.
void CreateStore(Disk& disk, const std::wstring& data, const MetaRecord& meta, const UserTable& users, const ItemRecord& root,
                 const VersionRecord& rootCreated)
{
    disk.CreateFolders(data);
    static const wchar_t* const kinds[] = {L"chunks", L"logs", L"blobs"};
    for (const wchar_t* kind : kinds)
        disk.CreateFolder(data + L"\\" + kind);
    // Encoded before the chunk, because the root's record must state the history's length in
    // bytes.
    Bytes log = EncodeVersionEntry(rootCreated, root.id);
    ItemRecord r = root;
    r.versionCount = 1;
    r.logBytes = log.size();
    std::wstring logPath = data + L"\\" + LogPath(r.id);
    disk.CreateFolder(ParentFolder(logPath));
    // Makes the new folders' own entries durable in their parents.
    disk.FlushFolder(data + L"\\logs");
    disk.FlushFolder(data);
    struct File {
        std::wstring path;
        Bytes bytes;
    };
    const File files[] = {
        {data + L"\\" + kLockPath, Bytes(1, 0)},
        {data + L"\\" + kWalPath, Bytes()},
        {logPath, log},
        {data + L"\\" + ChunkPath(ChunkOf(r.id)), FrameRecord(RecordKind::Chunk, EncodeChunk({r}))},
        {data + L"\\" + kUsersPath, FrameRecord(RecordKind::Users, EncodeUsers(users))},
    };
    for (const File& f : files)
        disk.WriteEndAndFlush(f.path, 0, f.bytes);
    disk.FlushFolder(ParentFolder(logPath));
    disk.FlushFolder(data + L"\\chunks");
    disk.FlushFolder(data);
    // The meta record last: its presence is what makes the folder a store.
    MetaRecord m = meta;
    // Whatever format the caller's record carries is replaced by the one this code writes.
    m.format = kFormat;
    std::wstring metaPath = data + L"\\" + kMetaPath;
    disk.WriteEndAndFlush(metaPath, 0, FrameRecord(RecordKind::Meta, EncodeMeta(m)));
    disk.FlushFolder(data);
}

} // namespace store
