// What a commit puts in the log: the item records it changed rather than
// their chunks, logs of the earlier kind (whole chunks) still read, and a
// checkpoint never lays records over a damaged chunk.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Engine.h"
#include "server/store/LogFormat.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace storetest;
using store::ErrorCode;
using store::ItemInfo;

namespace {

using store::FrameEntry;
using store::FrameEntryKind;

struct Frame {
    store::FrameHeader header;
    std::vector<FrameEntry> entries;
};

// The frames of a log as they are, one after another up to the first that
// does not begin with the magic or runs past the end (no other check).
std::vector<Frame> ReadFrames(const std::string& wal)
{
    std::vector<Frame> frames;
    const std::wstring where = L"wal";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(wal.data());
    size_t at = 0;
    Frame f;
    while (at + store::kFrameHeaderSize <= wal.size() && store::DecodeFrameHeader(bytes + at, f.header) &&
           f.header.length <= wal.size() - at - store::kFrameHeaderSize) {
        store::Decoder d(bytes + at + store::kFrameHeaderSize, f.header.length, where);
        f.entries.clear();
        const std::uint32_t count = store::DecodeEntryCount(d);
        for (std::uint32_t i = 0; i < count; ++i)
            f.entries.push_back(store::DecodeFrameEntry(d));
        frames.push_back(f);
        at += store::kFrameHeaderSize + f.header.length;
    }
    return frames;
}

std::string EncodeFrame(const Frame& f)
{
    store::Encoder p;
    store::EncodeEntryCount(p, static_cast<std::uint32_t>(f.entries.size()));
    for (const FrameEntry& e : f.entries)
        store::EncodeFrameEntry(p, e.kind, e.path, e.offset, e.bytes);
    const store::Bytes frame = store::SealFrame(f.header.generation, f.header.offset, f.header.seq, p.Data());
    return std::string(frame.begin(), frame.end());
}

// Writes in place: the store keeps its log open, so it cannot be renamed over.
void WriteInPlace(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    EXPECT_EQ(bytes.size(), wrote);
    CloseHandle(h);
}

std::wstring ChunkFile(const std::wstring& db, store::ItemId id)
{
    return db + L"\\data\\" + store::ChunkPath(store::ChunkOf(id));
}

class StoreLog : public testing::Test {
protected:
    StoreLog() : folder_(L"storelog"), db_(CreateTestDatabase(folder_ / L"db")), admin_(db_->Trusted(L"Admin")) {}
    std::wstring Db() { return folder_ / L"db"; }
    std::string Wal() { return ReadText(Db() + L"\\data\\wal"); }

    TempFolder folder_;
    std::shared_ptr<store::Database> db_;
    store::Session admin_;
};

// A change to one item whose chunk also holds a project of 2,000 children
// logs that item's record only: the frame stays small, so the log can be
// checkpointed early and an open replays little.
TEST_F(StoreLog, ACommitLogsTheRecordsItChangedNotTheirChunks)
{
    ItemInfo big = admin_.NewSubproject(store::kRootId, L"Big", L"");
    WriteText(folder_ / L"small.txt", "small");
    ItemInfo small = admin_.Add(big.id, (folder_ / L"small.txt").c_str(), L"", 0);
    ASSERT_EQ(store::ChunkOf(big.id), store::ChunkOf(small.id));
    {
        store::Database::Batch batch(*db_);
        for (int i = 0; i < 2000; ++i)
            admin_.NewSubproject(big.id, (L"Sub" + std::to_wstring(i)).c_str(), L"");
    }
    db_->Checkpoint();
    ASSERT_GT(ReadText(ChunkFile(Db(), big.id)).size(), 40000u);
    ASSERT_EQ("", Wal());

    admin_.Label(small.id, L"one", L"");
    const std::string wal = Wal();
    EXPECT_LT(wal.size(), 2000u);
    std::vector<Frame> frames = ReadFrames(wal);
    ASSERT_EQ(1u, frames.size());
    size_t records = 0;
    for (const FrameEntry& e : frames[0].entries) {
        EXPECT_NE(store::ChunkPath(store::ChunkOf(small.id)) == e.path, e.kind != FrameEntryKind::Record) << Narrow(e.path);
        if (e.kind == FrameEntryKind::Record) {
            EXPECT_EQ(small.id, e.offset);
            ++records;
        }
    }
    EXPECT_EQ(1u, records);

    // A fresh open reads the logged record over its chunk, and the
    // checkpoint lays it in.
    std::shared_ptr<store::Database> fresh = store::Database::Open(Db());
    store::Session s = fresh->Trusted(L"Admin");
    EXPECT_EQ(2L, s.Lookup(L"$/Big/small.txt").versionNumber);
    EXPECT_EQ(2001u, s.Children(big.id).size());
    EXPECT_TRUE(fresh->Check().empty());
    fresh->Checkpoint();
    EXPECT_EQ("", Wal());
    store::Session after = store::Database::Open(Db())->Trusted(L"Admin");
    EXPECT_EQ(2L, after.Lookup(L"$/Big/small.txt").versionNumber);
    EXPECT_EQ(L"$/Big/Sub1999", after.Lookup(L"$/Big/Sub1999").spec);
}

// A log written before records were logged one by one holds whole chunks:
// it opens and reads, a commit of records on top of it reads too, and the
// checkpoint of both leaves a sound store.
TEST_F(StoreLog, ALogOfWholeChunksStillReads)
{
    ItemInfo web = admin_.NewSubproject(store::kRootId, L"Web", L"");
    db_->Checkpoint();
    admin_.NewSubproject(web.id, L"Old", L"");
    // The frame as the earlier format wrote it: each chunk whole.
    std::vector<Frame> frames = ReadFrames(Wal());
    ASSERT_EQ(1u, frames.size());
    Frame old = frames[0];
    std::vector<FrameEntry> entries;
    std::map<std::wstring, bool> chunks;
    for (const FrameEntry& e : old.entries) {
        if (e.kind == FrameEntryKind::Record)
            chunks[e.path] = true;
        else
            entries.push_back(e);
    }
    ASSERT_FALSE(chunks.empty());
    {
        store::Engine& engine = db_->GetEngine();
        store::Engine::ReadScope read(engine);
        for (const auto& c : chunks) {
            FrameEntry whole;
            whole.kind = FrameEntryKind::Whole;
            whole.path = c.first;
            ASSERT_TRUE(engine.ReadLogical(c.first, whole.bytes));
            entries.push_back(whole);
        }
    }
    old.entries = entries;
    WriteInPlace(Db() + L"\\data\\wal", EncodeFrame(old));

    std::shared_ptr<store::Database> earlier = store::Database::Open(Db());
    store::Session s = earlier->Trusted(L"Admin");
    EXPECT_EQ(L"$/Web/Old", s.Lookup(L"$/web/old").spec);
    EXPECT_TRUE(earlier->Check().empty());
    s.NewSubproject(web.id, L"New", L"");
    ASSERT_EQ(2u, ReadFrames(Wal()).size());

    std::shared_ptr<store::Database> both = store::Database::Open(Db());
    store::Session t = both->Trusted(L"Admin");
    EXPECT_EQ(2u, t.Children(web.id).size());
    EXPECT_EQ(L"$/Web/New", t.Lookup(L"$/Web/New").spec);
    EXPECT_TRUE(both->Check().empty());
    both->Checkpoint();
    std::shared_ptr<store::Database> checkpointed = store::Database::Open(Db());
    EXPECT_EQ(2u, checkpointed->Trusted(L"Admin").Children(web.id).size());
    EXPECT_TRUE(checkpointed->Check().empty());
}

// A chunk damaged after its records were logged: the logged record still
// reads, but no checkpoint writes over the chunk, and the log keeps it all.
TEST_F(StoreLog, ACheckpointNeverLaysRecordsOverADamagedChunk)
{
    ItemInfo web = admin_.NewSubproject(store::kRootId, L"Web", L"");
    WriteText(folder_ / L"a.txt", "alpha");
    ItemInfo a = admin_.Add(web.id, (folder_ / L"a.txt").c_str(), L"", 0);
    WriteText(folder_ / L"b.txt", "beta");
    ItemInfo b = admin_.Add(web.id, (folder_ / L"b.txt").c_str(), L"", 0);
    db_->Checkpoint();
    admin_.Label(a.id, L"logged", L"");
    const std::string wal = Wal();
    ASSERT_FALSE(wal.empty());

    // b.txt's own record (the chunk's last: Web's list of children names it
    // too) is damaged in the chunk file; a.txt's is in the log.
    const std::wstring chunk = ChunkFile(Db(), b.id);
    std::string damaged = ReadText(chunk);
    const std::string name("b\0.\0t\0x\0t\0", 10);
    size_t at = damaged.rfind(name);
    ASSERT_NE(std::string::npos, at);
    damaged[at + 2] ^= 0x5A;
    WriteText(chunk, damaged);

    std::shared_ptr<store::Database> fresh = store::Database::Open(Db());
    store::Session s = fresh->Trusted(L"Admin");
    EXPECT_EQ(2L, s.Item(a.id).versionNumber);
    ErrorCode code = ErrorCode::Io;
    try {
        s.Item(b.id);
        ADD_FAILURE() << "a damaged record read";
    } catch (const store::StoreError& e) {
        code = e.Code();
        EXPECT_NE(std::wstring::npos, e.Text().find(chunk)) << Narrow(e.Text());
    }
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_THROW(fresh->Checkpoint(), store::StoreError);
    EXPECT_EQ(damaged, ReadText(chunk));
    EXPECT_EQ(wal, Wal());
    EXPECT_FALSE(fresh->Check().empty());
}

// A chunk whose checksums all hold but one of whose records is malformed (as
// only a fault of the writer could leave it): its other records read, that
// one is reported, and no change writes into the chunk.
TEST_F(StoreLog, AMalformedRecordUnderSoundChecksumsKeepsItsChunkFromChanges)
{
    ItemInfo web = admin_.NewSubproject(store::kRootId, L"Web", L"");
    WriteText(folder_ / L"a.txt", "alpha");
    ItemInfo a = admin_.Add(web.id, (folder_ / L"a.txt").c_str(), L"", 0);
    WriteText(folder_ / L"b.txt", "beta");
    ItemInfo b = admin_.Add(web.id, (folder_ / L"b.txt").c_str(), L"", 0);
    db_->Checkpoint();

    // b.txt's record: its type byte (after id and parent) made one no item
    // has, and the record's and the file's checksums made to match again.
    const std::wstring chunk = ChunkFile(Db(), b.id);
    std::string file = ReadText(chunk);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    size_t at = 16;
    bool found = false;
    for (std::uint32_t i = 0; i < store::Get32(bytes + 12) && !found; ++i) {
        const std::uint32_t length = store::Get32(bytes + at);
        if (store::Get32(bytes + at + 8) == b.id) {
            file[at + 8 + 8] = 7;
            const std::uint32_t crc = store::Crc32(bytes + at + 8, length);
            memcpy(&file[at + 4], &crc, 4);
            found = true;
        }
        at += 8 + length;
    }
    ASSERT_TRUE(found);
    const std::uint32_t crc = store::Crc32(bytes + 12, file.size() - 12);
    memcpy(&file[8], &crc, 4);
    WriteText(chunk, file);

    std::shared_ptr<store::Database> fresh = store::Database::Open(Db());
    store::Session s = fresh->Trusted(L"Admin");
    EXPECT_EQ(L"$/Web/a.txt", s.Item(a.id).spec);
    ErrorCode code = ErrorCode::Io;
    try {
        s.Item(b.id);
        ADD_FAILURE() << "a malformed record read";
    } catch (const store::StoreError& e) {
        code = e.Code();
        EXPECT_NE(std::wstring::npos, e.Text().find(chunk + L" is damaged")) << Narrow(e.Text());
    }
    EXPECT_EQ(ErrorCode::Damaged, code);
    code = ErrorCode::Io;
    try {
        s.Label(a.id, L"refused", L"");
        ADD_FAILURE() << "a change written into a damaged chunk";
    } catch (const store::StoreError& e) {
        code = e.Code();
    }
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_EQ(1L, s.Item(a.id).versionNumber);
    EXPECT_EQ(file, ReadText(chunk));
    EXPECT_EQ("", Wal());
}

} // namespace
