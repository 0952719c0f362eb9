// A workload run through the store on a simulated disk, crashed after every
// I/O operation in turn. From each crash come several disks, as a power loss
// could leave them; each is opened by a new store, which must find it clean
// and showing the state before or after the call in flight: no change half
// present, nothing acknowledged lost.
//
// A crashed run starts from the disk as the workload left it two calls
// before (its unflushed changes too), makes the call before as a warm-up and
// crashes in the call after: every operation of every call gets its crash at
// a few milliseconds each. A second test crashes one process running the
// whole workload, at points spread over it.
//
// Reading a content costs a Get into a real file, so a disk's dump reads the
// contents of the versions the call in flight makes, and every 16th crash
// all of them; Check reads every stored content against its hash anyway.
#include "server/store/Store.h"
#include "server/store/Passwords.h"
#include "tests/store/LocalCopies.h"
#include "tests/store/SimDisk.h"
#include "tests/store/StoreDump.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/StoreWorkload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using namespace storetest;

namespace {

constexpr int kRounds = 7;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

struct Variant {
    const char* name;
    CrashPlan plan;
};

CrashPlan Plan(double keepWrite, double keepEntry, double tear, double garbage, bool inOrder = false, bool keepCounters = false)
{
    CrashPlan p;
    p.keepWrite = keepWrite;
    p.keepEntry = keepEntry;
    p.tear = tear;
    p.garbage = garbage;
    p.inOrder = inOrder;
    p.keepCounters = keepCounters;
    return p;
}

const Variant kVariants[] = {
    {"durable only", Plan(0, 0, 0, 0)},
    {"everything", Plan(1, 1, 0, 0)},
    {"entries lost", Plan(1, 0, 0, 0)},
    {"writes lost", Plan(0, 1, 0, 0)},
    {"random subset", Plan(0.5, 0.5, 0, 0)},
    {"torn", Plan(1, 0.5, 1, 0)},
    {"garbage, counters kept", Plan(0.7, 0.7, 0, 0.5, false, true)},
    {"in order, torn", Plan(0, 0, 0.5, 0, true)},
};
constexpr size_t kVariantCount = sizeof kVariants / sizeof kVariants[0];

CrashPlan Everything()
{
    return kVariants[1].plan;
}

std::uint64_t SeedFor(size_t call, std::uint64_t k, size_t variant)
{
    return (call * 100003 + k) * 16 + variant + 1;
}

std::uint64_t Stride()
{
    // KORVANE_CRASH_STRIDE=n tries every n-th operation only (for a quick look).
    const char* s = std::getenv("KORVANE_CRASH_STRIDE");
    return s == nullptr ? 1 : std::max<std::uint64_t>(1, std::strtoull(s, nullptr, 10));
}

double Seconds(ULONGLONG since)
{
    return (GetTickCount64() - since) / 1000.0;
}

// A run of calls on a disk that may crash.
struct CallRun {
    std::shared_ptr<SimDisk> disk;
    size_t state = 0;                    // the calls of the workload reflected when it stopped
    std::vector<std::uint64_t> marks;    // operations counted after Open and after each call
    std::vector<OpRecord> log;
    std::string failure;                 // a call failed without a crash
};

// The workload, its reference run, and crashed runs of it.
class CrashRig {
public:
    explicit CrashRig(int rounds)
        : steps_(CrashWorkload(rounds)), folder_(L"crash"), work_(folder_ / L"work"), scratch_(folder_ / L"get")
    {
        CreateDirectoryW(scratch_.c_str(), nullptr);
        ResetFolder(work_);
    }

    // Runs the workload once, keeping after each call the disk as it is
    // and the state a new store sees on it.
    void Reference()
    {
        auto disk = NewSimDatabase();
        auto db = store::Database::Open(kSimIni, disk);
        WorkloadContext c(db, work_);
        disks_.push_back(disk->Clone());
        locals_.push_back(CaptureWorkingFolder(work_));
        states_.push_back(DumpCopy(*disk, AllContents()));
        for (const Step& s : steps_) {
            s.run(c);
            disks_.push_back(disk->Clone());
            locals_.push_back(CaptureWorkingFolder(work_));
            states_.push_back(DumpCopy(*disk, NewContents(states_.back())));
        }
    }

    // The same run again, comparing each state with what the running store
    // shows, and with what is left when the power goes right after the call.
    void CompareLive()
    {
        auto disk = disks_[0]->Clone();
        auto db = store::Database::Open(kSimIni, disk);
        WorkloadContext c(db, work_);
        std::string why;
        EXPECT_TRUE(SameState(states_[0], DumpDatabase(*db, scratch_), &why)) << why;
        for (size_t i = 0; i < steps_.size(); ++i) {
            steps_[i].run(c);
            EXPECT_TRUE(SameState(states_[i + 1], DumpDatabase(*db, scratch_, Changed(i)), &why)) << steps_[i].name << ": " << why;
            EXPECT_EQ("", Shows(disk->CrashImage(CrashPlan()), i + 1)) << steps_[i].name << ": after a power loss right after the call";
        }
    }

    // Calls `from`..`to` (0-based, inclusive) in one new process on the disk
    // as the workload left it before `from`; crashes after operation k.
    CallRun Calls(size_t from, size_t to, std::uint64_t k, bool record = false)
    {
        CallRun run;
        // Every run starts from the local copies the reference run had before
        // `from`: what a call reads of the store depends on them (a copy
        // already up to date is not fetched).
        RestoreWorkingFolder(work_, locals_[from]);
        run.disk = disks_[from]->Clone();
        run.disk->RecordOperations(record);
        run.disk->CrashAfter(k);
        run.state = from;
        try {
            auto db = store::Database::Open(kSimIni, run.disk);
            WorkloadContext c(db, work_);
            run.marks.push_back(run.disk->Operations());
            for (; run.state <= to; ++run.state) {
                steps_[run.state].run(c);
                run.marks.push_back(run.disk->Operations());
            }
        } catch (const SimCrash&) {
        } catch (const store::StoreError& e) {
            if (!run.disk->Crashed())
                run.failure = "call " + std::to_string(run.state + 1) + " failed without a crash: " + Narrow(e.Text());
        }
        if (record)
            run.log = run.disk->Log();
        return run;
    }

    // Whether a new store on the disk finds it clean and in state `state`.
    std::string Shows(const std::shared_ptr<SimDisk>& image, size_t state)
    {
        try {
            auto db = store::Database::Open(kSimIni, image);
            std::string wrong = CheckClean(*db);
            if (wrong.empty())
                SameState(states_[state], DumpDatabase(*db, scratch_, Changed(state - 1)), &wrong);
            return wrong;
        } catch (const store::StoreError& e) {
            return "StoreError: " + Narrow(e.Text());
        }
    }

    // Opens the disk with a new store; gives what is wrong, or "". The call
    // `call` was in flight. With `goOn`, the call after the state found runs
    // as well.
    std::string Verify(const std::shared_ptr<SimDisk>& image, size_t call, bool goOn, bool allContents)
    {
        try {
            auto db = store::Database::Open(kSimIni, image);
            std::string wrong = CheckClean(*db);
            if (!wrong.empty())
                return wrong;
            StoreDump dump = DumpDatabase(*db, scratch_, allContents ? AllContents() : Changed(call));
            size_t at = call;
            std::string before, after;
            if (!SameState(states_[call], dump, &before)) {
                at = call + 1;
                if (!SameState(states_[call + 1], dump, &after))
                    return "neither the state before the call (" + before + ") nor after it (" + after + ")";
            }
            if (goOn && at < steps_.size()) {
                WorkloadContext c(db, work_);
                steps_[at].run(c);
                wrong = CheckClean(*db);
                if (!wrong.empty())
                    return "after the next call: " + wrong;
                if (!SameState(states_[at + 1], DumpDatabase(*db, scratch_, Changed(at)), &after))
                    return "after the next call (" + steps_[at].name + "): " + after;
            }
            return std::string();
        } catch (const store::StoreError& e) {
            return "StoreError: " + Narrow(e.Text());
        } catch (const SimCrash&) {
            return "SimCrash on a disk that never crashes";
        }
    }

    const std::vector<Step>& Steps() const { return steps_; }

    static std::string CheckClean(store::Database& db)
    {
        std::vector<store::CheckFinding> findings = db.Check();
        if (findings.empty())
            return std::string();
        return "Check: " + Narrow(findings[0].what) + (findings.size() > 1 ? " (and " + std::to_string(findings.size() - 1) + " more)" : "");
    }

private:
    // The contents a dump reads: those of the versions call `call` makes.
    ContentChoice Changed(size_t call) const { return TheseContents(ChangedVersions(states_[call], states_[call + 1])); }

    StoreDump DumpCopy(const SimDisk& disk, const ContentChoice& contents)
    {
        auto db = store::Database::Open(kSimIni, disk.CrashImage(Everything()));
        return DumpDatabase(*db, scratch_, contents);
    }

    std::vector<Step> steps_;
    std::vector<WorkingFolderImage> locals_;   // the working folders before each call of the reference run
    TempFolder folder_;
    std::wstring work_, scratch_;
    std::vector<std::shared_ptr<SimDisk>> disks_;   // after 0..n calls, unflushed changes and all
    std::vector<StoreDump> states_;                 // S_0 .. S_n
};

std::string Describe(const std::vector<OpRecord>& log, std::uint64_t k)
{
    for (const OpRecord& r : log)
        if (r.number == k)
            return Narrow(DiskOpName(r.op)) + " " + Narrow(r.path);
    return "-";
}

struct Tally {
    size_t points = 0, disks = 0, distinct = 0;
    std::vector<std::string> failures;
    std::map<std::string, size_t> byCall;
    std::set<std::pair<std::uint64_t, size_t>> seen;   // (fingerprint, call in flight)

    void Fail(const std::string& call, const std::string& what)
    {
        failures.push_back(what);
        ++byCall[call];
    }

    // Every failure in one report: the first ones in full, then counts by call.
    void Report() const
    {
        if (failures.empty())
            return;
        std::string text;
        for (size_t i = 0; i < failures.size() && i < 40; ++i)
            text += failures[i] + "\n";
        if (failures.size() > 40)
            text += "... and " + std::to_string(failures.size() - 40) + " more\n";
        text += "failures by call:\n";
        for (const auto& c : byCall)
            text += "  " + std::to_string(c.second) + "  " + c.first + "\n";
        ADD_FAILURE() << failures.size() << " failures:\n" << text;
    }
};

// Makes the disks of a crash with call `call` in flight and verifies each.
void TryDisks(CrashRig& rig, const CallRun& run, size_t call, std::uint64_t k, const std::string& where,
              const std::vector<std::pair<size_t, std::uint64_t>>& plans, bool allContents, Tally& tally)
{
    const std::string& name = rig.Steps()[call].name;
    for (const auto& p : plans) {
        const Variant& v = kVariants[p.first];
        CrashPlan plan = v.plan;
        plan.seed = p.second;
        auto image = run.disk->CrashImage(plan);
        ++tally.disks;
        if (!tally.seen.insert(std::make_pair(image->Fingerprint(), call)).second)
            continue;   // this very disk was tried already
        ++tally.distinct;
        std::string wrong = rig.Verify(image, call, p.first == k % kVariantCount, allContents);
        if (!wrong.empty()) {
            std::ostringstream what;
            what << "call " << call + 1 << " (" << name << "), crash after operation k=" << k << " (" << where << "), disk '" << v.name
                 << "' seed " << plan.seed << ": " << wrong;
            tally.Fail(name, what.str());
        }
    }
}

std::vector<std::pair<size_t, std::uint64_t>> AllVariants(size_t call, std::uint64_t k)
{
    std::vector<std::pair<size_t, std::uint64_t>> plans;
    for (size_t v = 0; v < kVariantCount; ++v)
        plans.push_back(std::make_pair(v, SeedFor(call, k, v)));
    return plans;
}

// Crashes call `call`, run after a warm-up call, after operation k of that run.
void CrashCall(CrashRig& rig, size_t call, std::uint64_t k, const std::vector<OpRecord>& log,
               const std::vector<std::pair<size_t, std::uint64_t>>& plans, Tally& tally)
{
    size_t from = call == 0 ? 0 : call - 1;
    CallRun run = rig.Calls(from, call, k);
    ++tally.points;
    const std::string& name = rig.Steps()[call].name;
    if (!run.failure.empty() || run.state != call) {
        tally.Fail(name, "call " + std::to_string(call + 1) + ", k=" + std::to_string(k) + ": " +
                             (run.failure.empty() ? "the run differs from the measured one" : run.failure));
        return;
    }
    TryDisks(rig, run, call, k, Describe(log, k), plans, tally.points % 16 == 0, tally);
}

} // namespace

TEST(StoreCrash, EveryCrashOfEveryCallLeavesTheStateBeforeOrAfterIt)
{
    ULONGLONG start = GetTickCount64();
    CrashRig rig(kRounds);
    rig.Reference();
    rig.CompareLive();
    std::printf("[ crash    ] %zu calls, reference runs %.1f s\n", rig.Steps().size(), Seconds(start));
    Tally tally;
    std::uint64_t stride = Stride();
    for (size_t call = 0; call < rig.Steps().size(); ++call) {
        // The call in a new process, uncrashed: which operations are its own.
        CallRun measured = rig.Calls(call == 0 ? 0 : call - 1, call, kNever, true);
        ASSERT_TRUE(measured.failure.empty()) << measured.failure;
        ASSERT_EQ(call + 1, measured.state);
        std::uint64_t first = measured.marks[measured.marks.size() - 2], last = measured.marks.back();
        for (std::uint64_t k = first; k < last; k += stride)
            CrashCall(rig, call, k, measured.log, AllVariants(call, k), tally);
    }
    std::printf("[ crash    ] crash points %zu, disks %zu (%zu distinct, opened and checked), failures %zu, %.1f s\n", tally.points,
                tally.disks, tally.distinct, tally.failures.size(), Seconds(start));
    EXPECT_GE(tally.points * stride, 1000u) << "too few operations for the sweep";
    tally.Report();
}

TEST(StoreCrash, OneProcessRunningTheWholeWorkloadCrashedAtPointsSpreadOverIt)
{
    ULONGLONG start = GetTickCount64();
    CrashRig rig(kRounds);
    rig.Reference();
    CallRun measured = rig.Calls(0, rig.Steps().size() - 1, kNever, true);
    ASSERT_TRUE(measured.failure.empty()) << measured.failure;
    const std::vector<std::uint64_t>& marks = measured.marks;
    Tally tally;
    const std::uint64_t points = 48;
    std::uint64_t span = marks.back() - marks.front();
    for (std::uint64_t i = 0; i < points; ++i) {
        std::uint64_t k = marks.front() + (span * i + span / 2) / points + (i % 3);   // odd offsets, not call boundaries
        CallRun run = rig.Calls(0, rig.Steps().size() - 1, k);
        ++tally.points;
        size_t call = run.state;
        if (!run.failure.empty() || call >= rig.Steps().size() || !(marks[call] <= k && k < marks[call + 1])) {
            tally.Fail("the crashed run", "k=" + std::to_string(k) + ": " + (run.failure.empty() ? "the run differs from the measured one" : run.failure));
            continue;
        }
        TryDisks(rig, run, call, k, Describe(measured.log, k), AllVariants(call, k), i % 4 == 0, tally);
    }
    std::printf("[ crash    ] one process: crash points %zu over operations %llu..%llu, disks %zu (%zu distinct), failures %zu, %.1f s\n",
                tally.points, static_cast<unsigned long long>(marks.front()), static_cast<unsigned long long>(marks.back()), tally.disks,
                tally.distinct, tally.failures.size(), Seconds(start));
    tally.Report();
}

TEST(StoreCrash, ACreatedDatabaseIsWholeOrAbsentAfterACrash)
{
    TempFolder scratch(L"crashnew");
    StoreDump empty;
    std::uint64_t total = 0;
    store::AcceptFewerIterations(1);
    store::CreateOptions options;
    options.passwordIterations = 1;
    {
        auto disk = NewSimDisk();
        std::uint64_t before = disk->Operations();
        store::Database::Create(kSimDatabase, options, disk);
        total = disk->Operations();
        ASSERT_LT(before, total);
        empty = DumpDatabase(*store::Database::Open(kSimIni, disk->CrashImage(Everything())), scratch.Path());
        // What the call returned is durable: nothing unflushed is needed.
        try {
            auto db = store::Database::Open(kSimIni, disk->CrashImage(CrashPlan()));
            EXPECT_EQ("", CrashRig::CheckClean(*db));
            std::string why;
            EXPECT_TRUE(SameState(empty, DumpDatabase(*db, scratch.Path()), &why)) << why;
        } catch (const store::StoreError& e) {
            ADD_FAILURE() << "a database whose Create returned is lost with what was not flushed: " << Narrow(e.Text());
        }
    }
    size_t failures = 0;
    for (std::uint64_t k = 0; k < total; ++k) {
        auto disk = NewSimDisk();
        disk->RecordOperations(true);
        disk->CrashAfter(k);
        try {
            store::Database::Create(kSimDatabase, options, disk);
        } catch (const SimCrash&) {
        }
        for (size_t v = 0; v < kVariantCount; ++v) {
            CrashPlan plan = kVariants[v].plan;
            plan.seed = SeedFor(0, k, v);
            std::string wrong;
            try {
                auto db = store::Database::Open(kSimIni, disk->CrashImage(plan));
                wrong = CrashRig::CheckClean(*db);
                std::string why;
                if (wrong.empty() && !SameState(empty, DumpDatabase(*db, scratch.Path()), &why))
                    wrong = "not the empty database: " + why;
            } catch (const store::StoreError& e) {
                if (e.Code() != store::ErrorCode::NotFound)
                    wrong = "StoreError: " + Narrow(e.Text());
            }
            if (!wrong.empty()) {
                ++failures;
                ADD_FAILURE() << "Create crashed after operation k=" << k << " (" << Describe(disk->Log(), k) << "), disk '"
                              << kVariants[v].name << "' seed " << plan.seed << ": " << wrong;
            }
        }
    }
    std::printf("[ crash    ] Create: %llu crash points, %zu disks, failures %zu\n", static_cast<unsigned long long>(total),
                static_cast<size_t>(total) * kVariantCount, failures);
}

// Adds logged as their children alone, then a checkpoint crashed after each
// of its operations in turn (the chunk renamed over its file while the log
// still holds the adds, among them): on every disk a power loss could leave,
// a new store lists each child once, counts each add once and checks clean.
TEST(StoreCrashAdds, ACheckpointCrashedAnywhereFoldsEachAddInOnce)
{
    TempFolder local(L"crashadds");
    std::vector<std::wstring> names;
    auto disk = NewSimDatabase();
    store::ItemId web = 0;
    {
        auto db = store::Database::Open(kSimIni, disk);
        store::Session admin = db->Trusted(L"Admin");
        web = admin.NewSubproject(store::kRootId, L"Web", L"").id;
        for (int i = 0; i < 6; ++i) {
            if (i == 3)
                db->Checkpoint();   // three in the chunk file, three in the log
            names.push_back(L"f" + std::to_wstring(i) + L".txt");
            WriteText(local / names.back(), Content(Narrow(names.back()), 100));
            admin.Add(web, (local / names.back()).c_str(), L"", 0);
        }
    }
    size_t crashes = 0;
    size_t failures = 0;
    for (std::uint64_t k = 0;; ++k) {
        auto run = disk->Clone();
        run->RecordOperations(true);
        run->CrashAfter(k);
        try {
            store::Database::Open(kSimIni, run)->Checkpoint();
            break;   // no crash: every operation was tried
        } catch (const SimCrash&) {
        }
        ++crashes;
        for (size_t v = 0; v < kVariantCount; ++v) {
            CrashPlan plan = kVariants[v].plan;
            plan.seed = SeedFor(1, k, v);
            std::string wrong;
            try {
                auto db = store::Database::Open(kSimIni, run->CrashImage(plan));
                store::Session s = db->Trusted(L"Admin");
                std::vector<std::wstring> listed;
                for (const store::ItemInfo& child : s.Children(web))
                    listed.push_back(child.name);
                if (listed != names)
                    wrong = "lists " + std::to_string(listed.size()) + " children";
                else if (s.Item(web).versionNumber != 7)
                    wrong = "has " + std::to_string(s.Item(web).versionNumber) + " versions";
                else
                    wrong = CrashRig::CheckClean(*db);
            } catch (const store::StoreError& e) {
                wrong = "StoreError: " + Narrow(e.Text());
            }
            if (!wrong.empty()) {
                ++failures;
                ADD_FAILURE() << "checkpoint crashed after operation k=" << k << " (" << Describe(run->Log(), k)
                              << "), disk '" << kVariants[v].name << "': " << wrong;
            }
        }
    }
    EXPECT_GT(crashes, 10u);
    std::printf("[ crash    ] checkpoint of adds: %zu crash points, failures %zu\n", crashes, failures);
}
