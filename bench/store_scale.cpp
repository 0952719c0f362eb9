// Scale of the store: builds (or reuses) a database of about N items with ten
// versions each (N = 100,000 gives about 1,000,000 versions), then prints how
// long opening, lookups by path, children listings and history listings take
// against the size of their result, and what changes cost.
//   store_scale [--items N] [FOLDER]   N: default 100,000, also KORVANE_BENCH_ITEMS=N
//                                      (10,000 builds in about a minute);
//                                      FOLDER: default bench-data\store-scale-N
//                                      in the build tree, kept between runs
// The cold listing of the largest project and a cold lookup are also timed in
// a fresh process of this program each.
#include "bench/BenchSupport.h"
#include "bench/ScaleDatabase.h"
#include "server/store/LocalFiles.h"
#include "server/store/Store.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using bench::Narrow;
using bench::PerCall;
using scale::kFiles;
using scale::Num;
using scale::Shape;

double Now() { return bench::Seconds(); }

// The argument that is not an option, if any.
std::wstring FolderArgument()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring folder;
    for (int i = 1; argv && i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--", 2) == 0)
            ++i;   // and its value
        else
            folder = argv[i];
    }
    if (argv)
        LocalFree(argv);
    return folder;
}

// The value after `option` on the command line, or empty.
// In a process of its own (started by FreshProcess): times one cold call on
// the database `ini` and writes the seconds to the file `out`.
//   --fresh lookup PATH: open + lookup of PATH
//   --fresh listing PATH: the children of the project PATH (looked up first, untimed)
int RunFresh(const std::wstring& what, const std::wstring& ini, const std::wstring& path, const std::wstring& out)
{
    double t0 = Now();
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session s = db->Trusted(L"Admin");
    if (what == L"listing") {
        store::ItemInfo project = s.Lookup(path);
        t0 = Now();
        s.Children(project.id);
    } else {
        s.Lookup(path);
    }
    const double elapsed = Now() - t0;
    FILE* file = _wfopen(out.c_str(), L"w");
    if (!file)
        return 1;
    std::fprintf(file, "%.9f\n", elapsed);
    std::fclose(file);
    return 0;
}

// Seconds of one cold call in a fresh process of this program (median of
// three), or -1 when the process fails.
double FreshProcess(const wchar_t* what, const std::wstring& ini, const std::wstring& path)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring out = ini + L".fresh-" + std::to_wstring(GetCurrentProcessId());
    std::vector<double> samples;
    for (int i = 0; i < 3; ++i) {
        DeleteFileW(out.c_str());
        const int rc = testsupport::RunProgram(L"\"" + std::wstring(self) + L"\" --fresh " + what + L" --ini \"" + ini +
                                                   L"\" --path \"" + path + L"\" --out \"" + out + L"\"",
                                               std::string(), 120000);
        double seconds = -1;
        if (FILE* file = _wfopen(out.c_str(), L"r")) {
            if (std::fscanf(file, "%lf", &seconds) != 1)
                seconds = -1;
            std::fclose(file);
        }
        if (rc != 0 || seconds < 0)
            return -1;
        samples.push_back(seconds);
    }
    DeleteFileW(out.c_str());
    return bench::Median(samples);
}

void MeasureOpenAndLookup(const std::wstring& ini, const Shape& shape)
{
    bench::Section("Open and lookup by path");
    double t0 = Now();
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    double openTime = Now() - t0;
    store::Session s = db->Trusted(L"Admin");
    bench::Figure("open_header_only", openTime * 1e3, "ms", 2);
    const std::wstring deep = shape.Top(42) + L"/S7/file050.cpp";
    t0 = Now();
    store::ItemInfo first = s.Lookup(deep);
    bench::Figure("lookup_4_deep.first_after_open", (Now() - t0) * 1e3, "ms", 2);
    // Cold: a new open each time, so nothing is cached; a different path each time.
    double t = PerCall(20, [&](int i) {
        std::shared_ptr<store::Database> fresh = store::Database::Open(ini);
        fresh->Trusted(L"Admin").Lookup(shape.Top(10 + i) + L"/S3/file0" + Num(10 + i, 2) + L".cpp");
    });
    bench::Figure("lookup_4_deep.open_and_lookup_cold_mean_of_20", t * 1e3, "ms", 2);
    t = FreshProcess(L"lookup", ini, shape.Top(77) + L"/S5/file033.cpp");
    bench::Figure("lookup_4_deep.fresh_process_median_of_3", t * 1e3, "ms", 2, "goal: at most 2 ms");
    std::vector<std::wstring> paths = {shape.Top(42), shape.Top(42) + L"/S7", deep};
    paths.push_back(L"$/Sizes/N" + std::to_wstring(shape.sizes.back()) + L"/f" + Num(shape.sizes.back() - 1, 5));
    for (const std::wstring& p : paths) {
        t = PerCall(200, [&](int) { s.Lookup(p); });
        bench::Figure("lookup_warm." + bench::Key(Narrow(p)), t * 1e6, "us");
    }
    t = PerCall(2000, [&](int i) { s.Item(first.id + static_cast<store::ItemId>(i % 50)); });
    bench::Figure("item_by_id_warm", t * 1e6, "us");
}

void MeasureListings(const std::wstring& ini, const Shape& shape)
{
    bench::Section("Children of a project (cold: median of 3 fresh opens; warm: mean on one session)");
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session s = db->Trusted(L"Admin");
    for (int size : shape.sizes) {
        store::ItemInfo p = s.Lookup(L"$/Sizes/N" + std::to_wstring(size));
        size_t n = 0;
        std::vector<double> cold;
        for (int i = 0; i < 3; ++i) {
            std::shared_ptr<store::Database> fresh = store::Database::Open(ini);
            store::Session session = fresh->Trusted(L"Admin");
            double c0 = Now();
            n = session.Children(p.id).size();
            cold.push_back(Now() - c0);
        }
        s.Children(p.id);   // loads the records into this session's cache
        double warm = PerCall(size >= 10000 ? 3 : 20, [&](int) { s.Children(p.id); });
        const std::string key = "listing_" + std::to_string(n);
        bench::Figure(key + ".cold", bench::Median(cold) * 1e3, "ms", 2);
        bench::Figure(key + ".warm", warm * 1e3, "ms", 2);
        bench::Figure(key + ".warm_per_child", warm * 1e6 / static_cast<double>(n), "us");
        if (size == shape.sizes.back()) {
            const double fresh = FreshProcess(L"listing", ini, L"$/Sizes/N" + std::to_wstring(size));
            bench::Figure(key + ".fresh_process_median_of_3", fresh * 1e3, "ms", 2, "goal for 10,000: at most 50 ms");
        }
    }
}

void MeasureHistories(store::Session& s, const Shape& shape)
{
    bench::Section("History of a file; of a project with its files, and with its own records only");
    for (const store::ItemInfo& f : s.Children(s.Lookup(L"$/Hist").id)) {
        size_t n = 0;
        double h = PerCall(f.versionNumber >= 10000 ? 3 : 20, [&](int) { n = s.Versions(f.id, 0).size(); });
        const std::string key = "history_" + std::to_string(n);
        bench::Figure(key, h * 1e3, "ms", 2);
        bench::Figure(key + ".per_version", h * 1e6 / static_cast<double>(n), "us", 2);
    }
    store::ItemInfo sub = s.Lookup(shape.Top(13) + L"/S2");
    size_t merged = 0;
    double t = PerCall(5, [&](int) { merged = s.Versions(sub.id, 0).size(); });
    bench::Count("project_history.files", kFiles);
    bench::Count("project_history.records", static_cast<long long>(merged));
    bench::Figure("project_history", t * 1e3, "ms", 2);
    t = PerCall(20, [&](int) { s.Versions(sub.id, store::flags::HistIgnoreFiles); });
    bench::Figure("project_history.own_records_only", t * 1e3, "ms", 2);
}

void MeasureChanges(store::Session& s, const std::wstring& folder, const Shape& shape)
{
    bench::Section("Changes: check out + check in (two durable commits); label (one); login with");
    bench::Section("PBKDF2-HMAC-SHA-256 at 600,000 iterations, and refused for a wrong password and an unknown user");
    std::wstring work = folder + L"\\bench-work";
    s.SetWorkingFolder(store::kRootId, work);
    store::ItemInfo f = s.Lookup(shape.Top(shape.top - 1) + L"/S9/file094.cpp");
    double t = PerCall(20, [&](int i) {
        s.Checkout(f.id, L"", nullptr, store::flags::RepReplace);
        std::string text = "edit " + std::to_string(i);
        store::WriteLocalFile(s.LocalSpec(f.id), store::Bytes(text.begin(), text.end()), false);
        s.Checkin(f.id, L"bench", nullptr, 0);
    });
    bench::Figure("checkout_and_checkin", t * 1e3, "ms", 2);
    t = PerCall(20, [&](int i) { s.Label(f.id, (L"B" + std::to_wstring(i)).c_str(), L""); });
    bench::Figure("label", t * 1e3, "ms", 2);

    std::wstring pbFolder = folder + L"-pbkdf2";
    store::CreateOptions options;
    options.passwordIterations = 600000;
    options.adminPassword = L"secret";
    std::shared_ptr<store::Database> pb;
    if (GetFileAttributesW((pbFolder + L"\\srcsafe.ini").c_str()) == INVALID_FILE_ATTRIBUTES)
        pb = store::Database::Create(pbFolder, options);
    else
        pb = store::Database::Open(pbFolder + L"\\srcsafe.ini");
    t = PerCall(3, [&](int) { pb->Login(L"Admin", L"secret"); });
    bench::Figure("login_pbkdf2_600000", t * 1e3, "ms", 0);
    // A name that is not a user must cost what a wrong password costs, or the
    // time tells which names exist.
    auto refused = [&](const wchar_t* user) {
        return PerCall(3, [&](int) {
            try {
                pb->Login(user, L"not it");
            } catch (const store::StoreError&) {
            }
        });
    };
    bench::Figure("login_refused.wrong_password", refused(L"Admin") * 1e3, "ms", 0);
    bench::Figure("login_refused.unknown_user", refused(L"Nobody") * 1e3, "ms", 0);
}

} // namespace

int wmain()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring fresh = bench::TextOption(L"--fresh");
    if (!fresh.empty()) {
        try {
            return RunFresh(fresh, bench::TextOption(L"--ini"), bench::TextOption(L"--path"), bench::TextOption(L"--out"));
        } catch (const store::StoreError& e) {
            std::printf("store_scale: %s\n", Narrow(e.Text()).c_str());
            return 1;
        }
    }
    bench::PrintHeader();
    const long items = bench::CountOption(L"--items", "KORVANE_BENCH_ITEMS", 100000);
    const Shape shape(items);
    std::wstring folder = FolderArgument();
    folder = folder.empty() ? scale::DefaultFolder(items) : store::FullPath(folder);
    try {
        const bench::KeptDatabase kept =
            bench::KeepDatabase(folder, [&shape](const std::wstring& f) { return scale::Build(f, shape); });
        bench::Section(std::string("The database, built ") + (kept.reused ? "by an earlier run" : "this run") +
                       "; top projects in batches of about 1,000 items");
        bench::Count("database.items", shape.Items());
        bench::Count("database.versions", shape.Versions());
        bench::Figure("database.build", kept.buildSeconds, "s", 0);
        MeasureOpenAndLookup(kept.ini, shape);
        MeasureListings(kept.ini, shape);
        std::shared_ptr<store::Database> db = store::Database::Open(kept.ini);
        store::Session s = db->Trusted(L"Admin");
        MeasureHistories(s, shape);
        MeasureChanges(s, folder, shape);
    } catch (const store::StoreError& e) {
        std::printf("store_scale: %s\n", Narrow(e.Text()).c_str());
        return 1;
    }
    return 0;
}
