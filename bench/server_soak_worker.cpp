// One process of the server soak (server_soak starts them): a database object
// of the registered server, logged in as USER for the whole run, makes
// OPERATIONS calls through the vtables. Check outs and check ins compete for
// the shared files $/Soak/Shared/s01..s16 (a refusal because another user has
// the file out is counted, not a failure) and revise the user's own files in
// $/Soak/USER; gets, labels, adds to the own project, listings, histories and
// lookups come in between. Nobody else changes the own files, so a get, a
// listing or a lookup of them must give exactly what this process last did.
// Appends to ACK, after each change returned:
//   co SPEC            a check out (its check in follows at once)
//   ci SPEC TAG        a check-in whose comment and content are TAG
//   label SPEC NAME
//   add SPEC           an added file whose content is its name
// Writes to REPORT "STAGE WORKINGSET_MB PRIVATE_MB HANDLES" at open, warm
// (after 100 calls), half and end, and "tally CALLS CHANGES REFUSED".
// Exit status 0, or 1 with a description on standard error.
//   server_soak_worker INI USER OPERATIONS ACK REPORT SEED
#include "bench/BenchSupport.h"
#include "bench/ProcessFigures.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/store/LocalFiles.h"
#include "server/store/StoreError.h"
#include "sourcesafe.h"
#include "toolkit/Com.h"

namespace {

constexpr HRESULT kCheckedOutByOther = static_cast<HRESULT>(0x8004D608L);
constexpr long kRepReplace = 0x200;
// The database must already hold exactly this many files in $/Soak/Shared, and kOwnFilesAtStart in
// the user's own project, or the first listing of that project ends the run.
constexpr int kSharedFiles = 16;
constexpr int kOwnFilesAtStart = 4;

std::string Narrow(const std::wstring& s) { return bench::Narrow(s); }

std::wstring Widen(const std::string& s) { return bench::Widen(s); }

// A failed call: its name, status and the server's description.
[[noreturn]] void Failed(const char* what, HRESULT hr, const std::wstring& spec) {
    // GetErrorInfo hands over the error object of this thread's last failed call and clears it, so
    // this has to run before any other COM call. With no such object the description stays empty
    // and the status alone tells the cause.
    std::wstring description;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        if (SUCCEEDED(info->GetDescription(&text)) && text) description = text;
        SysFreeString(text);
        info->Release();
    }
    char status[16];
    std::snprintf(status, sizeof(status), "0x%08lX", static_cast<unsigned long>(hr));
    throw std::runtime_error(std::string(what) + " of " + Narrow(spec) + " failed with " + status + ": " +
                             Narrow(description));
}

// Only failure codes throw; a success code other than S_OK, such as S_FALSE, passes.
void Must(HRESULT hr, const char* what, const std::wstring& spec) {
    if (FAILED(hr)) Failed(what, hr, spec);
}

// The bytes are taken one for one, with no conversion of encoding or line ends, so the result can
// be compared directly with OwnFile::content.
std::string ReadLocal(const std::wstring& path) {
    store::Bytes bytes = store::ReadLocalFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteLocal(const std::wstring& path, const std::string& text) {
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
}

// Lines appended to a file; each written at once, so a line is there as
// soon as the change it names returned.
class AppendFile {
public:
    explicit AppendFile(const std::wstring& path) {
        // With append access only, each write goes to the end of the file, whatever was there
        // before. OPEN_ALWAYS keeps an existing file, and the sharing mode lets another process
        // read or append while this one runs.
        h_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Narrow(path));
    }
    ~AppendFile() { CloseHandle(h_); }
    // A copy would close the same handle a second time.
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    void Line(const std::string& text) {
        // Text and line end go out in a single WriteFile, so no second write is needed to complete
        // a line.
        std::string line = text + "\n";
        DWORD wrote = 0;
        if (!WriteFile(h_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr) || wrote != line.size())
            throw std::runtime_error("cannot append to an acknowledgement file");
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A linear congruential generator, whose arithmetic wraps at 32 bits. The low bits of such a state
// repeat after short periods, so Next gives bits 16 to 30, a number from 0 to 32767. The same seed
// repeats the same sequence of numbers.
struct Random {
    unsigned state;
    unsigned Next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

// What this process expects of one of its files. It is changed only after the server has accepted
// a change, and GetLatest, History and LookUp compare the server's answers with it.
struct OwnFile {
    std::wstring spec;
    std::wstring name;
    std::string content;
    // Starts at 1 and rises by one for a check-in and for a label, but not for a check out.
    long versions;
};

class Worker {
public:
    // The multiplier spreads neighbouring seeds over the 32-bit range, so workers seeded 1, 2, 3
    // start from distant states. The work folder is named after the ACK file, so workers with
    // different ACK files do not overwrite each other's local copies.
    Worker(IVSSDatabase* db, const std::wstring& user, const std::wstring& ack, const std::wstring& report, unsigned seed)
        : db_(db), user_(user), ack_(ack), report_(report), work_(ack + L".work"), rnd_{seed * 2654435761u + 1u} {
        store::CreateFolders(work_);
        for (int i = 1; i <= kSharedFiles; ++i)
            shared_.push_back(L"$/Soak/Shared/s" + std::wstring(i < 10 ? L"0" : L"") + std::to_wstring(i));
        for (int i = 1; i <= kOwnFilesAtStart; ++i) {
            std::wstring name = L"o" + std::to_wstring(i);
            // Each own file is taken to be at version 1 with its name as content, "o1" in o1. The
            // database must be prepared that way; one already changed by an earlier run of the
            // same user would fail the checks.
            own_.push_back({L"$/Soak/" + user_ + L"/" + name, name, Narrow(name), 1});
        }
    }

    void Figures(const char* stage) {
        bench::ProcessFigures f = bench::CurrentProcessFigures();
        char line[128];
        std::snprintf(line, sizeof(line), "%s %.2f %.2f %lu", stage, f.workingSetMb, f.privateMb, f.handles);
        report_.Line(line);
    }

    // The loop counts calls, not rounds. A complete Revise makes two, so the total can end one
    // above operations: from 99 of 100 it goes to 101.
    void Run(long operations) {
        Figures("open");
        bool warm = false, half = false;
        while (calls_ < operations) {
            // The thresholds are cumulative: 30 in 100 rounds revise, 15 get, 8 label, 5 add, 20
            // list, 12 read a history and 10 look up.
            unsigned pick = rnd_.Next() % 100;
            if (pick < 30) Revise();
            else if (pick < 45) GetLatest();
            else if (pick < 53) Label();
            else if (pick < 58) AddFile();
            else if (pick < 78) Listing();
            else if (pick < 90) History();
            else LookUp();
            // Tested with >= because a Revise can step over the exact number. The two stages are
            // independent: with 150 operations, half is written at 75 calls and warm at 100, and a
            // run that stays below 100 calls writes no warm line.
            if (!warm && calls_ >= 100) { Figures("warm"); warm = true; }
            if (!half && calls_ >= operations / 2) { Figures("half"); half = true; }
        }
        Figures("end");
        report_.Line("tally " + std::to_string(calls_) + " " + std::to_string(changes_) + " " + std::to_string(refused_));
    }

private:
    // Each operation fetches its item anew, so nothing is carried over from an earlier round. This
    // lookup is not added to calls_; LookUp counts it itself.
    tk::ComPtr<IVSSItem> Item(const std::wstring& spec) {
        tk::ComPtr<IVSSItem> item;
        tk::BStr text(spec.c_str());
        Must(db_->get_VSSItem(text.Get(), VARIANT_FALSE, item.Put()), "get_VSSItem", spec);
        return item;
    }

    // Half the time a shared file, else an own one (then its index in own_).
    std::wstring AnyFile(int* ownIndex) {
        *ownIndex = -1;
        // The index stays -1 for a shared file. Callers use that to skip checks against own_,
        // since other workers may change shared files at any time.
        if (rnd_.Next() % 2 == 0) return shared_[rnd_.Next() % shared_.size()];
        *ownIndex = static_cast<int>(rnd_.Next() % own_.size());
        return own_[static_cast<size_t>(*ownIndex)].spec;
    }

    // "$/Soak/Shared/s03" becomes "s03" in the work folder. Shared, initial and added files begin
    // with s, o and a, so their local names cannot collide.
    std::wstring LocalFor(const std::wstring& spec) { return work_ + L"\\" + spec.substr(spec.find_last_of(L'/') + 1); }

    // Unique within a run, because Revise counts the check out before taking the tag: with calls_
    // at 7 before the check out, user u1 gets "u1:8".
    std::string Tag() { return Narrow(user_) + ":" + std::to_string(calls_); }

    void Revise() {
        int own = -1;
        std::wstring spec = AnyFile(&own);
        tk::ComPtr<IVSSItem> item = Item(spec);
        std::wstring local = LocalFor(spec);
        tk::BStr none(L"");
        tk::BStr path(local.c_str());
        ++calls_;
        HRESULT hr = item->Checkout(none.Get(), path.Get(), kRepReplace);
        // A refusal is normal only for a shared file. For an own file the same status falls
        // through to Must and ends the run, as nobody else should have it out.
        if (hr == kCheckedOutByOther && own < 0) {
            ++refused_;
            return;
        }
        Must(hr, "Checkout", spec);
        ++changes_;
        // Written only after the call succeeded. If the process dies in between, a change may
        // exist without its line, but no line names a change the server did not report as done.
        ack_.Line("co " + Narrow(spec));
        std::string tag = Tag();
        // The new content is written after the check out and before the check-in, which reads it
        // from the same path.
        WriteLocal(local, tag);
        tk::BStr comment(Widen(tag).c_str());
        ++calls_;
        Must(item->Checkin(comment.Get(), path.Get(), 0), "Checkin", spec);
        ++changes_;
        ack_.Line("ci " + Narrow(spec) + " " + tag);
        if (own >= 0) {
            own_[static_cast<size_t>(own)].content = tag;
            ++own_[static_cast<size_t>(own)].versions;
        }
    }

    void GetLatest() {
        int own = -1;
        std::wstring spec = AnyFile(&own);
        tk::ComPtr<IVSSItem> item = Item(spec);
        // [in, out]: the path asked for goes in, the path written comes back.
        BSTR raw = SysAllocString(LocalFor(spec).c_str());
        if (!raw) throw std::runtime_error("out of memory");
        ++calls_;
        HRESULT hr = item->Get(&raw, kRepReplace);
        // Adopted before the status is checked, so the string has an owner when Must throws, and
        // only after Get, which may have replaced the pointer.
        tk::BStr written = tk::BStr::Adopt(raw);
        Must(hr, "Get", spec);
        if (own >= 0) {
            std::string got = ReadLocal(written.IsNull() ? LocalFor(spec) : std::wstring(written.Get()));
            if (got != own_[static_cast<size_t>(own)].content)
                throw std::runtime_error("Get of " + Narrow(spec) + " gave \"" + got + "\", the last check-in was \"" +
                                         own_[static_cast<size_t>(own)].content + "\"");
        }
    }

    void Label() {
        int own = -1;
        std::wstring spec = AnyFile(&own);
        tk::ComPtr<IVSSItem> item = Item(spec);
        // calls_ rises with each label, so a user's label names do not repeat within a run.
        std::string name = Narrow(user_) + "_L" + std::to_string(calls_);
        tk::BStr label(Widen(name).c_str());
        tk::BStr comment(L"soak");
        ++calls_;
        Must(item->Label(label.Get(), comment.Get()), "Label", spec);
        ++changes_;
        ack_.Line("label " + Narrow(spec) + " " + name);
        // A label takes a version number of its own but leaves the content as it was.
        if (own >= 0) ++own_[static_cast<size_t>(own)].versions;
    }

    void AddFile() {
        std::wstring project = L"$/Soak/" + user_;
        tk::ComPtr<IVSSItem> parent = Item(project);
        // The call count makes the name new within the run: with calls_ at 57 the file is a57, and
        // its content is "a57".
        std::wstring name = L"a" + std::to_wstring(calls_);
        std::wstring local = work_ + L"\\" + name;
        WriteLocal(local, Narrow(name));
        tk::BStr path(local.c_str());
        tk::BStr comment(L"soak");
        tk::ComPtr<IVSSItem> added;
        ++calls_;
        Must(parent->Add(path.Get(), comment.Get(), 0, added.Put()), "Add", project + L"/" + name);
        ++changes_;
        // Recorded only once Add has succeeded, so that own_.size() stays the count Listing
        // expects. Growing the vector can move its elements, so no reference into own_ may be held
        // across this call.
        own_.push_back({project + L"/" + name, name, Narrow(name), 1});
        ack_.Line("add " + Narrow(own_.back().spec));
    }

    // The project's children with what the tree reads of each.
    void Listing() {
        bool mine = rnd_.Next() % 2 == 0;
        std::wstring spec = mine ? L"$/Soak/" + user_ : L"$/Soak/Shared";
        tk::ComPtr<IVSSItem> project = Item(spec);
        tk::ComPtr<IVSSItems> items;
        ++calls_;
        Must(project->get_Items(VARIANT_FALSE, items.Put()), "get_Items", spec);
        long count = 0;
        Must(items->get_Count(&count), "get_Count", spec);
        // The shared count is fixed because workers add files only to their own projects.
        if (count != static_cast<long>(mine ? own_.size() : shared_.size()))
            throw std::runtime_error("the listing of " + Narrow(spec) + " has " + std::to_string(count) + " items, not " +
                                     std::to_string(mine ? own_.size() : shared_.size()));
        // The collection is indexed from 1, so the last child is at count itself.
        for (long i = 1; i <= count; ++i) {
            tk::ComPtr<IVSSItem> child;
            tk::Variant index(i);
            Must(items->get_Item(index.Get(), child.Put()), "get_Item", spec);
            tk::BStr name;
            long type = 0, state = 0;
            Must(child->get_Name(name.Put()), "get_Name", spec);
            Must(child->get_Type(&type), "get_Type", spec);
            Must(child->get_IsCheckedOut(&state), "get_IsCheckedOut", spec);
            // Revise checks a file in again before it returns, so between rounds no own file is
            // out. A shared one may be out to another worker at this moment.
            if (mine && state != 0)
                throw std::runtime_error("the own file " + Narrow(name.ToString().c_str()) + " shows as checked out");
        }
    }

    // The newest versions of a file's history, through the enumerator.
    void History() {
        int own = -1;
        std::wstring spec = AnyFile(&own);
        tk::ComPtr<IVSSItem> item = Item(spec);
        tk::ComPtr<IVSSVersions> versions;
        ++calls_;
        Must(item->get_Versions(0, versions.Put()), "get_Versions", spec);
        tk::ComPtr<IUnknown> unknown;
        Must(versions->_NewEnum(unknown.Put()), "_NewEnum", spec);
        tk::ComPtr<IEnumVARIANT> e = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
        if (!e) throw std::runtime_error("the history of " + Narrow(spec) + " gives no IEnumVARIANT");
        // Reads at most ten versions; a shorter history ends the loop earlier.
        for (int i = 0; i < 10; ++i) {
            tk::Variant v;
            ULONG fetched = 0;
            if (e->Next(1, v.Put(), &fetched) != S_OK || fetched != 1) break;
            if (v.Get().vt != VT_DISPATCH || !v.Get().pdispVal)
                throw std::runtime_error("the history of " + Narrow(spec) + " holds a non-object");
            tk::ComPtr<IVSSVersion> version;
            // QueryInterface adds a reference of its own, so version does not depend on the
            // variant that delivered the object.
            Must(v.Get().pdispVal->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(version.Put())),
                 "QueryInterface(IVSSVersion)", spec);
            long number = 0;
            Must(version->get_VersionNumber(&number), "get_VersionNumber", spec);
            // Only the first entry is compared: the enumeration starts with the newest version,
            // whose number must equal the count kept in own_.
            if (i == 0 && own >= 0 && number != own_[static_cast<size_t>(own)].versions)
                throw std::runtime_error("the history of " + Narrow(spec) + " begins at version " +
                                         std::to_string(number) + ", not " +
                                         std::to_string(own_[static_cast<size_t>(own)].versions));
        }
    }

    void LookUp() {
        // The reference is good for the whole method, as nothing here adds to own_.
        const OwnFile& f = own_[rnd_.Next() % own_.size()];
        ++calls_;
        tk::ComPtr<IVSSItem> item = Item(f.spec);
        long number = 0;
        Must(item->get_VersionNumber(&number), "get_VersionNumber", f.spec);
        if (number != f.versions)
            throw std::runtime_error(Narrow(f.spec) + " is at version " + std::to_string(number) + ", not " +
                                     std::to_string(f.versions));
    }

    // Borrowed: wmain owns the database object and must keep it alive longer than the worker.
    IVSSDatabase* db_;
    std::wstring user_;
    AppendFile ack_;
    AppendFile report_;
    std::wstring work_;
    Random rnd_;
    std::vector<std::wstring> shared_;
    std::vector<OwnFile> own_;
    // Raised before a call is made, so it includes refused check outs. Tags, label names and names
    // of added files are built from it, so it must never go back.
    long calls_ = 0;
    // Goes up together with each line written to ack_, so after a good run it equals the number of
    // lines this process appended.
    long changes_ = 0;
    long refused_ = 0;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: server_soak_worker INI USER OPERATIONS ACK REPORT SEED\n");
        return 2;
    }
    // A COM thread already initialised gives S_FALSE, which is not a failure.
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    try {
        // Declared inside the try block and before the worker, so that the worker goes first, then
        // the database, and both are gone before CoUninitialize.
        tk::ComPtr<IVSSDatabase> db;
        CLSID clsid = {};
        Must(CLSIDFromProgID(L"SourceSafe", &clsid), "CLSIDFromProgID", L"SourceSafe");
        // The server is loaded into this process, so the memory and handle figures in REPORT
        // include what it uses.
        Must(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase, reinterpret_cast<void**>(db.Put())),
             "CoCreateInstance", L"SourceSafe");
        tk::BStr ini(argv[1]), user(argv[2]), password(L"");
        Must(db->Open(ini.Get(), user.Get(), password.Get()), "Open", argv[1]);
        // A SEED that is not a number reads as 0, which still gives a usable start state of 1.
        Worker worker(db.Get(), argv[2], argv[4], argv[5], static_cast<unsigned>(_wtoi(argv[6])));
        worker.Run(_wtol(argv[3]));
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "server_soak_worker %s: %s\n", Narrow(argv[2]).c_str(), Narrow(e.Text()).c_str());
        rc = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_soak_worker %s: %s\n", Narrow(argv[2]).c_str(), e.what());
        rc = 1;
    }
    CoUninitialize();
    return rc;
}
