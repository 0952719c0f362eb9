// Answers from memory, the log and its checkpoints, the mode for a folder
// shared between machines, and a database of the first format.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Disk.h"
#include "server/store/Passwords.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace storetest;
using store::CheckoutState;
using store::ErrorCode;
using store::ItemInfo;

namespace {

// Writes the commit number other processes of this machine read, as a
// machine that does not share this one's memory would leave it: the number,
// then its complement.
void WriteSharedCounter(const std::wstring& db, std::uint64_t value)
{
    std::wstring path = db + L"\\data\\shm";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::uint64_t words[2] = {value, ~value};
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(h, words, sizeof words, &wrote, nullptr));
    CloseHandle(h);
}

std::uint64_t ReadSharedCounter(const std::wstring& db)
{
    std::string bytes = ReadText(db + L"\\data\\shm");
    std::uint64_t value = 0;
    if (bytes.size() >= 8)
        memcpy(&value, bytes.data(), 8);
    return value;
}

// The real disk of a program that dies at a chosen moment, or whose cut of
// the log fails; it notes the files it reads (whole or in part).
struct ProgramDied {};

class DyingCounter : public store::SharedCounter {
public:
    DyingCounter(std::unique_ptr<store::SharedCounter> real, const bool& dieAtBump) : real_(std::move(real)), dieAtBump_(dieAtBump) {}
    std::uint64_t LoadSlot(Slot slot) const override { return real_->LoadSlot(slot); }
    void StoreSlot(Slot slot, std::uint64_t value) override
    {
        if (slot == kCommit && dieAtBump_)
            throw ProgramDied{};   // after the commit's flush, before the number moved
        real_->StoreSlot(slot, value);
    }

private:
    std::unique_ptr<store::SharedCounter> real_;
    const bool& dieAtBump_;
};

class TroubledDisk : public store::Disk {
public:
    bool dieAtBump = false;
    bool failLogCut = false;
    std::vector<std::wstring> read;   // one path a read, in order (the reads all run on the caller's thread)

    bool ReadFile(const std::wstring& p, store::Bytes& out) override
    {
        read.push_back(p);
        return real_->ReadFile(p, out);
    }
    bool ReadRange(const std::wstring& p, std::uint64_t at, std::uint64_t n, store::Bytes& out) override
    {
        read.push_back(p);
        return real_->ReadRange(p, at, n, out);
    }
    // How many reads were of a path ending in `suffix`.
    long ReadsOf(const std::wstring& suffix) const
    {
        return static_cast<long>(std::count_if(read.begin(), read.end(), [&](const std::wstring& p) {
            return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
        }));
    }
    bool FileSize(const std::wstring& p, std::uint64_t& size) override { return real_->FileSize(p, size); }
    bool IsFile(const std::wstring& p) override { return real_->IsFile(p); }
    bool IsFolder(const std::wstring& p) override { return real_->IsFolder(p); }
    std::vector<std::wstring> List(const std::wstring& p) override { return real_->List(p); }
    void WriteAt(const std::wstring& p, std::uint64_t at, const std::uint8_t* data, std::size_t n) override
    {
        real_->WriteAt(p, at, data, n);
    }
    void SetLength(const std::wstring& p, std::uint64_t length) override
    {
        if (failLogCut && length == 0 && p.size() > 4 && p.compare(p.size() - 4, 4, L"\\wal") == 0)
            throw store::StoreError(ErrorCode::Io, L"Setting the length of " + p + L" failed: the disk is full.");
        real_->SetLength(p, length);
    }
    void FlushFile(const std::wstring& p) override { real_->FlushFile(p); }
    void CreateFolder(const std::wstring& p) override { real_->CreateFolder(p); }
    void FlushFolder(const std::wstring& p) override { real_->FlushFolder(p); }
    void Rename(const std::wstring& from, const std::wstring& to) override { real_->Rename(from, to); }
    void Delete(const std::wstring& p) override { real_->Delete(p); }
    std::unique_ptr<store::DiskLock> OpenLock(const std::wstring& p) override { return real_->OpenLock(p); }
    std::unique_ptr<store::SharedCounter> MapCounter(const std::wstring& p) override
    {
        return std::unique_ptr<store::SharedCounter>(new DyingCounter(real_->MapCounter(p), dieAtBump));
    }
    bool IsRemote(const std::wstring& folder) override { return real_->IsRemote(folder); }

private:
    std::shared_ptr<store::Disk> real_ = store::RealDisk();
};

class StoreCache : public testing::Test {
protected:
    StoreCache() : folder_(L"cache"), writer_(CreateTestDatabase(folder_ / L"db")), reader_(store::Database::Open(folder_ / L"db"))
    {
        store::Session admin = writer_->Trusted(L"Admin");
        web_ = admin.NewSubproject(store::kRootId, L"Web", L"");
        WriteText(folder_ / L"a.txt", "one");
        file_ = admin.Add(web_.id, (folder_ / L"a.txt").c_str(), L"", 0);
    }

    TempFolder folder_;
    std::shared_ptr<store::Database> writer_;   // two databases on one folder: what two processes see
    std::shared_ptr<store::Database> reader_;
    ItemInfo web_, file_;
};

// Every kind of cached answer follows a commit made through another database object.
TEST_F(StoreCache, ACommitElsewhereIsSeenByEveryCachedAnswer)
{
    store::Session mine = writer_->Trusted(L"Admin");
    store::Session theirs = reader_->Trusted(L"Admin");
    // Warm every cache of the reader.
    EXPECT_EQ(CheckoutState::None, theirs.Lookup(L"$/Web/a.txt").checkoutState);
    EXPECT_EQ(1u, theirs.Children(web_.id).size());
    EXPECT_EQ(1u, theirs.Versions(file_.id, 0).size());
    EXPECT_EQ(1, theirs.Item(file_.id).versionNumber);

    mine.Checkout(file_.id, L"", (folder_ / L"a.txt").c_str(), store::flags::RepReplace);
    EXPECT_EQ(CheckoutState::ThisUser, theirs.Item(file_.id).checkoutState);
    EXPECT_EQ(CheckoutState::ThisUser, theirs.Lookup(L"$/web/A.TXT").checkoutState);

    WriteText(folder_ / L"a.txt", "two");
    mine.Checkin(file_.id, L"second", (folder_ / L"a.txt").c_str(), 0);
    EXPECT_EQ(2, theirs.Item(file_.id).versionNumber);
    ASSERT_EQ(2u, theirs.Versions(file_.id, 0).size());
    EXPECT_EQ(L"second", theirs.Versions(file_.id, 0)[0].comment);
    EXPECT_EQ("two", ReadText(theirs.Get(file_.id, 0, (folder_ / L"got.txt").c_str(), store::flags::RepReplace)));

    mine.NewSubproject(web_.id, L"Fresh", L"");
    std::vector<ItemInfo> children = theirs.Children(web_.id);
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(L"$/Web/Fresh", children[0].spec);
    EXPECT_EQ(L"$/Web/Fresh", theirs.Lookup(L"$/Web/Fresh").spec);
}

// A database shared between machines reads under the lock at every call:
// a commit is seen even when the shared commit number never moved.
TEST_F(StoreCache, SharedBetweenMachinesNeverTrustsSharedMemory)
{
    store::Session theirs = reader_->Trusted(L"Admin");
    writer_->SetSharedAcrossMachines(true);
    EXPECT_TRUE(reader_->SharedAcrossMachines());
    EXPECT_EQ(1, theirs.Item(file_.id).versionNumber);
    std::uint64_t before = ReadSharedCounter(folder_ / L"db");

    store::Session mine = writer_->Trusted(L"Admin");
    mine.Label(file_.id, L"v1", L"");
    WriteSharedCounter(folder_ / L"db", before);   // the other machine never saw the number move
    EXPECT_EQ(2, theirs.Item(file_.id).versionNumber);
    EXPECT_EQ(L"v1", theirs.Versions(file_.id, 0)[0].label);

    // Without the mark, a stale number is what a cached reader goes by:
    // which is why the mark exists.
    writer_->SetSharedAcrossMachines(false);
    std::shared_ptr<store::Database> local = store::Database::Open(folder_ / L"db");
    EXPECT_FALSE(local->SharedAcrossMachines());
}

// Naming the current project again, as a client does at every start, is a
// read: it commits nothing and keeps what the process has in memory. Another
// project is still a change, and a file is still refused.
TEST_F(StoreCache, NamingTheCurrentProjectAgainReadsNothing)
{
    auto counted = std::make_shared<TroubledDisk>();
    std::shared_ptr<store::Database> db = store::Database::Open(folder_ / L"db", counted);
    store::Session mine = db->Trusted(L"Admin");
    mine.SetCurrentProject(L"$/Web");
    EXPECT_EQ(L"$/Web", mine.CurrentProject());
    EXPECT_EQ(file_.id, mine.Lookup(L"$/Web/a.txt").id);
    const std::string log = ReadText(folder_ / L"db\\data\\wal");

    counted->read.clear();
    mine.SetCurrentProject(L"$/WEB");
    EXPECT_EQ(file_.id, mine.Lookup(L"$/Web/a.txt").id);
    EXPECT_EQ(L"$/Web", mine.CurrentProject());
    EXPECT_TRUE(counted->read.empty()) << Narrow(counted->read.front());
    EXPECT_EQ(log, ReadText(folder_ / L"db\\data\\wal"));

    mine.SetCurrentProject(L"$/");
    EXPECT_EQ(L"$/", reader_->Trusted(L"Admin").CurrentProject());
    ErrorCode code = ErrorCode::Io;
    try {
        mine.SetCurrentProject(L"$/Web/a.txt");
    } catch (const store::StoreError& e) {
        code = e.Code();
    }
    EXPECT_EQ(ErrorCode::NotAProject, code);
    EXPECT_EQ(L"$/", mine.CurrentProject());
}

// A listing and its count read the project's own record only, even when its
// children's records lie in a chunk of their own that nothing has read yet
// (a tree asks the count of every project it shows). The children's records
// are read when a child is asked for.
TEST_F(StoreCache, AProjectsCountReadsNoRecordOfItsChildren)
{
    store::Session admin = writer_->Trusted(L"Admin");
    std::vector<ItemInfo> children;
    {
        // Fillers under $/ take the ids up to the next chunk (64 records a
        // chunk), so the records of Web's new children go to the second.
        store::Database::Batch batch(*writer_);
        int filler = 0;
        while (admin.NewSubproject(store::kRootId, (L"filler" + std::to_wstring(filler++)).c_str(), L"").id < 63)
            continue;
        for (const wchar_t* name : {L"One", L"Two", L"Three"})
            children.push_back(admin.NewSubproject(web_.id, name, L""));
        batch.Commit();
    }
    ASSERT_GE(children.front().id, 64u);
    writer_->Checkpoint();
    const std::wstring second = L"\\chunks\\000001";

    auto counted = std::make_shared<TroubledDisk>();
    std::shared_ptr<store::Database> db = store::Database::Open(folder_ / L"db", counted);
    store::Session mine = db->Trusted(L"Admin");
    ASSERT_EQ(web_.id, mine.Lookup(L"$/Web").id);
    ASSERT_EQ(0, counted->ReadsOf(second));
    counted->read.clear();
    store::ChildListing listing = mine.ListChildren(web_.id);
    ASSERT_EQ(4u, listing.Count());
    std::vector<std::wstring> specs;
    for (size_t i = 0; i < listing.Count(); ++i)
        specs.push_back(listing.SpecOf(i));
    std::sort(specs.begin(), specs.end());
    EXPECT_EQ((std::vector<std::wstring>{L"$/Web/One", L"$/Web/Three", L"$/Web/Two", L"$/Web/a.txt"}), specs);
    EXPECT_EQ(0, counted->ReadsOf(second));

    // Asked for, the children's records come from one read of their chunk.
    for (const ItemInfo& child : children)
        EXPECT_EQ(child.spec, mine.Item(child.id).spec);
    EXPECT_EQ(1, counted->ReadsOf(second));
}

// The log is copied into the store's files past its limit; every reader
// follows across the checkpoint, and the store stays sound.
TEST_F(StoreCache, ReadersFollowTheLogAcrossCheckpoints)
{
    store::Session mine = writer_->Trusted(L"Admin");
    store::Session theirs = reader_->Trusted(L"Admin");
    std::string big(40000, 'x');
    for (int i = 0; i < 60; ++i) {
        big[0] = static_cast<char>('a' + i % 26);
        big[1] = static_cast<char>('a' + i / 26);
        std::wstring name = folder_ / (L"big" + std::to_wstring(i) + L".txt");
        WriteText(name, big);
        ItemInfo f = mine.Add(web_.id, name.c_str(), L"", 0);
        mine.Label(f.id, L"l", L"");
        (void)mine.Lookup(f.spec);
        // A fresh process opening mid-way and the long-lived reader agree.
        if (i % 10 == 9) {
            EXPECT_EQ(static_cast<size_t>(i + 2), theirs.Children(web_.id).size());
            EXPECT_EQ(static_cast<size_t>(i + 2), store::Database::Open(folder_ / L"db")->Trusted(L"Admin").Children(web_.id).size());
        }
    }
    std::shared_ptr<store::Database> fresh = store::Database::Open(folder_ / L"db");
    EXPECT_TRUE(fresh->Check().empty());
    std::string wal = ReadText(folder_ / L"db\\data\\wal");
    EXPECT_LT(wal.size(), 2u << 20);   // the log did not keep every commit
}

// A checkpoint cuts the log to nothing: a reader that had read part of it
// finds the commits it had not seen in the store's files, right after the
// checkpoint and after the next commit; one that made no call meanwhile
// reads without looking at the log at all, and stays right.
TEST_F(StoreCache, AReaderFindsTheCommitsACheckpointCutFromTheLog)
{
    store::Session mine = writer_->Trusted(L"Admin");
    store::Session theirs = reader_->Trusted(L"Admin");
    EXPECT_EQ(1u, theirs.Children(web_.id).size());
    mine.NewSubproject(web_.id, L"Second", L"");
    EXPECT_EQ(2u, theirs.Children(web_.id).size());   // the reader is part-way through the log
    mine.NewSubproject(web_.id, L"Third", L"");
    writer_->Checkpoint();
    EXPECT_EQ("", ReadText(folder_ / L"db\\data\\wal"));
    EXPECT_EQ(3u, theirs.Children(web_.id).size());
    EXPECT_EQ(L"$/Web/Third", theirs.Lookup(L"$/Web/Third").spec);
    mine.NewSubproject(web_.id, L"Fourth", L"");
    EXPECT_EQ(4u, theirs.Children(web_.id).size());
    writer_->Checkpoint();
    EXPECT_EQ(4u, theirs.Children(web_.id).size());
    EXPECT_EQ(L"$/Web/Fourth", theirs.Lookup(L"$/Web/Fourth").spec);
    EXPECT_TRUE(reader_->Check().empty());
}

// Two writers taking turns to add into one project: each add starts from
// the other's last (neither grows its own copy of the project's record past
// a commit it did not make), and every reader lists all of them once.
TEST_F(StoreCache, TwoWritersTakingTurnsAddIntoOneProjectLoseNone)
{
    store::Session sessions[] = {writer_->Trusted(L"Admin"), reader_->Trusted(L"Admin")};
    std::vector<std::wstring> names = {L"a.txt"};
    for (int i = 0; i < 12; ++i) {
        // Two in a row from one side now and then, so that each also adds
        // right after its own commit.
        store::Session& s = sessions[(i / 3 + i) % 2];
        names.push_back(L"t" + std::to_wstring(10 + i) + L".txt");
        WriteText(folder_ / names.back(), std::to_string(i));
        s.Add(web_.id, (folder_ / names.back()).c_str(), L"", 0);
    }
    std::shared_ptr<store::Database> fresh = store::Database::Open(folder_ / L"db");
    store::Session third = fresh->Trusted(L"Admin");
    for (store::Session* s : {&sessions[0], &sessions[1], &third}) {
        std::vector<std::wstring> listed;
        for (const ItemInfo& child : s->Children(web_.id))
            listed.push_back(child.name);
        EXPECT_EQ(names, listed);
        EXPECT_EQ(static_cast<long>(names.size()) + 1, s->Item(web_.id).versionNumber);
    }
    EXPECT_TRUE(fresh->Check().empty());
}

// Every record's checksum is the standard CRC-32, however its bytes are split.
TEST(StoreFormat, RecordChecksumsAreTheStandardCrc32)
{
    const char* check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check);
    EXPECT_EQ(0xCBF43926u, store::Crc32(bytes, 9));
    EXPECT_EQ(0u, store::Crc32(bytes, 0));
    for (size_t split = 0; split <= 9; ++split)
        EXPECT_EQ(0xCBF43926u, store::Crc32Continue(store::Crc32(bytes, split), bytes + split, 9 - split)) << split;
    const std::uint8_t quick[] = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(0x414FA339u, store::Crc32(quick, sizeof quick - 1));
    // Every length and alignment against the checksum taken a bit at a time.
    std::vector<std::uint8_t> data(80);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (size_t from = 0; from < 8; ++from) {
        for (size_t length = 0; from + length <= data.size(); ++length) {
            std::uint32_t c = 0xFFFFFFFFu;
            for (size_t i = from; i < from + length; ++i) {
                c ^= data[i];
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            ASSERT_EQ(c ^ 0xFFFFFFFFu, store::Crc32(data.data() + from, length)) << from << " " << length;
        }
    }
}

// A database written by the first format: refused with the command that
// upgrades it, then upgraded in place with nothing lost.
TEST(StoreFormat, AFirstFormatDatabaseIsUpgradedInPlace)
{
    TempFolder folder(L"format1");
    std::wstring data = folder / L"db\\data";
    for (const wchar_t* sub : {L"", L"\\items", L"\\items\\01", L"\\items\\02", L"\\logs", L"\\logs\\01", L"\\logs\\02",
                               L"\\blobs"})
        CreateDirectoryW((data + sub).c_str(), nullptr);
    auto put = [](const std::wstring& path, const store::Bytes& bytes) {
        WriteText(path, std::string(bytes.begin(), bytes.end()));
    };
    WriteText(folder / L"db\\srcsafe.ini", "Data_Path = data\r\n");
    WriteText(data + L"\\lock", std::string(1, '\0'));
    store::UserRecord admin;
    admin.name = L"Admin";
    admin.salt = store::Bytes(16, 7);
    admin.iterations = store::kFewestIterations;
    admin.hash = store::Pbkdf2Sha256(L"", admin.salt, admin.iterations);
    store::UserTable users;
    users.users.push_back(admin);
    put(data + L"\\users", store::FrameRecord(store::RecordKind::Users, store::EncodeUsers(users)));

    store::Bytes content = {'o', 'l', 'd'};
    store::Bytes hash = store::Sha256(content.data(), content.size());
    std::wstring blob = data + L"\\" + store::BlobPath(hash);
    CreateDirectoryW(blob.substr(0, blob.find_last_of(L'\\')).c_str(), nullptr);
    put(blob, content);
    store::VersionRecord created;
    created.number = 1;
    created.user = L"Admin";
    created.action = L"Created";
    store::VersionRecord added = created;
    added.blob = hash;
    added.size = 3;
    added.seq = 1;
    store::Bytes rootLog = store::EncodeVersionEntry(created);
    store::Bytes fileLog = store::EncodeVersionEntry(added);
    put(data + L"\\" + store::LogPath(1), rootLog);
    put(data + L"\\" + store::LogPath(2), fileLog);
    store::ItemRecord root;
    root.id = store::kRootId;
    root.type = store::ItemType::Project;
    root.name = L"$/";
    root.versionCount = 1;
    root.logBytes = rootLog.size();
    root.children.push_back(store::ChildEntry{2, store::ItemType::File, L"old.txt"});
    store::ItemRecord file;
    file.id = 2;
    file.parent = store::kRootId;
    file.name = L"old.txt";
    file.versionCount = 1;
    file.logBytes = fileLog.size();
    file.latestBlob = hash;
    put(data + L"\\" + store::ItemPath(1), store::FrameRecord(store::RecordKind::Item, store::EncodeItem(root)));
    put(data + L"\\" + store::ItemPath(2), store::FrameRecord(store::RecordKind::Item, store::EncodeItem(file)));
    store::MetaRecord meta;
    meta.format = store::kFormat1;
    meta.seq = 1;
    meta.nextId = 3;
    meta.iterations = store::kFewestIterations;
    put(data + L"\\meta", store::FrameRecord(store::RecordKind::Meta, store::EncodeMeta(meta)));

    std::wstring ini = folder / L"db\\srcsafe.ini";
    try {
        store::Database::Open(ini);
        ADD_FAILURE() << "a first-format database opened without an upgrade";
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::wstring::npos, e.Text().find(L"vssdb upgrade " + ini)) << Narrow(e.Text());
    }

    EXPECT_TRUE(store::Database::Upgrade(ini));
    EXPECT_FALSE(store::Database::Upgrade(ini));   // once is enough
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    EXPECT_TRUE(db->Check().empty());
    store::Session s = db->Login(L"Admin", L"");
    ItemInfo old = s.Lookup(L"$/OLD.TXT");
    EXPECT_EQ(L"$/old.txt", old.spec);
    EXPECT_EQ("old", ReadText(s.Get(old.id, 0, (folder / L"out.txt").c_str(), 0)));
    s.NewSubproject(store::kRootId, L"New", L"");
    EXPECT_EQ(3u, store::Database::Open(ini)->Trusted(L"Admin").Lookup(L"$/New").id);   // the next id as given
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((data + L"\\" + store::ItemPath(2)).c_str()));
}

} // namespace

// A writer that has seen the log to its end appends there without reading it
// again, unless another writer moved it: one that died after its commit was
// flushed but before the shared number moved (a program opened since has
// seen that commit), or a checkpoint whose cut of the log failed.
TEST_F(StoreCache, AWriterAppendsAfterWhateverAnotherWriterLeftInTheLog)
{
    store::Session mine = writer_->Trusted(L"Admin");
    mine.Label(file_.id, L"first", L"");   // this writer now knows where the log ends
    auto troubled = std::make_shared<TroubledDisk>();
    std::shared_ptr<store::Database> other = store::Database::Open(folder_ / L"db", troubled);
    store::Session dying = other->Trusted(L"Admin");
    troubled->dieAtBump = true;
    EXPECT_THROW(dying.Label(file_.id, L"died", L""), ProgramDied);
    std::shared_ptr<store::Database> witness = store::Database::Open(folder_ / L"db");
    EXPECT_EQ(L"died", witness->Trusted(L"Admin").Versions(file_.id, 0)[0].label);

    mine.Label(file_.id, L"after", L"");
    auto labelsIn = [&](const std::shared_ptr<store::Database>& db) {
        std::wstring labels;
        for (const store::VersionInfo& v : db->Trusted(L"Admin").Versions(file_.id, 0))
            labels += v.label + L" ";
        return labels;
    };
    EXPECT_EQ(L"after died first  ", labelsIn(witness));
    EXPECT_EQ(L"after died first  ", labelsIn(store::Database::Open(folder_ / L"db")));

    // A checkpoint that switched generations but left the log as long as it was.
    auto cutFails = std::make_shared<TroubledDisk>();
    cutFails->failLogCut = true;
    std::shared_ptr<store::Database> checkpointer = store::Database::Open(folder_ / L"db", cutFails);
    checkpointer->Checkpoint();
    EXPECT_NE("", ReadText(folder_ / L"db\\data\\wal"));
    mine.Label(file_.id, L"last", L"");
    EXPECT_EQ(L"last after died first  ", labelsIn(witness));
    EXPECT_EQ(L"last after died first  ", labelsIn(store::Database::Open(folder_ / L"db")));
    EXPECT_TRUE(store::Database::Open(folder_ / L"db")->Check().empty());
}

// A checkpoint writes many files at once; one it cannot write fails it,
// naming that file, and nothing is lost: the log still holds every commit,
// and the next checkpoint, once the file may be written, succeeds.
TEST_F(StoreCache, ACheckpointThatCannotWriteAFileFailsNamingItAndLosesNothing)
{
    store::Session mine = writer_->Trusted(L"Admin");
    writer_->Checkpoint();
    ItemInfo last;
    for (int i = 0; i < 24; ++i) {
        std::wstring name = folder_ / (L"n" + std::to_wstring(i) + L".txt");
        WriteText(name, "content " + std::to_string(i));
        last = mine.Add(web_.id, name.c_str(), L"", 0);
    }
    // The log holds the new history whole; a folder in its place cannot be written.
    wchar_t rel[64];
    wsprintfW(rel, L"\\%02x\\%08x", last.id & 0xFF, last.id);
    const std::wstring logs = folder_ / L"db\\data\\logs";
    const std::wstring history = logs + rel;   // what the checkpoint fails on
    CreateDirectoryW(logs.c_str(), nullptr);
    CreateDirectoryW(history.substr(0, history.find_last_of(L'\\')).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(history.c_str(), nullptr));
    ErrorCode code = ErrorCode::Io;
    std::wstring text;
    try {
        writer_->Checkpoint();
    } catch (const store::StoreError& e) {
        code = e.Code();
        text = e.Text();
    }
    EXPECT_NE(std::wstring::npos, text.find(history)) << Narrow(text);
    EXPECT_EQ(ErrorCode::Io, code);
    EXPECT_EQ(25u, store::Database::Open(folder_ / L"db")->Trusted(L"Admin").Children(web_.id).size());
    EXPECT_EQ(25u, reader_->Trusted(L"Admin").Children(web_.id).size());

    ASSERT_TRUE(RemoveDirectoryW(history.c_str()));
    writer_->Checkpoint();
    EXPECT_EQ("", ReadText(folder_ / L"db\\data\\wal"));
    std::shared_ptr<store::Database> fresh = store::Database::Open(folder_ / L"db");
    EXPECT_EQ(25u, fresh->Trusted(L"Admin").Children(web_.id).size());
    EXPECT_TRUE(fresh->Check().empty());
}
