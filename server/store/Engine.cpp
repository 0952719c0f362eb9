// Locking, the commit journal, recovery and cached record reading.
#include "server/store/Engine.h"
#include "server/store/Codec.h"
#include "server/store/Crypto.h"

namespace store {

namespace {

constexpr std::uint8_t kJournalMagic[4] = {'K', 'V', 'J', '1'};
constexpr std::uint8_t kReplace = 1;
constexpr std::uint8_t kWriteAt = 2;
constexpr ULONGLONG kLockTimeoutMs = 60000;

// A journal names only files the store itself lays out; anything else is refused.
bool SafeRelativePath(const std::wstring& p)
{
    if (p.empty() || p.size() > 200 || p[0] == L'\\')
        return false;
    for (wchar_t c : p)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'\\'))
            return false;
    return p.find(L"\\\\") == std::wstring::npos;
}

} // namespace

Engine::Engine(std::wstring iniPath, std::wstring dataFolder) : iniPath_(std::move(iniPath)), data_(std::move(dataFolder))
{
    std::wstring lockPath = Path(kLockPath);
    HANDLE h = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A database the user may only read: locking needs only read access.
        h = CreateFileW(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: its lock file " + lockPath +
                                                     L" is missing.");
        throw StoreError(ErrorCode::Io, L"Opening " + lockPath + L" failed: " + SystemText(e) + L".");
    }
    lockFile_ = FileHandle(h);
    std::wstring metaPath = Path(kMetaPath);
    h = CreateFileW(metaPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: " + metaPath + L" is missing.");
        throw StoreError(ErrorCode::Io, L"Opening " + metaPath + L" failed: " + SystemText(e) + L".");
    }
    metaFile_ = FileHandle(h);
}

Engine::~Engine()
{
    if (lockDepth_ > 0)
        Unlock();
}

void Engine::CreateStore(const std::wstring& data, const MetaRecord& meta, const UserTable& users, const ItemRecord& root,
                         const VersionRecord& rootCreated)
{
    CreateFolders(data);
    // The fan-out folders below items, logs and blobs are made as needed.
    static const wchar_t* const kinds[] = {L"items", L"logs", L"blobs"};
    for (const wchar_t* kind : kinds)
        CreateFolders(data + L"\\" + kind);
    WriteFileAtomically(data + L"\\" + kLockPath, Bytes(1, 0), true);
    Bytes log = EncodeVersionEntry(rootCreated);
    ItemRecord r = root;
    r.versionCount = 1;
    r.logBytes = log.size();
    CreateFolders(ParentFolder(data + L"\\" + LogPath(r.id)));
    CreateFolders(ParentFolder(data + L"\\" + ItemPath(r.id)));
    FlushFolder(data + L"\\logs");
    FlushFolder(data + L"\\items");
    WriteFileAtomically(data + L"\\" + LogPath(r.id), log, true);
    WriteFileAtomically(data + L"\\" + ItemPath(r.id), FrameRecord(RecordKind::Item, EncodeItem(r)), true);
    FlushFolder(ParentFolder(data + L"\\" + LogPath(r.id)));
    FlushFolder(ParentFolder(data + L"\\" + ItemPath(r.id)));
    WriteFileAtomically(data + L"\\" + kUsersPath, FrameRecord(RecordKind::Users, EncodeUsers(users)), true);
    // The meta record last: its presence is what makes the store a store.
    WriteFileAtomically(data + L"\\" + kMetaPath, FrameRecord(RecordKind::Meta, EncodeMeta(meta)), true);
    FlushFolder(data);
}

// ---- locking -------------------------------------------------------------

void Engine::Lock(bool exclusive)
{
    // Polled rather than blocking, so that a holder that hangs (a dying
    // holder releases at once) makes this call fail instead of freezing it.
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    const ULONGLONG deadline = GetTickCount64() + kLockTimeoutMs;
    for (unsigned attempt = 0;; ++attempt) {
        OVERLAPPED ov = {};
        if (LockFileEx(lockFile_.Get(), flags, 0, 1, 0, &ov))
            return;
        DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING && e != ERROR_SHARING_VIOLATION)
            throw StoreError(ErrorCode::Io, L"Locking the database " + iniPath_ + L" failed: " + SystemText(e) + L".");
        if (GetTickCount64() > deadline)
            throw StoreError(ErrorCode::Io, L"The database " + iniPath_ + L" is busy: another program has held it for over " +
                                                std::to_wstring(kLockTimeoutMs / 1000) + L" seconds.");
        Sleep(attempt < 20 ? 0 : attempt < 200 ? 1 : 10);
    }
}

void Engine::Unlock()
{
    OVERLAPPED ov = {};
    UnlockFileEx(lockFile_.Get(), 0, 1, 0, &ov);
}

void Engine::Enter(bool exclusive)
{
    std::wstring journal = Path(kJournalPath);
    for (;;) {
        Lock(exclusive);
        if (!FileExists(journal))
            break;
        // A writer died mid-commit: finish or discard its commit first.
        if (!exclusive)
            Unlock();
        try {
            if (!exclusive)
                Lock(true);
            Recover();
        } catch (...) {
            Unlock();
            throw;
        }
        if (exclusive)
            break;
        Unlock();
    }
    lockDepth_ = 1;
    lockExclusive_ = exclusive;
    if (exclusive) {
        // A change reads every record it touches from disk, so it never
        // writes back a cached copy over a file that was damaged meanwhile.
        items_.clear();
        users_.reset();
    }
    try {
        RefreshMeta();
    } catch (...) {
        lockDepth_ = 0;
        Unlock();
        throw;
    }
}

Engine::ReadScope::ReadScope(Engine& e) : e_(e), outer_(e.lockDepth_ == 0)
{
    if (outer_)
        e_.Enter(false);
    else
        ++e_.lockDepth_;
}

Engine::ReadScope::~ReadScope()
{
    if (--e_.lockDepth_ == 0)
        e_.Unlock();
}

Engine::WriteScope::WriteScope(Engine& e) : e_(e), outer_(e.lockDepth_ == 0)
{
    if (outer_) {
        e_.Enter(true);
    } else {
        if (!e_.lockExclusive_)
            throw StoreError(ErrorCode::Io, L"A change was started while the database was only being read.");
        ++e_.lockDepth_;
    }
    if (!e_.txn_)
        e_.txn_.reset(new Txn);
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
        e_.DropTxn();
    if (--e_.lockDepth_ == 0)
        e_.Unlock();
}

void Engine::BeginBatch()
{
    if (batchDepth_ == 0) {
        if (lockDepth_ != 0)
            throw StoreError(ErrorCode::Io, L"A batch cannot start inside another call.");
        Enter(true);
        txn_.reset(new Txn);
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
            DropTxn();
    } catch (...) {
        DropTxn();
        lockDepth_ = 0;
        Unlock();
        throw;
    }
    lockDepth_ = 0;
    Unlock();
}

// ---- reading -------------------------------------------------------------

void Engine::RefreshMeta()
{
    // One positioned read on the handle kept open: the cheapest way to learn
    // whether anything was committed since the last call.
    std::wstring where = Path(kMetaPath);
    Bytes file(4096);
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!ReadFile(metaFile_.Get(), file.data(), static_cast<DWORD>(file.size()), &got, &at)) {
        DWORD e = GetLastError();
        if (e != ERROR_HANDLE_EOF)
            throw StoreError(ErrorCode::Io, L"Reading " + where + L" failed: " + SystemText(e) + L".");
        got = 0;
    }
    file.resize(got);
    meta_ = DecodeMeta(UnframeRecord(RecordKind::Meta, file, where), where);
    if (meta_.seq != cacheSeq_) {
        items_.clear();
        users_.reset();
        cacheSeq_ = meta_.seq;
    }
}

std::shared_ptr<const ItemRecord> Engine::FindItem(ItemId id)
{
    auto it = items_.find(id);
    if (it != items_.end())
        return it->second;
    if (id == 0 || id >= meta_.nextId)
        return nullptr;
    std::wstring where = Path(ItemPath(id));
    Bytes file;
    if (!ReadWholeFile(where, file))
        return nullptr;
    auto item = std::make_shared<const ItemRecord>(DecodeItem(UnframeRecord(RecordKind::Item, file, where), where));
    if (item->id != id)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: it holds another item.");
    items_[id] = item;
    return item;
}

std::shared_ptr<const ItemRecord> Engine::GetItem(ItemId id)
{
    auto item = FindItem(id);
    if (!item)
        throw StoreError(ErrorCode::NotFound, L"The item with id " + std::to_wstring(id) + L" was not found.");
    return item;
}

std::vector<VersionRecord> Engine::ReadLog(const ItemRecord& item)
{
    std::wstring rel = LogPath(item.id);
    std::wstring where = Path(rel);
    std::uint64_t diskLength = item.logBytes;
    const std::pair<std::uint64_t, Bytes>* pending = nullptr;
    if (txn_) {
        auto it = txn_->appends.find(rel);
        if (it != txn_->appends.end()) {
            pending = &it->second;
            diskLength = pending->first;
        }
    }
    Bytes log;
    bool tooShort = false;
    if (diskLength > 0) {
        if (!ReadPrefix(where, diskLength, log, tooShort))
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" is missing.");
        if (tooShort)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" is truncated.");
    }
    if (pending != nullptr)
        log.insert(log.end(), pending->second.begin(), pending->second.end());
    if (log.size() != item.logBytes)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" has the wrong length.");
    std::vector<VersionRecord> versions = DecodeLog(log, where);
    if (versions.size() != item.versionCount)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the history of " + item.name + L" has the wrong number of versions.");
    return versions;
}

const UserTable& Engine::Users()
{
    if (!users_) {
        std::wstring where = Path(kUsersPath);
        Bytes file;
        if (!ReadWholeFile(where, file))
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: " + where + L" is missing.");
        users_.reset(new UserTable(DecodeUsers(UnframeRecord(RecordKind::Users, file, where), where)));
    }
    return *users_;
}

Bytes Engine::ReadBlob(const Bytes& hash)
{
    std::wstring where = Path(BlobPath(hash));
    Bytes content;
    if (!ReadWholeFile(where, content))
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content is missing.");
    if (Sha256(content.data(), content.size()) != hash)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the stored content fails its checksum.");
    return content;
}

std::wstring Engine::SpecOf(ItemId id)
{
    std::vector<std::wstring> names;
    ItemId at = id;
    for (int depth = 0; at != kRootId; ++depth) {
        if (depth > 10000)
            throw StoreError(ErrorCode::Damaged, L"The database " + iniPath_ + L" is damaged: its projects form a loop.");
        auto item = GetItem(at);
        names.push_back(item->name);
        at = item->parent;
        if (at == 0)
            throw StoreError(ErrorCode::Damaged, Path(ItemPath(item->id)) + L" is damaged: it has no parent.");
    }
    std::wstring spec = L"$/";
    for (size_t i = names.size(); i-- > 0;) {
        spec += names[i];
        if (i > 0)
            spec += L"/";
    }
    return spec;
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

void Engine::PutItem(const ItemRecord& item)
{
    txn_->replace[ItemPath(item.id)] = FrameRecord(RecordKind::Item, EncodeItem(item));
    items_[item.id] = std::make_shared<const ItemRecord>(item);
}

void Engine::AppendVersion(ItemRecord& item, VersionRecord version)
{
    version.number = item.versionCount + 1;
    version.seq = meta_.seq + 1;
    Bytes entry = EncodeVersionEntry(version);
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
    txn_->replace[kUsersPath] = FrameRecord(RecordKind::Users, EncodeUsers(users));
    users_.reset(new UserTable(users));
}

Bytes Engine::PutBlob(const Bytes& content)
{
    Bytes hash = Sha256(content.data(), content.size());
    std::wstring path = Path(BlobPath(hash));
    if (!FileExists(path)) {
        // Blobs are immutable and named by content, so they go straight to
        // their place; one left behind by a failed change is merely unused.
        std::wstring folder = ParentFolder(path);
        if (!FolderExists(folder)) {
            CreateFolders(folder);
            txn_->blobFolders.insert(ParentFolder(folder));
        }
        WriteFileAtomically(path, content, true);
        txn_->blobFolders.insert(folder);
    }
    return hash;
}

// ---- committing ----------------------------------------------------------

Bytes Engine::EncodeJournal(std::uint64_t seq) const
{
    Encoder e;
    e.Raw(kJournalMagic, 4);
    e.U64(seq);
    e.U32(static_cast<std::uint32_t>(txn_->replace.size() + txn_->appends.size()));
    for (const auto& a : txn_->appends) {
        e.U8(kWriteAt);
        e.Str(a.first);
        e.U64(a.second.first);
        e.Blob(a.second.second);
    }
    for (const auto& r : txn_->replace) {
        if (r.first == kMetaPath)
            continue;
        e.U8(kReplace);
        e.Str(r.first);
        e.U64(0);
        e.Blob(r.second);
    }
    // The meta record is applied last: a journal older than it is spent.
    auto meta = txn_->replace.find(kMetaPath);
    if (meta != txn_->replace.end()) {
        e.U8(kReplace);
        e.Str(meta->first);
        e.U64(0);
        e.Blob(meta->second);
    }
    e.U32(Crc32(e.Data().data(), e.Data().size()));
    return std::move(e.Data());
}

void Engine::CommitTxn()
{
    if (!txn_)
        return;
    if (txn_->replace.empty() && txn_->appends.empty() && !txn_->metaChanged) {
        txn_.reset();
        return;
    }
    for (const std::wstring& folder : txn_->blobFolders)
        FlushFolder(folder);
    MetaRecord next = meta_;
    next.seq = meta_.seq + 1;
    txn_->replace[kMetaPath] = FrameRecord(RecordKind::Meta, EncodeMeta(next));
    Bytes journal = EncodeJournal(next.seq);
    std::wstring journalPath = Path(kJournalPath);
    try {
        {
            HANDLE h = CreateFileW(journalPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                throw StoreError(ErrorCode::Io, L"Creating " + journalPath + L" failed: " + SystemText(GetLastError()) + L".");
            FileHandle owner(h);
            WriteAt(h, journalPath, 0, journal.data(), journal.size());
            Flush(h, journalPath);
        }
        FlushFolder(data_);
    } catch (...) {
        DropTxn();
        DeleteFileW(journalPath.c_str());   // incomplete: it would be discarded anyway
        throw;
    }
    try {
        // From here on the change is durable: if applying stops half-way,
        // the next call to take the lock, in any process, finishes it.
        ApplyJournal(journal, true);
        DeleteFileIfPresent(journalPath);
    } catch (const StoreError& e) {
        DropTxn();
        throw StoreError(e.Code(), e.Text() + L" The change is saved and is completed by the next call on the database.");
    } catch (...) {
        DropTxn();
        throw;
    }
    meta_ = next;
    cacheSeq_ = next.seq;
    txn_.reset();
}

void Engine::DropTxn()
{
    txn_.reset();
    items_.clear();
    users_.reset();
    cacheSeq_ = ~std::uint64_t(0);
}

void Engine::ApplyJournal(const Bytes& journal, bool verified)
{
    std::wstring where = Path(kJournalPath);
    if (!verified) {
        if (journal.size() < 20)
            return;
    }
    Decoder d(journal.data(), journal.size() - 4, where);
    for (int i = 0; i < 4; ++i)
        d.U8();
    d.U64();
    std::uint32_t count = d.Count(17);
    std::set<std::wstring> created;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t kind = d.U8();
        std::wstring rel = d.Str();
        std::uint64_t offset = d.U64();
        Bytes bytes = d.Blob();
        if ((kind != kReplace && kind != kWriteAt) || !SafeRelativePath(rel))
            d.Bad();
        std::wstring path = Path(rel);
        std::wstring folder = ParentFolder(path);
        if (!FolderExists(folder)) {
            CreateFolders(folder);
            created.insert(ParentFolder(folder));
        }
        bool isNew = false;
        FileHandle h = OpenForWrite(path, isNew);
        if (!bytes.empty())
            WriteAt(h.Get(), path, offset, bytes.data(), bytes.size());
        SetLength(h.Get(), path, offset + bytes.size());
        Flush(h.Get(), path);
        if (isNew)
            created.insert(ParentFolder(path));
    }
    d.ExpectEnd();
    for (const std::wstring& folder : created)
        FlushFolder(folder);
}

void Engine::Recover()
{
    std::wstring journalPath = Path(kJournalPath);
    Bytes journal;
    if (!ReadWholeFile(journalPath, journal))
        return;
    bool whole = journal.size() >= 20 && journal[0] == kJournalMagic[0] && journal[1] == kJournalMagic[1] &&
                 journal[2] == kJournalMagic[2] && journal[3] == kJournalMagic[3];
    if (whole) {
        Decoder tail(journal.data() + journal.size() - 4, 4, journalPath);
        whole = tail.U32() == Crc32(journal.data(), journal.size() - 4);
    }
    if (!whole) {
        // Torn while being written: nothing of it reached the records.
        DeleteFileIfPresent(journalPath);
        return;
    }
    Decoder head(journal.data() + 4, 8, journalPath);
    std::uint64_t seq = head.U64();
    bool spent = false;
    try {
        Bytes file;
        std::wstring metaPath = Path(kMetaPath);
        if (ReadWholeFile(metaPath, file))
            spent = DecodeMeta(UnframeRecord(RecordKind::Meta, file, metaPath), metaPath).seq >= seq;
    } catch (const StoreError&) {
        spent = false;   // the meta record was being rewritten: the journal holds it whole
    }
    if (!spent)
        ApplyJournal(journal, true);
    DeleteFileIfPresent(journalPath);
    items_.clear();
    users_.reset();
    cacheSeq_ = ~std::uint64_t(0);
}

} // namespace store
