// The lock and the log's protocol, the scopes, reading records through the
// cache, and the order of a commit. The log's frames, its reader and writer,
// the logical files, the checkpoint and the cache have files of their own.
#include "server/store/Engine.h"
#include "server/store/Checkpoint.h"
#include "server/store/Crypto.h"
#include "server/store/LogFormat.h"
#include "server/store/LogReader.h"
#include "server/store/LogWriter.h"
#include "server/store/PartHasher.h"
#include "server/store/Staging.h"

#include <windows.h>

#include <algorithm>

namespace store {

namespace {

constexpr ULONGLONG kLockTimeoutMs = 60000;
constexpr std::uint64_t kCheckpointBytes = 16u << 10;  // the log is copied out past this (an open replays it)

} // namespace

Engine::Engine(std::wstring iniPath, std::wstring dataFolder, std::shared_ptr<Disk> disk)
    : iniPath_(std::move(iniPath)), data_(std::move(dataFolder)), disk_(std::move(disk)), folders_(*disk_),
      files_(*disk_, data_)
{
    std::wstring lockPath = Path(kLockPath);
    try {
        lock_ = disk_->OpenLock(lockPath);
    } catch (const StoreError&) {
        if (!disk_->IsFile(lockPath))
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: its lock file " + lockPath +
                                                     L" is missing.");
        throw;
    }
    disk_->Hold(Path(kWalPath));
    alwaysLocked_ = disk_->IsRemote(data_);
    // Made and flushed with the store, before its meta record.
    static const wchar_t* const kinds[] = {L"", L"\\chunks", L"\\logs", L"\\blobs"};
    for (const wchar_t* kind : kinds)
        folders_.Known(data_ + kind);
}

Engine::~Engine()
{
    if (locked_)
        Unlock();
}

// ---- locking and syncing -------------------------------------------------

void Engine::Lock(bool exclusive)
{
    // Polled rather than blocking, so that a holder that hangs (a dying
    // holder releases at once) makes this call fail instead of freezing it.
    const ULONGLONG deadline = GetTickCount64() + kLockTimeoutMs;
    for (unsigned attempt = 0;; ++attempt) {
        if (lock_->TryLock(exclusive))
            return;
        if (GetTickCount64() > deadline)
            throw StoreError(ErrorCode::Io, L"The database " + iniPath_ + L" is busy: another program has held it for over " +
                                                std::to_wstring(kLockTimeoutMs / 1000) + L" seconds.");
        Sleep(attempt < 20 ? 0 : attempt < 200 ? 1 : 10);
    }
}

void Engine::Unlock()
{
    lock_->Unlock();
    locked_ = false;
}

void Engine::LockAndReadLog(bool exclusive)
{
    Lock(exclusive);
    locked_ = true;
    exclusive_ = exclusive;
    try {
        ReadCheckAndPublish();
    } catch (const StoreError& e) {
        Unlock();
        if (e.Code() != ErrorCode::Io)
            throw;
        throw StoreError(e.Code(), L"The database " + iniPath_ + L" could not be read: " + e.Text());
    } catch (...) {
        Unlock();
        throw;
    }
}

void Engine::EnsureLocked()
{
    if (locked_)
        return;
    std::uint64_t began = cacheSeq_;
    LockAndReadLog(false);
    bool stale = fromMemory_ && meta_.seq != began;
    fromMemory_ = false;
    if (stale)
        throw Stale();   // a commit came between the cached reads and this one
}

MetaRecord Engine::ReadBaseMeta()
{
    std::wstring where = Path(kMetaPath);
    Bytes file;
    if (!disk_->ReadFile(where, file))
        throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: " + where + L" is missing.");
    MetaRecord m = DecodeMeta(UnframeRecord(RecordKind::Meta, file, where), where);
    if (m.format == kFormat1)
        throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ +
                                                 L" was written by an earlier version of this server. Run vssdb upgrade " +
                                                 iniPath_ + L" once to bring it up to date.");
    return m;
}

void Engine::StartGeneration(const MetaRecord& base)
{
    baseMeta_ = base;
    walGeneration_ = base.generation;
    walEnd_ = 0;
    files_.Clear();
}

void Engine::ReadCheckAndPublish()
{
    bool opening = !synced_;
    if (!opening && !alwaysLocked_ && counter_ && counter_->Load() == meta_.seq && (!exclusive_ || LogUnmoved())) {
        // No commit since this process last looked (a writer bumps the number
        // before it lets go of the lock, and this one is held): the log has
        // nothing new, and a checkpoint since changed no logical file.
        return;
    }
    try {
        ReadNewFrames();
    } catch (...) {
        synced_ = false;   // the next call reads the log afresh
        throw;
    }
    synced_ = true;
    alwaysLocked_ = alwaysLocked_ || (meta_.flags & kSharedAcrossMachines) != 0;
    if (meta_.seq != cacheSeq_) {
        DropCaches();
        cacheSeq_ = meta_.seq;
    }
    if (!counter_)
        counter_ = disk_->MapCounter(Path(kCounterPath));
    try {
        if (opening)
            VerifyLogEnd();
        VerifyLastCommit();
    } catch (...) {
        synced_ = false;
        throw;
    }
    if (exclusive_)
        PublishState();
}

bool Engine::LogUnmoved()
{
    // A writer appends where the last commit ended, under the generation in
    // force, and needs neither read again while both stand: the log still
    // ends there (a writer that died after its flush but before it bumped the
    // number left it longer), and the generation published beside the number
    // is this one's (a checkpoint publishes the next before it switches).
    if (walEnd_ == 0 || counter_->LoadSlot(SharedCounter::kGeneration) != walGeneration_)
        return false;
    std::uint64_t size = 0;
    return disk_->FileSize(Path(kWalPath), size) && size == walEnd_;
}

void Engine::PublishState()
{
    // Only a writer, holding the lock, knows the log for certain.
    if (counter_->LoadSlot(SharedCounter::kGeneration) != walGeneration_)
        counter_->StoreSlot(SharedCounter::kGeneration, walGeneration_);
    if (counter_->Load() != meta_.seq)
        counter_->Store(meta_.seq);
}

void Engine::ReadNewFrames()
{
    // Reads the frames committed since this process last looked. The log
    // restarts at offset 0 after a checkpoint, under the next generation,
    // which data\meta names.
    std::wstring wal = Path(kWalPath);
    if (!synced_ || exclusive_ || walEnd_ == 0) {
        // A writer must append under the generation in force, so it asks meta.
        MetaRecord base = ReadBaseMeta();
        if (!synced_ || base.generation != walGeneration_)
            StartGeneration(base);
    } else {
        // A reader looks for a frame of a newer generation at the start, or
        // for none at all: a checkpoint cuts the log to nothing.
        Bytes first;
        disk_->ReadRange(wal, 0, kFrameHeaderSize, first);
        FrameHeader h;
        if (first.size() < kFrameHeaderSize || (DecodeFrameHeader(first.data(), h) && h.generation != walGeneration_)) {
            MetaRecord base = ReadBaseMeta();
            if (base.generation != walGeneration_)
                StartGeneration(base);
        }
    }
    meta_ = baseMeta_;
    if (files_.Find(kMetaPath) != nullptr) {
        Bytes m;
        files_.Read(kMetaPath, m);
        meta_ = DecodeMeta(UnframeRecord(RecordKind::Meta, m, wal), wal);
    }
    // Each frame carries the meta record of its commit; only the last one's
    // counts, so it is decoded once, after the frames (and must carry the
    // last frame's number).
    DiskLogSource log(*disk_, wal);
    LogPosition read{walEnd_, meta_.seq};
    ReadFrames(log, walGeneration_, read,
               [&](const std::uint8_t* payload, std::uint32_t length) { files_.Apply(payload, length, wal); });
    walEnd_ = read.end;
    const std::uint64_t seq = read.seq;
    if (seq == meta_.seq)
        return;
    Bytes m;
    files_.Read(kMetaPath, m);
    MetaRecord next = DecodeMeta(UnframeRecord(RecordKind::Meta, m, wal), wal);
    if (next.seq != seq)
        throw StoreError(ErrorCode::Damaged, wal + L" is damaged: a commit carries the wrong number.");
    meta_ = next;
}

void Engine::VerifyLogEnd()
{
    // Every commit is flushed before the next is appended, so only the last
    // frame can be torn: a sound frame of this generation past the end means
    // that the frame at the end is damaged, and the commits after it lost.
    std::wstring wal = Path(kWalPath);
    DiskLogSource log(*disk_, wal);
    if (SoundFrameFrom(log, walGeneration_, meta_.seq, walEnd_))
        throw StoreError(ErrorCode::Damaged, wal + L" is damaged: the commit at offset " + std::to_wstring(walEnd_) +
                                                 L" fails its check, and sound commits follow it.");
}

void Engine::VerifyLastCommit()
{
    // The shared commit number is set only after its frame is flushed, so on
    // a sound disk it never exceeds the log's last commit, not even after a
    // power loss (which may lose the number's last change, never the frame).
    // A higher number means that the log lost commits it had acknowledged.
    // Between machines the view is not coherent, and proves nothing.
    if (alwaysLocked_)
        return;
    std::uint64_t shared = counter_->Load();
    if (shared == SharedCounter::kUnknown || shared <= meta_.seq)
        return;
    throw StoreError(ErrorCode::Damaged, Path(kWalPath) + L" is damaged: it holds the commits up to number " +
                                             std::to_wstring(meta_.seq) + L", but commit " + std::to_wstring(shared) +
                                             L" was made (by the number in " + Path(kCounterPath) + L").");
}

void Engine::DropCaches()
{
    cache_.Clear();
    growing_.reset();
}

Engine::ReadScope::ReadScope(Engine& e, bool fromMemory) : e_(e)
{
    if (e_.depth_ == 0 && !e_.locked_) {
        e_.fromMemory_ = fromMemory && e_.synced_ && !e_.alwaysLocked_ && e_.counter_ && e_.counter_->Load() == e_.cacheSeq_;
        if (!e_.fromMemory_)
            e_.LockAndReadLog(false);
    }
    ++e_.depth_;
}

Engine::ReadScope::~ReadScope()
{
    if (--e_.depth_ == 0) {
        e_.fromMemory_ = false;
        if (e_.locked_ && !e_.InBatch())
            e_.Unlock();
    }
}

Engine::WriteScope::WriteScope(Engine& e) : e_(e), outer_(e.depth_ == 0)
{
    if (outer_) {
        e_.fromMemory_ = false;
        e_.LockAndReadLog(true);
        // A change reads every chunk it writes from disk, so it never writes
        // a cached copy over a file that was damaged meanwhile (the records
        // it had decoded it keeps; the users it writes are checked against
        // their file).
        e_.cache_.DropChunks();
    } else if (!e_.locked_ || !e_.exclusive_) {
        throw StoreError(ErrorCode::Io, L"A change was started while the database was only being read.");
    }
    ++e_.depth_;
    if (!e_.txn_)
        e_.StartTxn();
}

void Engine::WriteScope::Commit()
{
    committed_ = true;
    if (outer_ && !e_.InBatch())
        e_.CommitTxn();
}

Engine::WriteScope::~WriteScope()
{
    if (!committed_ && outer_ && !e_.InBatch())
        e_.DropTxnAndCaches();
    if (--e_.depth_ == 0 && e_.locked_ && !e_.InBatch())
        e_.Unlock();
}

void Engine::BeginBatch()
{
    if (batchDepth_ == 0) {
        if (depth_ != 0)
            throw StoreError(ErrorCode::Io, L"A batch cannot start inside another call.");
        fromMemory_ = false;
        LockAndReadLog(true);
        cache_.DropChunks();
        StartTxn();
        depth_ = 1;
    }
    ++batchDepth_;
}

void Engine::EndBatch(bool commit)
{
    if (batchDepth_ == 0)
        return;
    if (--batchDepth_ > 0)
        return;
    try {
        if (commit)
            CommitTxn();
        else
            DropTxnAndCaches();
    } catch (...) {
        DropTxnAndCaches();
        depth_ = 0;
        Unlock();
        throw;
    }
    depth_ = 0;
    Unlock();
}

void Engine::CommitBatchPart()
{
    if (!locked_ || !exclusive_ || !txn_)
        return;
    CommitTxn();
    StartTxn();
}

void Engine::StartTxn()
{
    txn_.reset(new Txn);
    txn_->metaBefore = meta_;
}

// ---- reading -------------------------------------------------------------

const MetaRecord& Engine::Meta()
{
    return meta_;
}

bool Engine::ReadLogical(const std::wstring& rel, Bytes& out)
{
    return files_.Read(rel, out);
}

std::vector<std::wstring> Engine::LoggedPaths() const
{
    return files_.Paths();
}

const RecordCache::Chunk& Engine::LoadChunk(std::uint32_t chunk)
{
    if (const RecordCache::Chunk* found = cache_.FindChunk(chunk))
        return *found;
    EnsureLocked();
    std::wstring rel = ChunkPath(chunk);
    Bytes file;
    bool present = files_.ReadUnderRecords(rel, files_.Find(rel), file);
    return DecodeAndCacheChunk(chunk, std::move(file), present);
}

const RecordCache::Chunk& Engine::DecodeAndCacheChunk(std::uint32_t chunk, Bytes file, bool present)
{
    std::wstring rel = ChunkPath(chunk);
    std::wstring where = Path(rel);
    RecordCache::Chunk c;
    const LogicalFiles::Overlay* o = files_.Find(rel);
    c.absent = !present;
    std::vector<std::shared_ptr<const ItemRecord>> decoded;
    if (!c.absent && IndexChunk(file, chunk, c.spans)) {
        c.file.swap(file);
        c.where = where;
    } else if (!c.absent) {
        std::vector<ItemRecord> records = ReadChunkRecords(file, where, c.damage);
        for (ItemRecord& r : records) {
            if (ChunkOf(r.id) != chunk || r.id == 0) {
                c.damage = where + L" is damaged: it holds an item of another chunk.";
                continue;
            }
            decoded.push_back(std::make_shared<const ItemRecord>(std::move(r)));
        }
    }
    if (o != nullptr && o->HasRecords()) {
        // The records the log holds stand over those of the file (whose
        // damage, if any, is still told for the records it alone holds).
        for (const auto& logged : o->records)
            decoded.push_back(logged.second);
        c.absent = false;
    }
    if (o != nullptr) {
        for (const auto& grown : o->additions)
            GrowRecord(grown.first, grown.second, *o, c, decoded);
    }
    for (const auto& item : decoded) {
        // What this change has staged stands over what the file holds.
        auto staged = txn_ ? txn_->items.find(item->id) : decltype(txn_->items)::iterator();
        if (txn_ && staged != txn_->items.end())
            cache_.KeepItem(item->id, staged->second);
        else
            cache_.KeepItem(item->id, item);
    }
    return cache_.KeepChunk(chunk, std::move(c));
}

void Engine::GrowRecord(ItemId project, const std::vector<ChildAddition>& additions, const LogicalFiles::Overlay& o,
                        RecordCache::Chunk& c, std::vector<std::shared_ptr<const ItemRecord>>& decoded)
{
    auto span = std::lower_bound(c.spans.begin(), c.spans.end(), project,
                                 [](const ChunkSpan& s, ItemId wanted) { return s.id < wanted; });
    const bool spanned = span != c.spans.end() && span->id == project;
    try {
        std::shared_ptr<const ItemRecord> base;
        auto logged = o.records.find(project);
        if (logged != o.records.end()) {
            base = logged->second;
        } else if (spanned) {
            base = std::make_shared<const ItemRecord>(DecodeChunkRecord(c.file, *span, c.where));
        } else {
            for (const auto& r : decoded)
                if (r->id == project)
                    base = r;
        }
        if (!base)
            throw StoreError(ErrorCode::Damaged, Path(kWalPath) + L" is damaged: a commit adds a child to item " +
                                                     std::to_wstring(project) + L", whose record " +
                                                     Path(ChunkPath(ChunkOf(project))) + L" does not hold.");
        decoded.push_back(files_.Grown(additions, *base));
    } catch (const StoreError& e) {
        if (e.Code() != ErrorCode::Damaged)
            throw;
        // That record reads as damaged; the chunk's others still read.
        if (spanned)
            c.spans.erase(span);
        decoded.erase(std::remove_if(decoded.begin(), decoded.end(),
                                     [project](const std::shared_ptr<const ItemRecord>& r) { return r->id == project; }),
                      decoded.end());
        if (c.damage.empty())
            c.damage = e.Text();
    }
}

void Engine::Preload(const std::vector<ChildEntry>& items)
{
    // The chunks of many records, read together rather than one by one.
    // One record a run of the same chunk is asked after (a listing in memory
    // costs a lookup per child already); a chunk passed over that is still
    // needed is read alone when asked for.
    std::vector<std::uint32_t> wanted;
    std::uint32_t looked = ~std::uint32_t(0);
    for (const ChildEntry& item : items) {
        std::uint32_t chunk = ChunkOf(item.id);
        if (chunk == looked)
            continue;
        looked = chunk;
        if (cache_.FindItem(item.id) == nullptr && cache_.FindChunk(chunk) == nullptr)
            wanted.push_back(chunk);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() < 2)
        return;
    EnsureLocked();   // and so the log is read up to now
    std::vector<Disk::WholeRead> reads;
    std::vector<std::uint32_t> read;
    for (std::uint32_t chunk : wanted) {
        const LogicalFiles::Overlay* laid = files_.Find(ChunkPath(chunk));
        if (laid != nullptr && !laid->onDisk)
            continue;   // the log has it whole: LoadChunk takes it from memory
        reads.push_back(Disk::WholeRead{Path(ChunkPath(chunk)), Bytes(), false});
        read.push_back(chunk);
    }
    disk_->ReadFiles(reads);
    for (size_t i = 0; i < reads.size(); ++i)
        DecodeAndCacheChunk(read[i], std::move(reads[i].bytes), reads[i].found);
}

std::shared_ptr<const ItemRecord> Engine::FindItem(ItemId id)
{
    if (const RecordCache::Item* cached = cache_.FindItem(id))
        return *cached;
    if (id == 0 || id >= meta_.nextId)
        return nullptr;
    if (txn_) {
        // What this change has staged stands over what the file holds.
        auto staged = txn_->items.find(id);
        if (staged != txn_->items.end())
            return cache_.KeepItem(id, staged->second);
    }
    if (txn_ && id >= txn_->metaBefore.nextId)
        return nullptr;   // given out by this change, not yet put
    const RecordCache::Chunk& c = LoadChunk(ChunkOf(id));
    if (const RecordCache::Item* decoded = cache_.FindItem(id))
        return *decoded;
    auto span = std::lower_bound(c.spans.begin(), c.spans.end(), id,
                                 [](const ChunkSpan& s, ItemId wanted) { return s.id < wanted; });
    if (span != c.spans.end() && span->id == id)
        return cache_.KeepItem(id, std::make_shared<const ItemRecord>(DecodeChunkRecord(c.file, *span, c.where)));
    std::wstring where = Path(ChunkPath(ChunkOf(id)));
    if (!c.damage.empty())
        throw StoreError(ErrorCode::Damaged, c.damage);
    // An id is given out only with its record, and never taken back.
    if (c.absent)
        throw StoreError(ErrorCode::Damaged, where + L" is missing: it holds the record of item " + std::to_wstring(id) + L".");
    throw StoreError(ErrorCode::Damaged, where + L" is damaged: the record of item " + std::to_wstring(id) + L" is missing.");
}

std::shared_ptr<const ItemRecord> Engine::GetItem(ItemId id)
{
    auto item = FindItem(id);
    if (!item)
        throw StoreError(ErrorCode::NotFound, L"The item with id " + std::to_wstring(id) + L" was not found.");
    return item;
}

std::shared_ptr<const std::vector<VersionRecord>> Engine::ReadLog(const ItemRecord& item)
{
    std::wstring rel = LogPath(item.id);
    std::wstring where = Path(rel);
    const std::pair<std::uint64_t, Bytes>* pending = nullptr;
    if (txn_) {
        auto it = txn_->appends.find(rel);
        if (it != txn_->appends.end())
            pending = &it->second;
    }
    if (pending == nullptr) {
        if (RecordCache::History cached = cache_.FindHistory(item.id, item.versionCount))
            return cached;
    }
    EnsureLocked();
    std::uint64_t diskLength = pending != nullptr ? pending->first : item.logBytes;
    Bytes log;
    bool tooShort = false;
    if (diskLength > 0) {
        if (!files_.ReadStart(rel, diskLength, log, tooShort))
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" is missing.");
        if (tooShort)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" is truncated.");
    }
    if (pending != nullptr)
        log.insert(log.end(), pending->second.begin(), pending->second.end());
    if (log.size() != item.logBytes)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" has the wrong length.");
    auto versions = std::make_shared<const std::vector<VersionRecord>>(DecodeLog(log, where, item.id));
    if (versions->size() != item.versionCount)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" has the wrong number of versions.");
    if (pending == nullptr)
        cache_.KeepHistory(item.id, versions);
    return versions;
}

const UserTable& Engine::Users()
{
    if (txn_ && txn_->users)
        return *txn_->users;
    if (cache_.Users() == nullptr) {
        EnsureLocked();
        std::wstring where = Path(kUsersPath);
        Bytes file;
        if (!ReadLogical(kUsersPath, file))
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: " + where + L" is missing.");
        cache_.KeepUsers(std::unique_ptr<UserTable>(new UserTable(DecodeUsers(UnframeRecord(RecordKind::Users, file, where), where))));
    }
    return *cache_.Users();
}

Bytes Engine::ReadBlob(const Bytes& hash)
{
    std::wstring rel = BlobPath(hash);
    if (txn_) {
        auto staged = txn_->blobs.find(rel);
        if (staged != txn_->blobs.end())
            return staged->second;
    }
    EnsureLocked();
    std::wstring where = BlobFile(rel);
    Bytes content;
    if (where != Path(rel) ? !disk_->ReadFile(where, content) : !ReadLogical(rel, content))
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content is missing.");
    if (Sha256(content.data(), content.size()) != hash)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content fails its checksum.");
    return content;
}

void Engine::ReadBlobInParts(const Bytes& hash, const std::function<void(const std::uint8_t*, size_t)>& part)
{
    std::uint64_t size = 0;
    if (!StoredBlobSize(hash, size) || size <= kLargeBlob || (txn_ && txn_->blobs.count(BlobPath(hash)) != 0)) {
        Bytes content = ReadBlob(hash);
        part(content.data(), content.size());
        return;
    }
    const std::wstring where = BlobFile(BlobPath(hash));
    // Each part is handed on as soon as it is read and hashed beside the
    // reading and handing on of the next; the caller keeps nothing it was
    // handed before the whole content proved sound (a working copy is
    // renamed into place only then).
    PartHasher hasher(kStagedPart);
    std::uint64_t read = 0;
    const bool found = disk_->ReadParts(
        where, size, kStagedPart, [&] { return hasher.NextBuffer(); },
        [&](const std::uint8_t* data, size_t length) {
            hasher.Add(length);
            read += length;
            part(data, length);
        });
    if (!found)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content is missing.");
    if (read != size || hasher.Finish() != hash)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content fails its checksum.");
}

bool Engine::StoredBlobSize(const Bytes& hash, std::uint64_t& size)
{
    std::wstring rel = BlobPath(hash);
    if (txn_) {
        auto staged = txn_->blobs.find(rel);
        if (staged != txn_->blobs.end()) {
            size = staged->second.size();
            return true;
        }
    }
    if (files_.Find(rel) != nullptr)
        return false;
    EnsureLocked();
    return disk_->FileSize(BlobFile(rel), size);
}

std::wstring Engine::BlobFile(const std::wstring& rel) const
{
    if (txn_) {
        auto staged = txn_->staged.find(rel);
        if (staged != txn_->staged.end())
            return staged->second;
    }
    return Path(rel);
}

std::wstring Engine::SpecOf(ItemId id)
{
    std::vector<const std::wstring*> names;
    std::vector<std::shared_ptr<const ItemRecord>> held;
    ItemId at = id;
    size_t length = 2;
    for (int depth = 0; at != kRootId; ++depth) {
        if (depth > 10000)
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: its projects form a loop.");
        held.push_back(GetItem(at));
        names.push_back(&held.back()->name);
        length += held.back()->name.size() + 1;
        at = held.back()->parent;
        if (at == 0)
            throw StoreError(ErrorCode::Damaged, Path(ChunkPath(ChunkOf(held.back()->id))) + L" is damaged: item " +
                                                     std::to_wstring(held.back()->id) + L" has no parent.");
    }
    std::wstring spec;
    spec.reserve(length);
    spec = L"$/";
    for (size_t i = names.size(); i-- > 0;) {
        spec += *names[i];
        if (i > 0)
            spec += L"/";
    }
    return spec;
}

bool Engine::CachedLookup(const std::wstring& folded, ItemId& id, std::wstring& stored)
{
    return cache_.FindLookup(folded, id, stored);
}

void Engine::RememberLookup(const std::wstring& folded, ItemId id, const std::wstring& stored)
{
    if (txn_)
        return;   // a lookup made while changing may name what is not yet committed
    cache_.KeepLookup(folded, id, stored);
}

// ---- writing -------------------------------------------------------------

ItemId Engine::NewId()
{
    if (meta_.nextId == 0xFFFFFFFFu)
        throw StoreError(ErrorCode::Io, L"The database " + iniPath_ + L" holds as many items as it can.");
    txn_->metaChanged = true;
    return meta_.nextId++;
}

void Engine::SetIterations(std::uint32_t iterations)
{
    meta_.iterations = iterations;
    txn_->metaChanged = true;
}

void Engine::SetFlags(std::uint32_t flags)
{
    meta_.flags = flags;
    txn_->metaChanged = true;
}

void Engine::PutItem(const ItemRecord& item)
{
    auto stored = std::make_shared<const ItemRecord>(item);
    txn_->items[item.id] = stored;
    txn_->additions.erase(item.id);   // logged whole
    cache_.KeepItem(item.id, std::move(stored));
}

std::shared_ptr<ItemRecord> Engine::GrowableRecord(ItemId project)
{
    std::shared_ptr<const ItemRecord> now = GetItem(project);
    if (growing_ && growing_ == now) {
        long holders = 2;   // growing_ and now
        const RecordCache::Item* cached = cache_.FindItem(project);
        if (cached != nullptr && *cached == growing_)
            ++holders;
        auto staged = txn_->items.find(project);
        if (staged != txn_->items.end() && staged->second == growing_)
            ++holders;
        if (growing_.use_count() == holders)
            return growing_;
    }
    growing_ = std::make_shared<ItemRecord>(*now);
    return growing_;
}

void Engine::AddChild(ItemId project, const ChildEntry& child, VersionRecord version)
{
    std::shared_ptr<ItemRecord> grown = GrowableRecord(project);
    if (grown->type != ItemType::Project || !InsertChild(grown->children, child))
        throw StoreError(ErrorCode::AlreadyExists, L"The project " + SpecOf(project) + L" cannot list " + child.name + L".");
    AppendVersion(*grown, std::move(version));
    // Put whole in this change already: it is logged whole.
    const bool whole = txn_->items.count(project) != 0 && txn_->additions.count(project) == 0;
    if (!whole)
        txn_->additions[project].push_back(ChildAddition{grown->versionCount, grown->logBytes, child});
    txn_->items[project] = grown;
    cache_.KeepItem(project, grown);
}

void Engine::AppendVersion(ItemRecord& item, VersionRecord version)
{
    version.number = item.versionCount + 1;
    version.seq = meta_.seq + 1;
    Bytes entry = EncodeVersionEntry(version, item.id);
    std::wstring rel = LogPath(item.id);
    auto it = txn_->appends.find(rel);
    if (it != txn_->appends.end() && it->second.first + it->second.second.size() == item.logBytes)
        it->second.second.insert(it->second.second.end(), entry.begin(), entry.end());
    else
        txn_->appends[rel] = std::make_pair(item.logBytes, entry);
    item.logBytes += entry.size();
    item.versionCount += 1;
}

void Engine::PutUsers(const UserTable& users)
{
    txn_->users.reset(new UserTable(users));
}

Bytes Engine::PutBlob(const Bytes& content)
{
    Bytes hash = Sha256(content.data(), content.size());
    std::wstring rel = BlobPath(hash);
    if (txn_->blobs.count(rel) != 0 || files_.Find(rel) != nullptr)
        return hash;
    std::wstring path = Path(rel);
    std::uint64_t size = 0;
    if (disk_->FileSize(path, size) && size == content.size()) {
        // Small contents reach their file only through a checkpoint, which
        // flushes them; a large one may be the torn leftover of a change
        // that never committed, so it is checked before it is trusted.
        if (content.size() <= kLargeBlob)
            return hash;
        Bytes there;
        if (disk_->ReadFile(path, there) && there == content)
            return hash;
    }
    txn_->blobs[rel] = content;
    return hash;
}

Bytes Engine::PutBlobFrom(const ContentReader& read, std::uint64_t& size)
{
    // What fits in a frame is read whole and kept as any such content.
    Bytes head(kLargeBlob + 1);
    size_t got = 0;
    for (size_t n = 1; n > 0 && got < head.size(); got += n)
        n = read(head.data() + got, head.size() - got);
    if (got <= kLargeBlob) {
        head.resize(got);
        size = got;
        return PutBlob(head);
    }
    std::wstring temporary;
    Bytes hash;
    try {
        const std::wstring staging = Path(kStagingPath);
        if (!txn_->stagingCleared) {
            ClearStaging(*disk_, staging);
            disk_->CreateFolder(staging);
            txn_->stagingCleared = true;
        }
        temporary = staging + L"\\incoming" + std::to_wstring(txn_->stagedNames++);
        hash = StageInParts(*disk_, temporary, head, read, size);   // deletes it when it fails
    } catch (const StoreError& e) {
        if (e.Code() != ErrorCode::Io)
            throw;   // the local file's own failure
        throw StoreError(e.Code(), L"The change to the database " + iniPath_ + L" was not saved: " + e.Text());
    }
    const std::wstring rel = BlobPath(hash);
    bool held = txn_->blobs.count(rel) != 0 || txn_->staged.count(rel) != 0 || files_.Find(rel) != nullptr;
    try {
        std::uint64_t there = 0;
        if (!held && disk_->FileSize(Path(rel), there) && there == size) {
            // Most likely the same content, unless that file is the torn
            // leftover of a change that never committed: compared with the
            // copy just staged, whose hash is its name.
            held = SameContent(*disk_, Path(rel), temporary, size);
        }
    } catch (const StoreError&) {
        held = false;   // not readable: replaced by the staged copy at the commit
    }
    if (!held) {
        txn_->staged[rel] = temporary;
        return hash;
    }
    try {
        disk_->Delete(temporary);
    } catch (const StoreError&) {
        // Left in data\staging for the next writer to clear.
    }
    return hash;
}

// ---- committing ----------------------------------------------------------

Bytes Engine::FrameTxn(std::uint64_t seq)
{
    std::vector<FrameWrite> entries;
    std::map<std::wstring, Bytes> wholes;
    // Chunks: each changed record on its own, so that a frame holds what
    // changed rather than whole chunks; a checkpoint lays them into their
    // chunk files. A damaged chunk is never written over.
    std::uint32_t checked = ~std::uint32_t(0);
    std::vector<std::pair<std::wstring, Bytes>> records;
    size_t additions = 0;
    for (const auto& grown : txn_->additions)
        additions += grown.second.size();
    records.reserve(txn_->items.size() + additions);   // the entries' pointers hold
    for (const auto& item : txn_->items) {
        const std::uint32_t chunk = ChunkOf(item.first);
        auto grown = txn_->additions.find(item.first);
        if (grown != txn_->additions.end()) {
            // Only the children added: the chunk is checked by the reads and
            // the checkpoint that lay them into it, as nothing of this
            // process's copy is written over it.
            for (const ChildAddition& a : grown->second) {
                records.emplace_back(ChunkPath(chunk), EncodeChildAddition(a));
                entries.push_back(FrameWrite{FrameEntryKind::ChildAdded, &records.back().first, item.first, &records.back().second});
            }
            continue;
        }
        if (chunk != checked) {
            const RecordCache::Chunk& old = LoadChunk(chunk);
            if (!old.damage.empty())
                throw StoreError(ErrorCode::Damaged, old.damage);
            // Records not yet asked for are decoded now: one that fails
            // makes the chunk damaged, and a checkpoint could not lay this
            // change into it.
            for (const ChunkSpan& span : old.spans)
                FindItem(span.id);
            checked = chunk;
        }
        records.emplace_back(ChunkPath(chunk), EncodeItem(*item.second));
        entries.push_back(FrameWrite{FrameEntryKind::Record, &records.back().first, item.first, &records.back().second});
    }
    if (txn_->users) {
        // The table was changed from the copy this process holds: the file
        // must still be sound, or it would be written over.
        Bytes file;
        std::wstring where = Path(kUsersPath);
        if (!ReadLogical(kUsersPath, file))
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: " + where + L" is missing.");
        DecodeUsers(UnframeRecord(RecordKind::Users, file, where), where);
        wholes[kUsersPath] = FrameRecord(RecordKind::Users, EncodeUsers(*txn_->users));
    }
    for (const auto& a : txn_->appends)
        entries.push_back(FrameWrite{FrameEntryKind::WriteAt, &a.first, a.second.first, &a.second.second});
    for (const auto& w : wholes)
        entries.push_back(FrameWrite{FrameEntryKind::Whole, &w.first, 0, &w.second});
    for (const auto& b : txn_->blobs)
        if (b.second.size() <= kLargeBlob)
            entries.push_back(FrameWrite{FrameEntryKind::Whole, &b.first, 0, &b.second});
    MetaRecord next = meta_;
    next.seq = seq;
    Bytes metaBytes = FrameRecord(RecordKind::Meta, EncodeMeta(next));
    std::wstring metaRel = kMetaPath;
    entries.push_back(FrameWrite{FrameEntryKind::Whole, &metaRel, 0, &metaBytes});

    return EncodeFrame(walGeneration_, walEnd_, seq, entries);
}

void Engine::CommitTxn()
{
    if (!txn_)
        return;
    if (txn_->items.empty() && txn_->appends.empty() && txn_->blobs.empty() && txn_->staged.empty() && !txn_->users &&
        !txn_->metaChanged) {
        txn_.reset();
        return;
    }
    std::uint64_t seq = meta_.seq + 1;
    std::vector<std::wstring> largeBlobs;
    try {
        WriteLargeBlobs(*disk_, data_, txn_->blobs, txn_->staged, txn_->stagingCleared, folders_, largeBlobs);
        Bytes frame = FrameTxn(seq);
        AppendFrame(*disk_, Path(kWalPath), data_, walEnd_, frame);
        // Committed: this process now knows the frame as every other will.
        files_.Apply(frame.data() + kFrameHeaderSize, frame.size() - kFrameHeaderSize, Path(kWalPath));
        walEnd_ += frame.size();
    } catch (const StoreError& e) {
        synced_ = false;   // whatever reached the log, the next call reads it afresh
        for (const std::wstring& path : largeBlobs) {
            try {
                disk_->Delete(path);
            } catch (const StoreError&) {
            }
        }
        DropTxnAndCaches();
        throw StoreError(e.Code(), L"The change to the database " + iniPath_ + L" was not saved: " + e.Text());
    } catch (...) {
        synced_ = false;
        DropTxnAndCaches();
        throw;
    }
    for (const auto& item : txn_->items)
        cache_.DropHistory(item.first);
    for (const auto& item : txn_->items)
        cache_.DropChunk(ChunkOf(item.first));
    if (txn_->users)
        cache_.KeepUsers(std::move(txn_->users));
    meta_.seq = seq;
    cacheSeq_ = seq;
    txn_.reset();
    counter_->Store(seq);
    if (walEnd_ > kCheckpointBytes) {
        try {
            Checkpoint();
        } catch (const StoreError&) {
            // The log still holds every commit; the next writer tries again.
        }
    }
}

void Engine::DropTxnAndCaches()
{
    if (txn_) {
        for (const auto& b : txn_->staged) {
            try {
                disk_->Delete(b.second);
            } catch (...) {
                // Left in data\staging for the next writer to clear; a scope
                // unwinding must not throw.
            }
        }
        meta_ = txn_->metaBefore;   // the next id and the settings as committed
    }
    txn_.reset();
    DropCaches();
}

void Engine::Checkpoint()
{
    if (!locked_ || !exclusive_)
        throw StoreError(ErrorCode::Io, L"A checkpoint needs the database to itself.");
    if (files_.Empty())
        return;
    MetaRecord base = meta_;
    base.generation = walGeneration_ + 1;
    try {
        WriteCheckpoint(*disk_, data_, files_, folders_, *counter_, base);
    } catch (...) {
        synced_ = false;   // meta may have switched: the next call reads it afresh
        throw;
    }
    baseMeta_ = base;
    meta_ = base;
    walGeneration_ = base.generation;
    walEnd_ = 0;
    files_.Clear();
    // The spent frames are cut off, so that nobody reads or scans them again;
    // left in place (this failed, or a power loss undid it) they are of a
    // past generation and count for nothing.
    try {
        disk_->SetLength(Path(kWalPath), 0);
    } catch (const StoreError&) {
    }
}

} // namespace store
