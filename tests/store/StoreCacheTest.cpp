// Answers from memory, the log and its checkpoints, the mode for a folder
// shared between machines, and a database of the first format.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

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
    admin.iterations = 1;
    admin.hash = store::Pbkdf2Sha256(L"", admin.salt, 1);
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
    meta.iterations = 1;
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
