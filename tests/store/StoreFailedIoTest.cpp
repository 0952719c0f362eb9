// Every I/O operation of a change, made to fail in turn with each kind of
// fault: the call fails naming the database and the reason, the database
// shows what it showed before, to this process, to a new one and after a
// power loss, checks clean, keeps no file of the failed change, and the same
// call made again succeeds.
#include "server/store/FileIo.h"
#include "server/store/Store.h"
#include "tests/store/LocalCopies.h"
#include "tests/store/SimDisk.h"
#include "tests/store/StoreDump.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/StoreWorkload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace storetest;

namespace {

// A call of the store, the local files it needs written first, and whether
// a failed one may leave files of the store's own behind (a checkpoint copies
// the log into the store's files; what it copied is the same either way).
struct Call {
    const char* name;
    // Runs before the fault is set, and once more before the call is repeated.
    std::function<void(WorkloadContext&)> prepare;
    // The only step whose operations are numbered and made to fail.
    std::function<void(WorkloadContext&)> run;
    bool mayLeaveFiles;
    const wchar_t* keptWritable = nullptr;   // a local copy that a failed call leaves writable
};

// The calls rely on what FaultRig's constructor sets up: a.txt checked out by Admin, c.txt free
// for Alice to check out, and Bob without a working folder. Each starts from its own copy of that
// database, so their order here does not matter.
const Call kCalls[] = {
    {"check in with new content",
     [](WorkloadContext& c) { c.WriteLocal(L"admin\\Web\\a.txt", Content("a 2", 1500)); },
     [](WorkloadContext& c) { c.As(L"Admin").Checkin(c.Id(L"$/Web/a.txt"), L"second", nullptr, 0); }, false,
     L"admin\\Web\\a.txt"},
    {"add",
     [](WorkloadContext& c) { c.WriteLocal(L"src\\b.txt", Content("b 1", 2000)); },
     [](WorkloadContext& c) { c.As(L"Admin").Add(c.Id(L"$/Web"), c.Local(L"src\\b.txt").c_str(), L"new", 0); }, false},
    {"add of a large file",
     [](WorkloadContext& c) { c.WriteLocal(L"src\\big.bin", Content("big 1", 70000)); },
     [](WorkloadContext& c) { c.As(L"Admin").Add(c.Id(L"$/Web"), c.Local(L"src\\big.bin").c_str(), L"large", 0); }, false},
    {"check in of a file read in three parts",
     [](WorkloadContext& c) { c.WriteLocal(L"admin\\Web\\a.txt", Content("a large", 2 * 1024 * 1024 + 70000)); },
     [](WorkloadContext& c) { c.As(L"Admin").Checkin(c.Id(L"$/Web/a.txt"), L"large", nullptr, 0); }, false,
     L"admin\\Web\\a.txt"},
    {"new project", [](WorkloadContext&) {},
     [](WorkloadContext& c) { c.As(L"Admin").NewSubproject(c.Id(L"$/Web"), L"sub", L"below"); }, false},
    {"label", [](WorkloadContext&) {},
     [](WorkloadContext& c) { c.As(L"Admin").Label(c.Id(L"$/Web/a.txt"), L"L1", L"named"); }, false},
    {"password change", [](WorkloadContext&) {}, [](WorkloadContext& c) { c.Db().SetPassword(L"Bob", L"new secret"); }, false},
    {"check out", [](WorkloadContext&) {},
     [](WorkloadContext& c) { c.As(L"Alice").Checkout(c.Id(L"$/Web/c.txt"), L"mine", nullptr, store::flags::RepReplace); }, false},
    {"working folder", [](WorkloadContext&) {},
     [](WorkloadContext& c) { c.As(L"Bob").SetWorkingFolder(c.Id(L"$/Web"), c.Local(L"bob")); }, false},
    {"current project", [](WorkloadContext&) {}, [](WorkloadContext& c) { c.As(L"Alice").SetCurrentProject(L"$/Web"); }, false},
    {"new user", [](WorkloadContext&) {}, [](WorkloadContext& c) { c.Db().AddUser(L"Carol", L"c"); }, false},
    {"checkpoint", [](WorkloadContext&) {}, [](WorkloadContext& c) { c.Db().Checkpoint(); }, true},
};

struct FaultCase {
    const char* name;
    Fault fault;
};

const FaultCase kFaults[] = {
    {"disk full", Fault{FaultKind::DiskFull, false, false}},
    {"disk full after part of a write", Fault{FaultKind::DiskFull, true, false}},
    {"disk full from then on", Fault{FaultKind::DiskFull, true, true}},
    {"access denied", Fault{FaultKind::AccessDenied, false, false}},
    {"failed flush", Fault{FaultKind::FlushFailed, false, false}},
    {"failed rename", Fault{FaultKind::RenameFailed, false, false}},
};

// Keeps a fault from being tried where it would repeat another case. "Disk full after part of a
// write" runs on a WriteAt but is skipped on a flush, where plain "disk full" already stands for
// it if it applies.
bool Distinct(const FaultCase& f, DiskOp op)
{
    // A partial write differs from a plain failure only on a write.
    return FaultApplies(f.fault.kind, op) && (!f.fault.partialWrite || op == DiskOp::WriteAt);
}

std::string Join(const std::vector<std::wstring>& names)
{
    std::string text;
    for (const std::wstring& n : names)
        text += (text.empty() ? "" : ", ") + Narrow(n);
    return text;
}

// The names one list has and the other lacks, both ways.
std::string FileDifference(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after)
{
    // set_difference needs both lists sorted in the same order, so the names have to arrive
    // sorted.
    std::vector<std::wstring> added, removed;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    std::string text;
    if (!added.empty())
        text += "left behind: " + Join(added);
    if (!removed.empty())
        text += std::string(text.empty() ? "" : "; ") + "gone: " + Join(removed);
    // Empty when the lists agree, which callers take as success. Before {a, b} and after {b, c}
    // give "left behind: c; gone: a".
    return text;
}

// Holds one prepared database and tries calls on clones of it. Measure runs a call without a fault
// and records its operations and result; Try repeats the same steps on a new clone with one
// operation failing and compares with that record. Operation numbers carry over between the two
// only because both open, prepare and run in the same order.
class FaultRig {
public:
    FaultRig() : folder_(L"fault"), work_(folder_ / L"work"), scratch_(folder_ / L"get")
    {
        CreateDirectoryW(scratch_.c_str(), nullptr);
        // The local folder is real and shared by all cases, unlike the simulated disk, which is
        // cloned for each.
        ResetFolder(work_);
        base_ = NewSimDatabase();
        auto db = store::Database::Open(kSimIni, base_);
        WorkloadContext c(db, work_);
        c.Db().AddUser(L"Alice", L"a");
        c.Db().AddUser(L"Bob", L"b");
        c.As(L"Admin").NewSubproject(store::kRootId, L"Web", L"site");
        c.As(L"Admin").SetWorkingFolder(store::kRootId, c.Local(L"admin"));
        c.WriteLocal(L"src\\a.txt", Content("a 1", 700));
        c.As(L"Admin").Add(c.Id(L"$/Web"), c.Local(L"src\\a.txt").c_str(), L"first", 0);
        // Leaves a.txt checked out, which the check-in calls need.
        c.As(L"Admin").Checkout(c.Id(L"$/Web/a.txt"), L"edit", nullptr, store::flags::RepReplace);
        c.WriteLocal(L"src\\c.txt", Content("c 1", 600));
        c.As(L"Admin").Add(c.Id(L"$/Web"), c.Local(L"src\\c.txt").c_str(), L"third", 0);
        c.As(L"Alice").SetWorkingFolder(store::kRootId, c.Local(L"alice"));
        // Reads every content once; later dumps can take these digests over instead of reading
        // them again.
        before_ = Dump(*db, AllContents());
    }

    // What a call does when nothing fails.
    struct Reference {
        std::uint64_t first = 0, last = 0;   // its operations: first..last
        // Holds the operations of opening the database too, so an operation is found by its number
        // and not by its position.
        std::vector<OpRecord> log;
        StoreDump after;
        std::vector<std::wstring> filesBefore, filesAfter;
    };

    Reference Measure(const Call& call)
    {
        Reference r;
        // Works on a clone, so base_ stays as the constructor left it for every later case.
        auto disk = base_->Clone();
        disk->RecordOperations(true);
        auto db = store::Database::Open(kSimIni, disk);
        WorkloadContext c(db, work_);
        call.prepare(c);
        r.filesBefore = disk->Files(kSimDatabase);
        // The call's first operation is the one after those already done. With 40 done before the
        // call and 52 after it, the range is 41 to 52, twelve operations.
        r.first = disk->Operations() + 1;
        call.run(c);
        // The count and the log are taken before the dump, whose own disk operations would
        // otherwise be counted as the call's.
        r.last = disk->Operations();
        r.log = disk->Log();
        r.after = Dump(*db, NewContents(before_));
        r.filesAfter = disk->Files(kSimDatabase);
        return r;
    }

    // Fails operation k of the call with the fault; gives what went wrong,
    // or "". `absorbed` is set when the call succeeded all the same; `text`
    // is the failure's text.
    std::string Try(const Call& call, const Reference& ref, std::uint64_t k, const Fault& fault, bool& absorbed, std::wstring& text)
    {
        absorbed = false;
        text.clear();
        // From here to the run, the steps must match Measure's, or operation k would be a
        // different one.
        auto disk = base_->Clone();
        auto db = store::Database::Open(kSimIni, disk);
        WorkloadContext c(db, work_);
        call.prepare(c);
        // Catches a run that has drifted from the measured one before a fault is set on the wrong
        // operation.
        if (disk->Operations() + 1 != ref.first)
            return "the run differs from the measured one";
        // Set only after opening and preparing, so that the fault can strike nothing but the call.
        disk->FailAt(k, fault);
        bool failed = false;
        try {
            call.run(c);
        } catch (const store::StoreError& e) {
            failed = true;
            text = e.Text();
            if (e.Code() != store::ErrorCode::Io)
                return "failed with code " + std::to_string(static_cast<int>(e.Code())) + ", not Io: " + Narrow(text);
        }
        // Without this, a case whose fault was never reached would pass as a call that succeeded.
        if (disk->FaultsThrown() == 0)
            return "the fault never struck";
        std::string wrong;
        // A call may survive a fault, but then its change must be complete: the database has to
        // show the state measured without a fault, not the one before.
        if (!failed) {
            absorbed = true;
            // Cleared first, because the checks in Shows use the same disk.
            disk->ClearFault();
            wrong = Shows(*db, *disk, ref.after, "the call succeeded although operation failed, but");
            if (wrong.empty() && !call.mayLeaveFiles)
                wrong = FileDifference(ref.filesAfter, disk->Files(kSimDatabase));
            return wrong;
        }
        // The text must hold both the database's path and the system's own message for the error
        // this kind of fault raises.
        if (text.find(kSimDatabase) == std::wstring::npos || text.find(store::SystemText(FaultError(fault.kind))) == std::wstring::npos)
            return "the text names neither the database nor the reason: " + Narrow(text);
        // The user's edited copy has to survive a failed check-in still writable, so that the work
        // can be continued and checked in again. A missing file fails here as well.
        if (call.keptWritable != nullptr) {
            DWORD attributes = GetFileAttributesW(c.Local(call.keptWritable).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
                return "the failed call made the local copy read-only or removed it [" + Narrow(text) + "]";
        }
        // ClearFault comes only further down, so the state is checked with the fault still set on
        // this disk.
        wrong = Shows(*db, *disk, before_, "after the failure");
        if (wrong.empty() && !call.mayLeaveFiles)
            wrong = FileDifference(ref.filesBefore, disk->Files(kSimDatabase));
        if (!wrong.empty())
            return wrong + " [" + Narrow(text) + "]";
        // The retry stands for the cause having gone away, such as space freed on a full disk. It
        // uses the same open database, so state left in memory by the failed call would show here.
        disk->ClearFault();
        try {
            call.prepare(c);
            call.run(c);
        } catch (const store::StoreError& e) {
            return "the same call made again failed: " + Narrow(e.Text()) + " [first failure: " + Narrow(text) + "]";
        }
        wrong = Shows(*db, *disk, ref.after, "after the call made again");
        // mayLeaveFiles is not consulted: once the call has succeeded, even a checkpoint must end
        // with the measured set of files.
        if (wrong.empty())
            wrong = FileDifference(ref.filesAfter, disk->Files(kSimDatabase));
        return wrong.empty() ? wrong : wrong + " [first failure: " + Narrow(text) + "]";
    }

private:
    StoreDump Dump(store::Database& db, const ContentChoice& contents) { return DumpDatabase(db, scratch_, contents); }

    // Whether the database shows `expected` to this process, to a new one
    // and after a power loss, and checks clean.
    std::string Shows(store::Database& db, const SimDisk& disk, const StoreDump& expected, const std::string& when)
    {
        std::string why;
        try {
            // Check runs before the dumps are compared, so a damaged store is reported as such and
            // not as a differing line.
            std::string wrong = Clean(db);
            if (!wrong.empty())
                return when + ": " + wrong;
            // Versions whose line matches one in `expected` take its digest over without a Get;
            // only the others are read.
            if (!SameState(expected, Dump(db, NewContents(expected)), &why))
                return when + ", the database shows another state: " + why;
            struct Other {
                const char* who;
                // Both are separate copies of the disk, so whatever opening them writes does not
                // reach the live database, which Try still needs for the retry. The clone keeps
                // what the disk holds now; the crash image, made with the default plan, stands for
                // the power loss.
                std::shared_ptr<SimDisk> disk;
            } const others[] = {{"a new process", disk.Clone()}, {"after a power loss", disk.CrashImage(CrashPlan())}};
            for (const Other& o : others) {
                auto fresh = store::Database::Open(kSimIni, o.disk);
                wrong = Clean(*fresh);
                if (!wrong.empty())
                    return when + ", " + o.who + ": " + wrong;
                if (!SameState(expected, Dump(*fresh, NewContents(expected)), &why))
                    return when + ", " + o.who + " sees another state: " + why;
            }
        } catch (const store::StoreError& e) {
            // An error while looking becomes a failure text, so one bad case does not stop the
            // sweep.
            return when + ": StoreError: " + Narrow(e.Text());
        }
        return std::string();
    }

    static std::string Clean(store::Database& db)
    {
        std::vector<store::CheckFinding> findings = db.Check();
        // Reports only the first finding; one is enough to fail the case.
        return findings.empty() ? std::string() : "Check: " + Narrow(findings[0].what);
    }

    // Declared first because work_ and scratch_ are built from it, and members are initialized in
    // order of declaration.
    TempFolder folder_;
    std::wstring work_, scratch_;
    std::shared_ptr<SimDisk> base_;   // the database the calls are made on, unflushed changes and all
    // The expected state after each failed call, and the source of digests for Measure's dump.
    StoreDump before_;
};

} // namespace

// Goes through every call, each of its operations and each fault that makes a distinct case there.
// Wrong results are collected and reported together at the end, so one run shows the whole pattern
// of failures.
TEST(StoreFailedIo, EveryOperationOfAChangeFailingLeavesTheDatabaseAsBefore)
{
    ULONGLONG start = GetTickCount64();
    FaultRig rig;
    size_t cases = 0, absorbedCount = 0, pathOnly = 0;
    std::vector<std::string> failures, absorbed;
    std::string pathOnlyExample;
    std::map<std::string, size_t> byCall;
    for (const Call& call : kCalls) {
        FaultRig::Reference ref = rig.Measure(call);
        // Requires at least two operations. A call that did none would give last = first - 1, and
        // the loop below would pass without trying anything.
        ASSERT_LT(ref.first, ref.last) << call.name;
        for (std::uint64_t k = ref.first; k <= ref.last; ++k) {
            const OpRecord& op = *std::find_if(ref.log.begin(), ref.log.end(), [k](const OpRecord& r) { return r.number == k; });
            for (const FaultCase& f : kFaults) {
                if (!Distinct(f, op.op))
                    continue;
                ++cases;
                bool wasAbsorbed = false;
                std::wstring text;
                std::string wrong = rig.Try(call, ref, k, f.fault, wasAbsorbed, text);
                // Counted and printed, but not a failure: Try already insists on the database's
                // path, and this only notes texts that leave out the ini file. The text is empty
                // when the call succeeded.
                if (!text.empty() && text.find(kSimIni) == std::wstring::npos) {
                    // It names the database by one of its files only.
                    if (pathOnly++ == 0)
                        pathOnlyExample = std::string(call.name) + ": " + Narrow(text);
                }
                // Numbers the operation within the call: k = 45 in a range of 41 to 52 reads
                // "operation 5 of 12".
                std::ostringstream where;
                where << call.name << ", operation " << k - ref.first + 1 << " of " << ref.last - ref.first + 1 << " ("
                      << Narrow(DiskOpName(op.op)) << " " << Narrow(op.path) << "), " << f.name;
                // Surviving the fault counts here only if the result was right; otherwise the case
                // is listed as a failure.
                if (wasAbsorbed && wrong.empty()) {
                    ++absorbedCount;
                    absorbed.push_back(where.str());
                }
                if (!wrong.empty()) {
                    failures.push_back(where.str() + ": " + wrong);
                    ++byCall[call.name];
                }
            }
        }
    }
    std::printf("[ faults   ] %zu calls, %zu cases, failures %zu, succeeded despite the fault %zu, %.1f s\n",
                sizeof kCalls / sizeof kCalls[0], cases, failures.size(), absorbedCount, (GetTickCount64() - start) / 1000.0);
    for (const std::string& a : absorbed)
        std::printf("[ faults   ] succeeded despite: %s\n", a.c_str());
    if (pathOnly > 0)
        std::printf("[ faults   ] %zu failure texts name a file of the database but not its srcsafe.ini, e.g. %s\n", pathOnly,
                    pathOnlyExample.c_str());
    if (!failures.empty()) {
        std::string text;
        // Lists at most 60 failures: 75 give 60 lines and "... and 15 more". The counts per call
        // after them cover all 75.
        for (size_t i = 0; i < failures.size() && i < 60; ++i)
            text += failures[i] + "\n";
        if (failures.size() > 60)
            text += "... and " + std::to_string(failures.size() - 60) + " more\n";
        for (const auto& c : byCall)
            text += "  " + std::to_string(c.second) + "  " + c.first + "\n";
        ADD_FAILURE() << failures.size() << " failures:\n" << text;
    }
}

// A writer that dies after staging a large content (as a killed process, so
// the system keeps all it was given) leaves the file in the store's staging
// folder; the next writer that stages clears it, and a blob file never holds
// a content that was not whole.
TEST(StoreFailedIo, AContentLeftByAWriterThatDiedIsClearedByTheNextWriter)
{
    TempFolder folder(L"deadwriter");
    std::wstring work = folder / L"work";
    ResetFolder(work);
    std::shared_ptr<SimDisk> base = NewSimDatabase();
    // Zero means not found; operations are numbered from 1.
    std::uint64_t staged = 0;
    {
        // A trial run on its own clone finds the number of the first flush of a staged file, the
        // point at which the next run is to die.
        auto disk = base->Clone();
        disk->RecordOperations(true);
        WorkloadContext c(store::Database::Open(kSimIni, disk), work);
        c.WriteLocal(L"src\\big.bin", Content("big 1", 70000));
        c.As(L"Admin").Add(store::kRootId, c.Local(L"src\\big.bin").c_str(), L"large", 0);
        for (const OpRecord& op : disk->Log())
            if (staged == 0 && op.op == DiskOp::FlushFile && op.path.find(L"\\staging\\") != std::wstring::npos)
                staged = op.number;
    }
    ASSERT_NE(0u, staged) << "the large content was never staged";

    auto dying = base->Clone();
    // The second run repeats the first one's steps from the same base, so this number falls on the
    // same flush.
    dying->CrashAfter(staged);
    {
        // The block ends the dead writer's database object before the disk image is taken.
        WorkloadContext c(store::Database::Open(kSimIni, dying), work);
        c.WriteLocal(L"src\\big.bin", Content("big 1", 70000));
        // Expects SimCrash itself: a StoreError would mean that the store reported a failure
        // instead of the writer dying.
        EXPECT_THROW(c.As(L"Admin").Add(store::kRootId, c.Local(L"src\\big.bin").c_str(), L"large", 0), SimCrash);
    }
    CrashPlan kept;   // a killed process: the system writes out all it was given
    kept.keepWrite = 1;
    kept.keepEntry = 1;
    kept.keepCounters = true;
    auto after = dying->CrashImage(kept);
    std::vector<std::wstring> left = after->Files(kSimDatabase + std::wstring(L"\\data\\staging"));
    // Makes sure there is something to clear; with an empty folder the later check would prove
    // nothing.
    ASSERT_EQ(1u, left.size()) << "the dead writer's staged content is expected in the staging folder";

    WorkloadContext c(store::Database::Open(kSimIni, after), work);
    // The add never committed, so the next process must not find the file.
    EXPECT_THROW(c.Id(L"$/big.bin"), store::StoreError);
    c.WriteLocal(L"src\\other.bin", Content("other 1", 80000));
    // Large enough to be staged as well, since clearing is the work of the next writer that
    // stages. A different name and content keep it apart from the dead writer's.
    c.As(L"Admin").Add(store::kRootId, c.Local(L"src\\other.bin").c_str(), L"large", 0);
    // Must be empty of both the leftover file and the one this add staged itself.
    EXPECT_TRUE(after->Files(kSimDatabase + std::wstring(L"\\data\\staging")).empty())
        << "left in staging: " << Join(after->Files(kSimDatabase + std::wstring(L"\\data\\staging")));
    std::vector<store::CheckFinding> findings = c.Db().Check();
    EXPECT_TRUE(findings.empty()) << Narrow(findings.empty() ? std::wstring() : findings[0].what);
}
