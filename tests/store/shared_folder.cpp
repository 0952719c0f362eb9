// The helper of the test of one database folder shared by two machines
// (two_machines.sh runs it in two Wine prefixes; store_writer busy does the
// competing check-ins).
//   shared_folder setup FOLDER USER...
//     creates the database: the users, $/C/f1..f4 for the busy writers and
//     $/R/ball.txt for the relay.
//   shared_folder relay INI USER MINE THEIRS ROUNDS FIRST SHARED
//     takes turns with the other machine's relay on $/R/ball.txt: checks it
//     in, then writes the version to the file MINE; waits until the file
//     THEIRS names the other's next version and asks the store once: that
//     first call must already see it. FIRST (1 or 0) says who begins, SHARED
//     (1 or 0) whether the database must be marked as shared between
//     machines. Before that call the relay puts back the commit number in
//     data\shm that it saw after its own last call, as if the other
//     machine's commits had not reached this machine's mapped view: only a
//     read that takes the lock and reads the log can see them then.
//   shared_folder verify INI ROUNDS CHECKINS ACK...
//     the ACK files of the busy writers hold CHECKINS check-ins, every
//     check-in and add they acknowledge is there, the relay's 2 x ROUNDS
//     versions are there in turn, nothing is left checked out, and the
//     store checks clean.
// Exit status 0 when all holds; 3 when a relay's call missed the other's
// commit; 4 when the other relay gave up; 1 with a description on standard
// error for anything else.
#include "server/store/Disk.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace storetest;

constexpr DWORD kTurnLimitMs = 60000;
constexpr int kMissed = 3;        // a call did not see the other machine's commit
constexpr int kOtherGaveUp = 4;
constexpr long kStopped = -1;     // the turn file of a relay that gave up
constexpr long kTimedOut = -2;

int Fail(const std::string& why, int status = 1)
{
    std::fprintf(stderr, "shared_folder: %s\n", why.c_str());
    return status;
}

int Setup(const std::wstring& folder, const std::vector<std::wstring>& users)
{
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder);
    for (const std::wstring& u : users)
        db->AddUser(u, L"");
    store::Session admin = db->Trusted(L"Admin");
    store::ItemInfo c = admin.NewSubproject(store::kRootId, L"C", L"");
    store::ItemInfo r = admin.NewSubproject(store::kRootId, L"R", L"");
    std::wstring local = folder + L"\\setup";
    CreateDirectoryW(local.c_str(), nullptr);
    for (int i = 1; i <= 4; ++i) {
        std::wstring path = local + L"\\f" + std::to_wstring(i);
        WriteText(path, "initial");
        admin.Add(c.id, path.c_str(), L"", 0);
    }
    WriteText(local + L"\\ball.txt", "start");
    admin.Add(r.id, (local + L"\\ball.txt").c_str(), L"", 0);
    std::printf("%s\n", Narrow(db->IniPath()).c_str());
    return 0;
}

// The version a relay last wrote to its file; 0 until it wrote a whole line,
// kStopped once it gave up.
long ReadTurn(const std::wstring& path)
{
    std::string text = ReadText(path);
    if (text.empty() || text.back() != '\n')
        return 0;
    return text == "stop\n" ? kStopped : std::atol(text.c_str());
}

void WriteTurn(const std::wstring& path, long version)
{
    std::string line = version == kStopped ? std::string("stop\n") : std::to_string(version) + "\n";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw store::StoreError(store::ErrorCode::LocalFile, L"cannot write " + path);
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(h);
    if (!ok || wrote != line.size())
        throw store::StoreError(store::ErrorCode::LocalFile, L"cannot write " + path);
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Waits until the file `theirs` names a version above `above`; gives it, or
// kStopped, or kTimedOut.
long AwaitTurn(const std::wstring& theirs, long above)
{
    ULONGLONG deadline = GetTickCount64() + kTurnLimitMs;
    long now = 0;
    while ((now = ReadTurn(theirs)) <= above && now != kStopped) {
        if (GetTickCount64() > deadline)
            return kTimedOut;
        Sleep(1);
    }
    return now;
}

int Unanswered(const std::string& at, long turn)
{
    return turn == kStopped ? Fail(at + "the other side gave up", kOtherGaveUp)
                            : Fail(at + "the other side did not take its turn");
}

int RelayTurns(store::Session& s, store::SharedCounter& counter, const std::string& me, const std::wstring& mine,
               const std::wstring& theirs, int rounds, bool first)
{
    store::ItemInfo ball = s.Lookup(L"$/R/ball.txt");
    std::wstring local = mine + L".ball";
    long version = ball.versionNumber;
    std::uint64_t afterMine = counter.Load();
    WriteTurn(mine, version);   // ready: both sides start from the same version
    long ready = AwaitTurn(theirs, 0);
    if (ready < 0)
        return Unanswered(me + ": before the first turn: ", ready);
    int seen = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string at = me + ": round " + std::to_string(round) + ": ";
        if (!first || round > 0) {
            long theirsNow = AwaitTurn(theirs, version);
            if (theirsNow < 0)
                return Unanswered(at, theirsNow);
            // This machine's view of the commit number has not moved since
            // its own last call; the first call must see the commit anyway.
            counter.Store(afterMine);
            store::ItemInfo now = s.Item(ball.id);
            if (now.versionNumber != theirsNow)
                return Fail(at + "the other side committed version " + std::to_string(theirsNow) +
                                ", but the next call saw version " + std::to_string(now.versionNumber),
                            kMissed);
            ++seen;
            version = theirsNow;
        }
        s.Checkout(ball.id, L"turn", local.c_str(), store::flags::RepReplace);
        std::string had = ReadText(local);
        WriteText(local, me + ":" + std::to_string(round));
        s.Checkin(ball.id, L"turn", local.c_str(), 0);
        long after = s.Item(ball.id).versionNumber;
        afterMine = counter.Load();
        if (after != version + 1)
            return Fail(at + "the check-in made version " + std::to_string(after) + ", not " + std::to_string(version + 1));
        if ((!first || round > 0) && had.substr(0, had.find(':')) == me)
            return Fail(at + "checked out its own content \"" + had + "\"");
        version = after;
        WriteTurn(mine, version);
    }
    std::printf("%s: %d turns, %d commits of the other machine seen at the next call\n", me.c_str(), rounds, seen);
    return 0;
}

int Relay(const std::wstring& ini, const std::wstring& user, const std::wstring& mine, const std::wstring& theirs, int rounds,
          bool first, bool shared)
{
    // One database object for the whole run: what it keeps between calls
    // must not hide the other machine's commits.
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    std::string me = Narrow(user);
    if (db->SharedAcrossMachines() != shared) {
        WriteTurn(mine, kStopped);
        return Fail(me + ": the database is " + (shared ? "not " : "") + "marked as shared between machines");
    }
    std::unique_ptr<store::SharedCounter> counter = store::RealDisk()->MapCounter(FolderOf(ini) + L"\\data\\shm");
    store::Session s = db->Trusted(user);
    int status = 1;
    try {
        status = RelayTurns(s, *counter, me, mine, theirs, rounds, first);
    } catch (const store::StoreError& e) {
        Fail(me + ": " + Narrow(e.Text()));
    }
    if (status != 0)
        WriteTurn(mine, kStopped);   // so that the other side ends now
    return status;
}

int Verify(const std::wstring& ini, int rounds, size_t checkinsAcknowledged, const std::vector<std::wstring>& acks)
{
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session admin = db->Trusted(L"Admin");
    std::map<std::string, std::multiset<std::string>> expected;   // file -> contents checked in
    std::set<std::string> own;
    for (const std::wstring& ack : acks) {
        std::istringstream in(ReadText(ack));
        std::string op, name, content;
        while (in >> op >> name) {
            if (op == "ci" && in >> content)
                expected[name].insert(content);
            else if (op == "add")
                own.insert(name);
        }
    }
    int problems = 0;
    auto problem = [&](const std::string& text) {
        std::fprintf(stderr, "shared_folder: %s\n", text.c_str());
        ++problems;
    };
    size_t acknowledged = 0;
    for (const auto& file : expected)
        acknowledged += file.second.size();
    if (acknowledged != checkinsAcknowledged)
        problem("the busy writers acknowledged " + std::to_string(acknowledged) + " check-ins, not " +
                std::to_string(checkinsAcknowledged));
    size_t checkins = 0;
    for (int i = 1; i <= 4; ++i) {
        std::string name = "f" + std::to_string(i);
        store::ItemInfo f = admin.Lookup(L"$/C/" + Widen(name));
        if (!f.checkouts.empty())
            problem(name + " is still checked out by " + Narrow(f.checkouts[0].user));
        std::multiset<std::string> found;
        for (long v = 2; v <= f.versionNumber; ++v)
            found.insert(ReadText(admin.Get(f.id, v, (ini + L".out").c_str(), store::flags::RepReplace)));
        if (found != expected[name])
            problem(name + " has " + std::to_string(found.size()) + " check-ins, " + std::to_string(expected[name].size()) +
                    " were acknowledged (or their contents differ)");
        checkins += expected[name].size();
    }
    for (const std::string& name : own) {
        try {
            admin.Lookup(L"$/C/" + Widen(name));
        } catch (const store::StoreError&) {
            problem("the acknowledged add of " + name + " is lost");
        }
    }
    store::ItemInfo ball = admin.Lookup(L"$/R/ball.txt");
    if (ball.versionNumber != 1 + 2 * rounds)
        problem("$/R/ball.txt has " + std::to_string(ball.versionNumber) + " versions, not " + std::to_string(1 + 2 * rounds));
    std::string last;
    for (long v = 2; v <= ball.versionNumber; ++v) {
        std::string content = ReadText(admin.Get(ball.id, v, (ini + L".out").c_str(), store::flags::RepReplace));
        std::string who = content.substr(0, content.find(':'));
        if (who == last)
            problem("$/R/ball.txt v" + std::to_string(v) + " is a second turn of " + who);
        last = who;
    }
    for (const store::CheckFinding& f : db->Check())
        problem(Narrow(f.what));
    std::printf("%u check-ins and %u adds acknowledged by the busy writers, %d relay versions: %s\n",
                static_cast<unsigned>(checkins), static_cast<unsigned>(own.size()), 2 * rounds,
                problems == 0 ? "all there, the store checks clean" : "PROBLEMS");
    return problems == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        std::wstring mode = argc > 1 ? argv[1] : L"";
        if (mode == L"setup" && argc >= 3)
            return Setup(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
        if (mode == L"relay" && argc == 9)
            return Relay(argv[2], argv[3], argv[4], argv[5], _wtoi(argv[6]), _wtoi(argv[7]) != 0, _wtoi(argv[8]) != 0);
        if (mode == L"verify" && argc >= 5)
            return Verify(argv[2], _wtoi(argv[3]), static_cast<size_t>(_wtoi(argv[4])),
                          std::vector<std::wstring>(argv + 5, argv + argc));
        std::fprintf(stderr, "usage: shared_folder setup FOLDER USER... | relay INI USER MINE THEIRS ROUNDS FIRST SHARED | "
                             "verify INI ROUNDS CHECKINS ACK...\n");
        return 2;
    } catch (const store::StoreError& e) {
        return Fail(Narrow(e.Text()));
    }
}
