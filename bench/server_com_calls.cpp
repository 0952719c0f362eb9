// Cost of the COM server's members as Korvane calls them, through the vtables
// unless said otherwise:
//   - on a database with a project of 2,000 files and a file of 5,000
//     versions: lookups by path, a listing with the tree's reads per child, a
//     whole history through the enumerator, IDispatch against the vtable;
//   - a check-in next to a bare write + FlushFileBuffers of the same bytes;
//   - the first lookup and the first element of a listing, cold and warm, on
//     a database of 1,000 items next to one of N items, with their ratio.
// The databases are built once through the store and kept in the build tree
// (bench-data). Needs sourcesafe.dll registered (scripts/register.sh).
//   server_com_calls [--items N]   N: the large database's items (default
//                                  100,000; also KORVANE_BENCH_ITEMS=N)
#include "bench/BenchSupport.h"
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/store/LocalFiles.h"
#include "server/store/Store.h"
#include "sourcesafe.h"
#include "toolkit/Com.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kVersions = 5000;
constexpr long kSmallItems = 1000;
constexpr long kFilesPerLeaf = 100;   // the scale databases: $/Mnnn/Ln/filennn.txt
constexpr long kLeavesPerMid = 10;
constexpr size_t kCheckinBytes = 4096;

using bench::Seconds;

// A measured run of `count` calls: its total and the time of each, named
// after `what`.
void Report(const char* what, double seconds, int count) {
    const std::string key = bench::Key(what);
    bench::Figure(key + ".total", seconds * 1000.0, "ms");
    bench::Figure(key + ".each", seconds * 1e6 / count, "us");
    bench::Count(key + ".calls", count);
}

// A failed call makes the figures meaningless: stop the run, naming it.
void Must(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s failed: 0x%08lX", what, static_cast<unsigned long>(hr));
        throw std::runtime_error(text);
    }
}

void WriteText(const std::wstring& path, const std::string& text) {
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
}

std::wstring Num(long n, int width) {
    std::wstring text = std::to_wstring(n);
    while (static_cast<int>(text.size()) < width) text = L"0" + text;
    return text;
}

tk::ComPtr<IVSSItem> Lookup(IVSSDatabase* database, const std::wstring& spec) {
    tk::ComPtr<IVSSItem> item;
    tk::BStr text(spec.c_str());
    Must(database->get_VSSItem(text.Get(), VARIANT_FALSE, item.Put()), "get_VSSItem");
    return item;
}

tk::ComPtr<IVSSItem> ItemAt(IVSSItems* items, long index) {
    tk::ComPtr<IVSSItem> item;
    tk::Variant position(index);
    Must(items->get_Item(position.Get(), item.Put()), "IVSSItems::get_Item");
    return item;
}

tk::ComPtr<IVSSItems> Children(IVSSItem* project) {
    tk::ComPtr<IVSSItems> items;
    Must(project->get_Items(VARIANT_FALSE, items.Put()), "get_Items");
    return items;
}

// The reads the tree makes for each child of a listing; gives the seconds.
double ReadEachChild(IVSSItems* items, long count) {
    const double start = Seconds();
    for (long i = 1; i <= count; ++i) {
        tk::ComPtr<IVSSItem> child = ItemAt(items, i);
        tk::BStr name;
        long type = 0, state = 0;
        Must(child->get_Name(name.Put()), "get_Name");
        Must(child->get_Type(&type), "get_Type");
        Must(child->get_IsCheckedOut(&state), "get_IsCheckedOut");
    }
    return Seconds() - start;
}

// --- the database of the members' costs ---

bool BuildMembersDatabase(const std::wstring& folder) {
    store::CreateOptions options;
    options.passwordIterations = 10000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session admin = db->Trusted(L"Admin");
    std::wstring scratch = folder + L"\\scratch";
    store::CreateFolders(scratch);
    store::Database::Batch batch(*db);
    store::ItemInfo big = admin.NewSubproject(store::kRootId, L"Big", nullptr);
    for (int i = 0; i < kFiles; ++i) {
        std::wstring path = scratch + L"\\file" + std::to_wstring(i) + L".txt";
        WriteText(path, "file " + std::to_string(i));
        admin.Add(big.id, path.c_str(), nullptr, 0);
        DeleteFileW(path.c_str());
    }
    store::ItemInfo deep = admin.NewSubproject(store::kRootId, L"Deep", nullptr);
    std::wstring path = scratch + L"\\history.txt";
    WriteText(path, "v1");
    store::ItemInfo file = admin.Add(deep.id, path.c_str(), nullptr, 0);
    for (int v = 2; v <= kVersions; ++v) {
        admin.Checkout(file.id, nullptr, path.c_str(), store::flags::RepReplace);
        WriteText(path, "v" + std::to_string(v));
        admin.Checkin(file.id, L"another version", path.c_str(), store::flags::UserRoNo);
    }
    batch.Commit();
    admin.SetWorkingFolder(store::kRootId, folder + L"\\work");
    return true;
}

void MeasureMembers(IVSSDatabase* db) {
    bench::Section("Members on a project of " + std::to_string(kFiles) + " files and a file of " +
                   std::to_string(kVersions) + " versions");

    // Lookups by path, as the tree's SelectedItem makes them.
    double start = Seconds();
    for (int i = 0; i < 1000; ++i) Lookup(db, L"$/Big/file" + std::to_wstring(i * 2) + L".txt");
    Report("get_VSSItem of a file, 1,000 different files", Seconds() - start, 1000);
    const std::wstring known = L"$/Big/file1000.txt";
    Lookup(db, known);
    start = Seconds();
    for (int i = 0; i < 1000; ++i) Lookup(db, known);
    Report("get_VSSItem of one known path, warm", Seconds() - start, 1000);

    // A listing with the reads the tree makes for each child.
    tk::ComPtr<IVSSItem> big = Lookup(db, L"$/Big");
    start = Seconds();
    tk::ComPtr<IVSSItems> items = Children(big.Get());
    Report("get_Items of 2,000 files", Seconds() - start, 1);
    long count = 0;
    Must(items->get_Count(&count), "get_Count");
    Report("per child: get_Item, get_Name, get_Type, get_IsCheckedOut", ReadEachChild(items.Get(), count),
           static_cast<int>(count));
    Report("the same reads again, warm", ReadEachChild(items.Get(), count), static_cast<int>(count));

    // A whole history, read as the history list reads it.
    tk::ComPtr<IVSSItem> deep = Lookup(db, L"$/Deep/history.txt");
    start = Seconds();
    tk::ComPtr<IVSSVersions> versions;
    Must(deep->get_Versions(0, versions.Put()), "get_Versions");
    tk::ComPtr<IUnknown> unknown;
    Must(versions->_NewEnum(unknown.Put()), "_NewEnum");
    tk::ComPtr<IEnumVARIANT> enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
    if (!enumerator) throw std::runtime_error("the history's enumerator answers no IEnumVARIANT");
    const double opened = Seconds() - start;
    int records = 0;
    for (;;) {
        tk::Variant element;
        if (enumerator->Next(1, element.Put(), nullptr) != S_OK) break;
        tk::ComPtr<IVSSVersion> version = tk::ComPtr<IDispatch>(V_DISPATCH(&element.Get())).As<IVSSVersion>(IID_IVSSVersion);
        if (!version) throw std::runtime_error("a history element answers no IVSSVersion");
        long number = 0;
        DATE date = 0;
        tk::BStr who, action;
        version->get_VersionNumber(&number);
        version->get_Username(who.Put());
        version->get_Date(&date);
        version->get_Action(action.Put());
        ++records;
    }
    const double read = Seconds() - start;
    Report("get_Versions + _NewEnum of 5,000 versions", opened, 1);
    Report("history, whole, with four reads per version", read, records);

    // The same read through the vtable and through IDispatch.
    start = Seconds();
    for (int i = 0; i < 10000; ++i) {
        long type = 0;
        deep->get_Type(&type);
    }
    Report("get_Type through the vtable", Seconds() - start, 10000);
    tk::ComPtr<IDispatch> dispatch = deep.As<IDispatch>(IID_IDispatch);
    LPOLESTR name = const_cast<LPOLESTR>(L"Type");
    DISPID id = 0;
    Must(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), "GetIDsOfNames");
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    start = Seconds();
    for (int i = 0; i < 10000; ++i) {
        tk::Variant result;
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr);
    }
    Report("get_Type through IDispatch::Invoke", Seconds() - start, 10000);
}

// --- a check-in next to a bare durable write ---

struct FileState {
    std::uint64_t size;
    FILETIME written;
};

void Snapshot(const std::wstring& folder, std::map<std::wstring, FileState>& files) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Snapshot(path, files);
        else
            files[path] = FileState{(std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow, found.ftLastWriteTime};
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// What a change wrote to the store's files: a new file counts whole, any
// other the span from its first to its last changed byte plus its growth (a
// log written again from its start keeps its size, an appended history
// grows). `contents` holds, before the change, the files it will touch.
struct Written {
    std::uint64_t bytes = 0;
    int files = 0;
};

std::string ReadWhole(const std::wstring& path) {
    std::string data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) data.append(buffer, got);
    CloseHandle(file);
    return data;
}

bool Changed(const std::map<std::wstring, FileState>& before, const std::wstring& path, const FileState& now) {
    auto old = before.find(path);
    return old == before.end() || old->second.size != now.size ||
           CompareFileTime(&old->second.written, &now.written) != 0;
}

Written Compare(const std::map<std::wstring, FileState>& before, const std::map<std::wstring, FileState>& after,
                const std::map<std::wstring, std::string>& contents) {
    Written written;
    for (const auto& entry : after) {
        if (!Changed(before, entry.first, entry.second)) continue;
        ++written.files;
        auto old = contents.find(entry.first);
        if (before.find(entry.first) == before.end() || old == contents.end()) {
            written.bytes += entry.second.size;   // new, or not read before: whole
            continue;
        }
        const std::string now = ReadWhole(entry.first);
        const size_t common = std::min(now.size(), old->second.size());
        size_t first = common, last = 0;
        for (size_t i = 0; i < common; ++i) {
            if (now[i] == old->second[i]) continue;
            if (first == common) first = i;
            last = i + 1;
        }
        if (now.size() > common) {
            if (first == common) first = common;
            last = now.size();
        }
        if (last > first) written.bytes += last - first;
    }
    return written;
}

// CreateFile + WriteFile of `bytes` + FlushFileBuffers + CloseHandle; gives the seconds.
double BareDurableWrite(const std::wstring& path, size_t bytes) {
    const std::string content(bytes, 'b');
    const double start = Seconds();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFile of the bare write failed");
    DWORD done = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(bytes), &done, nullptr) && done == bytes &&
                    FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok) throw std::runtime_error("the bare write or its flush failed");
    return Seconds() - start;
}

void MeasureCheckin(IVSSDatabase* db, const std::wstring& folder) {
    constexpr int kRounds = 20;
    tk::ComPtr<IVSSItem> file = Lookup(db, L"$/Big/file1.txt");
    const std::wstring localPath = folder + L"\\checkin-local.txt";
    tk::BStr local(localPath.c_str());
    // Each round checks out, writes a new content of kCheckinBytes, and
    // checks in; the two calls are timed apart, the local write not.
    auto checkOut = [&](int i) {
        const double start = Seconds();
        Must(file->Checkout(nullptr, local.Get(), 0x200 /* VSSFLAG_REPREPLACE */), "Checkout");
        const double elapsed = Seconds() - start;
        std::string content = "round " + std::to_string(i) + " " + std::to_string(GetTickCount()) + "\r\n";
        content.resize(kCheckinBytes, 'c');
        WriteText(localPath, content);
        return elapsed;
    };
    auto checkIn = [&] {
        const double start = Seconds();
        Must(file->Checkin(nullptr, local.Get(), 1 /* VSSFLAG_USERRONO */), "Checkin");
        return Seconds() - start;
    };
    // A first round finds the files a check-in touches (and pays any
    // checkpoint the log's earlier growth left due); the second reads them
    // before and after to count what it wrote.
    const std::wstring data = folder + L"\\data";
    std::map<std::wstring, FileState> before, after;
    checkOut(-2);
    Snapshot(data, before);
    checkIn();
    Snapshot(data, after);
    std::map<std::wstring, std::string> contents;
    checkOut(-1);
    before.clear();
    Snapshot(data, before);
    for (const auto& entry : after)
        if (before.count(entry.first)) contents[entry.first] = ReadWhole(entry.first);
    checkIn();
    after.clear();
    Snapshot(data, after);
    const Written written = Compare(before, after, contents);

    std::vector<double> checkouts, checkins;
    for (int i = 0; i < kRounds; ++i) {
        checkouts.push_back(checkOut(i));
        checkins.push_back(checkIn());
    }
    double checkout = 0, checkin = 0;
    for (int i = 0; i < kRounds; ++i) {
        checkout += checkouts[static_cast<size_t>(i)] / kRounds;
        checkin += checkins[static_cast<size_t>(i)] / kRounds;
    }
    const std::wstring barePath = folder + L"\\bare-write.bin";
    std::vector<double> bareContents, bareCommits;
    for (int i = 0; i < kRounds; ++i) {
        bareContents.push_back(BareDurableWrite(barePath, kCheckinBytes));
        bareCommits.push_back(BareDurableWrite(barePath, static_cast<size_t>(written.bytes)));
    }
    const double bareContent = bench::Median(bareContents), bareCommit = bench::Median(bareCommits);
    DeleteFileW(barePath.c_str());

    bench::Section("Check in of a new " + std::to_string(kCheckinBytes) + "-byte content (check out and check in timed");
    bench::Section("apart; median and mean of " + std::to_string(kRounds) + "); the bytes the check-in wrote to the store's");
    bench::Section("files (a new file whole, others from the first to the last changed byte plus their growth);");
    bench::Section("bare CreateFile + WriteFile + FlushFileBuffers of the content's size and of the check-in's");
    bench::Count("checkin.bytes_written", static_cast<long long>(written.bytes));
    bench::Count("checkin.files_written", written.files);
    bench::Figure("checkin.checkout_median", bench::Median(checkouts) * 1e3, "ms", 2);
    bench::Figure("checkin.checkout_mean", checkout * 1e3, "ms", 2);
    bench::Figure("checkin.checkin_median", bench::Median(checkins) * 1e3, "ms", 2);
    bench::Figure("checkin.checkin_mean", checkin * 1e3, "ms", 2);
    bench::Figure("checkin.both_median", (bench::Median(checkouts) + bench::Median(checkins)) * 1e3, "ms", 2);
    bench::Figure("checkin.both_mean", (checkout + checkin) * 1e3, "ms", 2);
    bench::Figure("checkin.bare_write_of_content_median", bareContent * 1e3, "ms", 2);
    bench::Figure("checkin.bare_write_of_checkin_bytes_median", bareCommit * 1e3, "ms", 2);
    bench::Figure("checkin.checkin_over_bare_write", bench::Median(checkins) / bareCommit, "x", 2, "goal: at most 2x");
}

// --- lookups and listings against the database's size ---

// Leaf projects for about `items` items; at least the two the figures use.
long LeavesFor(long items) {
    const long leaves = (items + kFilesPerLeaf / 2) / (kFilesPerLeaf + 1);
    return leaves > 2 ? leaves : 2;
}

// $/Mnnn (one per ten leaves) / Ln / file000.txt .. file099.txt, in one batch.
bool BuildScaleDatabase(const std::wstring& folder, long items) {
    store::CreateOptions options;
    options.passwordIterations = 10000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session admin = db->Trusted(L"Admin");
    // One folder of the leaf's files, imported into every leaf.
    const std::wstring leafFiles = folder + L"-files";
    bench::RemoveTree(leafFiles);
    store::CreateFolders(leafFiles);
    for (long f = 0; f < kFilesPerLeaf; ++f)
        WriteText(leafFiles + L"\\file" + Num(f, 3) + L".txt", "file " + std::to_string(f) + "\r\n");
    const long leaves = LeavesFor(items);
    const double start = Seconds();
    {
        store::Database::Batch batch(*db);
        store::ItemId mid = 0;
        for (long leaf = 0; leaf < leaves; ++leaf) {
            if (leaf % kLeavesPerMid == 0)
                mid = admin.NewSubproject(store::kRootId, (L"M" + Num(leaf / kLeavesPerMid, 3)).c_str(), nullptr).id;
            store::ItemInfo project = admin.NewSubproject(mid, (L"L" + std::to_wstring(leaf % kLeavesPerMid)).c_str(), nullptr);
            admin.Import(project.id, leafFiles);
            if (leaf % 100 == 99) {
                std::printf("  staged %ld of %ld leaf projects, %.0f s\n", leaf + 1, leaves, Seconds() - start);
                std::fflush(stdout);
            }
        }
        std::printf("  committing the batch (staged in %.0f s) ...\n", Seconds() - start);
        std::fflush(stdout);
        batch.Commit();
    }
    bench::RemoveTree(leafFiles);
    return true;
}

// Samples of one database, a round at a time.
struct ScaleSamples {
    long items = 0;
    std::vector<double> open, lookupCold, lookupWarm, firstCold, firstWarm, perChildWarm;
};

const wchar_t kScaleLookup[] = L"$/M000/L0/file050.txt";
const wchar_t kScaleListing[] = L"$/M000/L1";   // apart from the lookup's path, so its first listing is cold

double FirstElement(IVSSItem* project) {
    const double start = Seconds();
    tk::ComPtr<IVSSItems> items = Children(project);
    ItemAt(items.Get(), 1);
    return Seconds() - start;
}

// One round: a fresh database object (nothing cached) for the first calls,
// then the warm ones on the same object.
void SampleScale(const std::wstring& ini, ScaleSamples& samples) {
    constexpr int kWarm = 50;
    double start = Seconds();
    tk::ComPtr<IVSSDatabase> db = bench::OpenServer(ini);
    if (!db) throw std::runtime_error("the scale database could not be opened");
    samples.open.push_back(Seconds() - start);
    start = Seconds();
    Lookup(db.Get(), kScaleLookup);
    samples.lookupCold.push_back(Seconds() - start);
    tk::ComPtr<IVSSItem> project = Lookup(db.Get(), kScaleListing);
    samples.firstCold.push_back(FirstElement(project.Get()));

    samples.lookupWarm.push_back(bench::PerCall(kWarm, [&](int) { Lookup(db.Get(), kScaleLookup); }));
    samples.firstWarm.push_back(bench::PerCall(kWarm, [&](int) { FirstElement(project.Get()); }));
    tk::ComPtr<IVSSItems> children = Children(project.Get());
    long count = 0;
    Must(children->get_Count(&count), "get_Count");
    ReadEachChild(children.Get(), count);
    samples.perChildWarm.push_back(ReadEachChild(children.Get(), count) / count);
}

long ItemsOf(long leaves) {
    return 1 + (leaves + kLeavesPerMid - 1) / kLeavesPerMid + leaves * (1 + kFilesPerLeaf);
}

void MeasureAgainstSize(long largeItems) {
    constexpr int kRounds = 15;
    const long targets[2] = {kSmallItems, largeItems};
    std::wstring inis[2];
    ScaleSamples samples[2];
    for (int d = 0; d < 2; ++d) {
        const long target = targets[d];
        inis[d] = bench::KeepDatabase(bench::DataFolder() + L"\\server-scale-" + std::to_wstring(target),
                                      [target](const std::wstring& folder) { return BuildScaleDatabase(folder, target); })
                      .ini;
        if (inis[d].empty()) throw std::runtime_error("the scale database could not be built");
        samples[d].items = ItemsOf(LeavesFor(target));
        // Both start with an empty log, so the figures follow the size, not
        // what the log held (a fresh object reads the log's frames first).
        store::Database::Open(inis[d])->Checkpoint();
    }
    // Rounds alternate between the two, so a busy moment of the machine
    // falls on both alike.
    for (int round = 0; round < kRounds; ++round)
        for (int d = 0; d < 2; ++d) SampleScale(inis[d], samples[d]);

    struct Row {
        const char* what;
        std::vector<double> ScaleSamples::*figure;
    };
    const Row rows[] = {
        {"CoCreateInstance + Open, fresh object", &ScaleSamples::open},
        {"get_VSSItem of $/M000/L0/file050.txt, first call", &ScaleSamples::lookupCold},
        {"the same get_VSSItem, warm", &ScaleSamples::lookupWarm},
        {"first element of $/M000/L1 (get_Items + get_Item(1)), first", &ScaleSamples::firstCold},
        {"the same first element, warm", &ScaleSamples::firstWarm},
        {"per child of that listing of 100, the tree's 4 reads, warm", &ScaleSamples::perChildWarm},
    };
    bench::Section("Against the database's size (median of " + std::to_string(kRounds) +
                   " rounds, alternating; \"first\": on a fresh database object; \"warm\": mean of");
    bench::Section("50 calls on that object); goal: flat, every ratio within 1.2x");
    bench::Count("size.small_items", samples[0].items);
    bench::Count("size.large_items", samples[1].items);
    for (const Row& row : rows) {
        const double small = bench::Median(samples[0].*row.figure), large = bench::Median(samples[1].*row.figure);
        const std::string key = "size." + bench::Key(row.what);
        bench::Figure(key + ".small", small * 1e6, "us");
        bench::Figure(key + ".large", large * 1e6, "us");
        bench::Figure(key + ".ratio", large / small, "x", 2);
    }
}

} // namespace

int wmain() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    bench::PrintHeader();
    const long largeItems = bench::CountOption(L"--items", "KORVANE_BENCH_ITEMS", 100000);
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    try {
        const std::wstring membersFolder = bench::DataFolder() + L"\\server-com-calls";
        const bench::KeptDatabase members = bench::KeepDatabase(membersFolder, BuildMembersDatabase);
        const double start = Seconds();
        tk::ComPtr<IVSSDatabase> db = bench::OpenServer(members.ini);
        if (!db) throw std::runtime_error("the database could not be opened");
        bench::Figure("open_first_in_process", (Seconds() - start) * 1e3, "ms");
        MeasureMembers(db.Get());
        MeasureCheckin(db.Get(), membersFolder);
        db = nullptr;
        MeasureAgainstSize(largeItems);
    } catch (const store::StoreError& e) {
        std::printf("store error: %s\n", bench::Narrow(e.Text()).c_str());
        rc = 1;
    } catch (const std::exception& e) {
        std::printf("server_com_calls: %s\n", e.what());
        rc = 1;
    }
    CoUninitialize();
    return rc;
}
