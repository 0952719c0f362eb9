#pragma once
// The store's inner working: locking, the commit journal, recovery, and the
// cached reading of records. Sessions and the database call it inside scopes:
//
//   Engine::ReadScope r(engine);    shared lock; sees every committed change
//   Engine::WriteScope w(engine);   exclusive lock; stage changes, then
//   w.Commit();                     make them durable at once
//
// A commit (Journal) writes every staged record into data\journal with a
// CRC-32 over the whole, flushes it and its folder, then applies it in place
// (records rewritten, log entries written at their offsets), flushes every
// file, and deletes the journal. The meta record, which carries the commit
// number, is applied last. Whoever takes the lock next and finds a journal
// replays it when it is whole and newer than the meta record, and deletes it
// otherwise: a torn journal means no target was touched yet. Replaying is
// idempotent, because every entry says where its bytes go.
#include "server/store/FileIo.h"
#include "server/store/Records.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace store {

class Engine {
public:
    // Opens the store in `dataFolder` (reads nothing yet).
    Engine(std::wstring iniPath, std::wstring dataFolder);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Lays out a new, empty store (meta, users, the root project) in `dataFolder`.
    static void CreateStore(const std::wstring& dataFolder, const MetaRecord& meta, const UserTable& users,
                            const ItemRecord& root, const VersionRecord& rootCreated);

    const std::wstring& IniPath() const { return iniPath_; }
    const std::wstring& DataFolder() const { return data_; }

    class ReadScope {
    public:
        explicit ReadScope(Engine& e);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
    private:
        Engine& e_;
        bool outer_;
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

    // Reads (inside a scope).
    const MetaRecord& Meta() const { return meta_; }
    std::shared_ptr<const ItemRecord> FindItem(ItemId id);      // null when absent
    std::shared_ptr<const ItemRecord> GetItem(ItemId id);       // throws NotFound / Damaged
    std::vector<VersionRecord> ReadLog(const ItemRecord& item);
    const UserTable& Users();
    Bytes ReadBlob(const Bytes& hash);
    std::wstring SpecOf(ItemId id);                              // "$/a/b"

    // Writes (inside a write scope).
    ItemId NewId();
    void PutItem(const ItemRecord& item);
    // Appends the version to the item's log and updates number and length in `item` (not stored: call PutItem).
    void AppendVersion(ItemRecord& item, VersionRecord version);
    void PutUsers(const UserTable& users);
    Bytes PutBlob(const Bytes& content);     // the content's hash
    void SetIterations(std::uint32_t iterations);

    // Full path of a file inside data\.
    std::wstring Path(const std::wstring& relative) const { return data_ + L"\\" + relative; }

    // Replays or discards a journal left by a writer that died. Needs the
    // exclusive lock; also used by the check before it reads anything.
    void Recover();

private:
    struct Txn {
        std::map<std::wstring, Bytes> replace;                              // whole files
        std::map<std::wstring, std::pair<std::uint64_t, Bytes>> appends;    // bytes at an offset
        std::set<std::wstring> blobFolders;                                 // to flush before the journal
        std::vector<std::wstring> blobs;                                    // written, to flush
        bool metaChanged = false;
    };

    void Lock(bool exclusive);
    void Unlock();
    void Enter(bool exclusive);
    void RefreshMeta();
    void CommitTxn();
    void DropTxn();
    void ApplyJournal(const Bytes& journal, bool verified);
    Bytes EncodeJournal(std::uint64_t seq) const;

    std::wstring iniPath_;
    std::wstring data_;
    FileHandle lockFile_;
    FileHandle metaFile_;     // kept open: read at every call, rewritten in place by commits
    int lockDepth_ = 0;
    bool lockExclusive_ = false;
    int batchDepth_ = 0;
    std::unique_ptr<Txn> txn_;

    MetaRecord meta_;
    std::uint64_t cacheSeq_ = ~std::uint64_t(0);
    std::unordered_map<ItemId, std::shared_ptr<const ItemRecord>> items_;
    std::unique_ptr<UserTable> users_;
};

} // namespace store
