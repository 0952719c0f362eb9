// A helper process for the store's tests.
//   store_writer kill INI ACK SEED EVENT
//     changes the database without end (adds, check-outs and check-ins,
//     batches, labels) until it is killed; signals EVENT once it runs, and
//     appends a line to ACK after each change returned.
//   store_writer busy INI USER ACK COUNT
//     checks files $/C/f1..f4 out and in COUNT times as USER, competing with
//     other processes; appends a line to ACK after each change returned.
//   store_writer read INI EVENT
//     reads $/C and its histories until EVENT is set; fails on any error.
#include "server/store/LocalFiles.h"
#include "tests/store/StoreTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using namespace storetest;

// Each line goes straight to the system with WriteFile, with no buffer in this process, so the
// lines written before a kill are still in the file afterwards.
class Ack {
public:
    explicit Ack(const std::wstring& path)
    {
        // FILE_APPEND_DATA without the general write right puts each write at the end of the file,
        // and OPEN_ALWAYS keeps the lines of an earlier run. The share mode lets others open the
        // file meanwhile.
        h_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~Ack()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    void Line(const std::string& text)
    {
        std::string line = text + "\n";
        DWORD wrote = 0;
        WriteFile(h_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A linear congruential generator: the same seed gives the same sequence, so a run's choices can
// be repeated. From state 1 the state becomes 1103527590 and the result is 16838.
struct Random {
    unsigned state;
    unsigned Next()
    {
        state = state * 1103515245u + 12345u;
        // The low bits of the state repeat after a few steps (the lowest just alternates), and
        // callers take the result modulo 4 or 8. Hence bits 16 to 30, a value from 0 to 32767.
        return (state >> 16) & 0x7FFF;
    }
};

std::string Content(const std::wstring& name, long version)
{
    return Narrow(name) + ":" + std::to_string(version);
}

// The loop has no exit of its own; a kill or an exception ends it. Each line follows the change it
// names, so a kill between the two leaves a change without a line.
int Kill(const std::wstring& ini, const std::wstring& ackPath, unsigned seed, const std::wstring& eventName)
{
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session s = db->Trusted(L"Writer");
    store::ItemInfo k = s.Lookup(L"$/K");
    std::wstring work = ackPath + L".work" + std::to_wstring(GetCurrentProcessId());
    store::CreateFolders(work);
    Ack ack(ackPath);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
    // Signalled once the database is open and $/K is found, so whoever waits does not count
    // start-up as running time. Without the event the work starts all the same.
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    // Spreads neighbouring seeds apart: 1 starts at 7936, 2 at 15855.
    Random rnd{seed * 7919u + 17u};
    for (unsigned i = 0;; ++i) {
        // Seed and pass number keep new names apart: seed 3, pass 12 gives a3_12, b3_12 or L3_12.
        // Two runs with one seed on the same database would repeat them.
        std::wstring tag = std::to_wstring(seed) + L"_" + std::to_wstring(i);
        // Of the eight values 0 and 1 add a file, 2 to 5 check one out and in, 6 makes a batch and
        // 7 sets a label.
        unsigned op = rnd.Next() % 8;
        std::vector<store::ItemInfo> files;
        if (op >= 2) {
            for (const store::ItemInfo& c : s.Children(k.id))
                if (c.type == store::ItemType::File)
                    files.push_back(c);
            // Without a file there is nothing to check out or label, so the pass becomes an add.
            if (files.empty())
                op = 0;
        }
        if (op < 2) {
            std::wstring name = L"a" + tag;
            std::wstring local = work + L"\\" + name;
            WriteText(local, Content(name, 1));
            s.Add(k.id, local.c_str(), L"added", 0);
            ack.Line("add " + Narrow(name));
        } else if (op < 6) {
            const store::ItemInfo& f = files[rnd.Next() % files.size()];
            std::wstring local = work + L"\\" + f.name;
            // A run killed between check-out and check-in leaves the file checked out to this
            // user; a later run then goes straight to the check-in.
            if (f.checkoutState != store::CheckoutState::ThisUser) {
                s.Checkout(f.id, L"", local.c_str(), store::flags::RepReplace);
                ack.Line("co " + Narrow(f.name));
            }
            // Worked out before the check-in, because the content must name the version the
            // check-in will make: at version 4 the text ends in ":5" and the line in " 5".
            long next = s.Item(f.id).versionNumber + 1;
            WriteText(local, Content(f.name, next));
            s.Checkin(f.id, L"revised", local.c_str(), 0);
            ack.Line("ci " + Narrow(f.name) + " " + std::to_string(next));
        } else if (op == 6) {
            std::wstring name = L"b" + tag;
            {
                // The subproject and its three files are committed together. The block ends the
                // batch object before the one line that stands for all four is written.
                store::Database::Batch batch(*db);
                store::ItemInfo sub = s.NewSubproject(k.id, name.c_str(), L"batch");
                for (int j = 1; j <= 3; ++j) {
                    std::wstring file = name + L"x" + std::to_wstring(j);
                    std::wstring local = work + L"\\" + file;
                    WriteText(local, Content(file, 1));
                    s.Add(sub.id, local.c_str(), L"batch", 0);
                }
                batch.Commit();
            }
            ack.Line("batch " + Narrow(name));
        } else {
            const store::ItemInfo& f = files[rnd.Next() % files.size()];
            s.Label(f.id, (L"L" + tag).c_str(), L"label");
            ack.Line("label " + Narrow(f.name));
        }
    }
}

int Busy(const std::wstring& ini, const std::wstring& user, const std::wstring& ackPath, int count)
{
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session s = db->Trusted(user);
    store::ItemInfo c = s.Lookup(L"$/C");
    std::wstring work = ackPath + L".work";
    store::CreateFolders(work);
    Ack ack(ackPath);
    // The process id gives writers running at the same time different sequences.
    Random rnd{static_cast<unsigned>(GetCurrentProcessId())};
    int done = 0;
    int refused = 0;
    while (done < count) {
        std::wstring name = L"f" + std::to_wstring(1 + rnd.Next() % 4);
        store::ItemInfo f = s.Lookup(L"$/C/" + name);
        std::wstring local = work + L"\\" + name;
        try {
            s.Checkout(f.id, L"busy", local.c_str(), store::flags::RepReplace);
        } catch (const store::StoreError& e) {
            // Another writer holding the file is expected here; any other error ends the process
            // through wmain.
            if (e.Code() != store::ErrorCode::CheckedOut)
                throw;
            // Counts refusals over the whole run, not for one file, so a check-out that stays
            // stuck ends in status 3 instead of an endless loop.
            if (++refused > 100000)
                return 3;
            Sleep(rnd.Next() % 3);
            continue;
        }
        // Unique for the user, as done grows only after a check-in. The verify mode of
        // shared_folder splits lines at blanks, so the user name must hold none.
        std::string content = Narrow(user) + ":" + std::to_string(done);
        WriteText(local, content);
        s.Checkin(f.id, L"busy", local.c_str(), 0);
        ack.Line("ci " + Narrow(name) + " " + content);
        // Adds come at 0, 5, 10 and so on: a COUNT of 12 makes three.
        if (done % 5 == 0) {
            std::wstring own = user + L"_" + std::to_wstring(done);
            std::wstring path = work + L"\\" + own;
            WriteText(path, Narrow(own));
            s.Add(c.id, path.c_str(), L"own", 0);
            ack.Line("add " + Narrow(own));
        }
        ++done;
    }
    return 0;
}

// Reads $/C over and over while others change it; any failure ends it with 1.
int Read(const std::wstring& ini, const std::wstring& stopEvent)
{
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    store::Session s = db->Trusted(L"Admin");
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, stopEvent.c_str());
    if (stop == nullptr)
        return 4;
    long rounds = 0;
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        store::ItemInfo c = s.Lookup(L"$/C");
        for (const store::ItemInfo& f : s.Children(c.id)) {
            // Read after f, so a check-in in between may put the history ahead: record 5 with a
            // first entry of 6 is fine, with 4 it fails.
            std::vector<store::VersionInfo> history = s.Versions(f.id, 0);
            if (history.empty() || history.front().number < f.versionNumber)
                return 5;   // a record that is ahead of its history
        }
        s.Versions(c.id, 0);
        ++rounds;
        Sleep(1);   // as a user pauses: readers go first, so a loop without pause keeps writers waiting
    }
    CloseHandle(stop);
    // Status 6 means the event was set before the first round, so nothing was tested.
    return rounds > 0 ? 0 : 6;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        std::wstring mode = argc > 1 ? argv[1] : L"";
        if (mode == L"kill" && argc == 6)
            return Kill(argv[2], argv[3], static_cast<unsigned>(_wtoi(argv[4])), argv[5]);
        if (mode == L"busy" && argc == 6)
            return Busy(argv[2], argv[3], argv[4], _wtoi(argv[5]));
        if (mode == L"read" && argc == 4)
            return Read(argv[2], argv[3]);
        fwprintf(stderr, L"usage: store_writer kill INI ACK SEED EVENT | busy INI USER ACK COUNT | read INI EVENT\n");
        return 2;
    } catch (const store::StoreError& e) {
        fwprintf(stderr, L"store_writer: %ls\n", e.Text().c_str());
        return 1;
    }
}
