// Damaged stores and bad arguments: a clear error, nothing lost, no crash,
// and the damaged file is left as it was.
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace storetest;
using store::ErrorCode;
using store::ItemInfo;
using store::StoreError;

namespace {


std::wstring ErrorText(const std::function<void()>& call, ErrorCode* code = nullptr)
{
    try {
        call();
    } catch (const StoreError& e) {
        if (code != nullptr)
            *code = e.Code();
        return e.Text();
    }
    return L"(no error)";
}

class StoreDamage : public testing::Test {
protected:
    StoreDamage() : folder_(L"bad"), db_(CreateTestDatabase(folder_ / L"db"))
    {
        admin_.reset(new store::Session(db_->Trusted(L"Admin")));
        web_ = admin_->NewSubproject(store::kRootId, L"Web", L"");
        other_ = admin_->NewSubproject(store::kRootId, L"Other", L"");
        WriteText(folder_ / L"a.txt", "alpha");
        file_ = admin_->Add(web_.id, (folder_ / L"a.txt").c_str(), L"", 0);
        WriteText(folder_ / L"b.txt", "beta");
        keep_ = admin_->Add(other_.id, (folder_ / L"b.txt").c_str(), L"", 0);
        admin_->SetWorkingFolder(store::kRootId, folder_ / L"work");
        db_->Checkpoint();   // everything into the files the tests damage
    }

    std::wstring Data(const std::wstring& rel) { return folder_ / (L"db\\data\\" + rel); }
    std::wstring ItemFile(store::ItemId id)
    {
        wchar_t rel[64];
        wsprintfW(rel, L"chunks\\%06x", id / store::kChunkItems);
        return Data(rel);
    }
    std::wstring LogFile(store::ItemId id)
    {
        wchar_t rel[64];
        wsprintfW(rel, L"logs\\%02x\\%08x", id & 0xFF, id);
        return Data(rel);
    }

    void Flip(const std::wstring& path, size_t fromEnd)
    {
        std::string bytes = ReadText(path);
        ASSERT_GT(bytes.size(), fromEnd);
        bytes[bytes.size() - 1 - fromEnd] ^= 0x5A;
        RawWrite(path, bytes);
    }
    void Truncate(const std::wstring& path, size_t keep)
    {
        std::string bytes = ReadText(path);
        ASSERT_GT(bytes.size(), keep);
        RawWrite(path, bytes.substr(0, keep));
    }
    static void RawWrite(const std::wstring& path, const std::string& bytes)
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD wrote = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
        CloseHandle(h);
    }

    // The undamaged part still works and the check names the damage.
    void ExpectIntactElsewhereAndReported(const std::wstring& damagedFile)
    {
        std::shared_ptr<store::Database> again = store::Database::Open(db_->IniPath());
        store::Session s = again->Trusted(L"Admin");
        EXPECT_EQ(L"$/Other/b.txt", s.Lookup(L"$/Other/b.txt").spec);
        EXPECT_EQ(1u, s.Versions(keep_.id, 0).size());
        std::wstring got = s.Get(keep_.id, 0, (folder_ / L"out\\b.txt").c_str(), 0);
        EXPECT_EQ("beta", ReadText(got));
        std::vector<store::CheckFinding> findings = again->Check();
        ASSERT_FALSE(findings.empty());
        std::wstring name = damagedFile.substr(damagedFile.find_last_of(L'\\') + 1);
        bool named = false;
        for (const store::CheckFinding& f : findings)
            named = named || f.what.find(name) != std::wstring::npos;
        EXPECT_TRUE(named) << Narrow(findings[0].what);
    }

    TempFolder folder_;
    std::shared_ptr<store::Database> db_;
    std::unique_ptr<store::Session> admin_;
    ItemInfo web_, other_, file_, keep_;
};

TEST_F(StoreDamage, CorruptedItemRecordIsReportedAndLeftAlone)
{
    // The chunk holds every item of this small database: damage a.txt's record only.
    std::wstring path = ItemFile(file_.id);
    std::string damaged = ReadText(path);
    const std::string name("a\0.\0t\0x\0t\0", 10);
    size_t at = damaged.find(name);
    ASSERT_NE(std::string::npos, at);
    damaged[at + 2] ^= 0x5A;
    RawWrite(path, damaged);
    ErrorCode code;
    std::shared_ptr<store::Database> fresh = store::Database::Open(db_->IniPath());
    std::wstring text = ErrorText([&] { fresh->Trusted(L"Admin").Lookup(L"$/Web/a.txt"); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"is damaged: its checksum does not match")) << Narrow(text);
    EXPECT_NE(std::wstring::npos, text.find(path)) << Narrow(text);
    ExpectIntactElsewhereAndReported(path);
    EXPECT_EQ(damaged, ReadText(path));   // never silently rewritten
    // A change that would rewrite the damaged record is refused, also by the
    // database object that had read the record before the damage.
    text = ErrorText([&] { admin_->Label(file_.id, L"x", L""); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_EQ(damaged, ReadText(path));
}

TEST_F(StoreDamage, TruncatedHistoryIsReported)
{
    std::wstring path = LogFile(file_.id);
    Truncate(path, 10);
    ErrorCode code;
    std::wstring text = ErrorText([&] { admin_->Versions(file_.id, 0); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"truncated")) << Narrow(text);
    ExpectIntactElsewhereAndReported(path);
}

TEST_F(StoreDamage, CorruptedHistoryEntryIsReported)
{
    std::wstring path = LogFile(file_.id);
    Flip(path, 20);
    ErrorCode code;
    std::wstring text = ErrorText([&] { admin_->Version(file_.id, 1); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"checksum")) << Narrow(text);
    ExpectIntactElsewhereAndReported(path);
}

TEST_F(StoreDamage, CorruptedContentIsReportedOnGet)
{
    // Find the one blob holding "alpha" and damage it.
    std::wstring damaged;
    for (int i = 0; i < 256 && damaged.empty(); ++i) {
        wchar_t sub[4];
        wsprintfW(sub, L"%02x", i);
        WIN32_FIND_DATAW fd;
        std::wstring folder = Data(std::wstring(L"blobs\\") + sub);
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        do {
            std::wstring p = folder + L"\\" + fd.cFileName;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ReadText(p) == "alpha")
                damaged = p;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    ASSERT_FALSE(damaged.empty());
    RawWrite(damaged, "alphX");
    ErrorCode code;
    std::wstring text = ErrorText([&] { admin_->Get(file_.id, 0, (folder_ / L"x.txt").c_str(), 0); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"fails its checksum")) << Narrow(text);
    EXPECT_EQ("", ReadText(folder_ / L"x.txt"));
    ExpectIntactElsewhereAndReported(damaged);
}

TEST_F(StoreDamage, DamagedHeaderOrUsersFailOpenAndLogin)
{
    EXPECT_EQ(L"$/", admin_->CurrentProject());   // the users, read before the damage
    std::wstring users = Data(L"users");
    Truncate(users, 15);
    const std::string damaged = ReadText(users);
    ErrorCode code;
    std::shared_ptr<store::Database> fresh = store::Database::Open(db_->IniPath());
    std::wstring text = ErrorText([&] { fresh->Login(L"Admin", L""); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"users is damaged")) << Narrow(text);
    // A change to the users is refused, also by the database object that
    // had read them before the damage, and the file is left as it is.
    text = ErrorText([&] { admin_->SetCurrentProject(L"$/Web"); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"users is damaged")) << Narrow(text);
    EXPECT_EQ(damaged, ReadText(users));

    std::wstring meta = Data(L"meta");
    Truncate(meta, 5);
    text = ErrorText([&] { store::Database::Open(folder_ / L"db\\srcsafe.ini"); }, &code);
    EXPECT_EQ(ErrorCode::Damaged, code);
    EXPECT_NE(std::wstring::npos, text.find(L"meta is damaged")) << Narrow(text);
    EXPECT_EQ(5u, ReadText(meta).size());
}

TEST(StoreOpen, MissingDatabasesAndDefaults)
{
    TempFolder folder(L"open");
    ErrorCode code;
    std::wstring text = ErrorText([&] { store::Database::Open(folder / L"none\\srcsafe.ini"); }, &code);
    EXPECT_EQ(ErrorCode::NotFound, code);
    EXPECT_NE(std::wstring::npos, text.find(L"There is no database at")) << Narrow(text);
    text = ErrorText([&] { store::Database::Open(L""); }, &code);
    EXPECT_EQ(ErrorCode::InvalidArgument, code);

    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    text = ErrorText([&] { CreateTestDatabase(folder / L"db"); }, &code);
    EXPECT_EQ(ErrorCode::AlreadyExists, code);
    // The folder itself names the database too.
    EXPECT_EQ(db->IniPath(), store::Database::Open(folder / L"db")->IniPath());
    SetEnvironmentVariableW(L"SSDIR", (folder / L"db").c_str());
    EXPECT_EQ(db->IniPath(), store::Database::DefaultIniPath());
    SetEnvironmentVariableW(L"SSDIR", nullptr);
}

TEST(StoreOpen, UsersAdministration)
{
    TempFolder folder(L"users");
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    db->AddUser(L"Carol", L"pw");
    ErrorCode code;
    EXPECT_NE(std::wstring::npos, ErrorText([&] { db->AddUser(L"carol", L""); }, &code).find(L"exists already"));
    EXPECT_EQ(ErrorCode::AlreadyExists, code);
    ErrorText([&] { db->AddUser(L"a:b", L""); }, &code);
    EXPECT_EQ(ErrorCode::BadName, code);
    db->SetPassword(L"Carol", L"new");
    EXPECT_EQ(ErrorCode::WrongPassword, (ErrorText([&] { db->Login(L"Carol", L"pw"); }, &code), code));
    EXPECT_EQ(L"Carol", db->Login(L"Carol", L"new").UserName());
    db->RemoveUser(L"CAROL");
    EXPECT_EQ(ErrorCode::UnknownUser, (ErrorText([&] { db->Login(L"Carol", L"new"); }, &code), code));
    EXPECT_EQ(ErrorCode::InvalidArgument, (ErrorText([&] { db->RemoveUser(L"Admin"); }, &code), code));
}

TEST(StoreOpen, ATornCommitIsNotThere)
{
    TempFolder folder(L"torn");
    std::string before, after, counter;
    {
        std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
        store::Session admin = db->Trusted(L"Admin");
        admin.NewSubproject(store::kRootId, L"Kept", L"");
        before = ReadText(folder / L"db\\data\\wal");
        counter = ReadText(folder / L"db\\data\\shm");
        admin.NewSubproject(store::kRootId, L"Torn", L"");
        after = ReadText(folder / L"db\\data\\wal");
    }
    ASSERT_GT(after.size(), before.size());
    // The last commit's frame cut in the middle, as a crash while writing it
    // leaves it: before its flush, so before the shared commit number moved.
    WriteText(folder / L"db\\data\\wal", after.substr(0, before.size() + (after.size() - before.size()) / 2));
    WriteText(folder / L"db\\data\\shm", counter);
    std::shared_ptr<store::Database> again = store::Database::Open(folder / L"db");
    store::Session s = again->Trusted(L"Admin");
    EXPECT_EQ(L"$/Kept", s.Lookup(L"$/kept").spec);
    ErrorCode code;
    ErrorText([&] { s.Lookup(L"$/Torn"); }, &code);
    EXPECT_EQ(ErrorCode::NotFound, code);
    EXPECT_TRUE(again->Check().empty());
    // The next commit takes the torn frame's place and is seen by a fresh reader.
    s.NewSubproject(store::kRootId, L"Next", L"");
    EXPECT_EQ(L"$/Next", store::Database::Open(folder / L"db")->Trusted(L"Admin").Lookup(L"$/next").spec);
}

// What a crash cannot leave, the log's end must not hide: a commit that was
// acknowledged (its number is in data\shm) gone from the log, or a damaged
// frame with sound ones after it. Either refuses the database, naming the
// log. data\shm itself is only a cache: damaged or read-only, it is not trusted
// or not written, and the database reads as it is.
TEST(StoreOpen, ALogThatLostAcknowledgedCommitsIsRefused)
{
    TempFolder folder(L"lost");
    std::wstring wal = folder / L"db\\data\\wal";
    std::wstring shm = folder / L"db\\data\\shm";
    std::string first, middle, last, counter;
    {
        std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
        store::Session admin = db->Trusted(L"Admin");
        admin.NewSubproject(store::kRootId, L"First", L"");
        first = ReadText(wal);
        admin.NewSubproject(store::kRootId, L"Middle", L"");
        middle = ReadText(wal);
        admin.NewSubproject(store::kRootId, L"Last", L"");
        last = ReadText(wal);
        counter = ReadText(shm);
    }
    ASSERT_LT(first.size(), middle.size());
    ASSERT_LT(middle.size(), last.size());
    std::string unknown(counter.size(), '\0');   // as a new file, or one a power loss emptied
    std::string flipped = counter;
    flipped[0] ^= 0x10;
    std::string damagedMiddle = last;
    damagedMiddle[(first.size() + middle.size()) / 2] ^= 0x5A;

    struct Case {
        const char* what;
        const std::string* log;   // null: the log is missing
        const std::string* number;
        size_t keep;              // the log's first bytes kept (npos: all)
        bool refused;
    };
    const size_t all = std::string::npos;
    const Case cases[] = {
        {"the last acknowledged frame cut", &last, &counter, middle.size() + (last.size() - middle.size()) / 2, true},
        {"the log cut at a frame's end", &last, &counter, middle.size(), true},
        {"the log missing", nullptr, &counter, all, true},
        {"a middle frame damaged, the number lost", &damagedMiddle, &unknown, all, true},
        {"a middle frame damaged", &damagedMiddle, &counter, all, true},
        {"the number damaged", &last, &flipped, all, false},
        {"the number lost", &last, &unknown, all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.log == nullptr)
            DeleteFileW(wal.c_str());
        else
            WriteText(wal, c.log->substr(0, c.keep));
        WriteText(shm, *c.number);
        ErrorCode code = ErrorCode::InvalidArgument;
        std::shared_ptr<store::Database> db;
        std::wstring text = ErrorText([&] { db = store::Database::Open(folder / L"db"); }, &code);
        if (c.refused) {
            EXPECT_EQ(ErrorCode::Damaged, code) << Narrow(text);
            EXPECT_NE(std::wstring::npos, text.find(wal)) << Narrow(text);
            continue;
        }
        ASSERT_TRUE(db) << Narrow(text);
        EXPECT_EQ(L"$/Last", db->Trusted(L"Admin").Lookup(L"$/last").spec);
        EXPECT_TRUE(db->Check().empty());
    }

    // A number the user may only read is mapped for reading and read, never written.
    WriteText(wal, last);
    WriteText(shm, counter);
    ASSERT_TRUE(SetFileAttributesW(shm.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        std::shared_ptr<store::Database> db = store::Database::Open(folder / L"db");
        store::Session s = db->Trusted(L"Admin");
        EXPECT_EQ(L"$/Middle", s.Lookup(L"$/middle").spec);
        EXPECT_EQ(L"$/Middle", s.Lookup(L"$/middle").spec);   // from memory
    }
    SetFileAttributesW(shm.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(counter, ReadText(shm));
}

} // namespace
