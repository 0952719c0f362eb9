// Damaged store files, a thousand times for each kind of file. A small
// database is built once and laid out again for every case; one of its files
// (two, for a swap) is damaged; then the copy is opened, everything reachable
// is read through the store's interface (StoreReadout: lookups, listings with
// item infos, histories, a get of every version, users, working folders) and
// the whole store is checked with Database::Check, as `vssdb check` does.
//
// The store's files are not known by name: they are grouped into kinds by the
// first component of their path below data\, and every kind found is damaged
// the same number of times, by one table of damages and a seeded generator
// (KORVANE_DAMAGE_SEED gives another seed; a failure names its case).
// Damages that leave the very same bytes (the lock file's one byte, a file
// missing once more) are read once and counted for each.
//
// What must hold in every case:
//  1. Nothing crashes or hangs (a watchdog ends the run naming the case), and
//     nothing but StoreError comes out of the store.
//  2. Every read gives what it gave on the intact copy, or fails with a
//     StoreError whose text names a damaged file (a missing file may instead
//     be reported as the database's). A different answer given without a
//     complaint is the one outcome that is never right.
//  3. When any read differs, the damage is found: opening fails, or Check
//     reports a finding that names the damaged file. When no read differs,
//     the damage lay in bytes the store does not use (a history's tail past
//     its committed length, the lock file's byte), or left them as they were,
//     and Check may stay silent. So "Check names the file unless the damage
//     changed nothing readable" holds for any layout.
//  4. Damage stays where it is: a read that damage to a file changes is one
//     that needs the file. A first pass removes each file, and zeroes it,
//     in turn: the reads those two change are the ones that need it. So damage
//     to one item's history may fail that item's reads, not its neighbours'.
//  5. Reading and checking change no store file: no file or folder of the
//     copy differs afterwards but those the case damaged. data\shm, the
//     commit number every process maps, is a cache an open rebuilds: it may
//     create the file when it is missing and lengthen it when it is short,
//     which changes only the damaged file itself; an intact data\shm is
//     mapped and read, never written, by a reader (a write would also fail
//     on a database the user may only read).
// Faults of today's store that the test found are listed in kKnownFaults:
// their cases are reported, and fail nothing until the fault is mended.
#include "server/store/Records.h"
#include "server/store/Passwords.h"
#include "server/store/Store.h"
#include "tests/store/FolderImage.h"
#include "tests/store/StoreReadout.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace storetest;

namespace {

constexpr int kCasesPerKind = 1000;
constexpr ULONGLONG kCaseLimitMs = 20000;   // a case takes tens of milliseconds

enum class Damage { FlipBits, Truncate, ZeroFill, RandomBytes, Swap, Remove };

struct DamageKind {
    Damage damage;
    const char* name;
    bool needsBytes;   // only for a file that is not empty
    bool needsTwin;    // only for a kind of more than one file
};

const DamageKind kDamages[] = {   // in the order of Damage
    {Damage::FlipBits, "bit flip", true, false},
    {Damage::Truncate, "truncation", true, false},
    {Damage::ZeroFill, "zero-fill", true, false},
    {Damage::RandomBytes, "random bytes", true, false},
    {Damage::Swap, "swap", false, true},
    {Damage::Remove, "missing", false, false},
};
constexpr size_t kDamageCount = sizeof kDamages / sizeof kDamages[0];

// splitmix64: small, seedable, the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

struct Case {
    size_t file = 0;
    size_t twin = 0;        // the other file of a swap
    size_t damage = 0;      // into kDamages
    bool whole = false;     // a zero-fill of the whole file
    std::uint64_t seed = 0; // where and how, for the damages that need it
};

using ByteVector = std::vector<std::uint8_t>;

// The damaged bytes of a file, and what was done, from the case's seed.
ByteVector Damaged(const Case& c, const ByteVector& intact, std::string& what)
{
    Random r(c.seed);
    ByteVector b = intact;
    size_t size = b.size();
    switch (kDamages[c.damage].damage) {
    case Damage::FlipBits: {
        size_t flips = 1 + r.Below(3);
        what = "bits";
        for (size_t i = 0; i < flips; ++i) {
            size_t bit = r.Below(size * 8);
            b[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            what += " " + std::to_string(bit);
        }
        break;
    }
    case Damage::Truncate:
        b.resize(r.Below(size));
        what = "to " + std::to_string(b.size()) + " of " + std::to_string(size) + " bytes";
        break;
    case Damage::ZeroFill:
    case Damage::RandomBytes: {
        size_t at = 0, length = size;
        if (!c.whole && r.Below(8) != 0) {   // mostly a stretch, now and then the whole file
            at = r.Below(size);
            length = 1 + r.Below(std::min<size_t>(size - at, kDamages[c.damage].damage == Damage::ZeroFill ? 64 : 16));
        }
        for (size_t i = at; i < at + length; ++i)
            b[i] = kDamages[c.damage].damage == Damage::ZeroFill ? 0 : static_cast<std::uint8_t>(r.Next());
        what = "bytes " + std::to_string(at) + ".." + std::to_string(at + length - 1) + " of " + std::to_string(size);
        break;
    }
    case Damage::Swap:
    case Damage::Remove:
        break;
    }
    return b;
}

// A database with a little of everything: projects three deep, files with
// several versions (one binary, two sharing a content, one too large to
// travel in the log), labels on a file and a project, check-outs by two
// users, working folders and current projects. Items 1 to 31 fill the first
// chunk of item records; the first chunk, the users and every history and
// content so far are checkpointed into their files. What comes after lies
// in the log over them: the second chunk rewritten, a checkpointed history
// appended to, new histories and contents. So every kind of file holds
// committed records that reads need.
std::wstring BuildSample(const std::wstring& folder)
{
    store::AcceptFewerIterations(1);   // logging in is asked thousands of times
    store::CreateOptions options;
    options.passwordIterations = 1;
    std::shared_ptr<store::Database> db = store::Database::Create(folder + L"\\db", options);
    db->AddUser(L"Alice", L"alice");
    db->AddUser(L"Bob", L"bob");
    store::Session admin = db->Trusted(L"Admin");
    store::Session alice = db->Trusted(L"Alice");
    store::Session bob = db->Trusted(L"Bob");
    store::ItemInfo a = admin.NewSubproject(store::kRootId, L"A", L"first");
    store::ItemInfo sub = admin.NewSubproject(a.id, L"Sub", L"below");
    store::ItemInfo b = admin.NewSubproject(store::kRootId, L"B", L"second");
    std::wstring local = folder + L"\\local";
    CreateDirectoryW(local.c_str(), nullptr);
    auto add = [&](const store::ItemInfo& project, const std::wstring& name, const std::string& content) {
        WriteText(local + L"\\" + name, content);
        return admin.Add(project.id, (local + L"\\" + name).c_str(), L"added", 0);
    };
    auto revise = [&](const store::ItemInfo& file, const std::string& content) {
        std::wstring path = local + L"\\" + file.name;
        admin.Checkout(file.id, L"revising", path.c_str(), store::flags::RepReplace);
        WriteText(path, content);
        admin.Checkin(file.id, L"revised", path.c_str(), 0);
    };
    store::ItemInfo a1 = add(a, L"a1.txt", "alpha one\r\n");
    revise(a1, "alpha one\r\nand two\r\n");
    admin.Label(a1.id, L"Beta", L"for testers");
    revise(a1, "alpha one\r\nand two\r\nand three\r\n");
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    store::ItemInfo a2 = add(a, L"a2.bin", binary);
    revise(a2, binary + binary);
    store::ItemInfo s1 = add(sub, L"s1.txt", "sub one\r\n");
    revise(s1, "sub two\r\n");
    store::ItemInfo b1 = add(b, L"b1.txt", "bravo\r\n");
    admin.Label(b1.id, L"R1", L"");
    add(b, L"b2.txt", "alpha one\r\n");   // the content of a1's first version
    admin.Label(a.id, L"Release", L"the whole project");
    store::ItemInfo c = admin.NewSubproject(store::kRootId, L"C", L"the rest of the first chunk");
    for (store::ItemInfo last = c; last.id + 1 < store::kChunkItems;)
        last = add(c, L"c" + std::to_wstring(last.id + 1) + L".txt", "filler\r\n");
    store::ItemInfo d = admin.NewSubproject(store::kRootId, L"D", L"the second chunk");
    if (d.id != store::kChunkItems)
        throw std::runtime_error("the sample's project D is not the first item of the second chunk");
    bob.Checkout(b1.id, L"", (folder + L"\\work\\Bob\\b1.txt").c_str(), 0);
    admin.SetWorkingFolder(store::kRootId, folder + L"\\work\\Admin");
    alice.SetWorkingFolder(a.id, folder + L"\\work\\Alice");
    bob.SetWorkingFolder(b.id, folder + L"\\work\\Bob");
    alice.SetCurrentProject(L"$/A/Sub");
    bob.SetCurrentProject(L"$/B");
    db->Checkpoint();
    std::string large;
    for (int i = 0; i < 100000; ++i)
        large += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    add(d, L"large.txt", large);
    store::ItemInfo d1 = add(d, L"d1.txt", "delta\r\n");
    revise(d1, "delta\r\nand two\r\n");
    admin.Label(d.id, L"R2", L"after the checkpoint");
    alice.Checkout(d1.id, L"Alice's change", (folder + L"\\work\\Alice\\d1.txt").c_str(), 0);
    return db->IniPath();
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool NamesAny(const std::string& text, const std::vector<std::string>& lowerNames)
{
    std::string t = Lower(text);
    for (const std::string& n : lowerNames)
        if (t.find(n) != std::string::npos)
            return true;
    return false;
}

// Printable, and short enough for a failure message.
std::string Shown(const std::string& s)
{
    std::string out;
    for (char c : s.substr(0, 300))
        out += (c >= 32 && c < 127) ? c : '.';
    return s.size() > 300 ? out + "..." : out;
}

// What can go wrong, by the numbers of the header.
enum class Fault { Unexpected, WrongAnswer, Unnamed, NotFound, Spread };
const char* const kFaultNames[] = {
    "something but StoreError came out (1)",
    "a different answer without a complaint (2a)",
    "a failure that does not name the damaged file (2n)",
    "reads changed, but neither opening nor the check named the file (3)",
    "a read that does not need the file changed (4)",
};
constexpr size_t kFaultCount = sizeof kFaultNames / sizeof kFaultNames[0];

struct Problem {
    Fault fault;
    std::string text;
};

struct Verdict {
    std::vector<size_t> changed;   // readout lines that differ from the intact ones
    bool refusedToOpen = false;
    bool checkNamedIt = false;
    int foreign = 0;               // entries changed by the store itself while reading
    std::vector<Problem> problems;
};

// Everything the cases share, read-only while they run.
struct Fixture {
    FolderImage image;
    ByteVector ini;                          // srcsafe.ini, laid beside data\ in each copy
    ReadPlan plan;
    std::vector<std::string> intact;         // outcome per readout line
    std::vector<std::set<size_t>> needs;     // per file: the lines that need it (after the first pass)
    bool needsKnown = false;
};

class Worker {
public:
    Worker(const Fixture& f, const std::wstring& folder) : f_(f), copy_(f.image, folder + L"\\db\\data")
    {
        ini_ = folder + L"\\db\\srcsafe.ini";
        HANDLE h = CreateFileW(ini_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD wrote = 0;
            WriteFile(h, f.ini.data(), static_cast<DWORD>(f.ini.size()), &wrote, nullptr);
            CloseHandle(h);
        }
        scratch_ = folder + L"\\scratch";
        CreateDirectoryW(scratch_.c_str(), nullptr);
        LayOutCopies(f.plan, scratch_);
        wchar_t full[MAX_PATH];
        DWORD n = GetFullPathNameW(ini_.c_str(), MAX_PATH, full, nullptr);
        fullIni_ = (n > 0 && n < MAX_PATH) ? std::wstring(full, n) : ini_;
    }

    const std::wstring& Ini() const { return ini_; }
    const std::wstring& Scratch() const { return scratch_; }

    // What the case is doing, for the watchdog and the crash report.
    std::string Current()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return current_;
    }
    ULONGLONG Since() const { return since_.load(); }

    Verdict Run(const Case& c)
    {
        const ImageFile& file = f_.image.Files()[c.file];
        const DamageKind& damage = kDamages[c.damage];
        std::string what;
        ByteVector bytes = Damaged(c, file.bytes, what);
        std::vector<std::string> names = {Lower(Narrow(copy_.PathOf(file.relative)))};
        std::string description = std::string(damage.name) + " of " + Narrow(file.relative);
        if (damage.damage == Damage::Swap) {
            const ImageFile& twin = f_.image.Files()[c.twin];
            names.push_back(Lower(Narrow(copy_.PathOf(twin.relative))));
            description += " with " + Narrow(twin.relative);
        }
        if (!what.empty())
            description += " (" + what + ")";
        if (damage.damage == Damage::Remove) {
            // A missing core file may be reported as the database's.
            names.push_back(Lower(Narrow(fullIni_)));
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            current_ = description + ", seed " + std::to_string(c.seed);
        }
        since_ = GetTickCount64();

        if (damage.damage == Damage::Remove) {
            copy_.Remove(file.relative);
        } else if (damage.damage == Damage::Swap) {
            copy_.Overwrite(file.relative, f_.image.Files()[c.twin].bytes);
            copy_.Overwrite(f_.image.Files()[c.twin].relative, file.bytes);
        } else {
            copy_.Overwrite(file.relative, bytes);
        }

        Verdict v;
        Readout readout = ReadEverything(ini_, f_.plan, scratch_);
        v.refusedToOpen = !readout.database;
        std::string checked = readout.openError;
        if (readout.database) {
            checked = OutcomeOf([&] {
                std::string all;
                for (const store::CheckFinding& finding : readout.database->Check())
                    all += Narrow(finding.what) + "\n";
                return all;
            });
            readout.database.reset();
        }
        Judge(description, names, readout, checked, c, v);
        v.foreign = copy_.Restore();
        since_ = 0;
        return v;
    }

private:
    void Judge(const std::string& description, const std::vector<std::string>& names, const Readout& readout,
               const std::string& checked, const Case& c, Verdict& v)
    {
        // One example of each fault per case.
        auto problem = [&](Fault fault, const std::string& text) {
            for (const Problem& p : v.problems)
                if (p.fault == fault)
                    return;
            v.problems.push_back(Problem{fault, description + ": " + text});
        };
        if (readout.lines.size() != f_.intact.size()) {
            problem(Fault::Unexpected, "the readout has " + std::to_string(readout.lines.size()) + " lines, the intact one " +
                    std::to_string(f_.intact.size()));
            return;
        }
        for (size_t i = 0; i < readout.lines.size(); ++i) {
            const std::string& got = readout.lines[i].second;
            if (got == f_.intact[i])
                continue;
            v.changed.push_back(i);
            if (got.compare(0, 3, "!! ") == 0)
                problem(Fault::Unexpected, readout.lines[i].first + " threw: " + Shown(got));
            else if (got.compare(0, 2, "! ") != 0)
                problem(Fault::WrongAnswer,
                        readout.lines[i].first + " gave \"" + Shown(got) + "\" instead of \"" + Shown(f_.intact[i]) + "\"");
            else if (!NamesAny(got, names))
                problem(Fault::Unnamed, readout.lines[i].first + " failed without naming the damaged file: " + Shown(got));
        }
        if (checked.compare(0, 3, "!! ") == 0)
            problem(Fault::Unexpected, "the check threw: " + checked);
        v.checkNamedIt = (v.refusedToOpen && NamesAny(readout.openError, names)) || NamesAny(checked, names);
        if (!v.changed.empty() && !v.checkNamedIt)
            problem(Fault::NotFound, "reads changed (" + readout.lines[v.changed[0]].first + ": " + Shown(readout.lines[v.changed[0]].second) +
                    ") but the check did not name the file: " + (checked.empty() ? std::string("no findings") : Shown(checked)));
        if (f_.needsKnown) {
            std::set<size_t> allowed = f_.needs[c.file];
            if (kDamages[c.damage].damage == Damage::Swap)
                allowed.insert(f_.needs[c.twin].begin(), f_.needs[c.twin].end());
            for (size_t i : v.changed) {
                if (allowed.count(i) == 0) {
                    problem(Fault::Spread, readout.lines[i].first + " changed (" + Shown(readout.lines[i].second) +
                                               ") though it does not need the damaged file");
                    break;
                }
            }
        }
    }

    const Fixture& f_;
    FolderCopy copy_;
    std::wstring ini_;
    std::wstring fullIni_;
    std::wstring scratch_;
    std::mutex mutex_;
    std::string current_;
    std::atomic<ULONGLONG> since_{0};
};

// Ends the process, naming the case, when a case runs past its limit.
class Watchdog {
public:
    explicit Watchdog(std::vector<std::unique_ptr<Worker>>& workers) : workers_(workers), thread_([this] { Watch(); }) {}
    ~Watchdog()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Watch()
    {
        while (!stop_) {
            Sleep(100);
            for (const std::unique_ptr<Worker>& w : workers_) {
                ULONGLONG since = w->Since();
                if (since != 0 && GetTickCount64() - since > kCaseLimitMs) {
                    std::fprintf(stderr, "A case ran for over %u s and was taken for a hang: %s\n",
                                 static_cast<unsigned>(kCaseLimitMs / 1000), w->Current().c_str());
                    std::fflush(stderr);
                    TerminateProcess(GetCurrentProcess(), 3);
                }
            }
        }
    }

    std::vector<std::unique_ptr<Worker>>& workers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The worker of the thread that crashed, for the crash report.
thread_local Worker* t_worker = nullptr;

// Names the case running on a thread that crashed, while it is in place.
class CrashReport {
public:
    CrashReport() : previous_(SetUnhandledExceptionFilter(Report)) {}
    ~CrashReport() { SetUnhandledExceptionFilter(previous_); }
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

private:
    static LONG WINAPI Report(EXCEPTION_POINTERS* info)
    {
        if (t_worker != nullptr) {
            std::fprintf(stderr, "Exception 0x%08lx while running a case: %s\n",
                         static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode), t_worker->Current().c_str());
            std::fflush(stderr);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    LPTOP_LEVEL_EXCEPTION_FILTER previous_;
};

// Runs the cases on every worker at once; verdicts in the cases' order.
std::vector<Verdict> RunAll(std::vector<std::unique_ptr<Worker>>& workers, const std::vector<Case>& cases)
{
    std::vector<Verdict> verdicts(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::string> failures(workers.size());
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers.size(); ++w) {
        threads.emplace_back([&, w] {
            t_worker = workers[w].get();
            try {
                for (size_t i = next++; i < cases.size(); i = next++)
                    verdicts[i] = workers[w]->Run(cases[i]);
            } catch (const std::exception& e) {
                failures[w] = std::string("a worker stopped: ") + e.what() + " during " + workers[w]->Current();
                next = cases.size();
            }
            t_worker = nullptr;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::string& f : failures)
        if (!f.empty())
            ADD_FAILURE() << f;
    return verdicts;
}

// Faults of today's store that this test found, each awaiting its mend. Its
// cases are reported but do not fail the test; a fault no longer seen does,
// so that its line goes with the mend.
struct KnownFault {
    Fault fault;
    const wchar_t* kind;
    Damage damage;
    const char* what;
};
// None today: entries go here as {fault, kind, damage, "what goes wrong"}.
const std::vector<KnownFault> kKnownFaults = {};

std::uint64_t SeedFromEnvironment()
{
    char buffer[32];
    DWORD n = GetEnvironmentVariableA("KORVANE_DAMAGE_SEED", buffer, sizeof buffer);
    return (n > 0 && n < sizeof buffer) ? std::strtoull(buffer, nullptr, 10) : 20261201u;
}

TEST(StoreDamageRounds, AThousandDamagesOfEachKindOfFile)
{
    double started = static_cast<double>(GetTickCount64());
    TempFolder root(L"damage");
    Fixture f;
    std::vector<Account> accounts = {{L"Admin", L""}, {L"Alice", L"alice"}, {L"Bob", L"bob"}};
    {
        std::wstring ini = BuildSample(root / L"intact");
        f.plan = ReadPlan::Of(ini, accounts, root.Path());
        std::shared_ptr<store::Database> db = store::Database::Open(ini);
        for (const store::CheckFinding& finding : db->Check())
            ADD_FAILURE() << "the intact database: " << Narrow(finding.what);
        std::string text = ReadText(ini);
        f.ini.assign(text.begin(), text.end());
        f.image = FolderImage::Capture(root / L"intact\\db\\data");
    }
    ASSERT_FALSE(f.image.Files().empty());
    for (size_t d = 0; d < kDamageCount; ++d)
        ASSERT_EQ(static_cast<size_t>(kDamages[d].damage), d) << "kDamages is out of the order of Damage";

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_t workerCount = std::max<size_t>(2, std::min<size_t>(8, system.dwNumberOfProcessors));
    std::vector<std::unique_ptr<Worker>> workers;
    for (size_t w = 0; w < workerCount; ++w) {
        std::wstring folder = root / (L"w" + std::to_wstring(w));
        CreateDirectoryW(folder.c_str(), nullptr);
        workers.emplace_back(new Worker(f, folder));
    }
    Watchdog watchdog(workers);
    CrashReport crashReport;

    // The intact readout, on a copy: nothing in it may be a failure of the store.
    Readout intact = ReadEverything(workers[0]->Ini(), f.plan, workers[0]->Scratch());
    ASSERT_TRUE(intact.database) << intact.openError;
    intact.database.reset();
    for (const auto& line : intact.lines) {
        f.intact.push_back(line.second);
        bool expected = line.second.compare(0, 18, "! NoWorkingFolder ") == 0 ||
                        (line.second.compare(0, 1, "!") != 0 && line.second.compare(0, 15, "another content") != 0);
        EXPECT_TRUE(expected) << line.first << ": " << line.second;
    }

    std::map<std::wstring, std::vector<size_t>> kinds;
    for (size_t i = 0; i < f.image.Files().size(); ++i)
        kinds[KindOf(f.image.Files()[i].relative)].push_back(i);

    // First pass: each file missing, then zeroed, tells which reads need it.
    std::vector<Case> probes;
    for (size_t i = 0; i < f.image.Files().size(); ++i) {
        Case c;
        c.file = i;
        c.damage = static_cast<size_t>(Damage::Remove);
        probes.push_back(c);
        if (!f.image.Files()[i].bytes.empty()) {
            c.damage = static_cast<size_t>(Damage::ZeroFill);
            c.whole = true;
            probes.push_back(c);
        }
    }
    std::vector<Verdict> probed = RunAll(workers, probes);
    f.needs.resize(f.image.Files().size());
    for (size_t i = 0; i < probes.size(); ++i)
        f.needs[probes[i].file].insert(probed[i].changed.begin(), probed[i].changed.end());
    f.needsKnown = true;

    // Then a thousand random damages of each kind; damages that leave the
    // same bytes are read once.
    std::uint64_t seed = SeedFromEnvironment();
    Random r(seed);
    std::vector<Case> cases;
    for (const auto& kind : kinds) {
        for (int n = 0; n < kCasesPerKind; ++n) {
            Case c;
            c.file = kind.second[r.Below(kind.second.size())];
            std::vector<size_t> usable;
            for (size_t d = 0; d < kDamageCount; ++d)
                if ((!kDamages[d].needsBytes || !f.image.Files()[c.file].bytes.empty()) &&
                    (!kDamages[d].needsTwin || kind.second.size() > 1))
                    usable.push_back(d);
            c.damage = usable[r.Below(usable.size())];
            if (kDamages[c.damage].needsTwin) {
                do
                    c.twin = kind.second[r.Below(kind.second.size())];
                while (c.twin == c.file);
            }
            c.seed = r.Next();
            cases.push_back(c);
        }
    }
    std::map<std::string, size_t> states;   // the damaged files' bytes -> the case that reads them
    std::vector<size_t> readBy(cases.size());
    std::vector<Case> distinct;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string what, key;
        switch (kDamages[c.damage].damage) {
        case Damage::Remove:
            key = "missing " + std::to_string(c.file);
            break;
        case Damage::Swap:
            key = "swap " + std::to_string(std::min(c.file, c.twin)) + " " + std::to_string(std::max(c.file, c.twin));
            break;
        default: {
            ByteVector b = Damaged(c, f.image.Files()[c.file].bytes, what);
            key = "bytes " + std::to_string(c.file) + " " + std::string(b.begin(), b.end());
        }
        }
        auto known = states.emplace(key, distinct.size());
        if (known.second)
            distinct.push_back(c);
        readBy[i] = known.first->second;
    }
    std::vector<Verdict> verdicts = RunAll(workers, distinct);

    // Figures.
    struct Tally {
        int cases = 0, refused = 0, found = 0, unchanged = 0, foreign = 0;
        int byDamage[kDamageCount] = {};
        int byFault[kFaultCount] = {};
    };
    struct Group {   // cases of one fault, by kind and damage
        int cases = 0;
        std::string example;
    };
    std::map<std::wstring, Tally> tallies;
    std::map<std::tuple<size_t, std::wstring, size_t>, Group> groups;   // fault, kind, damage
    auto tally = [&](const Case& c, const Verdict& v) {
        std::wstring kind = KindOf(f.image.Files()[c.file].relative);
        Tally& t = tallies[kind];
        ++t.cases;
        ++t.byDamage[c.damage];
        t.refused += v.refusedToOpen ? 1 : 0;
        t.found += v.checkNamedIt ? 1 : 0;
        t.unchanged += v.changed.empty() ? 1 : 0;
        t.foreign += v.foreign != 0 ? 1 : 0;
        for (const Problem& p : v.problems) {
            ++t.byFault[static_cast<size_t>(p.fault)];
            Group& g = groups[std::make_tuple(static_cast<size_t>(p.fault), kind, c.damage)];
            if (g.cases++ == 0)
                g.example = p.text;
        }
    };
    for (size_t i = 0; i < probes.size(); ++i)
        tally(probes[i], probed[i]);
    for (size_t i = 0; i < cases.size(); ++i)
        tally(cases[i], verdicts[readBy[i]]);
    double seconds = (static_cast<double>(GetTickCount64()) - started) / 1000.0;
    std::printf("%u files in %u kinds, %u questions per readout, seed %llu, %u workers\n",
                static_cast<unsigned>(f.image.Files().size()), static_cast<unsigned>(kinds.size()),
                static_cast<unsigned>(f.intact.size()), static_cast<unsigned long long>(seed), static_cast<unsigned>(workerCount));
    std::printf("%-8s %5s | %5s %5s %5s %6s %5s %5s | %6s %7s %6s %6s | %s\n", "kind", "files", "flip", "trunc", "zero",
                "random", "swap", "miss", "cases", "no-open", "found", "same", "faults 1 2a 2n 3 4");
    int total = 0;
    for (const auto& k : tallies) {
        const Tally& t = k.second;
        std::string faults;
        for (size_t i = 0; i < kFaultCount; ++i)
            faults += " " + std::to_string(t.byFault[i]);
        std::printf("%-8s %5u | %5d %5d %5d %6d %5d %5d | %6d %7d %6d %6d |%s\n", Narrow(k.first).c_str(),
                    static_cast<unsigned>(kinds[k.first].size()), t.byDamage[0], t.byDamage[1], t.byDamage[2], t.byDamage[3],
                    t.byDamage[4], t.byDamage[5], t.cases, t.refused, t.found, t.unchanged, faults.c_str());
        total += t.cases;
        EXPECT_EQ(0, t.foreign) << "reading or checking changed store files in " << t.foreign << " cases of kind "
                                << Narrow(k.first);
    }
    std::printf("%d damages (%u distinct sets of files read) in %.1f s. no-open: opening refused; found: opening or the "
                "check named the file; same: no read changed; faults by the numbers of the test's header\n",
                total, static_cast<unsigned>(probes.size() + distinct.size()), seconds);

    // The faults, known ones apart.
    std::vector<bool> seen(kKnownFaults.size());
    for (const auto& g : groups) {
        const KnownFault* known = nullptr;
        for (size_t k = 0; k < seen.size(); ++k) {
            const KnownFault& kf = kKnownFaults[k];
            if (static_cast<size_t>(kf.fault) == std::get<0>(g.first) && kf.kind == std::get<1>(g.first) &&
                static_cast<size_t>(kf.damage) == std::get<2>(g.first)) {
                known = &kf;
                seen[k] = true;
            }
        }
        std::string text = std::to_string(g.second.cases) + " cases of " + kFaultNames[std::get<0>(g.first)] + ", " +
                           kDamages[std::get<2>(g.first)].name + " of " + Narrow(std::get<1>(g.first)) + ", e.g.\n  " +
                           g.second.example;
        if (known != nullptr)
            std::printf("known fault, awaiting its mend (%s): %s\n", known->what, text.c_str());
        else
            ADD_FAILURE() << text;
    }
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_TRUE(seen[k]) << "the known fault \"" << kKnownFaults[k].what
                             << "\" was not seen: when it is mended, its line in kKnownFaults goes";
    std::fflush(stdout);
}

} // namespace
