// Several processes checking the same files out and in at once lose no
// version and no check-out, and readers beside them never see a change half made.
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace storetest;

namespace {

// Sets writer processes against one another on four shared files, then holds what each writer
// noted in its .ack file against what the database kept. It returns void because ASSERT_NE leaves
// the function with a plain return.
void Compete(int processes, int count, int readers)
{
    TempFolder folder(L"busy");
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    store::Session admin = db->Trusted(L"Admin");
    store::ItemInfo c = admin.NewSubproject(store::kRootId, L"C", L"");
    for (int i = 1; i <= 4; ++i) {
        std::wstring name = L"f" + std::to_wstring(i);
        WriteText(folder / name, "initial");
        admin.Add(c.id, (folder / name).c_str(), L"", 0);
    }
    std::vector<HANDLE> running;
    std::wstring writer = ProgramFolder() + L"\\store_writer.exe";
    for (int p = 0; p < processes; ++p) {
        std::wstring user = L"U" + std::to_wstring(p);
        db->AddUser(user, L"");
        HANDLE h = Start(L"\"" + writer + L"\" busy \"" + db->IniPath() + L"\" " + user + L" \"" +
                         (folder / (user + L".ack")) + L"\" " + std::to_wstring(count));
        ASSERT_NE(nullptr, h);
        running.push_back(h);
    }
    // Readers meanwhile: none may see a change half made.
    std::wstring stopName = L"KorvaneStoreReadersStop" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(processes);
    // The event is manual-reset, so a single SetEvent releases every reader. The process id and
    // the process count in its name keep parallel runs, and the two tests below, from sharing it.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    ASSERT_NE(nullptr, stop);
    std::vector<HANDLE> reading;
    for (int r = 0; r < readers; ++r) {
        HANDLE h = Start(L"\"" + writer + L"\" read \"" + db->IniPath() + L"\" " + stopName);
        ASSERT_NE(nullptr, h);
        reading.push_back(h);
    }
    for (HANDLE h : running) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 100000));
        // Starts as a failure, so that an exit code that could not be read does not pass for
        // success.
        DWORD code = 1;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(h);
    }
    // Set only after the waits for the writers, so that the readers run beside them to the end.
    SetEvent(stop);
    for (HANDLE h : reading) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 30000));
        DWORD code = 1;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(0u, code) << "a reader failed";
        CloseHandle(h);
    }
    CloseHandle(stop);

    // Every acknowledged check-in is one version with its own content.
    std::map<std::string, std::multiset<std::string>> expected;
    std::set<std::string> ownFiles;
    for (int p = 0; p < processes; ++p) {
        std::istringstream in(ReadText(folder / (L"U" + std::to_wstring(p) + L".ack")));
        std::string op, name, content;
        // An .ack file holds "ci name content" or "add name". The content is read as one word, so
        // it may hold no spaces.
        while (in >> op >> name) {
            if (op == "ci" && in >> content)
                expected[name].insert(content);
            else if (op == "add")
                ownFiles.insert(name);
        }
    }
    int total = 0;
    for (int i = 1; i <= 4; ++i) {
        std::string name = "f" + std::to_string(i);
        store::ItemInfo f = admin.Lookup(L"$/C/" + Widen(name));
        EXPECT_TRUE(f.checkouts.empty()) << name << " is still checked out";
        // Version 1 is the Add above, so n acknowledged check-ins must leave version n + 1.
        EXPECT_EQ(static_cast<long>(expected[name].size()) + 1, f.versionNumber) << name;
        std::multiset<std::string> found;
        // Starts at 2 because version 1 holds "initial", which no writer acknowledged. Multisets
        // compare the contents without their order, which the separate .ack files cannot tell, yet
        // still count repeats.
        for (long v = 2; v <= f.versionNumber; ++v)
            found.insert(ReadText(admin.Get(f.id, v, (folder / L"out").c_str(), store::flags::RepReplace)));
        EXPECT_EQ(expected[name], found) << name;
        total += static_cast<int>(expected[name].size());
    }
    EXPECT_EQ(processes * count, total);
    for (const std::string& own : ownFiles)
        EXPECT_NO_THROW(admin.Lookup(L"$/C/" + Widen(own))) << own;
    // The division rounds up: a count of 25 gives 5 added files per process, 10 for two; 12 gives
    // 3, so 24 for eight. A name used by two processes would fall together in the set and fail
    // here.
    EXPECT_EQ(static_cast<size_t>(processes * ((count + 4) / 5)), ownFiles.size());
    EXPECT_TRUE(db->Check().empty());
}

TEST(StoreConcurrency, TwoProcessesLoseNothing) { Compete(2, 25, 1); }
TEST(StoreConcurrency, EightProcessesLoseNothing) { Compete(8, 12, 2); }

} // namespace
