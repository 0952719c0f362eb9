// A writer killed at random moments, and the checks after each kill.
#include "tests/store/KillRounds.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"

#include <map>
#include <set>
#include <sstream>

namespace storetest {

namespace {

// What the writer's acknowledgement file says returned.
struct Acks {
    long lines = 0;
    std::set<std::string> added;                 // file names
    std::set<std::string> batches;               // sub-project names
    std::map<std::string, long> checkedIn;       // file -> highest version acknowledged
};

// Builds the record anew from the whole acknowledgement file, so the sets and the line count cover
// what the file holds from all rounds so far, not just the last one.
Acks ReadAcks(const std::wstring& path)
{
    Acks a;
    std::string text = ReadText(path);
    size_t end = text.rfind('\n');
    // A kill can cut the last line short: "add a\nci a 1" keeps just "add a\n", since the 1 might
    // be the start of 12. Text without a newline counts as nothing acknowledged.
    text = end == std::string::npos ? std::string() : text.substr(0, end + 1);   // whole lines only
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++a.lines;
        std::istringstream words(line);
        std::string op, name;
        // Stays 0 for a line that has no number after the name.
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

// One Verifier serves all rounds of a run: it opens the database afresh in each Run, but verified_
// carries over, which is how it notices versions that disappear between rounds.
class Verifier {
public:
    Verifier(const std::wstring& ini, const std::wstring& scratch) : ini_(ini), scratch_(scratch) {}

    // Checks the database after a kill; remembers the versions already
    // compared, so that each round reads only what is new.
    void Run(const Acks& acks, int round, KillTally& tally)
    {
        std::string after = "after kill " + std::to_string(round) + ": ";
        // An entry in tally.problems is also what ends the loop in RunKillRounds.
        auto problem = [&](const std::string& text) { tally.problems.push_back(after + text); };
        std::shared_ptr<store::Database> db = store::Database::Open(ini_);
        for (const store::CheckFinding& f : db->Check())
            problem(Narrow(f.what));
        store::Session s = db->Trusted(L"Admin");
        store::ItemInfo k = s.Lookup(L"$/K");
        // Name to latest version for what $/K holds now; the history, add, batch and check-in
        // checks below all compare against it.
        std::map<std::string, long> present;
        std::set<std::string> batches;
        for (const store::ItemInfo& c : s.Children(k.id)) {
            if (c.type == store::ItemType::Project) {
                // A batch is whole: its project holds all three files.
                std::vector<store::ItemInfo> files = s.Children(c.id);
                if (files.size() != 3)
                    problem(Narrow(c.spec) + " holds " + std::to_string(files.size()) + " files, not 3");
                for (const store::ItemInfo& f : files)
                    CompareNewVersions(s, f, problem);
                // A project has no version to compare here; the 0 just makes its name present for
                // the history and batch checks.
                present[Narrow(c.name)] = 0;
                batches.insert(Narrow(c.name));
            } else {
                CompareNewVersions(s, c, problem);
                present[Narrow(c.name)] = c.versionNumber;
            }
        }
        // An add is whole: the file exists exactly when the project's own
        // history records adding it.
        std::set<std::string> recorded;
        // The six characters compared are "Added " with its space, so "Added f1" records f1. Batch
        // projects are children of $/K too, so they must appear here like the files.
        for (const store::VersionInfo& v : s.Versions(k.id, store::flags::HistIgnoreFiles))
            if (v.action.compare(0, 6, L"Added ") == 0)
                recorded.insert(Narrow(v.action.substr(6)));
        std::set<std::string> children;
        for (const auto& p : present)
            children.insert(p.first);
        // The names are compared, not the counts, so the message can show two equal numbers when
        // one name differs.
        if (recorded != children)
            problem("$/K's history records " + std::to_string(recorded.size()) + " adds, but it holds " +
                    std::to_string(children.size()) + " items");
        // A loss goes into both the count and the problems, so losses never exceeds the number of
        // problems.
        auto lost = [&](const std::string& text) {
            ++tally.losses;
            problem("acknowledged " + text + " lost");
        };
        for (const std::string& name : acks.added)
            if (!present.count(name))
                lost("add of " + name);
        for (const std::string& name : acks.batches)
            if (!present.count(name))
                lost("batch " + name);
        // Just a lower version is a loss: with v3 acknowledged, finding v4 is fine, as a check-in
        // can commit before its acknowledgement is written. A missing file reads as 0 and so fails
        // as well.
        for (const auto& ci : acks.checkedIn)
            if (present[ci.first] < ci.second)
                lost("check-in of " + ci.first + " v" + std::to_string(ci.second));
        // Counted afresh over everything in $/K, so it is a total for the database and not for the
        // round. Check-ins without an acknowledgement are not counted.
        unacknowledged_ = 0;
        for (const auto& p : present)
            if (acks.added.count(p.first) == 0 && acks.batches.count(p.first) == 0)
                ++unacknowledged_;
    }

    // The figure of the last Run that got as far as counting; a Run that throws earlier leaves the
    // previous one.
    long Unacknowledged() const { return unacknowledged_; }

private:
    // Each version's content names the file and the version that made it
    // (a label keeps the content of the version before it).
    template <class Problem>
    void CompareNewVersions(store::Session& s, const store::ItemInfo& f, Problem& problem)
    {
        // A reference into the map, 0 for a file not seen before, so that all its versions are
        // compared; the assignment at the end of the method stores through it.
        long& done = verified_[f.id];
        // With 5 versions compared in an earlier round, finding 4 means a version that was once
        // readable is gone.
        if (f.versionNumber < done) {
            problem(Narrow(f.spec) + " lost versions: " + std::to_string(f.versionNumber) + " < " + std::to_string(done));
            return;
        }
        std::vector<store::VersionInfo> versions = s.Versions(f.id, 0);
        long contentVersion = 0;
        // Walks from the last element to the first, which must be oldest to newest for
        // contentVersion to carry forward. With v1 a check-in, v2 a label and v3 a check-in, the
        // expected contents name versions 1, 1 and 3.
        for (size_t i = versions.size(); i-- > 0;) {
            const store::VersionInfo& v = versions[i];
            // Must come before the skip below: if v4 was compared in an earlier round and v5 is a
            // label on it, v5 needs the 4 taken from the skipped v4.
            if (v.label.empty())
                contentVersion = v.number;
            if (v.number <= done)
                continue;
            std::wstring out = scratch_ + L"\\v";
            std::string got = ReadText(s.Get(f.id, v.number, out.c_str(), store::flags::RepReplace));
            std::string expected = Narrow(f.name) + ":" + std::to_string(contentVersion);
            if (got != expected)
                problem(Narrow(f.spec) + " v" + std::to_string(v.number) + " holds \"" + got + "\", not \"" + expected + "\"");
        }
        done = f.versionNumber;
    }

    std::wstring ini_;
    std::wstring scratch_;
    // File id to the highest version already compared.
    std::map<store::ItemId, long> verified_;
    long unacknowledged_ = 0;
};

} // namespace

// Meant for tallies of separate runs: acknowledged and committedUnacknowledged are already totals
// within one run.
void KillTally::Add(const KillTally& other)
{
    kills += other.kills;
    killedMidRun += other.killedMidRun;
    acknowledged += other.acknowledged;
    committedUnacknowledged += other.committedUnacknowledged;
    losses += other.losses;
    problems.insert(problems.end(), other.problems.begin(), other.problems.end());
}

// All rounds work on the same database and acknowledgement file, so a change acknowledged in the
// first round is looked for again after each later kill.
KillTally RunKillRounds(const std::wstring& folder, int rounds, unsigned seed)
{
    KillTally tally;
    std::wstring ini;
    {
        // The block ends this function's hold on the database before the first writer starts; just
        // the ini path outlives it.
        std::shared_ptr<store::Database> db = CreateTestDatabase(folder + L"\\db");
        db->AddUser(L"Writer", L"");
        db->Trusted(L"Admin").NewSubproject(store::kRootId, L"K", L"");
        ini = db->IniPath();
    }
    std::wstring ack = folder + L"\\ack.txt";
    std::wstring writer = ProgramFolder() + L"\\store_writer.exe";
    // The process id and the seed keep runs side by side from waking on each other's writers.
    std::wstring eventName = L"KorvaneStoreWriterReady" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(seed);
    // Manual reset: once set, it stays set until the ResetEvent at the top of the next round.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (ready == nullptr) {
        tally.problems.push_back("cannot create the event " + Narrow(eventName));
        return tally;
    }
    Verifier verifier(ini, folder);
    unsigned rnd = seed * 2654435761u + 1;
    for (int round = 0; round < rounds && tally.problems.empty(); ++round) {
        // Without this the signal of the previous round would end the wait at once, before the new
        // writer is ready.
        ResetEvent(ready);
        // Seed 3 in round 12 gives 3012, so the writer makes different changes in each round and
        // the run can still be repeated.
        unsigned writerSeed = seed * 1000 + static_cast<unsigned>(round);
        HANDLE p = Start(L"\"" + writer + L"\" kill \"" + ini + L"\" \"" + ack + L"\" " + std::to_wstring(writerSeed) + L" " +
                         eventName);
        if (p == nullptr) {
            tally.problems.push_back("cannot start " + Narrow(writer));
            break;
        }
        // The process is waited for too, so a writer that dies early ends the wait at once instead
        // of after 30 seconds. If both are signalled, the lower index wins and the writer counts
        // as ready.
        HANDLE both[2] = {ready, p};
        DWORD woke = WaitForMultipleObjects(2, both, FALSE, 30000);
        if (woke == WAIT_OBJECT_0) {
            rnd = rnd * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat quickly. The
            // delay is 0 to 119 ms; seed 0 starts from 1, steps to 1103527590, and 16838 % 120
            // gives 38 ms.
            Sleep((rnd >> 16) % 120);   // a random moment: mostly inside a commit
            if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT)
                ++tally.killedMidRun;
        }
        // On a writer that has already ended this fails and leaves its own exit status, which is
        // how the check for 9 below tells the two apart.
        TerminateProcess(p, 9);
        // TerminateProcess returns before the process is gone; the wait lets the exit status
        // settle and the writer's files close before they are read.
        WaitForSingleObject(p, 10000);
        DWORD code = 0;
        GetExitCodeProcess(p, &code);
        CloseHandle(p);
        // Either the wait timed out, and the status is then normally the 9 from the kill, or the
        // writer ended before it was ready, and the status is its own.
        if (woke != WAIT_OBJECT_0) {
            tally.problems.push_back("round " + std::to_string(round) + ": the writer did not start (or ended early, status " +
                                     std::to_string(code) + ")");
            break;
        }
        if (code != 9) {
            tally.problems.push_back("round " + std::to_string(round) + ": the writer stopped by itself (status " +
                                     std::to_string(code) + ")");
            break;
        }
        ++tally.kills;
        Acks acks = ReadAcks(ack);
        // A database too damaged to open or read counts as a problem of this round, which also
        // ends the loop.
        try {
            verifier.Run(acks, round, tally);
        } catch (const store::StoreError& e) {
            tally.problems.push_back("after kill " + std::to_string(round) + ": " + Narrow(e.Text()));
        }
        // Assigned, not added, because both figures already cover all rounds.
        tally.acknowledged = acks.lines;
        tally.committedUnacknowledged = verifier.Unacknowledged();
    }
    CloseHandle(ready);
    return tally;
}

} // namespace storetest
