// Brings a store of format 1 (one record file per item, a journal per
// commit) up to format 2 in place. Histories, contents and users keep their
// files; the item records move into chunks. The new meta record, renamed into
// place last, is the switch: a crash before it leaves format 1 as it was.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Database.h"
#include "server/store/Disk.h"
#include "server/store/FileIo.h"
#include "server/store/Records.h"

#include <windows.h>

#include <algorithm>
#include <map>

namespace store {

namespace {

constexpr std::uint8_t kJournal1Magic[4] = {'K', 'V', 'J', '1'};

MetaRecord ReadMeta(Disk& disk, const std::wstring& data)
{
    std::wstring where = data + L"\\" + kMetaPath;
    Bytes file;
    if (!disk.ReadFile(where, file))
        throw StoreError(ErrorCode::Damaged, where + L" is missing.");
    return DecodeMeta(UnframeRecord(RecordKind::Meta, file, where), where);
}

// Finishes or discards the commit a format-1 writer left in its journal.
void RecoverJournal1(Disk& disk, const std::wstring& data)
{
    std::wstring path = data + L"\\" + kJournalPath;
    Bytes journal;
    if (!disk.ReadFile(path, journal))
        return;
    bool whole = journal.size() >= 20 && std::equal(kJournal1Magic, kJournal1Magic + 4, journal.begin());
    if (whole) {
        Decoder tail(journal.data() + journal.size() - 4, 4, path);
        whole = tail.U32() == Crc32(journal.data(), journal.size() - 4);
    }
    if (whole) {
        Decoder d(journal.data() + 4, journal.size() - 8, path);
        std::uint64_t seq = d.U64();
        bool spent = false;
        try {
            spent = ReadMeta(disk, data).seq >= seq;
        } catch (const StoreError&) {
            spent = false;   // meta was being rewritten: the journal holds it whole
        }
        if (!spent) {
            std::uint32_t count = d.Count(17);
            for (std::uint32_t i = 0; i < count; ++i) {
                d.U8();
                std::wstring rel = d.Str();
                std::uint64_t offset = d.U64();
                Bytes bytes = d.Blob();
                for (wchar_t c : rel)
                    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'\\'))
                        d.Bad();
                std::wstring target = data + L"\\" + rel;
                // A writer wrote whole files and appends at their end: an
                // offset past the end would make a file of that size.
                std::uint64_t size = 0;
                if (offset > 0 && (!disk.FileSize(target, size) || offset > size))
                    throw StoreError(ErrorCode::Damaged, path + L" is damaged: it writes past the end of " + target + L".");
                disk.CreateFolders(ParentFolder(target));
                if (!bytes.empty())
                    disk.WriteAt(target, offset, bytes.data(), bytes.size());
                disk.SetLength(target, offset + bytes.size());
                disk.FlushFile(target);
                disk.FlushFolder(ParentFolder(target));
            }
        }
    }
    disk.Delete(path);
    disk.FlushFolder(data);
}

} // namespace

bool Database::Upgrade(const std::wstring& iniPath)
{
    std::shared_ptr<Disk> disk = RealDisk();
    std::wstring ini = FullPath(iniPath);
    if (disk->IsFolder(ini))
        ini = JoinPath(ini, L"srcsafe.ini");
    if (!disk->IsFile(ini))
        throw StoreError(ErrorCode::NotFound, L"There is no database at " + ini + L".");
    std::wstring data = JoinPath(ParentFolder(ini), L"data");
    std::unique_ptr<DiskLock> lock = disk->OpenLock(data + L"\\" + kLockPath);
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (!lock->TryLock(true)) {
        if (GetTickCount64() > deadline)
            throw StoreError(ErrorCode::Io, L"The database " + ini + L" is busy: another program holds it.");
        Sleep(10);
    }
    struct Release {
        DiskLock& lock;
        ~Release() { lock.Unlock(); }
    } release{*lock};

    MetaRecord meta = ReadMeta(*disk, data);
    if (meta.format == kFormat)
        return false;
    RecoverJournal1(*disk, data);
    meta = ReadMeta(*disk, data);

    // The record files there are, not every id below the next one: that
    // number comes from a file too, and could ask for billions of reads.
    std::vector<ItemId> ids;
    for (int i = 0; i < 256; ++i) {
        wchar_t sub[4];
        wsprintfW(sub, L"%02x", i);
        for (const std::wstring& name : disk->List(data + L"\\items\\" + sub)) {
            wchar_t* end = nullptr;
            const unsigned long id = wcstoul(name.c_str(), &end, 16);
            if (end != nullptr && *end == L'\0' && id >= kRootId && id < meta.nextId &&
                ItemPath(static_cast<ItemId>(id)) == std::wstring(L"items\\") + sub + L"\\" + name)
                ids.push_back(static_cast<ItemId>(id));
        }
    }
    std::sort(ids.begin(), ids.end());
    std::map<std::uint32_t, std::vector<ItemRecord>> chunks;
    std::vector<std::wstring> old;
    for (ItemId id : ids) {
        std::wstring where = data + L"\\" + ItemPath(id);
        Bytes file;
        if (!disk->ReadFile(where, file))
            continue;
        ItemRecord r = DecodeItem(UnframeRecord(RecordKind::Item, file, where), where);
        if (r.id != id)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: it holds another item.");
        chunks[ChunkOf(id)].push_back(std::move(r));
        old.push_back(where);
    }
    disk->CreateFolder(data + L"\\chunks");
    for (const auto& c : chunks) {
        std::wstring path = data + L"\\" + ChunkPath(c.first);
        disk->WriteWhole(path, FrameRecord(RecordKind::Chunk, EncodeChunk(c.second)));
        disk->FlushFile(path);
    }
    disk->FlushFolder(data + L"\\chunks");
    std::wstring wal = data + L"\\" + kWalPath;
    disk->SetLength(wal, 0);
    disk->FlushFile(wal);
    disk->FlushFolder(data);

    MetaRecord next = meta;
    next.format = kFormat;
    next.flags = 0;
    next.generation = 0;
    std::wstring metaPath = data + L"\\" + kMetaPath;
    std::wstring fresh = metaPath + L".new";
    disk->WriteWhole(fresh, FrameRecord(RecordKind::Meta, EncodeMeta(next)));
    disk->FlushFile(fresh);
    disk->Rename(fresh, metaPath);
    disk->FlushFolder(data);

    // Format 1's item files are no longer read.
    for (const std::wstring& path : old) {
        try {
            disk->Delete(path);
        } catch (const StoreError&) {
        }
    }
    for (int i = 0; i < 256; ++i) {
        wchar_t sub[4];
        wsprintfW(sub, L"%02x", i);
        RemoveDirectoryW((data + L"\\items\\" + sub).c_str());
    }
    RemoveDirectoryW((data + L"\\items").c_str());
    return true;
}

} // namespace store
