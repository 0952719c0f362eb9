// Store files rewritten with sound checksums, as anyone who may write the
// database's folder could rewrite them: a length, count, offset or iteration
// count past what its file holds or the store allows is damage naming the
// file. Never an allocation of the size asked for, a crash or a hang.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Disk.h"
#include "server/store/Passwords.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>

using namespace storetest;
using store::Bytes;
using store::ErrorCode;

namespace {

// A small database, everything in its base files and the log empty: a file
// with two versions. The tests rewrite its files and open it again.
class Crafted : public testing::Test {
protected:
    Crafted() : folder_(L"crafted")
    {
        store::AcceptFewerIterations(store::kFewestIterations);   // the range as shipped
        store::CreateOptions options;
        options.passwordIterations = store::kFewestIterations;
        std::shared_ptr<store::Database> db = store::Database::Create(folder_ / L"db", options);
        ini_ = db->IniPath();
        data_ = folder_ / L"db\\data";
        store::Session admin = db->Trusted(L"Admin");
        const std::wstring local = folder_ / L"a.txt";
        WriteText(local, "one");
        file_ = admin.Add(store::kRootId, local.c_str(), L"", 0).id;
        admin.Checkout(file_, L"", local.c_str(), 0);
        WriteText(local, "two");
        admin.Checkin(file_, L"", local.c_str(), 0);
        db->Checkpoint();
    }

    std::wstring PathOf(const std::wstring& relative) const { return data_ + L"\\" + relative; }

    Bytes Read(const std::wstring& relative) const
    {
        std::string text = ReadText(PathOf(relative));
        return Bytes(text.begin(), text.end());
    }
    void Write(const std::wstring& relative, const Bytes& bytes) const
    {
        WriteText(PathOf(relative), std::string(bytes.begin(), bytes.end()));
    }

    store::MetaRecord Meta() const
    {
        const std::wstring where = PathOf(store::kMetaPath);
        return store::DecodeMeta(store::UnframeRecord(store::RecordKind::Meta, Read(store::kMetaPath), where), where);
    }
    void PutMeta(const store::MetaRecord& meta) const
    {
        Write(store::kMetaPath, store::FrameRecord(store::RecordKind::Meta, store::EncodeMeta(meta)));
    }

    void RewriteUsers(const std::function<void(store::UserTable&)>& change) const
    {
        const std::wstring where = PathOf(store::kUsersPath);
        store::UserTable users =
            store::DecodeUsers(store::UnframeRecord(store::RecordKind::Users, Read(store::kUsersPath), where), where);
        change(users);
        Write(store::kUsersPath, store::FrameRecord(store::RecordKind::Users, store::EncodeUsers(users)));
    }

    void RewriteItem(store::ItemId id, const std::function<void(store::ItemRecord&)>& change) const
    {
        const std::wstring rel = store::ChunkPath(store::ChunkOf(id));
        std::vector<store::ItemRecord> items =
            store::DecodeChunk(store::UnframeRecord(store::RecordKind::Chunk, Read(rel), PathOf(rel)), PathOf(rel));
        for (store::ItemRecord& r : items)
            if (r.id == id)
                change(r);
        Write(rel, store::FrameRecord(store::RecordKind::Chunk, store::EncodeChunk(items)));
    }

    // Writes into the log one commit of these entries and the meta record it
    // must carry, framed as a writer frames it (magic, generation, offset,
    // commit number, length, CRC-32 over header and payload).
    struct Entry {
        std::uint8_t kind;   // 1 whole file, 2 bytes at an offset
        std::wstring relative;
        std::uint64_t offset;
        Bytes bytes;
    };
    void LogCommit(std::vector<Entry> entries) const
    {
        store::MetaRecord meta = Meta();
        meta.seq += 1;
        entries.push_back(Entry{1, store::kMetaPath, 0, store::FrameRecord(store::RecordKind::Meta, store::EncodeMeta(meta))});
        store::Encoder payload;
        payload.U32(static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            payload.U8(e.kind);
            payload.Str(e.relative);
            payload.U64(e.offset);
            payload.Blob(e.bytes);
        }
        store::Encoder frame;
        const std::uint8_t magic[4] = {'K', 'V', 'F', '2'};
        frame.Raw(magic, 4);
        frame.U32(meta.generation);
        frame.U64(0);
        frame.U64(meta.seq);
        frame.U32(static_cast<std::uint32_t>(payload.Data().size()));
        std::uint32_t crc = store::Crc32(frame.Data().data(), frame.Data().size());
        frame.U32(store::Crc32Continue(crc, payload.Data().data(), payload.Data().size()));
        frame.Raw(payload.Data().data(), payload.Data().size());
        Write(store::kWalPath, frame.Data());
    }

    // Opens the database and runs `read`: it must fail as damage naming
    // `damaged`, and the check (when the database opens) must name it too.
    void ExpectDamage(const std::function<void(store::Database&)>& read, const std::wstring& damaged, const std::string& what)
    {
        SCOPED_TRACE(what);
        const std::wstring path = PathOf(damaged);
        std::shared_ptr<store::Database> db;
        try {
            db = store::Database::Open(ini_);
            read(*db);
            ADD_FAILURE() << "the read succeeded";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(ErrorCode::Damaged, e.Code()) << Narrow(e.Text());
            EXPECT_NE(std::wstring::npos, e.Text().find(path)) << Narrow(e.Text());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a StoreError: " << e.what();
        }
        if (!db)
            return;
        std::wstring findings;
        try {
            for (const store::CheckFinding& f : db->Check())
                findings += f.what + L"\n";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the check threw: " << e.what();
        }
        EXPECT_NE(std::wstring::npos, findings.find(path)) << "the check: " << Narrow(findings);
    }

    // Puts back the files a case rewrote.
    class Keep {
    public:
        Keep(const Crafted& owner, std::vector<std::wstring> relatives) : owner_(owner), relatives_(std::move(relatives))
        {
            for (const std::wstring& r : relatives_)
                bytes_.push_back(owner_.Read(r));
        }
        ~Keep()
        {
            for (size_t i = 0; i < relatives_.size(); ++i)
                owner_.Write(relatives_[i], bytes_[i]);
        }
        Keep(const Keep&) = delete;
        Keep& operator=(const Keep&) = delete;

    private:
        const Crafted& owner_;
        std::vector<std::wstring> relatives_;
        std::vector<Bytes> bytes_;
    };

    TempFolder folder_;
    std::wstring ini_;
    std::wstring data_;
    store::ItemId file_ = 0;
};

// Below the range new passwords would be hashed too cheaply; past it a login
// takes hours (2^32 - 1 iterations: about two hours here).
const std::uint32_t kOutOfRange[] = {0, 9999, 10000001, 0xFFFFFFFFu};

TEST_F(Crafted, AUsersIterationCountOutsideTheRangeIsDamage)
{
    for (std::uint32_t count : kOutOfRange) {
        Keep keep(*this, {store::kUsersPath});
        RewriteUsers([&](store::UserTable& t) { t.users.at(0).iterations = count; });
        ExpectDamage([](store::Database& db) { db.Login(L"Admin", L""); }, store::kUsersPath,
                     "the user's count " + std::to_string(count));
    }
}

TEST_F(Crafted, TheIterationCountForNewPasswordsOutsideTheRangeIsDamage)
{
    for (std::uint32_t count : kOutOfRange) {
        Keep keep(*this, {store::kMetaPath});
        store::MetaRecord meta = Meta();
        meta.iterations = count;
        PutMeta(meta);
        ExpectDamage([](store::Database& db) { db.AddUser(L"Carol", L"c"); }, store::kMetaPath,
                     "the count for new passwords " + std::to_string(count));
        ExpectDamage([](store::Database& db) { db.SetPassword(L"Admin", L"new"); }, store::kMetaPath,
                     "a changed password, count " + std::to_string(count));
    }
}

TEST_F(Crafted, CountsInsideTheRangeKeepWorking)
{
    // The bounds themselves, and the count a database is made with.
    for (std::uint32_t count : {store::kFewestIterations, store::kDefaultIterations}) {
        SCOPED_TRACE(count);
        Keep keep(*this, {store::kUsersPath});
        RewriteUsers([&](store::UserTable& t) {
            t.users.at(0).iterations = count;
            t.users.at(0).hash = store::Pbkdf2Sha256(L"pw", t.users.at(0).salt, count);
        });
        std::shared_ptr<store::Database> db = store::Database::Open(ini_);
        EXPECT_EQ(L"Admin", db->Login(L"Admin", L"pw").UserName());
        EXPECT_EQ(ErrorCode::WrongPassword, [&] {
            try {
                db->Login(L"Admin", L"not it");
            } catch (const store::StoreError& e) {
                return e.Code();
            }
            return ErrorCode::Io;
        }());
        EXPECT_TRUE(db->Check().empty());
    }
}

TEST_F(Crafted, AHistoryLengthPastItsFileIsDamage)
{
    // The record says how long the item's history is; the file is a few
    // hundred bytes. Up to 2 GB the length used to be allocated before the
    // file was asked, past it the read failed as an I/O error.
    for (std::uint64_t length : {0x7FFFFF00ull, 0xFFFFFFFFull, 1ull << 40}) {
        Keep keep(*this, {store::ChunkPath(store::ChunkOf(file_))});
        RewriteItem(file_, [&](store::ItemRecord& r) { r.logBytes = length; });
        ExpectDamage([&](store::Database& db) { db.Trusted(L"Admin").Versions(file_, 0); }, store::LogPath(file_),
                     "history length " + std::to_string(length));
    }
}

TEST_F(Crafted, ALoggedWritePastTheEndOfItsFileIsDamage)
{
    const std::wstring history = store::LogPath(file_);
    const Bytes entry(40, 'x');
    std::uint64_t end = Read(history).size();
    struct Row {
        const char* what;
        std::vector<Entry> entries;
        std::wstring damaged;   // the file a read must name
    };
    const Row rows[] = {
        // Nothing of the history in the log yet: the base must hold what the
        // write keeps of it, which it is asked for.
        {"a write 2 GB into a history", {Entry{2, history, 0x7FFFFF00ull, entry}}, history},
        {"a write 1 TB into a history", {Entry{2, history, 1ull << 40, entry}}, history},
        // Laid over what the log has of the file: a gap past its end.
        {"an append, then a write 2 GB past it", {Entry{2, history, end, entry}, Entry{2, history, 0x7FFFFF00ull, entry}},
         store::kWalPath},
        {"a whole file, then a write 2 GB into it",
         {Entry{1, store::kUsersPath, 0, Read(store::kUsersPath)}, Entry{2, store::kUsersPath, 0x7FFFFF00ull, entry}},
         store::kWalPath},
    };
    for (const Row& row : rows) {
        Keep keep(*this, {store::kWalPath});
        LogCommit(row.entries);
        ExpectDamage([&](store::Database& db) { db.Trusted(L"Admin").Versions(file_, 0); }, row.damaged, row.what);
    }
}

TEST_F(Crafted, CountsAndLengthsInsideRecordsAreCheckedAgainstWhatIsLeft)
{
    // These were bounded already; they stay so.
    auto patched = [](Bytes bytes, size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    const std::wstring chunk = store::ChunkPath(store::ChunkOf(file_));
    std::vector<store::ItemRecord> items =
        store::DecodeChunk(store::UnframeRecord(store::RecordKind::Chunk, Read(chunk), PathOf(chunk)), PathOf(chunk));
    // One chunk of these records, each with its own length and CRC-32.
    auto chunkOf = [&](const std::function<Bytes(const store::ItemRecord&)>& encode) {
        store::Encoder e;
        e.U32(static_cast<std::uint32_t>(items.size()));
        for (const store::ItemRecord& r : items) {
            Bytes one = encode(r);
            e.U32(static_cast<std::uint32_t>(one.size()));
            e.U32(store::Crc32(one.data(), one.size()));
            e.Raw(one.data(), one.size());
        }
        return store::FrameRecord(store::RecordKind::Chunk, e.Data());
    };
    auto fileRecord = [&](size_t at, std::uint32_t value) {
        return chunkOf([&, at, value](const store::ItemRecord& r) {
            Bytes one = store::EncodeItem(r);
            return r.id == file_ ? patched(one, at == 0 ? one.size() - 4 : at, value) : one;
        });
    };
    const Bytes usersPayload =
        store::UnframeRecord(store::RecordKind::Users, Read(store::kUsersPath), PathOf(store::kUsersPath));
    struct Row {
        const char* what;
        std::wstring relative;
        Bytes bytes;
    };
    const Row rows[] = {
        {"a user count of 2^32 - 1", store::kUsersPath,
         store::FrameRecord(store::RecordKind::Users, patched(usersPayload, 0, 0xFFFFFFFFu))},
        {"a user name of 2^31 characters", store::kUsersPath,
         store::FrameRecord(store::RecordKind::Users, patched(usersPayload, 4, 0x80000000u))},
        {"an item name of 2^31 characters", chunk, fileRecord(9, 0x80000000u)},
        {"a child count of 2^28", chunk, fileRecord(0, 0x10000000u)},
    };
    for (const Row& row : rows) {
        Keep keep(*this, {row.relative});
        Write(row.relative, row.bytes);
        ExpectDamage(
            [&](store::Database& db) {
                db.Login(L"Admin", L"");
                db.Trusted(L"Admin").Item(file_);
            },
            row.relative, row.what);
    }
}

// A database of the first format (one record file per item, a journal per
// commit): the root, with its history. Gives its srcsafe.ini.
std::wstring FirstFormatDatabase(const std::wstring& folder, std::uint32_t nextId)
{
    const std::wstring data = folder + L"\\db\\data";
    for (const wchar_t* sub : {L"", L"\\items", L"\\items\\01", L"\\logs", L"\\logs\\01", L"\\blobs"})
        CreateDirectoryW((data + sub).c_str(), nullptr);
    auto put = [&](const std::wstring& relative, const Bytes& bytes) {
        WriteText(data + L"\\" + relative, std::string(bytes.begin(), bytes.end()));
    };
    WriteText(folder + L"\\db\\srcsafe.ini", "Data_Path = data\r\n");
    put(store::kLockPath, Bytes(1, 0));
    store::UserRecord admin;
    admin.name = L"Admin";
    admin.salt = Bytes(16, 7);
    admin.iterations = store::kFewestIterations;
    admin.hash = store::Pbkdf2Sha256(L"", admin.salt, admin.iterations);
    store::UserTable users;
    users.users.push_back(admin);
    put(store::kUsersPath, store::FrameRecord(store::RecordKind::Users, store::EncodeUsers(users)));
    store::VersionRecord created;
    created.number = 1;
    created.user = L"Admin";
    created.action = L"Created";
    const Bytes log = store::EncodeVersionEntry(created);
    put(store::LogPath(store::kRootId), log);
    store::ItemRecord root;
    root.id = store::kRootId;
    root.type = store::ItemType::Project;
    root.name = L"$/";
    root.versionCount = 1;
    root.logBytes = log.size();
    put(store::ItemPath(store::kRootId), store::FrameRecord(store::RecordKind::Item, store::EncodeItem(root)));
    store::MetaRecord meta;
    meta.format = store::kFormat1;
    meta.seq = 1;
    meta.nextId = nextId;
    meta.iterations = store::kFewestIterations;
    put(store::kMetaPath, store::FrameRecord(store::RecordKind::Meta, store::EncodeMeta(meta)));
    return folder + L"\\db\\srcsafe.ini";
}

TEST(CraftedUpgrade, TheNextIdAsksForNoReadsOfRecordsThatAreNotThere)
{
    // The upgrade read every id below the next one: 2^32 - 2 reads, days.
    TempFolder folder(L"craftup");
    store::AcceptFewerIterations(store::kFewestIterations);
    const std::wstring ini = FirstFormatDatabase(folder.Path(), 0xFFFFFFFFu);
    EXPECT_TRUE(store::Database::Upgrade(ini));
    EXPECT_EQ(L"$/", store::Database::Open(ini)->Login(L"Admin", L"").Item(store::kRootId).spec);
}

TEST(CraftedUpgrade, AJournalWritingPastTheEndOfAFileIsDamage)
{
    // A commit the first format left in its journal, with an append 4 GB
    // past the end of the root's history: it made a file of 4 GB.
    TempFolder folder(L"craftjournal");
    store::AcceptFewerIterations(store::kFewestIterations);
    const std::wstring ini = FirstFormatDatabase(folder.Path(), 2);
    const std::wstring data = folder / L"db\\data";
    const std::wstring history = data + L"\\" + store::LogPath(store::kRootId);
    const std::string before = ReadText(history);
    store::Encoder journal;
    const std::uint8_t magic[4] = {'K', 'V', 'J', '1'};
    journal.Raw(magic, 4);
    journal.U64(2);   // the commit after the meta record's
    journal.U32(1);
    journal.U8(2);
    journal.Str(store::LogPath(store::kRootId));
    journal.U64(1ull << 32);
    journal.Blob(Bytes(16, 'x'));
    journal.U32(store::Crc32(journal.Data().data(), journal.Data().size()));
    const std::wstring path = data + L"\\" + store::kJournalPath;
    WriteText(path, std::string(journal.Data().begin(), journal.Data().end()));
    try {
        store::Database::Upgrade(ini);
        ADD_FAILURE() << "the upgrade succeeded";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(ErrorCode::Damaged, e.Code()) << Narrow(e.Text());
        EXPECT_NE(std::wstring::npos, e.Text().find(path)) << Narrow(e.Text());
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExW(history.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(0u, attributes.nFileSizeHigh);
    EXPECT_EQ(before, ReadText(history));
}

TEST(RealDiskReads, ARangeIsCutToWhatTheFileHolds)
{
    TempFolder folder(L"range");
    const std::wstring path = folder / L"ten";
    WriteText(path, "0123456789");
    std::shared_ptr<store::Disk> disk = store::RealDisk();
    struct Row {
        std::uint64_t offset, length;
        size_t got;
    };
    const Row rows[] = {
        {0, 4, 4}, {6, 100, 4}, {0, 0x7FFFFFFFull, 10}, {3, 1ull << 40, 7}, {10, 0x7FFFFFFFull, 0}, {1ull << 40, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + " + " + std::to_string(row.length));
        Bytes out;
        try {
            ASSERT_TRUE(disk->ReadRange(path, row.offset, row.length, out));
            EXPECT_EQ(row.got, out.size());
            if (row.got > 0) {
                EXPECT_EQ("0123456789"[row.offset], static_cast<char>(out[0]));
            }
        } catch (const store::StoreError& e) {
            ADD_FAILURE() << Narrow(e.Text());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

} // namespace
