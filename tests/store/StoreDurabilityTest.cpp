// A writer process killed at random points, again and again: after each
// kill the store checks clean, every change is whole or absent, and every
// change whose call returned is there.
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

using namespace storetest;

namespace {

struct Acks {
    std::set<std::string> added;                 // file names
    std::set<std::string> batches;               // sub-project names
    std::map<std::string, long> checkedIn;       // file -> highest version acknowledged
};

Acks ReadAcks(const std::wstring& path)
{
    Acks a;
    std::string text = ReadText(path);
    size_t end = text.rfind('\n');
    text = end == std::string::npos ? std::string() : text.substr(0, end + 1);   // whole lines only
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, name;
        long version = 0;
        words >> op >> name >> version;
        if (op == "add")
            a.added.insert(name);
        else if (op == "batch")
            a.batches.insert(name);
        else if (op == "ci" && version > a.checkedIn[name])
            a.checkedIn[name] = version;
    }
    return a;
}

class Verifier {
public:
    Verifier(const std::wstring& ini, const std::wstring& scratch) : ini_(ini), scratch_(scratch) {}

    // Checks the database after a kill; `verified` remembers the versions
    // already compared so each round reads only what is new.
    void Run(const Acks& acks, int round)
    {
        SCOPED_TRACE(testing::Message() << "after kill " << round);
        std::shared_ptr<store::Database> db = store::Database::Open(ini_);
        for (const store::CheckFinding& f : db->Check())
            ADD_FAILURE() << Narrow(f.what);
        store::Session s = db->Trusted(L"Admin");
        store::ItemInfo k = s.Lookup(L"$/K");
        std::map<std::string, long> present;
        for (const store::ItemInfo& c : s.Children(k.id)) {
            if (c.type == store::ItemType::Project) {
                // A batch is whole: its project holds all three files.
                std::vector<store::ItemInfo> files = s.Children(c.id);
                EXPECT_EQ(3u, files.size()) << Narrow(c.spec);
                for (const store::ItemInfo& f : files)
                    CompareNewVersions(s, f);
                present[Narrow(c.name)] = 0;
            } else {
                CompareNewVersions(s, c);
                present[Narrow(c.name)] = c.versionNumber;
            }
        }
        // An add is whole: the file exists exactly when the project's own
        // history records adding it.
        std::set<std::string> recorded;
        for (const store::VersionInfo& v : s.Versions(k.id, store::flags::HistIgnoreFiles))
            if (v.action.compare(0, 6, L"Added ") == 0)
                recorded.insert(Narrow(v.action.substr(6)));
        std::set<std::string> children;
        for (const auto& p : present)
            children.insert(p.first);
        EXPECT_EQ(recorded, children);
        for (const std::string& name : acks.added)
            EXPECT_TRUE(present.count(name)) << "acknowledged add lost: " << name;
        for (const std::string& name : acks.batches)
            EXPECT_TRUE(present.count(name)) << "acknowledged batch lost: " << name;
        for (const auto& ci : acks.checkedIn)
            EXPECT_GE(present[ci.first], ci.second) << "acknowledged check-in lost: " << ci.first;
    }

private:
    // Each version's content names the file and the version that made it
    // (a label keeps the content of the version before it).
    void CompareNewVersions(store::Session& s, const store::ItemInfo& f)
    {
        long& done = verified_[f.id];
        if (f.versionNumber < done) {
            ADD_FAILURE() << Narrow(f.spec) << " lost versions: " << f.versionNumber << " < " << done;
            return;
        }
        std::vector<store::VersionInfo> versions = s.Versions(f.id, 0);
        long contentVersion = 0;
        for (size_t i = versions.size(); i-- > 0;) {
            const store::VersionInfo& v = versions[i];
            if (v.label.empty())
                contentVersion = v.number;
            if (v.number <= done)
                continue;
            std::wstring out = scratch_ + L"\\v";
            std::wstring got = s.Get(f.id, v.number, out.c_str(), store::flags::RepReplace);
            EXPECT_EQ(Narrow(f.name) + ":" + std::to_string(contentVersion), ReadText(got)) << Narrow(f.spec) << " v" << v.number;
        }
        done = f.versionNumber;
    }

    std::wstring ini_;
    std::wstring scratch_;
    std::map<store::ItemId, long> verified_;
};

void KillRounds(int rounds, unsigned seedBase)
{
    TempFolder folder(L"kill");
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    db->AddUser(L"Writer", L"");
    db->Trusted(L"Admin").NewSubproject(store::kRootId, L"K", L"");
    std::wstring ini = db->IniPath();
    db.reset();
    std::wstring ack = folder / L"ack.txt";
    std::wstring writer = ProgramFolder() + L"\\store_writer.exe";
    std::wstring eventName = L"KorvaneStoreWriterReady" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(seedBase);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, ready);
    Verifier verifier(ini, folder.Path());
    unsigned rnd = seedBase * 2654435761u + 1;
    int killedMidRun = 0;
    int journalsLeft = 0;   // kills that hit a commit after its journal was begun
    for (int round = 0; round < rounds; ++round) {
        ResetEvent(ready);
        unsigned seed = seedBase * 1000 + static_cast<unsigned>(round);
        HANDLE p = Start(L"\"" + writer + L"\" kill \"" + ini + L"\" \"" + ack + L"\" " + std::to_wstring(seed) + L" " + eventName);
        ASSERT_NE(nullptr, p) << "cannot start " << Narrow(writer);
        HANDLE both[2] = {ready, p};
        DWORD woke = WaitForMultipleObjects(2, both, FALSE, 30000);
        ASSERT_EQ(WAIT_OBJECT_0, woke) << "the writer did not start (or ended early)";
        rnd = rnd * 1103515245u + 12345u;
        Sleep((rnd >> 16) % 120);   // random point: mostly inside a commit
        if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT)
            ++killedMidRun;
        TerminateProcess(p, 9);
        WaitForSingleObject(p, 10000);
        DWORD code = 0;
        GetExitCodeProcess(p, &code);
        CloseHandle(p);
        ASSERT_EQ(9u, code) << "the writer stopped by itself (status " << code << ")";
        if (GetFileAttributesW((folder / L"db\\data\\journal").c_str()) != INVALID_FILE_ATTRIBUTES)
            ++journalsLeft;
        verifier.Run(ReadAcks(ack), round);
        if (testing::Test::HasFailure())
            break;
    }
    CloseHandle(ready);
    EXPECT_EQ(rounds, killedMidRun);
    Acks acks = ReadAcks(ack);
    std::printf("%d kills, %d of them inside a commit; %u adds, %u batches, %u files checked in acknowledged\n", rounds,
                journalsLeft, static_cast<unsigned>(acks.added.size()), static_cast<unsigned>(acks.batches.size()),
                static_cast<unsigned>(acks.checkedIn.size()));
    // The admin command agrees.
    std::string out;
    EXPECT_EQ(0, RunToEnd(L"\"" + ProgramFolder() + L"\\vssdb.exe\" check \"" + ini + L"\"", 60000, &out)) << out;
}

// 4 x 55 kills; the cases run in parallel under CTest.
TEST(StoreDurability, KilledWriterLeavesWholeChanges1) { KillRounds(55, 1); }
TEST(StoreDurability, KilledWriterLeavesWholeChanges2) { KillRounds(55, 2); }
TEST(StoreDurability, KilledWriterLeavesWholeChanges3) { KillRounds(55, 3); }
TEST(StoreDurability, KilledWriterLeavesWholeChanges4) { KillRounds(55, 4); }

} // namespace
