// Scale of the store: builds (or reuses) a database of about 100,000 items
// and 1,000,000 versions, then prints how long lookups by path, children
// listings and history listings take against the size of their result.
//   store_scale [FOLDER]     (default: %TEMP%\korvane-store-scale)
#include "bench/BenchSupport.h"
#include "server/store/LocalFiles.h"
#include "server/store/Store.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double Now() { return bench::Seconds(); }

std::string N(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

std::wstring Num(int n, int width)
{
    std::wstring text = std::to_wstring(n);
    while (static_cast<int>(text.size()) < width)
        text = L"0" + text;
    return text;
}

constexpr int kTop = 100;          // $/P000..P099
constexpr int kSub = 10;           // each with S0..S9
constexpr int kFiles = 95;         // each with 95 files
constexpr int kLabels = 9;         // and 9 more versions per file
const int kSizes[] = {10, 100, 1000, 10000};
const int kHistories[] = {1, 10, 100, 1000, 10000};

void Build(const std::wstring& folder)
{
    std::printf("building the database in %s ...\n", N(folder).c_str());
    double start = Now();
    store::CreateOptions options;
    options.passwordIterations = 1000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session s = db->Trusted(L"Admin");
    std::wstring scratch = folder + L"\\scratch";
    std::vector<std::wstring> locals;
    for (int c = 0; c < 64; ++c) {
        std::wstring path = scratch + L"\\content" + std::to_wstring(c);
        std::string text = "content " + std::to_string(c) + "\r\n" + std::string(static_cast<size_t>(c * 16), 'x');
        store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
        locals.push_back(path);
    }
    // Adding takes the file's name from the local path: copy to a name per file.
    auto addFile = [&](store::ItemId project, const std::wstring& name, int content) {
        std::wstring path = scratch + L"\\" + name;
        CopyFileW(locals[static_cast<size_t>(content % 64)].c_str(), path.c_str(), FALSE);
        store::ItemInfo f = s.Add(project, path.c_str(), L"bulk", 0);
        DeleteFileW(path.c_str());
        return f;
    };
    long items = 1, versions = 1;
    for (int p = 0; p < kTop; ++p) {
        store::Database::Batch batch(*db);
        store::ItemInfo top = s.NewSubproject(store::kRootId, (L"P" + Num(p, 3)).c_str(), L"");
        items += 1;
        versions += 2;
        for (int q = 0; q < kSub; ++q) {
            store::ItemInfo sub = s.NewSubproject(top.id, (L"S" + Num(q, 1)).c_str(), L"");
            items += 1;
            versions += 2;
            for (int f = 0; f < kFiles; ++f) {
                store::ItemInfo file = addFile(sub.id, L"file" + Num(f, 3) + L".cpp", p + q + f);
                for (int v = 0; v < kLabels; ++v)
                    s.Label(file.id, (L"L" + std::to_wstring(v)).c_str(), L"bulk");
                items += 1;
                versions += 2 + kLabels;
            }
        }
        batch.Commit();
        if (p % 10 == 9)
            std::printf("  %d of %d projects, %ld items, %ld versions, %.0f s\n", p + 1, kTop, items, versions, Now() - start);
    }
    {
        store::Database::Batch batch(*db);
        store::ItemInfo sizes = s.NewSubproject(store::kRootId, L"Sizes", L"");
        for (int size : kSizes) {
            store::ItemInfo project = s.NewSubproject(sizes.id, (L"N" + std::to_wstring(size)).c_str(), L"");
            for (int f = 0; f < size; ++f)
                addFile(project.id, L"f" + Num(f, 5), f);
            items += 1 + size;
            versions += 2 + 2 * size;
        }
        store::ItemInfo hist = s.NewSubproject(store::kRootId, L"Hist", L"");
        for (int length : kHistories) {
            store::ItemInfo file = addFile(hist.id, L"h" + std::to_wstring(length), 1);
            for (int v = 1; v < length; ++v)
                s.Label(file.id, (L"L" + std::to_wstring(v)).c_str(), L"");
            items += 1;
            versions += 1 + length;
        }
        batch.Commit();
    }
    RemoveDirectoryW(scratch.c_str());
    std::printf("built %ld items and %ld versions in %.0f s\n\n", items, versions, Now() - start);
}

template <typename F>
double PerCall(int repeat, F f)
{
    double t0 = Now();
    for (int i = 0; i < repeat; ++i)
        f(i);
    return (Now() - t0) / repeat;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring folder;
    if (argc > 1) {
        folder = store::FullPath(argv[1]);
    } else {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"korvane-store-scale";
    }
    try {
        if (GetFileAttributesW((folder + L"\\srcsafe.ini").c_str()) == INVALID_FILE_ATTRIBUTES)
            Build(folder);
        else
            std::printf("reusing the database in %s\n\n", N(folder).c_str());

        double t0 = Now();
        std::shared_ptr<store::Database> db = store::Database::Open(folder);
        double openTime = Now() - t0;
        store::Session s = db->Trusted(L"Admin");
        std::printf("open: %.2f ms (reads the header only)\n", openTime * 1e3);

        t0 = Now();
        store::ItemInfo first = s.Lookup(L"$/P042/S7/file050.cpp");
        std::printf("first lookup of a path 4 deep (cold): %.2f ms\n", (Now() - t0) * 1e3);
        const wchar_t* paths[] = {L"$/P042", L"$/P042/S7", L"$/P042/S7/file050.cpp", L"$/Sizes/N10000/f09999"};
        for (const wchar_t* p : paths) {
            double t = PerCall(200, [&](int) { s.Lookup(p); });
            std::printf("lookup %-24s %8.1f us per call (warm)\n", N(p).c_str(), t * 1e6);
        }
        double t = PerCall(2000, [&](int i) { s.Item(first.id + static_cast<store::ItemId>(i % 50)); });
        std::printf("item by id                       %8.1f us per call\n", t * 1e6);
        // Cold: another open, so nothing is cached.
        t = PerCall(20, [&](int i) {
            std::shared_ptr<store::Database> fresh = store::Database::Open(folder);
            fresh->Trusted(L"Admin").Lookup(L"$/P0" + Num(10 + i, 2) + L"/S3/file0" + Num(10 + i, 2) + L".cpp");
        });
        std::printf("open + lookup 4 deep (cold)      %8.1f us per call\n\n", t * 1e6);

        std::printf("children of a project:\n");
        for (int size : kSizes) {
            store::ItemInfo p = s.Lookup(L"$/Sizes/N" + std::to_wstring(size));
            int repeat = size >= 10000 ? 3 : 20;
            std::shared_ptr<store::Database> fresh = store::Database::Open(folder);
            store::Session cold = fresh->Trusted(L"Admin");
            double c0 = Now();
            size_t n = cold.Children(p.id).size();
            double coldTime = Now() - c0;
            s.Children(p.id);   // loads the records into this session's cache
            double warm = PerCall(repeat, [&](int) { s.Children(p.id); });
            std::printf("  %6u children: %9.2f ms cold, %9.2f ms warm (%.1f us per child)\n", static_cast<unsigned>(n),
                        coldTime * 1e3, warm * 1e3, warm * 1e6 / static_cast<double>(n));
        }
        std::printf("history of a file:\n");
        for (int length : kHistories) {
            store::ItemInfo f = s.Lookup(L"$/Hist/h" + std::to_wstring(length));
            size_t n = 0;
            double h = PerCall(length >= 10000 ? 3 : 20, [&](int) { n = s.Versions(f.id, 0).size(); });
            std::printf("  %6u versions: %9.2f ms (%.2f us per version)\n", static_cast<unsigned>(n), h * 1e3,
                        h * 1e6 / static_cast<double>(n));
        }
        store::ItemInfo sub = s.Lookup(L"$/P013/S2");
        size_t merged = 0;
        t = PerCall(5, [&](int) { merged = s.Versions(sub.id, 0).size(); });
        std::printf("history of a project with its %d files: %u records, %.2f ms\n", kFiles, static_cast<unsigned>(merged),
                    t * 1e3);
        t = PerCall(20, [&](int) { s.Versions(sub.id, store::flags::HistIgnoreFiles); });
        std::printf("history of the same project, its own records only: %.2f ms\n\n", t * 1e3);

        std::wstring work = folder + L"\\bench-work";
        s.SetWorkingFolder(store::kRootId, work);
        store::ItemInfo f = s.Lookup(L"$/P099/S9/file094.cpp");
        t = PerCall(20, [&](int i) {
            s.Checkout(f.id, L"", nullptr, store::flags::RepReplace);
            std::string text = "edit " + std::to_string(i);
            store::WriteLocalFile(s.LocalSpec(f.id), store::Bytes(text.begin(), text.end()), false);
            s.Checkin(f.id, L"bench", nullptr, 0);
        });
        std::printf("check out + check in (two durable commits): %.2f ms\n", t * 1e3);
        t = PerCall(20, [&](int i) { s.Label(f.id, (L"B" + std::to_wstring(i)).c_str(), L""); });
        std::printf("label (one durable commit): %.2f ms\n", t * 1e3);

        std::wstring pbFolder = folder + L"-pbkdf2";
        store::CreateOptions options;
        options.passwordIterations = 600000;
        options.adminPassword = L"secret";
        std::shared_ptr<store::Database> pb;
        if (GetFileAttributesW((pbFolder + L"\\srcsafe.ini").c_str()) == INVALID_FILE_ATTRIBUTES)
            pb = store::Database::Create(pbFolder, options);
        else
            pb = store::Database::Open(pbFolder);
        t = PerCall(3, [&](int) { pb->Login(L"Admin", L"secret"); });
        std::printf("login with PBKDF2-HMAC-SHA-256 at 600,000 iterations: %.0f ms\n", t * 1e3);
    } catch (const store::StoreError& e) {
        std::printf("store_scale: %s\n", N(e.Text()).c_str());
        return 1;
    }
    return 0;
}
