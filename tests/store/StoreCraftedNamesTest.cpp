// Store files written by someone who may write the database's folder:
// records rewritten with their checksums made right again, so that only
// their meaning is wrong. Names that would lead a working copy out of its
// working folder, projects that list each other, children that Windows takes
// for one file. Every such record is damage naming its chunk: the calls fail
// with a description, write and read nothing outside the working folder, end
// (no call runs out of stack or round in a loop), and the check reports it.
#include "server/store/LocalPaths.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace storetest;
using store::ErrorCode;
using store::ItemId;
using store::ItemInfo;
using store::ItemRecord;
using store::ItemType;
using store::StoreError;

namespace {

using Records = std::map<ItemId, ItemRecord>;

// A small database whose working folder lies a few folders down, with files
// by the name x.txt in each folder above it:
//   $/Web        a.txt, B.txt, Sub (s.txt)
//   $/Lib        l.txt
// Admin's working folder of $/ is <root>\a\b\c\work. Every record lies in
// the first chunk, checkpointed into its file.
class Sample {
public:
    Sample() : root_(L"craft")
    {
        std::shared_ptr<store::Database> db = CreateTestDatabase(root_ / L"db");
        ini_ = db->IniPath();
        store::Session admin = db->Trusted(L"Admin");
        web_ = admin.NewSubproject(store::kRootId, L"Web", L"");
        sub_ = admin.NewSubproject(web_.id, L"Sub", L"");
        lib_ = admin.NewSubproject(store::kRootId, L"Lib", L"");
        auto add = [&](const ItemInfo& project, const wchar_t* name, const char* content) {
            std::wstring local = root_ / (L"src\\" + std::wstring(name));
            WriteText(local, content);
            return admin.Add(project.id, local.c_str(), L"", 0);
        };
        a_ = add(web_, L"a.txt", "alpha");
        b_ = add(web_, L"B.txt", "beta");
        s_ = add(sub_, L"s.txt", "sub");
        l_ = add(lib_, L"l.txt", "lib");
        work_ = root_ / L"a\\b\\c\\work";
        admin.SetWorkingFolder(store::kRootId, work_);
        for (const wchar_t* above : {L"", L"\\a", L"\\a\\b", L"\\a\\b\\c"})
            WriteText(root_.Path() + above + L"\\x.txt", "outside\r\n");
        db->Checkpoint();
    }

    // Admin checks the file out into the working folder.
    void CheckOut(const ItemInfo& file)
    {
        std::shared_ptr<store::Database> db = store::Database::Open(ini_);
        db->Trusted(L"Admin").Checkout(file.id, L"", nullptr, 0);
        db->Checkpoint();
    }

    // Rewrites the first chunk: `change` edits its records, every project's
    // children are put back in order, and the checksums are made right.
    void Craft(const std::function<void(Records&)>& change)
    {
        const std::wstring path = Chunk();
        std::string file = ReadText(path);
        store::Bytes bytes(file.begin(), file.end());
        Records records;
        for (ItemRecord& r : store::DecodeChunk(store::UnframeRecord(store::RecordKind::Chunk, bytes, path), path))
            records[r.id] = r;
        change(records);
        std::vector<ItemRecord> out;
        for (auto& r : records) {
            std::stable_sort(r.second.children.begin(), r.second.children.end(), store::ChildBefore);
            out.push_back(r.second);
        }
        store::Bytes framed = store::FrameRecord(store::RecordKind::Chunk, store::EncodeChunk(out));
        WriteText(path, std::string(framed.begin(), framed.end()));
    }

    // Gives the item and its entry in its parent's list another name.
    void Rename(Records& records, const ItemInfo& item, const std::wstring& name)
    {
        records[item.id].name = name;
        for (store::ChildEntry& c : records[item.parent].children)
            if (c.id == item.id)
                c.name = name;
    }

    // Every file outside the database and the working folder, with its
    // content and whether it is read-only.
    std::map<std::wstring, std::string> Outside() const
    {
        std::map<std::wstring, std::string> files;
        List(root_.Path(), files);
        return files;
    }

    std::wstring Chunk() const { return root_ / L"db\\data\\chunks\\000000"; }

    TempFolder root_;
    std::wstring ini_;
    std::wstring work_;
    ItemInfo web_, sub_, lib_, a_, b_, s_, l_;

private:
    void List(const std::wstring& folder, std::map<std::wstring, std::string>& files) const
    {
        if (folder == root_ / L"db" || folder == work_)
            return;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return;
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                List(path, files);
            else
                files[path] = ReadText(path) + (IsReadOnly(path) ? " (read-only)" : "");
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
};

// Runs `call`; gives the failure's text, with its code, or "(no error)".
std::wstring Failure(const std::function<void()>& call, ErrorCode& code)
{
    try {
        call();
    } catch (const StoreError& e) {
        code = e.Code();
        return e.Text();
    }
    code = ErrorCode::InvalidArgument;
    return L"(no error)";
}

std::wstring Findings(const std::wstring& ini)
{
    std::wstring all;
    for (const store::CheckFinding& f : store::Database::Open(ini)->Check())
        all += f.what + L"\n";
    return all;
}

// What a user does that writes or reads a working copy.
enum class Op { Get, GetLatestRecursive, CheckOut, CheckIn, Undo };
const struct {
    Op op;
    const char* name;
} kOps[] = {
    {Op::Get, "Get"},
    {Op::GetLatestRecursive, "recursive Get Latest of $/"},
    {Op::CheckOut, "Check Out"},
    {Op::CheckIn, "Check In"},
    {Op::Undo, "Undo Check Out"},
};

void RunOp(Op op, store::Session& s, ItemId file)
{
    switch (op) {
    case Op::Get:
        s.Get(file, 0, nullptr, 0);
        break;
    case Op::GetLatestRecursive:
        s.Get(store::kRootId, 0, nullptr, store::flags::RecursYes | store::flags::RepReplace);
        break;
    case Op::CheckOut:
        s.Checkout(file, L"", nullptr, store::flags::RepReplace);
        break;
    case Op::CheckIn:
        s.Checkin(file, L"", nullptr, 0);
        break;
    case Op::Undo:
        s.UndoCheckout(file, nullptr, 0);
        break;
    }
}

// Names a record may hold only when someone wrote it there by hand.
const struct {
    const wchar_t* name;
    bool project;   // given to $/Web/Sub (the calls then work on s.txt), else to $/Web/a.txt
} kCraftedNames[] = {
    {L"..\\..\\..\\x.txt", false},
    {L"../../x.txt", false},
    {L"..\\..\\..\\x.txt:evil", false},
    {L"x.txt:evil", false},
    {L"CON", false},
    {L"nul.txt", false},
    {L"COM1", false},
    {L"...", false},
    {L". .", false},
    {L"Dup.", false},
    {L"Dup ", false},
    {L"report\u202Etxt.bat", false},
    {L"a\u200Bb.txt", false},
    {L"bell\a.txt", false},
    {L"..", true},
    {L"..\\..\\..\\..", true},
    {L"...", true},
};

TEST(StoreCrafted, NamesThatLeaveTheWorkingFolderAreDamageOnEveryCall)
{
    for (const auto& row : kCraftedNames) {
        // One sample for the calls on a file that is not checked out, one
        // for those on a file checked out with no path of its own (so that
        // the names make its path); a refused call changes nothing.
        for (const bool checkedOut : {false, true}) {
            Sample sample;
            const ItemInfo& file = row.project ? sample.s_ : sample.a_;
            sample.Craft([&](Records& records) {
                sample.Rename(records, row.project ? sample.sub_ : sample.a_, row.name);
                if (checkedOut) {
                    store::CheckoutInfo c;
                    c.user = L"Admin";
                    c.version = 1;
                    records[file.id].checkouts.push_back(c);
                }
            });
            const std::map<std::wstring, std::string> before = sample.Outside();
            for (const auto& op : kOps) {
                if (checkedOut != (op.op == Op::CheckIn || op.op == Op::Undo))
                    continue;
                SCOPED_TRACE(Narrow(row.name) + (row.project ? " as the project Sub" : " as a.txt") + ", " + op.name);
                std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
                store::Session s = db->Trusted(L"Admin");
                ErrorCode code;
                std::wstring text = Failure([&] { RunOp(op.op, s, file.id); }, code);
                EXPECT_EQ(ErrorCode::Damaged, code) << Narrow(text);
                EXPECT_NE(std::wstring::npos, text.find(sample.Chunk() + L" is damaged")) << Narrow(text);
                EXPECT_NE(std::wstring::npos, text.find(L"holds a name no item may have")) << Narrow(text);
                EXPECT_EQ(before, sample.Outside());
            }
            SCOPED_TRACE(Narrow(row.name));
            std::wstring findings = Findings(sample.ini_);
            EXPECT_NE(std::wstring::npos, findings.find(sample.Chunk() + L" is damaged: the record of item")) << Narrow(findings);
        }
    }
}

// The same names as the records' name of an absolute path outside.
TEST(StoreCrafted, AnAbsoluteNameIsDamage)
{
    for (const auto& op : kOps) {
        SCOPED_TRACE(op.name);
        Sample sample;
        if (op.op == Op::CheckIn || op.op == Op::Undo)
            sample.CheckOut(sample.a_);
        sample.Craft([&](Records& records) {
            sample.Rename(records, sample.a_, sample.root_ / L"x.txt");
            for (store::CheckoutInfo& c : records[sample.a_.id].checkouts)
                c.localPath.clear();
        });
        const std::map<std::wstring, std::string> before = sample.Outside();
        {
            std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
            store::Session s = db->Trusted(L"Admin");
            ErrorCode code;
            std::wstring text = Failure([&] { RunOp(op.op, s, sample.a_.id); }, code);
            EXPECT_EQ(ErrorCode::Damaged, code) << Narrow(text);
        }
        EXPECT_EQ(before, sample.Outside());
        EXPECT_NE(std::wstring::npos, Findings(sample.ini_).find(sample.Chunk()));
    }
}

// A check-out's own path comes from the record too: one that is no plain
// absolute path of a local file is damage, not a place to write or read.
TEST(StoreCrafted, ACheckoutPathThatIsNoLocalFileIsDamage)
{
    for (const bool undo : {false, true}) {
        Sample sample;
        sample.CheckOut(sample.a_);
        const std::wstring crafted[] = {
            sample.work_ + L"\\Web\\..\\..\\..\\..\\x.txt",
            sample.work_ + L"/Web/../../../../x.txt",
            sample.root_ / L"x.txt:evil",
            L"x.txt",
            L"..\\x.txt",
            sample.work_ + L"\\Web\\CON",
            sample.work_ + L"\\Web\\nul.txt",
            L"\\\\.\\nul",
        };
        for (const std::wstring& path : crafted) {
            SCOPED_TRACE(Narrow(path) + (undo ? ", Undo Check Out" : ", Check In"));
            sample.Craft([&](Records& records) {
                for (store::CheckoutInfo& c : records[sample.a_.id].checkouts)
                    c.localPath = path;
            });
            const std::map<std::wstring, std::string> before = sample.Outside();
            std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
            store::Session s = db->Trusted(L"Admin");
            ErrorCode code;
            std::wstring text = Failure([&] { undo ? s.UndoCheckout(sample.a_.id, nullptr, 0) : s.Checkin(sample.a_.id, L"", nullptr, 0); },
                                        code);
            EXPECT_EQ(ErrorCode::Damaged, code) << Narrow(text);
            EXPECT_NE(std::wstring::npos, text.find(L"names the local path")) << Narrow(text);
            EXPECT_EQ(before, sample.Outside());
            EXPECT_EQ(1, s.Item(sample.a_.id).versionNumber);
        }
    }
}

// A local path the caller gives is normalised; a stream or a device is no
// place for a working copy.
TEST(StoreCrafted, AGivenLocalPathThatIsAStreamOrADeviceIsRefused)
{
    Sample sample;
    std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
    store::Session s = db->Trusted(L"Admin");
    const std::map<std::wstring, std::string> before = sample.Outside();
    const std::wstring refused[] = {sample.root_ / L"x.txt:evil", sample.root_ / L"out\\CON", sample.root_ / L"out\\nul.txt",
                                    L"\\\\.\\nul", sample.root_ / L"out\\COM1\\a.txt"};
    for (const std::wstring& local : refused) {
        SCOPED_TRACE(Narrow(local));
        ErrorCode code;
        std::wstring text = Failure([&] { s.Get(sample.a_.id, 0, local.c_str(), 0); }, code);
        EXPECT_EQ(ErrorCode::LocalFile, code) << Narrow(text);
        EXPECT_NE(std::wstring::npos, text.find(L"is refused")) << Narrow(text);
        text = Failure([&] { s.Get(sample.web_.id, 0, local.c_str(), store::flags::RecursYes); }, code);
        EXPECT_EQ(ErrorCode::LocalFile, code) << Narrow(text);
        text = Failure([&] { s.Checkout(sample.a_.id, L"", local.c_str(), 0); }, code);
        EXPECT_EQ(ErrorCode::LocalFile, code) << Narrow(text);
    }
    EXPECT_EQ(before, sample.Outside());
    EXPECT_EQ(store::CheckoutState::None, s.CheckoutStateOf(sample.a_.id));
    // Either separator, and ".." of the caller's own, are the caller's to give.
    EXPECT_EQ(sample.root_ / L"out2\\a.txt", s.Get(sample.a_.id, 0, (sample.root_.Path() + L"/out/../out2/a.txt").c_str(), 0));
    EXPECT_EQ("alpha", ReadText(sample.root_ / L"out2\\a.txt"));
    EXPECT_EQ(sample.root_ / L"out3\\", s.Get(sample.web_.id, 0, (sample.root_ / L"out3\\").c_str(), store::flags::RecursYes));
    EXPECT_EQ("sub", ReadText(sample.root_ / L"out3\\Sub\\s.txt"));
}

// Projects that list each other, and children whose records tell another
// story than their project's list: every walk ends with damage naming the
// chunk, on a stack of its own.
struct Shape {
    const char* name;
    bool belowWeb;       // a walk of $/Web meets it too
    bool historyToo;     // a history meets it (else only what makes local paths)
    std::function<void(Sample&, Records&)> craft;
};

const Shape kShapes[] = {
    {"a project that lists itself", true, true,
     [](Sample& s, Records& r) { r[s.web_.id].children.push_back(store::ChildEntry{s.web_.id, ItemType::Project, L"Web"}); }},
    {"a project that lists itself and names itself its parent", true, true,
     [](Sample& s, Records& r) {
         r[s.sub_.id].children.push_back(store::ChildEntry{s.sub_.id, ItemType::Project, L"Sub"});
         r[s.sub_.id].parent = s.sub_.id;
     }},
    {"a project that lists its parent", true, true,
     [](Sample& s, Records& r) { r[s.sub_.id].children.push_back(store::ChildEntry{s.web_.id, ItemType::Project, L"Web"}); }},
    {"a project that lists the root", true, true,
     [](Sample& s, Records& r) { r[s.sub_.id].children.push_back(store::ChildEntry{store::kRootId, ItemType::Project, L"Root"}); }},
    {"a file whose record names another parent", true, true, [](Sample& s, Records& r) { r[s.a_.id].parent = s.lib_.id; }},
    {"a file listed by two projects", false, true,
     [](Sample& s, Records& r) { r[s.lib_.id].children.push_back(store::ChildEntry{s.a_.id, ItemType::File, L"a.txt"}); }},
    {"a file listed twice by its project", true, true,
     [](Sample& s, Records& r) { r[s.web_.id].children.push_back(store::ChildEntry{s.a_.id, ItemType::File, L"a.txt"}); }},
    {"a project listed by two projects", false, true,
     [](Sample& s, Records& r) { r[s.lib_.id].children.push_back(store::ChildEntry{s.sub_.id, ItemType::Project, L"Sub"}); }},
    {"a child whose record has another name than the list of its project", true, true,
     [](Sample& s, Records& r) { r[s.b_.id].name = L"a.txt"; }},
    {"two files whose names differ only in case", true, false,
     [](Sample& s, Records& r) {
         s.Rename(r, s.a_, L"dup.txt");
         s.Rename(r, s.b_, L"DUP.TXT");
     }},
    {"a project and a file whose names differ only in case", true, false,
     [](Sample& s, Records& r) { s.Rename(r, s.a_, L"sub"); }},
};

class StoreCraftedWalk : public testing::TestWithParam<size_t> {};

TEST_P(StoreCraftedWalk, EveryWalkEndsWithDamageNamingTheChunk)
{
    const Shape& shape = kShapes[GetParam()];
    SCOPED_TRACE(shape.name);
    Sample sample;
    sample.Craft([&](Records& r) { shape.craft(sample, r); });
    const std::map<std::wstring, std::string> before = sample.Outside();
    const std::wstring work = sample.work_;
    std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
    store::Session s = db->Trusted(L"Admin");
    const long recursive = store::flags::RecursYes;
    const struct {
        const char* name;
        bool ofWeb;
        bool history;
        std::function<void()> call;
    } walks[] = {
        {"recursive Get Latest of $/", false, false, [&] { s.Get(store::kRootId, 0, nullptr, recursive); }},
        {"recursive Get of $/ into a folder", false, false,
         [&] { s.Get(store::kRootId, 0, (sample.root_ / L"elsewhere").c_str(), recursive); }},
        {"recursive Get Latest of $/Web", true, false, [&] { s.Get(sample.web_.id, 0, nullptr, recursive); }},
        {"recursive Check Out of $/", false, false, [&] { s.Checkout(store::kRootId, L"", nullptr, recursive); }},
        {"recursive Check In of $/", false, false, [&] { s.Checkin(store::kRootId, L"", nullptr, recursive); }},
        {"recursive Undo Check Out of $/", false, false, [&] { s.UndoCheckout(store::kRootId, nullptr, recursive); }},
        {"history of $/", false, true, [&] { s.Versions(store::kRootId, 0); }},
        {"history of $/Web", true, true, [&] { s.Versions(sample.web_.id, 0); }},
    };
    for (const auto& walk : walks) {
        if ((walk.ofWeb && !shape.belowWeb) || (walk.history && !shape.historyToo))
            continue;
        SCOPED_TRACE(walk.name);
        ErrorCode code;
        std::wstring text = Failure(walk.call, code);
        EXPECT_EQ(ErrorCode::Damaged, code) << Narrow(text);
        EXPECT_NE(std::wstring::npos, text.find(sample.Chunk() + L" is damaged")) << Narrow(text);
    }
    EXPECT_EQ(before, sample.Outside());
    EXPECT_EQ(store::CheckoutState::None, s.CheckoutStateOf(sample.a_.id));
    EXPECT_EQ(store::CheckoutState::None, s.CheckoutStateOf(sample.s_.id));
    std::wstring findings = Findings(sample.ini_);
    EXPECT_NE(std::wstring::npos, findings.find(sample.Chunk())) << Narrow(findings);
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoreCraftedWalk, testing::Range<size_t>(0, sizeof kShapes / sizeof kShapes[0]),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char* c = kShapes[info.param].name; *c != '\0'; ++c) {
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += upper ? static_cast<char>(toupper(*c)) : *c;
                                 upper = *c == ' ';
                             }
                             return name;
                         });

// A tree deeper than the thread's stack holds a call per level of (a walk
// that called itself per level ran out of stack at a depth of 6,000): every
// walk goes down it on a stack of its own.
TEST(StoreCrafted, AProjectTreeDeeperThanTheCallStackIsWalked)
{
    Sample sample;
    const ItemId depth = 6000;
    const std::wstring data = sample.root_ / L"db\\data";
    const std::wstring metaPath = data + L"\\meta";
    std::string file = ReadText(metaPath);
    store::MetaRecord meta =
        store::DecodeMeta(store::UnframeRecord(store::RecordKind::Meta, store::Bytes(file.begin(), file.end()), metaPath), metaPath);
    const ItemId first = meta.nextId;
    std::map<std::uint32_t, std::vector<ItemRecord>> chunks;
    for (ItemId id = first; id < first + depth; ++id) {
        ItemRecord r;
        r.id = id;
        r.parent = id == first ? sample.lib_.id : id - 1;
        r.type = ItemType::Project;
        r.name = L"d";
        if (id + 1 < first + depth)
            r.children.push_back(store::ChildEntry{id + 1, ItemType::Project, L"d"});
        chunks[store::ChunkOf(id)].push_back(r);
    }
    sample.Craft([&](Records& r) {
        r[sample.lib_.id].children.push_back(store::ChildEntry{first, ItemType::Project, L"d"});
        for (const ItemRecord& deep : chunks[0])
            r[deep.id] = deep;
    });
    chunks.erase(0);
    for (auto& c : chunks) {
        store::Bytes framed = store::FrameRecord(store::RecordKind::Chunk, store::EncodeChunk(c.second));
        WriteText(data + L"\\" + store::ChunkPath(c.first), std::string(framed.begin(), framed.end()));
    }
    meta.nextId = first + depth;
    store::Bytes framed = store::FrameRecord(store::RecordKind::Meta, store::EncodeMeta(meta));
    WriteText(metaPath, std::string(framed.begin(), framed.end()));

    std::shared_ptr<store::Database> db = store::Database::Open(sample.ini_);
    store::Session s = db->Trusted(L"Admin");
    EXPECT_EQ(sample.work_, s.Get(store::kRootId, 0, nullptr, store::flags::RecursYes));
    EXPECT_EQ("alpha", ReadText(sample.work_ + L"\\Web\\a.txt"));
    const std::vector<store::VersionInfo> history = s.Versions(store::kRootId, 0);
    EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                            [](const store::VersionInfo& v) { return v.spec == L"$/Web/Sub/s.txt"; }));
    s.Checkout(sample.lib_.id, L"", nullptr, store::flags::RecursYes);
    EXPECT_EQ(store::CheckoutState::ThisUser, s.CheckoutStateOf(sample.l_.id));
    s.UndoCheckout(sample.lib_.id, nullptr, store::flags::RecursYes);
    EXPECT_EQ(store::CheckoutState::None, s.CheckoutStateOf(sample.l_.id));
    // The crafted projects have no history, which the check tells; nothing else.
    for (const store::CheckFinding& f : db->Check())
        EXPECT_NE(std::wstring::npos, f.what.find(L"has no history")) << Narrow(f.what);
}

TEST(StoreCrafted, VssdbCheckNamesTheChunkOfACraftedName)
{
    Sample sample;
    sample.Craft([&](Records& r) { sample.Rename(r, sample.a_, L"..\\..\\..\\x.txt"); });
    std::string output;
    int status = RunToEnd(L"\"" + ProgramFolder() + L"\\vssdb.exe\" check \"" + sample.ini_ + L"\"", 60000, &output);
    EXPECT_EQ(1, status) << output;
    EXPECT_NE(std::string::npos, output.find("chunks\\000000 is damaged: the record of item")) << output;
    EXPECT_NE(std::string::npos, output.find("..\\..\\..\\x.txt")) << output;
}

// A working copy's path is its folder, a separator and the name: what the
// system would take for anything else is refused; everything a good name
// may hold stays as it is, on a drive or a share.
TEST(StoreLocalPaths, ANameStaysInsideItsFolder)
{
    const std::wstring folders[] = {L"C:\\work\\Web", L"C:\\work\\Web\\", L"\\\\server\\share\\work", L"C:/work/Web"};
    const wchar_t* const good[] = {L"a.txt", L"a..b", L".hidden", L"Gr\u00FC\u00DFe.txt", L"\u65E5\u672C\u8A9E",
                                   L"\U0001F600.txt", L"console", L"a. b", L"COM10"};
    for (const std::wstring& folder : folders) {
        std::wstring base = store::PathBelow(folder, L"x");
        base.resize(base.size() - 2);
        EXPECT_EQ(std::wstring::npos, base.find(L'/')) << Narrow(folder);
        for (const wchar_t* name : good) {
            SCOPED_TRACE(Narrow(folder) + " " + Narrow(name));
            EXPECT_EQ(base + L"\\" + name, store::PathBelow(folder, name));
        }
        const wchar_t* const bad[] = {L"..",        L".",           L"..\\x.txt", L"../x.txt", L"a\\b",     L"x.txt:evil",
                                      L"C:\\x.txt", L"\\\\s\\x\\y", L"CON",       L"nul.txt",  L"COM1",     L"lpt1.log",
                                      L"con.sole",
                                      L"Dup.",      L"Dup ",        L"...",       L". .",      L"a\u202Eb", L"",
                                      L"a*b"};
        for (const wchar_t* name : bad) {
            SCOPED_TRACE(Narrow(folder) + " " + Narrow(name));
            ErrorCode code;
            std::wstring text = Failure([&] { store::PathBelow(folder, name); }, code);
            EXPECT_EQ(ErrorCode::LocalFile, code) << Narrow(text);
            EXPECT_NE(std::wstring::npos, text.find(L"is refused")) << Narrow(text);
        }
    }
    EXPECT_EQ(L"", store::LocalPathProblem(L"C:\\work\\Web\\a.txt"));
    EXPECT_EQ(L"", store::LocalPathProblem(L"\\\\server\\share\\Web\\a.txt"));
    EXPECT_EQ(L"", store::LocalPathProblem(L"\\\\?\\C:\\work\\a.txt"));
    for (const wchar_t* bad : {L"a.txt", L"C:a.txt", L"C:\\work\\..\\a.txt", L"C:\\work/a.txt", L"C:\\a.txt:evil", L"C:\\work\\NUL",
                               L"\\\\.\\nul", L"\\\\?\\C:\\work\\..\\a.txt", L"\\\\server"})
        EXPECT_NE(L"", store::LocalPathProblem(bad)) << Narrow(bad);
}

// Working folders on a share keep working: the local paths of items below
// one are the share's.
TEST(StoreLocalPaths, AWorkingFolderOnAShareGivesPathsOnTheShare)
{
    TempFolder folder(L"unc");
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    store::Session admin = db->Trusted(L"Admin");
    ItemInfo web = admin.NewSubproject(store::kRootId, L"Web", L"");
    WriteText(folder / L"a..b.txt", "x");
    ItemInfo file = admin.Add(web.id, (folder / L"a..b.txt").c_str(), L"", 0);
    admin.SetWorkingFolder(store::kRootId, L"\\\\server\\share\\work\\");
    EXPECT_EQ(L"\\\\server\\share\\work\\Web", admin.LocalSpec(web.id));
    EXPECT_EQ(L"\\\\server\\share\\work\\Web\\a..b.txt", admin.LocalSpec(file.id));
}

} // namespace
