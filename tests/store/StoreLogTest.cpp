// What a commit puts in the log: the item records it changed rather than
// their chunks, and for an add the child alone rather than its project's
// record; logs of the earlier kinds (whole chunks, whole project records)
// still read, a crafted added child is damage, and a checkpoint never lays
// records over a damaged chunk.
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Engine.h"
#include "server/store/LogFormat.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The project's record as the logical chunk holds it (log and base file).
store::ItemRecord LoggedRecord(store::Database& db, store::ItemId id)
{
    store::Engine& engine = db.GetEngine();
    store::Engine::ReadScope read(engine);
    store::Bytes chunk;
    const std::wstring rel = store::ChunkPath(store::ChunkOf(id));
    EXPECT_TRUE(engine.ReadLogical(rel, chunk));
    for (const store::ItemRecord& r : store::DecodeChunk(store::UnframeRecord(store::RecordKind::Chunk, chunk, rel), rel))
        if (r.id == id)
            return r;
    ADD_FAILURE() << "no record of item " << id;
    return store::ItemRecord();
}

std::vector<std::wstring> ChildNames(store::Session& s, store::ItemId project)
{
    std::vector<std::wstring> names;
    for (const ItemInfo& child : s.Children(project))
        names.push_back(child.name);
    return names;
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
    // The frame as the earlier format wrote it: each chunk whole (Web's
    // record in it lists the child the frame adds).
    std::vector<Frame> frames = ReadFrames(Wal());
    ASSERT_EQ(1u, frames.size());
    Frame old = frames[0];
    std::vector<FrameEntry> entries;
    std::map<std::wstring, bool> chunks;
    for (const FrameEntry& e : old.entries) {
        if (e.kind == FrameEntryKind::Record || e.kind == FrameEntryKind::ChildAdded)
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

// An add into a project of 2,000 children logs the child alone: the frame
// is as small as in an empty project, a fresh open lists it once, and
// adds on either side of the checkpoints they pass (and an explicit one)
// leave the project's record as the log had it, byte for byte.
TEST_F(StoreLog, AnAddLogsTheChildAloneWhateverItsProjectHolds)
{
    ItemInfo big = admin_.NewSubproject(store::kRootId, L"Big", L"");
    {
        store::Database::Batch batch(*db_);
        for (int i = 0; i < 2000; ++i)
            admin_.NewSubproject(big.id, (L"Sub" + std::to_wstring(i)).c_str(), L"");
    }
    db_->Checkpoint();
    ASSERT_GT(ReadText(ChunkFile(Db(), big.id)).size(), 40000u);

    WriteText(folder_ / L"new.txt", "new");
    ItemInfo added = admin_.Add(big.id, (folder_ / L"new.txt").c_str(), L"", 0);
    const std::string wal = Wal();
    EXPECT_LT(wal.size(), 1500u);
    std::vector<Frame> frames = ReadFrames(wal);
    ASSERT_EQ(1u, frames.size());
    size_t additions = 0;
    for (const FrameEntry& e : frames[0].entries) {
        EXPECT_FALSE(e.kind == FrameEntryKind::Record && e.offset == big.id) << "the project's whole record";
        if (e.kind == FrameEntryKind::ChildAdded) {
            EXPECT_EQ(big.id, e.offset);
            EXPECT_EQ(store::ChunkPath(store::ChunkOf(big.id)), e.path);
            const store::ChildAddition a = store::DecodeChildAddition(e.bytes, e.path);
            EXPECT_EQ(added.id, a.child.id);
            EXPECT_EQ(L"new.txt", a.child.name);
            EXPECT_EQ(2002u, a.versions);   // Created, 2,000 sub-projects, this add
            ++additions;
        }
    }
    EXPECT_EQ(1u, additions);

    std::shared_ptr<store::Database> fresh = store::Database::Open(Db());
    store::Session s = fresh->Trusted(L"Admin");
    EXPECT_EQ(2001u, s.Children(big.id).size());
    EXPECT_EQ(added.id, s.Lookup(L"$/Big/NEW.txt").id);
    EXPECT_EQ(2002L, s.Item(big.id).versionNumber);
    EXPECT_TRUE(fresh->Check().empty());

    // 300 more (past several checkpoints), then the rest of the log checkpointed.
    for (int i = 0; i < 300; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".txt";
        WriteText(folder_ / name, std::to_string(i));
        s.Add(big.id, (folder_ / name).c_str(), L"more", 0);
    }
    ASSERT_NE("", Wal());
    const store::ItemRecord logged = LoggedRecord(*fresh, big.id);
    EXPECT_EQ(2301u, logged.children.size());
    EXPECT_EQ(2302u, logged.versionCount);
    fresh->Checkpoint();
    ASSERT_EQ("", Wal());
    std::shared_ptr<store::Database> after = store::Database::Open(Db());
    const store::ItemRecord folded = LoggedRecord(*after, big.id);
    EXPECT_EQ(store::EncodeItem(logged), store::EncodeItem(folded));
    store::Session t = after->Trusted(L"Admin");
    EXPECT_EQ(2302u, t.Versions(big.id, store::flags::HistIgnoreFiles).size());
    std::vector<std::wstring> names = ChildNames(t, big.id);
    EXPECT_EQ(L"Sub0", names.front());
    EXPECT_EQ(L"new.txt", names.back());
    EXPECT_TRUE(after->Check().empty());
}

// A log written before children were logged alone holds the project's whole
// record: it opens and reads, an add logged alone on top of it reads too,
// and the checkpoint of both leaves a sound store.
TEST_F(StoreLog, ALogOfWholeProjectRecordsStillReads)
{
    ItemInfo web = admin_.NewSubproject(store::kRootId, L"Web", L"");
    db_->Checkpoint();
    WriteText(folder_ / L"old.txt", "old");
    admin_.Add(web.id, (folder_ / L"old.txt").c_str(), L"", 0);
    // The frame as the earlier writer made it: Web's record whole.
    std::vector<Frame> frames = ReadFrames(Wal());
    ASSERT_EQ(1u, frames.size());
    Frame old = frames[0];
    const store::Bytes whole = store::EncodeItem(LoggedRecord(*db_, web.id));
    bool replaced = false;
    for (FrameEntry& e : old.entries) {
        if (e.kind == FrameEntryKind::ChildAdded) {
            e.kind = FrameEntryKind::Record;
            e.bytes = whole;
            replaced = true;
        }
    }
    ASSERT_TRUE(replaced);
    WriteInPlace(Db() + L"\\data\\wal", EncodeFrame(old));

    std::shared_ptr<store::Database> earlier = store::Database::Open(Db());
    store::Session s = earlier->Trusted(L"Admin");
    EXPECT_EQ(L"$/Web/old.txt", s.Lookup(L"$/web/OLD.TXT").spec);
    EXPECT_TRUE(earlier->Check().empty());
    WriteText(folder_ / L"new.txt", "new");
    s.Add(web.id, (folder_ / L"new.txt").c_str(), L"", 0);
    frames = ReadFrames(Wal());
    ASSERT_EQ(2u, frames.size());
    EXPECT_TRUE(std::any_of(frames[1].entries.begin(), frames[1].entries.end(),
                            [](const FrameEntry& e) { return e.kind == FrameEntryKind::ChildAdded; }));

    std::shared_ptr<store::Database> both = store::Database::Open(Db());
    store::Session t = both->Trusted(L"Admin");
    EXPECT_EQ((std::vector<std::wstring>{L"new.txt", L"old.txt"}), ChildNames(t, web.id));
    EXPECT_EQ(3L, t.Item(web.id).versionNumber);
    EXPECT_TRUE(both->Check().empty());
    both->Checkpoint();
    std::shared_ptr<store::Database> checkpointed = store::Database::Open(Db());
    store::Session u = checkpointed->Trusted(L"Admin");
    EXPECT_EQ((std::vector<std::wstring>{L"new.txt", L"old.txt"}), ChildNames(u, web.id));
    EXPECT_TRUE(checkpointed->Check().empty());
}

// An added child rewritten in the log (its frame sealed again, so only the
// entry's meaning is wrong) is damage: the open or the project's read fails
// naming the log, the check reports it, and no checkpoint folds it in. The
// frame of an add holds the child's record and the project's history too,
// and the entry must agree with both.
TEST_F(StoreLog, ACraftedAddedChildIsDamage)
{
    using Entries = std::vector<FrameEntry>;
    struct Case {
        const char* name;
        std::function<void(Entries&, FrameEntry& added, const ItemInfo& file)> craft;
    };
    auto rewrite = [](FrameEntry& e, const std::function<void(store::ChildAddition&)>& change) {
        store::ChildAddition a = store::DecodeChildAddition(e.bytes, e.path);
        change(a);
        e.bytes = store::EncodeChildAddition(a);
    };
    // The record of item `id` that the frame logs, renamed.
    auto renameLogged = [](Entries& entries, store::ItemId id, const std::wstring& name) {
        for (FrameEntry& e : entries) {
            if (e.kind == FrameEntryKind::Record && e.offset == id) {
                store::ItemRecord r = store::DecodeItem(e.bytes, e.path);
                r.name = name;
                e.bytes = store::EncodeItem(r);
                return;
            }
        }
        ADD_FAILURE() << "the frame logs no record of item " << id;
    };
    auto childId = [](const FrameEntry& added) { return store::DecodeChildAddition(added.bytes, added.path).child.id; };
    const Case cases[] = {
        {"a name no item may have", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.child.name = L"a:b"; });
         }},
        {"a version that skips one", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.versions += 1; });
         }},
        {"a history that does not grow", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.logBytes = 0; });
         }},
        {"a history longer than the commit writes", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.logBytes += 1; });
         }},
        {"a name the project lists", [&](Entries& all, FrameEntry& e, const ItemInfo&) {
             renameLogged(all, childId(e), L"A.TXT");
             rewrite(e, [](store::ChildAddition& a) { a.child.name = L"A.TXT"; });
         }},
        {"a name other than its record's", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.child.name = L"c.txt"; });
         }},
        {"a type other than its record's", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.child.type = store::ItemType::Project; });
         }},
        {"a child the commit does not log", [&](Entries&, FrameEntry& e, const ItemInfo& file) {
             rewrite(e, [&](store::ChildAddition& a) { a.child.id = file.id; });
         }},
        {"a file for its project", [&](Entries&, FrameEntry& e, const ItemInfo& file) { e.offset = file.id; }},
        {"a project of another chunk", [&](Entries&, FrameEntry& e, const ItemInfo&) { e.offset = 64 * 9 + 1; }},
        {"no child id", [&](Entries&, FrameEntry& e, const ItemInfo&) {
             rewrite(e, [](store::ChildAddition& a) { a.child.id = 0; });
         }},
        {"a type no item has", [&](Entries&, FrameEntry& e, const ItemInfo&) { e.bytes[16] = 2; }},
        {"bytes cut short", [&](Entries&, FrameEntry& e, const ItemInfo&) { e.bytes.pop_back(); }},
    };
    WriteText(folder_ / L"a.txt", "alpha");
    WriteText(folder_ / L"b.txt", "beta");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database of its own: a case the store took for sound would be
        // checkpointed into it and leave the next case nothing to find.
        const std::wstring db = folder_ / (L"case" + std::to_wstring(++n));
        ItemInfo web, a;
        std::string chunk;
        std::wstring ini;
        {
            std::shared_ptr<store::Database> sound = CreateTestDatabase(db);
            ini = sound->IniPath();
            store::Session s = sound->Trusted(L"Admin");
            web = s.NewSubproject(store::kRootId, L"Web", L"");
            a = s.Add(web.id, (folder_ / L"a.txt").c_str(), L"", 0);
            sound->Checkpoint();
            s.Add(web.id, (folder_ / L"b.txt").c_str(), L"", 0);
            chunk = ReadText(ChunkFile(db, web.id));
        }
        const std::wstring wal = db + L"\\data\\wal";
        std::vector<Frame> frames = ReadFrames(ReadText(wal));
        ASSERT_EQ(1u, frames.size());
        bool crafted = false;
        for (FrameEntry& e : frames[0].entries) {
            if (e.kind == FrameEntryKind::ChildAdded) {
                c.craft(frames[0].entries, e, a);
                crafted = true;
            }
        }
        ASSERT_TRUE(crafted);
        WriteInPlace(wal, EncodeFrame(frames[0]));
        std::wstring reported;
        try {
            std::shared_ptr<store::Database> opened = store::Database::Open(db);
            try {
                opened->Trusted(L"Admin").Children(web.id);
                ADD_FAILURE() << "the project read";
            } catch (const store::StoreError& e) {
                EXPECT_EQ(ErrorCode::Damaged, e.Code());
                reported = e.Text();
            }
            std::vector<store::CheckFinding> findings = opened->Check();
            EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [&](const store::CheckFinding& f) {
                return f.what.find(wal + L" is damaged") != std::wstring::npos;
            }));
            EXPECT_THROW(opened->Checkpoint(), store::StoreError);
        } catch (const store::StoreError& e) {
            EXPECT_EQ(ErrorCode::Damaged, e.Code());   // refused at the open
            reported = e.Text();
        }
        EXPECT_NE(std::wstring::npos, reported.find(wal + L" is damaged")) << Narrow(reported);
        EXPECT_EQ(chunk, ReadText(ChunkFile(db, web.id)));
        // The administrator's check says so too.
        std::string output;
        EXPECT_EQ(1, RunToEnd(L"\"" + ProgramFolder() + L"\\vssdb.exe\" check \"" + ini + L"\"", 60000, &output));
        EXPECT_NE(std::string::npos, output.find("damage: " + Narrow(wal) + " is damaged")) << output;
    }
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
