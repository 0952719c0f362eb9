#pragma once
// The database of about N items that store_scale measures the store on and
// korvane_start measures Korvane's start on: top projects $/Pnnn of about
// 1,000 items each (S0..S9, each with 95 files of ten versions), $/Sizes
// with listings of 10 to N/10 files and $/Hist with histories of 1 to N/10
// versions. Built once through the store and kept in bench-data\store-scale-N.
#include "bench/BenchSupport.h"
#include "server/store/LocalFiles.h"
#include "server/store/Store.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace scale {

inline std::wstring Num(int n, int width)
{
    std::wstring text = std::to_wstring(n);
    while (static_cast<int>(text.size()) < width)
        text = L"0" + text;
    return text;
}

// Iterations of the passwords (the fewest accepted: the benchmarks time
// the store, not the hash).
constexpr unsigned long kPasswordIterations = 10000;
constexpr int kSub = 10;           // $/Pnnn each with S0..S9
constexpr int kFiles = 95;         // each with 95 files
constexpr int kLabels = 9;         // and 9 more versions per file
constexpr int kAllSizes[] = {10, 100, 1000, 10000};
constexpr int kAllHistories[] = {1, 10, 100, 1000, 10000};

// The database's shape for about `items` items: top projects of about 1,000
// items each, and the listings and histories of up to a tenth of `items`.
struct Shape {
    explicit Shape(long items)
    {
        top = items / 1000 > 0 ? static_cast<int>(items / 1000) : 1;
        for (int size : kAllSizes)
            if (size <= 10 || size <= items / 10)
                sizes.push_back(size);
        for (int length : kAllHistories)
            if (length <= 10 || length <= items / 10)
                histories.push_back(length);
    }
    int top;
    std::vector<int> sizes;
    std::vector<int> histories;

    std::wstring Top(int p) const { return L"$/P" + Num(p % top, 3); }
    long Items() const
    {
        long n = 1 + top * (1 + kSub * (1 + kFiles)) + 1 + 1;
        for (int size : sizes)
            n += 1 + size;
        return n + static_cast<long>(histories.size());
    }
    long Versions() const
    {
        long n = 1 + 2L * top * (1 + kSub) + static_cast<long>(top) * kSub * kFiles * (2 + kLabels) + 2 + 2;
        for (int size : sizes)
            n += 2 + 2L * size;
        for (int length : histories)
            n += 1 + length;
        return n;
    }
};

inline bool Build(const std::wstring& folder, const Shape& shape)
{
    std::printf("  %ld items, %ld versions\n", shape.Items(), shape.Versions());
    double start = bench::Seconds();
    store::CreateOptions options;
    options.passwordIterations = kPasswordIterations;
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
    // Where the build's time goes: the store's calls, and the local copies
    // this program makes for them.
    double inAdd = 0, inLabel = 0, inCommit = 0, inLocal = 0;
    // Adding takes the file's name from the local path, so each name needs a
    // local file of its own: made once per name and content in a folder per
    // content (the top projects repeat their 95 names), and kept until the end.
    std::vector<std::map<std::wstring, bool>> madeNames(64);   // per content: the names made
    auto addFile = [&](store::ItemId project, const std::wstring& name, int content) {
        const size_t c = static_cast<size_t>(content % 64);
        const std::wstring folder = scratch + L"\\c" + std::to_wstring(c);
        const std::wstring path = folder + L"\\" + name;
        double t0 = bench::Seconds();
        if (madeNames[c].find(name) == madeNames[c].end()) {
            if (madeNames[c].empty())
                CreateDirectoryW(folder.c_str(), nullptr);
            CopyFileW(locals[c].c_str(), path.c_str(), FALSE);
            madeNames[c][name] = true;
        }
        double t1 = bench::Seconds();
        store::ItemInfo f = s.Add(project, path.c_str(), L"bulk", 0);
        inLocal += t1 - t0;
        inAdd += bench::Seconds() - t1;
        return f;
    };
    auto label = [&](store::ItemId id, const std::wstring& name, const wchar_t* comment) {
        const double t0 = bench::Seconds();
        s.Label(id, name.c_str(), comment);
        inLabel += bench::Seconds() - t0;
    };
    auto commit = [&](store::Database::Batch& batch) {
        const double t0 = bench::Seconds();
        batch.Commit();
        inCommit += bench::Seconds() - t0;
    };
    for (int p = 0; p < shape.top; ++p) {
        store::Database::Batch batch(*db);
        store::ItemInfo top = s.NewSubproject(store::kRootId, (L"P" + Num(p, 3)).c_str(), L"");
        for (int q = 0; q < kSub; ++q) {
            store::ItemInfo sub = s.NewSubproject(top.id, (L"S" + Num(q, 1)).c_str(), L"");
            for (int f = 0; f < kFiles; ++f) {
                store::ItemInfo file = addFile(sub.id, L"file" + Num(f, 3) + L".cpp", p + q + f);
                for (int v = 0; v < kLabels; ++v)
                    label(file.id, L"L" + std::to_wstring(v), L"bulk");
            }
        }
        commit(batch);
        if (p % 10 == 9)
            std::printf("  %d of %d projects, %.0f s\n", p + 1, shape.top, bench::Seconds() - start);
    }
    {
        store::Database::Batch batch(*db);
        store::ItemInfo sizes = s.NewSubproject(store::kRootId, L"Sizes", L"");
        for (int size : shape.sizes) {
            store::ItemInfo project = s.NewSubproject(sizes.id, (L"N" + std::to_wstring(size)).c_str(), L"");
            for (int f = 0; f < size; ++f)
                addFile(project.id, L"f" + Num(f, 5), f);
        }
        store::ItemInfo hist = s.NewSubproject(store::kRootId, L"Hist", L"");
        for (int length : shape.histories) {
            store::ItemInfo file = addFile(hist.id, L"h" + std::to_wstring(length), 1);
            for (int v = 1; v < length; ++v)
                label(file.id, L"L" + std::to_wstring(v), L"");
        }
        commit(batch);
    }
    std::printf("  of the %.0f s: Add %.1f s, Label %.1f s, Commit %.1f s, the local files %.1f s\n", bench::Seconds() - start,
                inAdd, inLabel, inCommit, inLocal);
    for (size_t c = 0; c < madeNames.size(); ++c) {
        const std::wstring folder = scratch + L"\\c" + std::to_wstring(c);
        for (const auto& entry : madeNames[c])
            DeleteFileW((folder + L"\\" + entry.first).c_str());
        RemoveDirectoryW(folder.c_str());
    }
    for (const std::wstring& local : locals)
        DeleteFileW(local.c_str());
    RemoveDirectoryW(scratch.c_str());
    // All in the store's own files: an older server, which reads no newer
    // log entry, opens the database too.
    db->Checkpoint();
    return true;
}

// Where the database of about `items` items is kept between runs.
inline std::wstring DefaultFolder(long items)
{
    return bench::DataFolder() + L"\\store-scale-" + std::to_wstring(items);
}

} // namespace scale
