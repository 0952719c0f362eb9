#pragma once
// The store's inner working: locking, the write-ahead log, recovery, and the
// cached reading of records. Sessions and the database call it inside scopes:
//
//   Engine::ReadScope r(engine);    sees every committed change
//   Engine::WriteScope w(engine);   exclusive lock; stage changes, then
//   w.Commit();                     make them durable at once
//
// Files as the engine sees them are "logical" (LogicalFiles.h): the file on
// disk (its base) with the writes of every commit in data\wal since the last
// checkpoint laid over it. A commit is one frame appended to the log and one
// flush of it (LogWriter.h); nothing else is written on the way. When the
// log has grown past a limit, the committing writer copies the frames into
// the base files, writes data\meta last, and starts the log afresh under a
// new generation (Checkpoint.h). Recovery is reading the log (LogReader.h):
// a frame torn by a crash or a power loss is not sound, and so not there.
// The bytes of every file: server/FORMAT.md; the order of the writes and why
// it loses nothing: server/README.md.
//
// Answers from memory: every process on this machine maps data\shm, which
// holds the number of the last commit. A read whose records are cached and
// whose commit number is still the one in shared memory takes no lock and
// makes no system call. A read that needs a file takes the shared lock and
// reads the log's new frames first; if it finds that a commit happened after
// its call began, it throws Stale and the caller runs again with the lock.
// A database used from several machines (marked in data\meta, or opened
// through a network path) always takes the lock: a mapped view is not
// coherent between machines.
#include "server/store/Disk.h"
#include "server/store/DurableFolders.h"
#include "server/store/LogicalFiles.h"
#include "server/store/RecordCache.h"
#include "server/store/Records.h"
#include "server/store/Staging.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

namespace store {

class Engine {
public:
    // Opens the store in `dataFolder` (reads nothing yet).
    Engine(std::wstring iniPath, std::wstring dataFolder, std::shared_ptr<Disk> disk);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const std::wstring& IniPath() const { return iniPath_; }
    const std::wstring& DataFolder() const { return data_; }
    Disk& GetDisk() { return *disk_; }

    // Thrown by a read that began on cached records and found a newer commit.
    struct Stale {};

    class ReadScope {
    public:
        // `fromMemory`: the caller runs again on Stale (see Reading below).
        explicit ReadScope(Engine& e, bool fromMemory = false);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
    private:
        Engine& e_;
    };

    class WriteScope {
    public:
        explicit WriteScope(Engine& e);
        ~WriteScope();      // without Commit: the staged changes are dropped (unless in a batch)
        void Commit();
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
    private:
        Engine& e_;
        bool outer_;
        bool committed_ = false;
    };

    // Batches: every write scope until EndBatch joins one commit.
    void BeginBatch();
    void EndBatch(bool commit);
    bool InBatch() const { return batchDepth_ > 0; }
    // Inside a batch: commits what is staged so far and goes on batching.
    void CommitBatchPart();

    // Reads (inside a scope).
    const MetaRecord& Meta();
    std::shared_ptr<const ItemRecord> FindItem(ItemId id);      // null when never given out; Damaged when lost
    // Reads the chunks of these items that are not in memory, together
    // (a listing's children); their records are then found as FindItem does.
    void Preload(const std::vector<ChildEntry>& items);
    std::shared_ptr<const ItemRecord> GetItem(ItemId id);       // throws NotFound / Damaged
    std::shared_ptr<const std::vector<VersionRecord>> ReadLog(const ItemRecord& item);
    const UserTable& Users();
    Bytes ReadBlob(const Bytes& hash);
    // The content part by part, checked against its hash as it is read: a
    // content kept in a file of its own is never held whole. Throws Damaged
    // (after the parts already handed on) when it fails its hash.
    void ReadBlobInParts(const Bytes& hash, const std::function<void(const std::uint8_t*, size_t)>& part);
    // The size of a content kept in a file of its own, read from the file
    // system; false for one the log holds or one not there (ask ReadBlob).
    bool StoredBlobSize(const Bytes& hash, std::uint64_t& size);
    std::wstring SpecOf(ItemId id);                              // "$/a/b"
    // Path lookups remembered until the next commit: folded spec -> id.
    bool CachedLookup(const std::wstring& folded, ItemId& id, std::wstring& stored);
    void RememberLookup(const std::wstring& folded, ItemId id, const std::wstring& stored);

    // Writes (inside a write scope).
    ItemId NewId();
    void PutItem(const ItemRecord& item);
    // Lists `child` in the project's record with `version` appended to its
    // history. Unless the record is also put whole, the commit logs the
    // child alone, so that an add costs the same whatever the project holds.
    void AddChild(ItemId project, const ChildEntry& child, VersionRecord version);
    // Appends the version to the item's log and updates number and length in `item` (not stored: call PutItem).
    void AppendVersion(ItemRecord& item, VersionRecord version);
    void PutUsers(const UserTable& users);
    Bytes PutBlob(const Bytes& content);     // the content's hash
    // A content read part by part by `read`, never held whole: one of at
    // most kLargeBlob bytes is kept as PutBlob keeps it; a larger one is
    // written to data\staging as it is read, hashed once and flushed, and
    // renamed into data\blobs at the commit. Gives the hash and sets `size`.
    Bytes PutBlobFrom(const ContentReader& read, std::uint64_t& size);
    void SetIterations(std::uint32_t iterations);
    void SetFlags(std::uint32_t flags);

    // Full path of a file inside data\.
    std::wstring Path(const std::wstring& relative) const { return data_ + L"\\" + relative; }

    // True when every read takes the lock (a database shared between machines).
    bool AlwaysLocked() const { return alwaysLocked_; }

    // The logical content of a store file (base and log); false when absent.
    bool ReadLogical(const std::wstring& relative, Bytes& out);
    // The relative paths the log lays over their base files.
    std::vector<std::wstring> LoggedPaths() const;

    // Throws Damaged when a sound frame lies past the log's end: the frame at
    // the end is damaged, not torn (opening checks this once; Check again).
    void VerifyLogEnd();

    // Copies the log into the base files and starts it afresh (exclusive lock held).
    void Checkpoint();

private:
    struct Txn {
        std::map<ItemId, std::shared_ptr<const ItemRecord>> items;
        // Projects changed only by children added (AddChild): logged as those.
        std::map<ItemId, std::vector<ChildAddition>> additions;
        std::map<std::wstring, std::pair<std::uint64_t, Bytes>> appends;   // logs: bytes at an offset
        std::map<std::wstring, Bytes> blobs;                               // new contents, by path
        std::map<std::wstring, std::wstring> staged;   // new contents read in parts: path -> their file in data\staging
        bool stagingCleared = false;                   // data\staging was cleared before the first of them
        unsigned stagedNames = 0;                      // names given in data\staging
        std::unique_ptr<UserTable> users;
        bool metaChanged = false;
        MetaRecord metaBefore;
    };
    // The lock and the log.
    void Lock(bool exclusive);   // waits up to a minute, then fails "is busy"
    void Unlock();
    // Lock, then ReadCheckAndPublish (unlocks again when that fails).
    void LockAndReadLog(bool exclusive);
    // Inside a scope that began on cached records: takes the shared lock
    // (throws Stale when a commit came since the scope began).
    void EnsureLocked();
    // Reads the log's new frames unless nothing can have moved it, drops the
    // caches of an older commit, checks the log's end and the shared commit
    // number, and (a writer) publishes the log's state in data\shm.
    void ReadCheckAndPublish();
    // A writer: the log still ends where this process last found it, under
    // the same generation.
    bool LogUnmoved();
    void PublishState();
    void ReadNewFrames();
    // A commit number in data\shm past the log's last commit: lost commits (throws Damaged).
    void VerifyLastCommit();
    MetaRecord ReadBaseMeta();
    void StartGeneration(const MetaRecord& base);

    // Changes and caches.
    void StartTxn();
    void DropCaches();
    const RecordCache::Chunk& LoadChunk(std::uint32_t chunk);
    // Decodes what it must of a chunk file just read and caches it and its records.
    const RecordCache::Chunk& DecodeAndCacheChunk(std::uint32_t chunk, Bytes file, bool present);
    // The project's record with the children the log adds to it, into
    // `decoded`; when that fails, the record reads as damaged (`c.damage`).
    void GrowRecord(ItemId project, const std::vector<ChildAddition>& additions, const LogicalFiles::Overlay& o,
                    RecordCache::Chunk& c, std::vector<std::shared_ptr<const ItemRecord>>& decoded);
    // Stages large contents, appends the frame, then updates the caches and
    // the shared number, and checkpoints when the log has grown past 16 KB.
    void CommitTxn();
    // The project's record for AddChild to change: the one it changed last,
    // in place, while only the cache and the staged change hold it (a caller
    // or a listing holding it keeps what it read); else a copy.
    std::shared_ptr<ItemRecord> GrowableRecord(ItemId project);
    // Drops the staged change and every cache (some hold what it staged).
    // Deletes the contents it read in parts; never throws (scopes call it
    // as they unwind).
    void DropTxnAndCaches();
    // Where a content's file lies: in data\staging when this change read it
    // in parts, else in data\blobs.
    std::wstring BlobFile(const std::wstring& relative) const;
    // The staged change as the frame of commit `seq` (throws Damaged when a
    // file it writes into is damaged).
    Bytes FrameTxn(std::uint64_t seq);

    std::wstring iniPath_;
    std::wstring data_;
    std::shared_ptr<Disk> disk_;
    std::unique_ptr<DiskLock> lock_;
    std::unique_ptr<SharedCounter> counter_;
    bool alwaysLocked_ = false;
    DurableFolders folders_;

    int depth_ = 0;               // nested scopes
    bool locked_ = false;         // the lock is held (else the scope reads from memory)
    bool exclusive_ = false;
    bool fromMemory_ = false;     // the outer scope began on cached records
    int batchDepth_ = 0;
    std::unique_ptr<Txn> txn_;

    // What this process knows of the log.
    bool synced_ = false;
    std::uint32_t walGeneration_ = 0;
    std::uint64_t walEnd_ = 0;    // the end of the last frame read
    MetaRecord baseMeta_;
    MetaRecord meta_;
    LogicalFiles files_;

    // Caches, valid for commit `cacheSeq_`.
    std::uint64_t cacheSeq_ = ~std::uint64_t(0);
    RecordCache cache_;
    // The project record AddChild made last, which it may change in place
    // (GrowableRecord): an add then copies no list of children.
    std::shared_ptr<ItemRecord> growing_;
};

// Runs a read on cached records without the lock when nothing was committed
// since they were read; if a commit shows up half-way, runs it again locked.
template <typename Read>
auto Reading(Engine& e, Read read) -> decltype(read())
{
    try {
        Engine::ReadScope scope(e, true);
        return read();
    } catch (const Engine::Stale&) {
    }
    Engine::ReadScope scope(e);
    return read();
}

} // namespace store
