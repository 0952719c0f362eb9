// The heavy commands of the stand-in server next to their floors, measured
// through the vtables in this process, best of 3 rounds with the server's
// call and its floor taken in turn:
//   - Get Latest of a project tree into an empty folder (floors: a read and
//     write loop, and CopyFileW), the same with every copy up to date (floor:
//     read and SHA-256 of each copy), the same with 10 % of the files changed
//     elsewhere (floor: that read and hash, plus writing the changed tenth);
//   - Check In and Get of two large files (floors: CopyFileW + flush, and
//     CopyFileW), with the process's memory during each against its idle size;
//   - adds one call each into a new project (floor: write and flush as many
//     files), the first and the last 100 apart; and, to show whether an add
//     costs the same whatever its project holds, adds into a project of
//     --full files next to as many into an empty one;
//   - Open and log in at 600,000 iterations (floor: one PBKDF2).
// Korvane's own start (the tree's first fill) is measured by the client's
// benchmarks (tree_fill), not here.
// Databases and files lie in bench-data\floors-* and are kept between runs.
// Needs sourcesafe.dll registered (scripts/register.sh).
//   command_floors [--quick] [--files N] [--folders N] [--kb N]
//                  [--small-mb N] [--large-mb N] [--large-rounds N] [--adds N]
//                  [--full N] [--flat-adds N] [--flat-kb N] [--adds-only]
//   --quick: 500 files in 20 folders, 5 and 50 MB, 200 adds (under a minute)
//   --large-mb 1024 and --large-mb 1900 check in and get files of 1 GB and
//   1.9 GB (the server accepts local files up to 2 GB); each round stores a
//   version of that size, so --large-rounds 1 keeps the disk they take down.
//   --full: files in the full project (10,000); --flat-adds: adds into it
//   and into the empty one each round (100), of --flat-kb KB each (1);
//   --adds-only: the adds alone
// Every copy a Get of a large file writes is compared with the copy checked
// in (outside the timing), and the rounds where they are the same are printed.
#include "bench/BenchSupport.h"
#include "bench/ProcessFigures.h"
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Crypto.h"
#include "server/store/FileIo.h"
#include "server/store/Store.h"
#include "server/store/SystemPaths.h"
#include "sourcesafe.h"
#include "toolkit/Com.h"

namespace {

using bench::Seconds;

constexpr long kRecursYes = 0x20000;
constexpr long kRounds = 3;
constexpr unsigned long kLoginIterations = 600000;

struct Sizes {
    long files = 5000;
    long folders = 200;
    long fileKb = 20;
    long smallMb = 50;
    long largeMb = 500;
    long largeRounds = kRounds;
    long adds = 1000;
    long full = 10000;
    long flatAdds = 100;
    long flatKb = 1;
};

bool HasFlag(const wchar_t* flag) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool found = false;
    for (int i = 1; argv && i < argc; ++i)
        if (std::wcscmp(argv[i], flag) == 0) found = true;
    if (argv) LocalFree(argv);
    return found;
}

void Must(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char text[200];
        std::snprintf(text, sizeof(text), "%s failed: 0x%08lX", what, static_cast<unsigned long>(hr));
        throw std::runtime_error(text);
    }
}

void MustWin(BOOL ok, const std::wstring& what) {
    if (!ok) {
        char text[600];
        std::snprintf(text, sizeof(text), "%s failed: error %lu", bench::Narrow(what).c_str(), GetLastError());
        throw std::runtime_error(text);
    }
}

std::wstring Num(long n, int width) {
    std::wstring text = std::to_wstring(n);
    while (static_cast<int>(text.size()) < width) text = L"0" + text;
    return text;
}

// Bytes that differ from file to file and do not compress to nothing.
void FillContent(std::vector<std::uint8_t>& out, std::uint64_t seed) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < out.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<std::uint8_t>('a' + (x % 26));
    }
}

void WriteFileBytes(const std::wstring& path, const std::uint8_t* data, size_t size, bool flush) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    MustWin(h != INVALID_HANDLE_VALUE, L"creating " + path);
    size_t done = 0;
    while (done < size) {
        DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(h, data + done, part, &wrote, nullptr) || wrote != part) {
            CloseHandle(h);
            MustWin(FALSE, L"writing " + path);
        }
        done += part;
    }
    if (flush) MustWin(FlushFileBuffers(h), L"flushing " + path);
    CloseHandle(h);
}

// Reads a whole file into `buffer`; gives its length.
size_t ReadFileBytes(const std::wstring& path, std::vector<std::uint8_t>& buffer) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    MustWin(h != INVALID_HANDLE_VALUE, L"opening " + path);
    LARGE_INTEGER size = {};
    GetFileSizeEx(h, &size);
    buffer.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < buffer.size()) {
        DWORD part = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(h, buffer.data() + done, part, &read, nullptr) || read == 0) break;
        done += read;
    }
    CloseHandle(h);
    return done;
}

void ClearReadOnlyAndRemove(const std::wstring& folder) {
    bench::RemoveTree(folder);
}

// --- the tree of files ---

std::wstring TreeFile(const std::wstring& root, long i, const Sizes& s) {
    return root + L"\\d" + Num(i % s.folders, 3) + L"\\f" + Num(i, 5) + L".txt";
}

std::wstring TreeSpec(long i, const Sizes& s) {
    return L"$/Tree/d" + Num(i % s.folders, 3) + L"/f" + Num(i, 5) + L".txt";
}

// The tree's files in `data`\source and the database in `folder`.
bool BuildTreeDatabase(const std::wstring& folder, const std::wstring& data, const Sizes& s) {
    bench::RemoveTree(data + L"\\source");
    const std::wstring source = data + L"\\source\\Tree";
    std::vector<std::uint8_t> content(static_cast<size_t>(s.fileKb) * 1024);
    for (long d = 0; d < s.folders; ++d) store::CreateFolders(source + L"\\d" + Num(d, 3));
    for (long i = 0; i < s.files; ++i) {
        FillContent(content, static_cast<std::uint64_t>(i) + 1);
        WriteFileBytes(TreeFile(source, i, s), content.data(), content.size(), false);
    }
    store::CreateOptions options;
    options.passwordIterations = 10000;   // the least a database takes
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session admin = db->Trusted(L"Admin");
    store::ItemInfo tree = admin.NewSubproject(store::kRootId, L"Tree", nullptr);
    admin.Import(tree.id, source);
    admin.NewSubproject(store::kRootId, L"Big", nullptr);
    db->Checkpoint();   // all in the store's own files: an older server, which reads no newer log entry, opens it too
    return true;
}

// The adds' database: $/Adds, and $/Full holding s.full files of 1 KB (the
// sources written by their \\?\unix\ path under Wine, which a folder of
// thousands of new names needs).
bool BuildAddsDatabase(const std::wstring& folder, const std::wstring& data, const Sizes& s) {
    const std::wstring source = data + L"\\fullsource";
    bench::RemoveTree(source);
    store::CreateFolders(source);
    store::SystemPaths paths;
    std::vector<std::uint8_t> content(1024);
    for (long i = 0; i < s.full; ++i) {
        FillContent(content, static_cast<std::uint64_t>(i) + 7);
        WriteFileBytes(paths.For(source + L"\\f" + Num(i, 5) + L".txt"), content.data(), content.size(), false);
    }
    store::CreateOptions options;
    options.passwordIterations = 10000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session admin = db->Trusted(L"Admin");
    admin.NewSubproject(store::kRootId, L"Adds", nullptr);
    store::ItemInfo full = admin.NewSubproject(store::kRootId, L"Full", nullptr);
    admin.Import(full.id, source);
    db->Checkpoint();   // as the tree's database
    bench::RemoveTree(source);
    return true;
}

bool BuildLoginDatabase(const std::wstring& folder) {
    store::CreateOptions options;
    options.passwordIterations = kLoginIterations;
    store::Database::Create(folder, options);
    return true;
}

// --- the server through its vtables ---

tk::ComPtr<IVSSItem> Lookup(IVSSDatabase* database, const std::wstring& spec) {
    tk::ComPtr<IVSSItem> item;
    tk::BStr text(spec.c_str());
    Must(database->get_VSSItem(text.Get(), VARIANT_FALSE, item.Put()), "get_VSSItem");
    return item;
}

void GetInto(IVSSItem* item, const std::wstring& local, long flags) {
    BSTR raw = SysAllocString(local.c_str());
    HRESULT hr = item->Get(&raw, flags);
    SysFreeString(raw);
    Must(hr, "IVSSItem::Get");
}

void Checkout(IVSSItem* item, const std::wstring& local) {
    tk::BStr comment(L"");
    tk::BStr path(local.c_str());
    Must(item->Checkout(comment.Get(), path.Get(), 0x200), "IVSSItem::Checkout");
}

void Checkin(IVSSItem* item, const std::wstring& local) {
    tk::BStr comment(L"");
    tk::BStr path(local.c_str());
    Must(item->Checkin(comment.Get(), path.Get(), 0), "IVSSItem::Checkin");
}

// --- memory while a call runs ---

// Samples the process's working set and private bytes on a thread of its own
// while it lives; Peak* give the largest seen.
class MemoryWatch {
public:
    MemoryWatch() : idle_(bench::CurrentProcessFigures()) {
        peakWs_ = idle_.workingSetMb;
        peakPrivate_ = idle_.privateMb;
        thread_ = std::thread([this] {
            while (!stop_) {
                Sample();
                Sleep(5);
            }
        });
    }
    ~MemoryWatch() { Stop(); }
    void Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            Sample();
        }
    }
    const bench::ProcessFigures& Idle() const { return idle_; }
    double PeakWs() const { return peakWs_; }
    double PeakPrivate() const { return peakPrivate_; }

private:
    void Sample() {
        bench::ProcessFigures f = bench::CurrentProcessFigures();
        if (f.workingSetMb > peakWs_) peakWs_ = f.workingSetMb;
        if (f.privateMb > peakPrivate_) peakPrivate_ = f.privateMb;
    }
    bench::ProcessFigures idle_;
    std::atomic<bool> stop_{false};
    double peakWs_ = 0;
    double peakPrivate_ = 0;
    std::thread thread_;
};

// --- figures ---

struct Best {
    double ms = 1e300;
    void Take(double seconds) {
        if (seconds * 1000.0 < ms) ms = seconds * 1000.0;
    }
};

struct Row {
    std::string command;
    std::string key;
    double now;
    std::string floorText;
    double floor;
};

std::vector<Row> rows;

void Figure(const std::string& key, double value, const char* unit) {
    std::printf("%s_%s: %.1f\n", key.c_str(), unit, value);
}

void AddRow(const std::string& command, const std::string& key, double now, const std::string& floorText, double floor) {
    rows.push_back(Row{command, key, now, floorText, floor});
    Figure(key, now, "ms");
    Figure(key + "_floor", floor, "ms");
    std::printf("%s_ratio: %.2f\n", key.c_str(), floor > 0 ? now / floor : 0.0);
    std::fflush(stdout);
}

template <class F>
double Timed(F f) {
    const double start = Seconds();
    f();
    return Seconds() - start;
}

// Get Latest of the tree: into empty folders, again over the copies, and
// after a tenth of the files changed elsewhere.
void MeasureTree(IVSSDatabase* db, const std::wstring& data, const Sizes& s) {
    const std::wstring source = data + L"\\source\\Tree";
    const std::wstring work = data + L"\\work";
    ClearReadOnlyAndRemove(work);
    store::CreateFolders(work);
    tk::ComPtr<IVSSItem> tree = Lookup(db, L"$/Tree");
    const long changed = std::max<long>(1, s.files / 10);
    Best empty, readWrite, copyFile, upToDate, readHash, tenth, tenthFloor;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> content(static_cast<size_t>(s.fileKb) * 1024);
    for (long round = 0; round < kRounds; ++round) {
        const std::wstring got = work + L"\\get" + std::to_wstring(round);
        const std::wstring copied = work + L"\\loop" + std::to_wstring(round);
        const std::wstring copyFiles = work + L"\\copy" + std::to_wstring(round);
        const std::wstring elsewhere = work + L"\\elsewhere" + std::to_wstring(round);
        for (long d = 0; d < s.folders; ++d) {
            store::CreateFolders(copied + L"\\d" + Num(d, 3));
            store::CreateFolders(copyFiles + L"\\d" + Num(d, 3));
        }
        store::CreateFolders(elsewhere);

        empty.Take(Timed([&] { GetInto(tree.Get(), got, kRecursYes); }));
        readWrite.Take(Timed([&] {
            for (long i = 0; i < s.files; ++i) {
                const size_t n = ReadFileBytes(TreeFile(source, i, s), buffer);
                WriteFileBytes(TreeFile(copied, i, s), buffer.data(), n, false);
            }
        }));
        copyFile.Take(Timed([&] {
            for (long i = 0; i < s.files; ++i)
                MustWin(CopyFileW(TreeFile(source, i, s).c_str(), TreeFile(copyFiles, i, s).c_str(), FALSE), L"CopyFileW");
        }));

        upToDate.Take(Timed([&] { GetInto(tree.Get(), got, kRecursYes); }));
        readHash.Take(Timed([&] {
            for (long i = 0; i < s.files; ++i) {
                const size_t n = ReadFileBytes(TreeFile(got, i, s), buffer);
                store::Sha256(buffer.data(), n);
            }
        }));

        // A tenth of the files changed by someone else (not timed).
        const long step = s.files / changed;
        for (long k = 0; k < changed; ++k) {
            const long i = k * step;
            tk::ComPtr<IVSSItem> file = Lookup(db, TreeSpec(i, s));
            const std::wstring other = elsewhere + L"\\f" + Num(i, 5) + L".txt";
            Checkout(file.Get(), other);
            FillContent(content, static_cast<std::uint64_t>(i) * 1000 + static_cast<std::uint64_t>(round) + 7 +
                                     static_cast<std::uint64_t>(GetTickCount()));
            SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
            WriteFileBytes(other, content.data(), content.size(), false);
            Checkin(file.Get(), other);
        }
        tenth.Take(Timed([&] { GetInto(tree.Get(), got, kRecursYes); }));
        tenthFloor.Take(Timed([&] {
            for (long i = 0; i < s.files; ++i) {
                const size_t n = ReadFileBytes(TreeFile(copied, i, s), buffer);
                store::Sha256(buffer.data(), n);
            }
            for (long k = 0; k < changed; ++k) {
                const long i = k * step;
                const size_t n = ReadFileBytes(elsewhere + L"\\f" + Num(i, 5) + L".txt", buffer);
                WriteFileBytes(TreeFile(copied, i, s), buffer.data(), n, false);
            }
        }));
    }
    char what[160];
    const double mb = static_cast<double>(s.files) * static_cast<double>(s.fileKb) / 1024.0;
    std::snprintf(what, sizeof(what), "Get Latest of %ld files in %ld folders (%.0f MB) into an empty folder", s.files,
                  s.folders, mb);
    AddRow(what, "get_tree_empty", empty.ms, "read+write loop", readWrite.ms);
    Figure("get_tree_empty_floor_copyfile", copyFile.ms, "ms");
    AddRow("  the same, every copy up to date", "get_tree_up_to_date", upToDate.ms, "read + SHA-256 of each copy",
           readHash.ms);
    AddRow("  the same, 10 % changed elsewhere", "get_tree_tenth_changed", tenth.ms,
           "read + SHA-256 of each, write the tenth", tenthFloor.ms);
    ClearReadOnlyAndRemove(work);
}

// A file of `mb` MB kept in bench-data, added once to $/Big.
std::wstring BigFile(IVSSDatabase* db, const std::wstring& data, long mb) {
    const std::wstring name = L"big" + std::to_wstring(mb) + L".bin";
    const std::wstring folder = data + L"\\big";
    const std::wstring path = folder + L"\\" + name;
    store::CreateFolders(folder);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Written a megabyte at a time: the benchmark holds no large content.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        MustWin(h != INVALID_HANDLE_VALUE, L"creating " + path);
        std::vector<std::uint8_t> part(1 << 20);
        for (long i = 0; i < mb; ++i) {
            FillContent(part, static_cast<std::uint64_t>(mb) * 100000 + static_cast<std::uint64_t>(i));
            DWORD wrote = 0;
            if (!WriteFile(h, part.data(), static_cast<DWORD>(part.size()), &wrote, nullptr) || wrote != part.size()) {
                CloseHandle(h);
                MustWin(FALSE, L"writing " + path);
            }
        }
        CloseHandle(h);
    }
    tk::ComPtr<IVSSItem> big = Lookup(db, L"$/Big");
    tk::ComPtr<IVSSItem> existing;
    tk::BStr spec((L"$/Big/" + name).c_str());
    if (FAILED(db->get_VSSItem(spec.Get(), VARIANT_FALSE, existing.Put()))) {
        tk::ComPtr<IVSSItem> added;
        tk::BStr local(path.c_str());
        tk::BStr comment(L"");
        Must(big->Add(local.Get(), comment.Get(), 0, added.Put()), "IVSSItem::Add of a large file");
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return path;
}

void FlushCopy(const std::wstring& from, const std::wstring& to) {
    MustWin(CopyFileW(from.c_str(), to.c_str(), FALSE), L"CopyFileW");
    HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    MustWin(h != INVALID_HANDLE_VALUE, L"opening " + to);
    MustWin(FlushFileBuffers(h), L"flushing " + to);
    CloseHandle(h);
}

// Whether two files hold the same bytes, read a megabyte at a time.
bool SameBytes(const std::wstring& a, const std::wstring& b) {
    HANDLE files[2] = {
        CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
        CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    bool same = files[0] != INVALID_HANDLE_VALUE && files[1] != INVALID_HANDLE_VALUE;
    std::vector<std::uint8_t> left(1 << 20), right(1 << 20);
    while (same) {
        DWORD l = 0, r = 0;
        same = ReadFile(files[0], left.data(), static_cast<DWORD>(left.size()), &l, nullptr) &&
               ReadFile(files[1], right.data(), static_cast<DWORD>(right.size()), &r, nullptr) && l == r &&
               std::memcmp(left.data(), right.data(), l) == 0;
        if (l == 0) break;
    }
    for (HANDLE h : files)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return same;
}

// Check In and Get of a file of `mb` MB, with the memory each takes.
void MeasureLarge(IVSSDatabase* db, const std::wstring& data, long mb, long rounds) {
    const std::wstring path = BigFile(db, data, mb);
    const std::wstring work = data + L"\\bigwork";
    ClearReadOnlyAndRemove(work);
    store::CreateFolders(work);
    const std::wstring local = work + L"\\big" + std::to_wstring(mb) + L".bin";
    tk::ComPtr<IVSSItem> item = Lookup(db, L"$/Big/big" + std::to_wstring(mb) + L".bin");
    Best checkin, checkinFloor, get, getFloor;
    double idle = 1e300, checkinPeak = 0, getPeak = 0, idleWs = 1e300, checkinPeakWs = 0, getPeakWs = 0;
    long identical = 0;
    for (long round = 0; round < rounds; ++round) {
        Checkout(item.Get(), local);
        // A new content: a few bytes at the start differ each round.
        HANDLE h = CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        MustWin(h != INVALID_HANDLE_VALUE, L"opening " + local);
        char stamp[64];
        const int n = std::snprintf(stamp, sizeof(stamp), "round %ld at %lu ", round, GetTickCount());
        DWORD wrote = 0;
        WriteFile(h, stamp, static_cast<DWORD>(n), &wrote, nullptr);
        CloseHandle(h);
        {
            MemoryWatch watch;
            checkin.Take(Timed([&] { Checkin(item.Get(), local); }));
            watch.Stop();
            idle = std::min(idle, watch.Idle().privateMb);
            idleWs = std::min(idleWs, watch.Idle().workingSetMb);
            checkinPeak = std::max(checkinPeak, watch.PeakPrivate() - watch.Idle().privateMb);
            checkinPeakWs = std::max(checkinPeakWs, watch.PeakWs() - watch.Idle().workingSetMb);
        }
        const std::wstring floorCopy = work + L"\\floor" + std::to_wstring(round) + L".bin";
        checkinFloor.Take(Timed([&] { FlushCopy(local, floorCopy); }));
        DeleteFileW(floorCopy.c_str());

        const std::wstring target = work + L"\\get" + std::to_wstring(round);
        store::CreateFolders(target);
        {
            MemoryWatch watch;
            get.Take(Timed([&] { GetInto(item.Get(), target, 0); }));
            watch.Stop();
            getPeak = std::max(getPeak, watch.PeakPrivate() - watch.Idle().privateMb);
            getPeakWs = std::max(getPeakWs, watch.PeakWs() - watch.Idle().workingSetMb);
        }
        if (SameBytes(local, target + L"\\big" + std::to_wstring(mb) + L".bin")) ++identical;
        const std::wstring copy = work + L"\\copy" + std::to_wstring(round) + L".bin";
        getFloor.Take(Timed([&] { MustWin(CopyFileW(local.c_str(), copy.c_str(), FALSE), L"CopyFileW"); }));
        ClearReadOnlyAndRemove(target);
        DeleteFileW(copy.c_str());
    }
    const std::string size = std::to_string(mb);
    AddRow("Check In of " + size + " MB", "checkin_" + size + "mb", checkin.ms, "CopyFileW + flush", checkinFloor.ms);
    AddRow("Get of that " + size + " MB version", "get_" + size + "mb", get.ms, "CopyFileW", getFloor.ms);
    Figure("large_" + size + "mb_idle_private", idle, "mb");
    Figure("large_" + size + "mb_idle_working_set", idleWs, "mb");
    Figure("checkin_" + size + "mb_private_above_idle", checkinPeak, "mb");
    Figure("checkin_" + size + "mb_working_set_above_idle", checkinPeakWs, "mb");
    Figure("get_" + size + "mb_private_above_idle", getPeak, "mb");
    Figure("get_" + size + "mb_working_set_above_idle", getPeakWs, "mb");
    std::printf("get_%smb_identical_rounds: %ld of %ld\n", size.c_str(), identical, rounds);
    std::printf("  memory during the check in of %s MB: +%.1f MB private, +%.1f MB working set (idle %.1f / %.1f MB);"
                " during the get: +%.1f / +%.1f MB\n",
                size.c_str(), checkinPeak, checkinPeakWs, idle, idleWs, getPeak, getPeakWs);
    Checkout(item.Get(), local);
    tk::BStr where(local.c_str());
    item->UndoCheckout(where.Get(), 0);
    ClearReadOnlyAndRemove(work);
}

// `count` local files of `kb` KB named `prefix`NNNNN.txt in `folder`.
std::vector<std::wstring> WriteAddSources(const std::wstring& folder, const std::wstring& prefix, long count,
                                          std::uint64_t seed, long kb) {
    store::CreateFolders(folder);
    std::vector<std::uint8_t> content(static_cast<size_t>(kb) * 1024);
    std::vector<std::wstring> paths;
    for (long i = 0; i < count; ++i) {
        paths.push_back(folder + L"\\" + prefix + Num(i, 5) + L".txt");
        if (GetFileAttributesW(paths.back().c_str()) == INVALID_FILE_ATTRIBUTES) {
            FillContent(content, seed + static_cast<std::uint64_t>(i));
            WriteFileBytes(paths.back(), content.data(), content.size(), false);
        }
    }
    return paths;
}

tk::ComPtr<IVSSItem> NewProject(IVSSItem* parent, const std::wstring& name) {
    tk::ComPtr<IVSSItem> project;
    tk::BStr text(name.c_str());
    tk::BStr comment(L"");
    Must(parent->NewSubproject(text.Get(), comment.Get(), project.Put()), "NewSubproject");
    return project;
}

// Adds each file into `project`; gives the seconds of each call.
std::vector<double> AddEach(IVSSItem* project, const std::vector<std::wstring>& files) {
    std::vector<double> took;
    tk::BStr comment(L"");
    for (const std::wstring& file : files) {
        tk::BStr local(file.c_str());
        tk::ComPtr<IVSSItem> added;
        const double one = Seconds();
        Must(project->Add(local.Get(), comment.Get(), 0, added.Put()), "IVSSItem::Add");
        took.push_back(Seconds() - one);
    }
    return took;
}

double Sum(const std::vector<double>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) sum += v[i];
    return sum;
}

long ChildCount(IVSSItem* project) {
    tk::ComPtr<IVSSItems> items;
    Must(project->get_Items(VARIANT_FALSE, items.Put()), "get_Items");
    long count = 0;
    Must(items->get_Count(&count), "IVSSItems::get_Count");
    return count;
}

// Adds one call each into a new project, next to writing and flushing as
// many files; then adds into the full project next to as many into a new one.
void MeasureAdds(IVSSDatabase* db, const std::wstring& data, const Sizes& s) {
    const std::vector<std::wstring> sources = WriteAddSources(data + L"\\adds", L"a", s.adds, 99991, 1);
    const std::wstring floorFolder = data + L"\\addfloor";
    tk::ComPtr<IVSSItem> adds = Lookup(db, L"$/Adds");
    tk::ComPtr<IVSSItem> full = Lookup(db, L"$/Full");
    const long held = ChildCount(full.Get());
    Best all, first, last, floor, intoFull, intoEmpty;
    const size_t edge = static_cast<size_t>(std::min<long>(100, s.adds));
    const std::wstring run = std::to_wstring(GetTickCount());
    for (long round = 0; round < kRounds; ++round) {
        const std::wstring tag = L"r" + run + L"_" + std::to_wstring(round);
        tk::ComPtr<IVSSItem> project = NewProject(adds.Get(), tag);
        const double start = Seconds();
        const std::vector<double> took = AddEach(project.Get(), sources);
        all.Take(Seconds() - start);
        first.Take(Sum(took, 0, edge));
        last.Take(Sum(took, took.size() - edge, took.size()));
        ClearReadOnlyAndRemove(floorFolder);
        store::CreateFolders(floorFolder);
        std::vector<std::uint8_t> content(1024);
        floor.Take(Timed([&] {
            for (long i = 0; i < s.adds; ++i) {
                FillContent(content, static_cast<std::uint64_t>(i));
                WriteFileBytes(floorFolder + L"\\a" + Num(i, 5) + L".txt", content.data(), content.size(), true);
            }
        }));
        // Names new to $/Full in every round of every run.
        const std::vector<std::wstring> flat =
            WriteAddSources(data + L"\\flat\\" + tag, tag + L"_", s.flatAdds, 50000 + 1000 * round, s.flatKb);
        tk::ComPtr<IVSSItem> empty = NewProject(adds.Get(), tag + L"_empty");
        intoEmpty.Take(Sum(AddEach(empty.Get(), flat), 0, flat.size()));
        intoFull.Take(Sum(AddEach(full.Get(), flat), 0, flat.size()));
    }
    ClearReadOnlyAndRemove(floorFolder);
    ClearReadOnlyAndRemove(data + L"\\flat");
    AddRow(std::to_string(s.adds) + " adds, one call each", "adds", all.ms, "write and flush as many files", floor.ms);
    Figure("adds_first_100_each", first.ms / static_cast<double>(edge), "ms");
    Figure("adds_last_100_each", last.ms / static_cast<double>(edge), "ms");
    std::printf("  adds: %.2f ms each for the first %zu, %.2f ms each for the last %zu\n",
                first.ms / static_cast<double>(edge), edge, last.ms / static_cast<double>(edge), edge);
    const double each = static_cast<double>(s.flatAdds);
    Figure("adds_into_full_held", static_cast<double>(held), "files");
    Figure("adds_into_full_each", intoFull.ms / each, "ms");
    Figure("adds_into_empty_each", intoEmpty.ms / each, "ms");
    std::printf("adds_full_to_empty_ratio: %.2f\n", intoEmpty.ms > 0 ? intoFull.ms / intoEmpty.ms : 0.0);
    std::printf("  %ld adds of %ld KB into a project of %ld files: %.2f ms each; into an empty one: %.2f ms each\n",
                s.flatAdds, s.flatKb, held, intoFull.ms / each, intoEmpty.ms / each);
}

// Open and log in on a database of 600,000 iterations, next to one PBKDF2.
void MeasureLogin(const std::wstring& ini) {
    Best open, pbkdf2;
    CLSID clsid = {};
    Must(CLSIDFromProgID(L"SourceSafe", &clsid), "CLSIDFromProgID");
    const store::Bytes salt = store::RandomBytes(16);
    for (long round = 0; round < kRounds; ++round) {
        tk::ComPtr<IVSSDatabase> database;
        Must(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                              reinterpret_cast<void**>(database.Put())),
             "CoCreateInstance");
        tk::BStr path(ini.c_str());
        tk::BStr admin(L"Admin");
        tk::BStr empty(L"");
        open.Take(Timed([&] { Must(database->Open(path.Get(), admin.Get(), empty.Get()), "Open"); }));
        pbkdf2.Take(Timed([&] { store::Pbkdf2Sha256(L"", salt, kLoginIterations); }));
    }
    AddRow("Open and log in (PBKDF2, 600,000)", "open_login", open.ms, "one PBKDF2", pbkdf2.ms);
}

void PrintTable() {
    std::printf("\n%-72s %10s  %-40s %10s %7s\n", "Command", "Now ms", "Floor", "Floor ms", "Ratio");
    for (const Row& r : rows)
        std::printf("%-72s %10.0f  %-40s %10.0f %7.2f\n", r.command.c_str(), r.now, r.floorText.c_str(), r.floor,
                    r.floor > 0 ? r.now / r.floor : 0.0);
}

int Run() {
    Sizes s;
    if (HasFlag(L"--quick")) {
        s.files = 500;
        s.folders = 20;
        s.smallMb = 5;
        s.largeMb = 50;
        s.adds = 200;
    }
    s.files = bench::CountOption(L"--files", nullptr, s.files);
    s.folders = bench::CountOption(L"--folders", nullptr, s.folders);
    s.fileKb = bench::CountOption(L"--kb", nullptr, s.fileKb);
    s.smallMb = bench::CountOption(L"--small-mb", nullptr, s.smallMb);
    s.largeMb = bench::CountOption(L"--large-mb", nullptr, s.largeMb);
    s.largeRounds = bench::CountOption(L"--large-rounds", nullptr, s.largeRounds);
    s.adds = bench::CountOption(L"--adds", nullptr, s.adds);
    s.full = bench::CountOption(L"--full", nullptr, s.full);
    s.flatAdds = bench::CountOption(L"--flat-adds", nullptr, s.flatAdds);
    s.flatKb = bench::CountOption(L"--flat-kb", nullptr, s.flatKb);
    const bool addsOnly = HasFlag(L"--adds-only");
    std::printf("command_floors: %ld files in %ld folders of %ld KB, %ld and %ld MB, %ld adds, %ld adds into %ld files,"
                " best of %ld%s\n",
                s.files, s.folders, s.fileKb, s.smallMb, s.largeMb, s.adds, s.flatAdds, s.full, kRounds,
                addsOnly ? ", adds only" : "");

    if (!addsOnly) {
        const std::wstring data = bench::DataFolder() + L"\\floors-" + std::to_wstring(s.files) + L"x" +
                                  std::to_wstring(s.folders) + L"x" + std::to_wstring(s.fileKb);
        store::CreateFolders(data);
        bench::KeptDatabase tree = bench::KeepDatabase(data + L"\\db", [&](const std::wstring& folder) {
            return BuildTreeDatabase(folder, data, s);
        });
        if (tree.ini.empty()) return 1;
        tk::ComPtr<IVSSDatabase> db = bench::OpenServer(tree.ini);
        if (!db) return 1;
        MeasureTree(db.Get(), data, s);
        MeasureLarge(db.Get(), data, s.smallMb, kRounds);
        MeasureLarge(db.Get(), data, s.largeMb, s.largeRounds);
    }
    const std::wstring addsData = bench::DataFolder() + L"\\floors-adds-" + std::to_wstring(s.full);
    store::CreateFolders(addsData);
    bench::KeptDatabase added = bench::KeepDatabase(addsData + L"\\db", [&](const std::wstring& folder) {
        return BuildAddsDatabase(folder, addsData, s);
    });
    if (added.ini.empty()) return 1;
    {
        tk::ComPtr<IVSSDatabase> db = bench::OpenServer(added.ini);
        if (!db) return 1;
        MeasureAdds(db.Get(), addsData, s);
    }
    if (!addsOnly) {
        bench::KeptDatabase login = bench::KeepDatabase(bench::DataFolder() + L"\\floors-login", BuildLoginDatabase);
        if (login.ini.empty()) return 1;
        MeasureLogin(login.ini);
    }
    PrintTable();
    return 0;
}

} // namespace

int wmain() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 1;
    try {
        status = Run();
    } catch (const store::StoreError& e) {
        std::printf("command_floors: %s\n", bench::Narrow(e.Text()).c_str());
    } catch (const std::exception& e) {
        std::printf("command_floors: %s\n", e.what());
    }
    CoUninitialize();
    return status;
}
