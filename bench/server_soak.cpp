// Soak of the COM server (not part of the tests): PROCESSES processes
// (server_soak_worker) each make OPERATIONS calls through one long-lived
// database object on one database: check outs and ins competing for shared
// files, gets, labels, adds, listings, histories and lookups. Meanwhile this
// process keeps a database object of its own for the whole run and lists the
// shared project once a second. At the end every change the workers
// acknowledged is looked for through the store (each check-in's version and
// content, each label, each added file, nothing left checked out, the store
// checks clean). Prints the calls, the changes acknowledged and lost, and the
// working set, private memory and handle count of each long-lived object's
// process at its start and end; exits with 1 on any problem.
//   server_soak [OPERATIONS [PROCESSES]]     (default: 10,000 calls in 8 processes)
#include "bench/BenchSupport.h"
#include "bench/ProcessFigures.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/store/LocalFiles.h"
#include "server/store/Store.h"
#include "tests/store/StoreTestSupport.h"
#include "sourcesafe.h"
#include "toolkit/Com.h"

namespace {

// The file names carry this number padded to two digits, s01 to s16, and BuildDatabase and Verify
// each build them on their own. Change the padding in both places, or Verify looks up names that
// were never added.
constexpr int kSharedFiles = 16;
constexpr int kOwnFiles = 4;
constexpr DWORD kProgressMs = 30000;

std::string Narrow(const std::wstring& s) { return bench::Narrow(s); }

std::wstring Widen(const std::string& s) { return bench::Widen(s); }

// Bytes come back as they are on disk, since the stream is binary. A file that cannot be opened
// gives an empty string and no error, so a worker that has not yet written its acknowledgements
// simply counts as having none.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The index starts at 0 and the name at 1, so index 0 is W1. The same name serves as the database
// user, the worker's own subproject and the stem of its .ack and .report files, and Verify
// rebuilds specs from it.
std::wstring UserName(int index) { return L"W" + std::to_wstring(index + 1); }

void WriteLocal(const std::wstring& path, const std::string& text) {
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
}

// Lays out $/Soak with Shared (s01 to s16) and one subproject for each user (o1 to o4). Each file
// first holds its own name as content. These adds are version 1 of each file, which Verify leaves
// out when it collects check-ins. The scratch folder lies inside the database folder, so removing
// that folder also removes the local copies, acknowledgements and reports.
void BuildDatabase(const std::wstring& folder, int processes) {
    store::CreateOptions options;
    options.passwordIterations = 10000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    for (int w = 0; w < processes; ++w) db->AddUser(UserName(w), L"");
    store::Session admin = db->Trusted(L"Admin");
    std::wstring scratch = folder + L"\\scratch";
    store::CreateFolders(scratch);
    store::ItemInfo soak = admin.NewSubproject(store::kRootId, L"Soak", nullptr);
    store::ItemInfo shared = admin.NewSubproject(soak.id, L"Shared", nullptr);
    for (int i = 1; i <= kSharedFiles; ++i) {
        std::wstring name = L"s" + std::wstring(i < 10 ? L"0" : L"") + std::to_wstring(i);
        WriteLocal(scratch + L"\\" + name, Narrow(name));
        admin.Add(shared.id, (scratch + L"\\" + name).c_str(), nullptr, 0);
    }
    for (int w = 0; w < processes; ++w) {
        store::ItemInfo own = admin.NewSubproject(soak.id, UserName(w).c_str(), nullptr);
        for (int i = 1; i <= kOwnFiles; ++i) {
            std::wstring name = L"o" + std::to_wstring(i);
            // The names o1 to o4 repeat for every user, so a folder for each user keeps the local
            // copies apart.
            std::wstring local = scratch + L"\\" + UserName(w) + L"\\" + name;
            WriteLocal(local, Narrow(name));
            admin.Add(own.id, local.c_str(), nullptr, 0);
        }
    }
}

// What this process's own database object does while the workers run.
struct Monitor {
    tk::ComPtr<IVSSDatabase> db;
    // Only listings that ran to the end are counted; one that breaks off returns false before this
    // is raised.
    long listings = 0;

    // Fetches the project, its collection and each child anew and drops them on return. References
    // held here therefore do not pile up, and growth in this process's figures does not come from
    // them. The names and checkout states are not compared with anything; it is enough that every
    // call succeeds and the count is exactly kSharedFiles, so nothing may be added to or deleted
    // from $/Soak/Shared during the run.
    bool ListShared() {
        tk::ComPtr<IVSSItem> project;
        tk::BStr spec(L"$/Soak/Shared");
        tk::ComPtr<IVSSItems> items;
        long count = 0;
        // The order matters: each call uses the pointer the one before it filled, and the chain
        // stops at the first failure, so no null pointer is called through.
        if (FAILED(db->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put())) ||
            FAILED(project->get_Items(VARIANT_FALSE, items.Put())) || FAILED(items->get_Count(&count)) ||
            count != kSharedFiles)
            return false;
        // The collection is indexed from 1, so the last index is the count itself.
        for (long i = 1; i <= count; ++i) {
            tk::ComPtr<IVSSItem> child;
            tk::Variant index(i);
            tk::BStr name;
            long state = 0;
            if (FAILED(items->get_Item(index.Get(), child.Put())) || FAILED(child->get_Name(name.Put())) ||
                FAILED(child->get_IsCheckedOut(&state)))
                return false;
        }
        ++listings;
        return true;
    }
};

// The process handle is owned here and closed once in wmain, after the exit code is read. The
// status starts at 1, so a worker whose exit code cannot be read still counts as failed.
struct WorkerRun {
    std::wstring user, ack, report;
    HANDLE process = nullptr;
    DWORD status = 1;
};

// Returns the process handle, which the caller must close, or nullptr if the process could not be
// started. The arguments are positional: database, user, operations, ack file, report file, seed.
// Paths are quoted because they may hold spaces; a user name such as W1 needs no quotes.
HANDLE StartWorker(const std::wstring& ini, WorkerRun& w, long operations, int seed) {
    std::wstring line = L"\"" + bench::ProgramFolder() + L"\\server_soak_worker.exe\" \"" + ini + L"\" " + w.user + L" " +
                        std::to_wstring(operations) + L" \"" + w.ack + L"\" \"" + w.report + L"\" " +
                        std::to_wstring(seed);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant pointer.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Counts line ends, so a last line still being written is left out: two full lines and half of a
// third give 2.
long CountLines(const std::wstring& path) {
    std::string text = ReadAll(path);
    long n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Gathers the acknowledgements of all workers. Several check-ins or labels of one shared file
// collect under its spec, while an added spec is kept once however often it is named. Check outs
// are only counted, as Verify has no record to look for.
struct Acknowledged {
    std::map<std::string, std::vector<std::string>> checkins;   // spec -> tags
    std::map<std::string, std::vector<std::string>> labels;     // spec -> names
    std::set<std::string> adds;
    long checkouts = 0;
    long Total() const {
        long n = checkouts + static_cast<long>(adds.size());
        for (const auto& c : checkins) n += static_cast<long>(c.second.size());
        for (const auto& l : labels) n += static_cast<long>(l.second.size());
        return n;
    }
};

// Adds to what is already there, so one call for each worker builds the whole picture. A line is
// an operation, a spec and, for ci and label, a value: "ci $/Soak/Shared/s03 t9" files t9 under
// that spec. Words are split at white space, so neither a spec nor a tag may contain any. Lines
// with another first word are passed over.
void ReadAcks(const std::wstring& path, Acknowledged& a) {
    std::istringstream in(ReadAll(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, spec, value;
        words >> op >> spec >> value;
        if (op == "co") ++a.checkouts;
        else if (op == "ci") a.checkins[spec].push_back(value);
        else if (op == "label") a.labels[spec].push_back(value);
        else if (op == "add") a.adds.insert(spec);
    }
}

// The lost count goes on rising after the list of texts is full. With 25 problems the list holds
// the first 20 and one "...", so it has at most 21 entries. An empty list is what wmain takes as
// success, so anything that should fail the run has to go through Problem.
struct Verdict {
    long lost = 0;
    long unacknowledged = 0;
    std::vector<std::string> problems;
    void Problem(const std::string& text, bool loss) {
        if (loss) ++lost;
        if (problems.size() < 20) problems.push_back(text);
        else if (problems.size() == 20) problems.push_back("...");
    }
};

// Every acknowledged change, looked for through the store.
Verdict Verify(const std::wstring& ini, const std::wstring& scratch, const Acknowledged& a, int processes) {
    Verdict v;
    // Opened through the store and not through the COM server, so the result does not rest on what
    // a server object holds in memory.
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session admin = db->Trusted(L"Admin");
    std::wstring local = scratch + L"\\verify";
    // Joins the files with acknowledged changes to all the files BuildDatabase made. A file nobody
    // acknowledged a change to is thus still searched for leftover check outs and unacknowledged
    // check-ins. The set folds duplicates, so each file is examined once.
    std::set<std::string> specs;
    for (const auto& c : a.checkins) specs.insert(c.first);
    for (const auto& l : a.labels) specs.insert(l.first);
    for (int i = 1; i <= kSharedFiles; ++i) specs.insert("$/Soak/Shared/s" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int w = 0; w < processes; ++w)
        for (int i = 1; i <= kOwnFiles; ++i) specs.insert("$/Soak/" + Narrow(UserName(w)) + "/o" + std::to_string(i));
    for (const std::string& spec : specs) {
        store::ItemInfo item;
        try {
            item = admin.Lookup(Widen(spec));
        } catch (const store::StoreError&) {
            // A missing file counts as one loss, however many acknowledged changes it had.
            v.Problem(spec + " is not there", true);
            continue;
        }
        if (!item.checkouts.empty()) v.Problem(spec + " is left checked out by " + Narrow(item.checkouts[0].user), false);
        // Maps a check-in's comment to its version number. This works because a check-in's tag is
        // expected both as its comment and as its whole content, so tags must be unique within a
        // file; with a repeated comment only one version would be kept.
        std::map<std::string, long> byComment;
        std::set<std::string> labels;
        for (const store::VersionInfo& version : admin.Versions(item.id, 0)) {
            // Entries with a label go to the label set and never count as check-ins. Version 1 is
            // the add and has no tag, so it is skipped too.
            if (!version.label.empty()) labels.insert(Narrow(version.label));
            else if (version.number > 1) byComment[Narrow(version.comment)] = version.number;
        }
        std::set<std::string> acknowledged;
        auto tags = a.checkins.find(spec);
        if (tags != a.checkins.end()) {
            for (const std::string& tag : tags->second) {
                acknowledged.insert(tag);
                auto at = byComment.find(tag);
                if (at == byComment.end()) {
                    v.Problem("the check-in " + tag + " of " + spec + " is lost", true);
                    continue;
                }
                // For a tag t9 found at version 5, version 5 is fetched and its bytes must be
                // exactly t9. Comparing the content catches a version whose record survived but
                // whose data did not. Each fetch replaces the local copy of the one before. A
                // StoreError here is not caught in this function and ends the run in wmain.
                std::wstring written = admin.Get(item.id, at->second, local.c_str(), store::flags::RepReplace);
                store::Bytes bytes = store::ReadLocalFile(written);
                if (std::string(bytes.begin(), bytes.end()) != tag)
                    v.Problem("version " + std::to_string(at->second) + " of " + spec + " does not hold " + tag, true);
            }
        }
        // The opposite direction: what the store holds but no worker reported. It is a problem but
        // not a loss.
        for (const auto& c : byComment)
            if (!acknowledged.count(c.first)) {
                ++v.unacknowledged;
                v.Problem("the check-in " + c.first + " of " + spec + " is there but was never acknowledged", false);
            }
        auto names = a.labels.find(spec);
        if (names != a.labels.end())
            for (const std::string& name : names->second)
                if (!labels.count(name)) v.Problem("the label " + name + " of " + spec + " is lost", true);
    }
    // An added file must hold the last part of its spec, so $/Soak/W1/a7 must contain a7. The
    // lookup and the fetch share one try block, so a StoreError from either counts the file as
    // lost.
    for (const std::string& spec : a.adds) {
        try {
            store::ItemInfo item = admin.Lookup(Widen(spec));
            std::wstring written = admin.Get(item.id, 1, local.c_str(), store::flags::RepReplace);
            store::Bytes bytes = store::ReadLocalFile(written);
            if (std::string(bytes.begin(), bytes.end()) != spec.substr(spec.find_last_of('/') + 1))
                v.Problem("the added file " + spec + " does not hold its name", true);
            if (!item.checkouts.empty()) v.Problem(spec + " is left checked out", false);
        } catch (const store::StoreError&) {
            v.Problem("the added file " + spec + " is lost", true);
        }
    }
    // Findings of the store's own check fail the run but are not counted as lost changes.
    for (const store::CheckFinding& f : db->Check()) v.Problem("check: " + Narrow(f.what), false);
    return v;
}

// Walks the stages in the order they happen, as the map would give them alphabetically. A stage
// the worker never reached is left out.
void PrintFigures(const char* who, const std::map<std::string, std::string>& stages) {
    std::printf("  %-8s", who);
    for (const char* stage : {"open", "warm", "half", "end"}) {
        auto it = stages.find(stage);
        if (it != stages.end()) std::printf("  %s %s", stage, it->second.c_str());
    }
    std::printf("\n");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Without buffering, progress lines show at once even when the output goes to a file or a
    // pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const long operations = argc > 1 ? _wtol(argv[1]) : 10000;
    const int processes = argc > 2 ? _wtoi(argv[2]) : 8;
    // Text that is not a number converts to 0 and is refused here too. The upper bound keeps the
    // handles within the 64 that one WaitForMultipleObjects call accepts, and 100 operations are
    // what the "warm" stage needs.
    if (operations < 100 || processes < 1 || processes > 32) {
        std::fprintf(stderr, "usage: server_soak [OPERATIONS [PROCESSES]]  (at least 100 operations, 1 to 32 processes)\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    try {
        const std::wstring folder = bench::DataFolder() + L"\\server-soak";
        storetest::RemoveTree(folder);   // a failed run's (read-only local copies too)
        // Checks that the folder is really gone, so that leftovers of an earlier run cannot mix
        // with the new database.
        if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
            throw std::runtime_error("cannot remove the database of an earlier run, " + Narrow(folder));
        BuildDatabase(folder, processes);
        const std::wstring ini = folder + L"\\srcsafe.ini";
        const std::wstring scratch = folder + L"\\scratch";
        std::printf("%d processes x %ld operations on %s\n", processes, operations, Narrow(ini).c_str());

        Monitor monitor;
        monitor.db = bench::OpenServer(ini);
        if (!monitor.db) throw std::runtime_error("the monitor has no database object");

        const double started = bench::Seconds();
        // Sized once, so the elements stay where they are while references to them are in use.
        std::vector<WorkerRun> workers(static_cast<size_t>(processes));
        std::vector<HANDLE> handles;
        for (int w = 0; w < processes; ++w) {
            WorkerRun& run = workers[static_cast<size_t>(w)];
            run.user = UserName(w);
            run.ack = scratch + L"\\" + run.user + L".ack";
            run.report = scratch + L"\\" + run.user + L".report";
            // The seed is the worker's number, so it differs between workers and is the same in
            // every run.
            run.process = StartWorker(ini, run, operations, w + 1);
            if (!run.process) throw std::runtime_error("cannot start server_soak_worker.exe");
            handles.push_back(run.process);
        }
        // Measured with the workers' process handles held, as at the end.
        bool monitorFailed = !monitor.ListShared();
        // The first listing has already run, so whatever is set up on first use is part of the
        // start figure and does not look like growth.
        const bench::ProcessFigures monitorStart = bench::CurrentProcessFigures();
        ULONGLONG nextProgress = GetTickCount64() + kProgressMs;
        // Waits for all workers together, and the one-second timeout sets the pace of the
        // listings. Any other result, a failed wait included, ends the loop.
        while (WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, 1000) == WAIT_TIMEOUT) {
            if (!monitor.ListShared()) monitorFailed = true;
            if (GetTickCount64() >= nextProgress) {
                long acks = 0;
                for (const WorkerRun& run : workers) acks += CountLines(run.ack);
                std::printf("  %.0f s: %ld changes acknowledged\n", bench::Seconds() - started, acks);
                // Steps from the time that was due and not from now, so late lines do not shift
                // the later ones: a line due at 30 s but printed at 31 s is still followed by one
                // due at 60 s.
                nextProgress += kProgressMs;
            }
        }
        const double seconds = bench::Seconds() - started;
        if (!monitor.ListShared()) monitorFailed = true;
        // Taken before the loop below closes the worker handles, so the handle count compares with
        // the one at the start.
        const bench::ProcessFigures monitorEnd = bench::CurrentProcessFigures();

        Acknowledged acknowledged;
        long calls = 0, refused = 0;
        int failedWorkers = 0;
        std::printf("\nworking set, private memory (MB) and handles of each process with a long-lived database object:\n");
        std::printf("  %-8s  start %s\n  %-8s  end   %s   (%ld listings while the workers ran)\n", "monitor",
                    bench::Describe(monitorStart).c_str(), "", bench::Describe(monitorEnd).c_str(), monitor.listings);
        for (WorkerRun& run : workers) {
            // The exit code has to be read while the handle is still open.
            GetExitCodeProcess(run.process, &run.status);
            CloseHandle(run.process);
            if (run.status != 0) ++failedWorkers;
            ReadAcks(run.ack, acknowledged);
            std::map<std::string, std::string> stages;
            std::istringstream report(ReadAll(run.report));
            std::string line;
            while (std::getline(report, line)) {
                std::istringstream words(line);
                std::string stage;
                words >> stage;
                if (stage == "tally") {
                    // The second number of a tally is read only to get past it to the refusals;
                    // the total of changes comes from the ack files.
                    long c = 0, changes = 0, r = 0;
                    words >> c >> changes >> r;
                    calls += c;
                    refused += r;
                } else {
                    double ws = 0, priv = 0;
                    unsigned long h = 0;
                    words >> ws >> priv >> h;
                    char text[64];
                    // A line "warm 12.34 8.5 210" is kept as "12.3/8.5/210" under warm.
                    std::snprintf(text, sizeof(text), "%.1f/%.1f/%lu", ws, priv, h);
                    stages[stage] = text;
                }
            }
            PrintFigures(Narrow(run.user).c_str(), stages);
            if (run.status != 0) std::printf("  %s ended with status %lu\n", Narrow(run.user).c_str(), run.status);
        }
        std::printf("  (stages: open = after Open, warm = after 100 calls, half, end; each working set/private/handles)\n");
        if (!bench::Sources(monitorEnd).empty()) std::printf("  (%s)\n", bench::Sources(monitorEnd).c_str());

        const double verifyStart = bench::Seconds();
        Verdict verdict = Verify(ini, scratch, acknowledged, processes);
        long checkins = 0, labels = 0;
        for (const auto& c : acknowledged.checkins) checkins += static_cast<long>(c.second.size());
        for (const auto& l : acknowledged.labels) labels += static_cast<long>(l.second.size());
        std::printf("\n%ld calls in %.0f s (%.0f calls/s); %d of %d processes failed\n", calls, seconds,
                    seconds > 0 ? calls / seconds : 0.0, failedWorkers, processes);
        std::printf("%ld changes acknowledged: %ld check outs, %ld check ins, %ld labels, %ld adds; "
                    "%ld check outs refused (another user had the file out)\n",
                    acknowledged.Total(), acknowledged.checkouts, checkins, labels,
                    static_cast<long>(acknowledged.adds.size()), refused);
        std::printf("%ld lost, %ld committed but never acknowledged; verified in %.0f s\n", verdict.lost,
                    verdict.unacknowledged, bench::Seconds() - verifyStart);
        // Added before the list is printed and tested, so a failed listing also makes the run
        // fail. It is recorded once, however many listings failed.
        if (monitorFailed) verdict.Problem("the monitor's listing failed", false);
        std::printf("%u problems\n", static_cast<unsigned>(verdict.problems.size()));
        for (const std::string& p : verdict.problems) std::printf("  %s\n", p.c_str());
        if (!verdict.problems.empty() || failedWorkers > 0) rc = 1;
        // Has to come before RemoveTree, since Windows can refuse to delete files that are still
        // open. The store Verify opened was local to it.
        monitor.db = nullptr;   // closes the database's files
        if (rc == 0) storetest::RemoveTree(folder);   // a failed run's database stays for a look
    } catch (const store::StoreError& e) {
        std::printf("server_soak: %s\n", Narrow(e.Text()).c_str());
        rc = 1;
    } catch (const std::exception& e) {
        std::printf("server_soak: %s\n", e.what());
        rc = 1;
    }
    // Runs after the try block, where the monitor has been destroyed even if an exception was
    // thrown, so no COM pointer is released after COM is shut down.
    CoUninitialize();
    return rc;
}
