// The simulated disk the crash and fault tests run the store on: what a
// crash keeps, what an injected fault does, and that it answers like a disk.
#include "tests/store/SimDisk.h"
#include "server/store/FileIo.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace storetest;
using store::Bytes;

namespace {

// Takes its length from the std::string, so zero bytes inside the text are kept, as they are in S,
// its inverse.
Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string S(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Goes through WriteAt, so each call counts as one operation, makes a missing file and leaves its
// bytes pending until a flush. It replaces only the bytes it covers: "D" put over "durable" at
// offset 0 leaves "Durable".
void Put(SimDisk& d, const std::wstring& path, const std::string& text, std::uint64_t offset = 0)
{
    d.WriteAt(path, offset, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A folder C:\d whose entry is durable, as the tests' starting point.
std::shared_ptr<SimDisk> DiskWithFolder()
{
    auto d = std::make_shared<SimDisk>();
    d->CreateFolder(L"C:\\d");
    // Without this flush a crash image that keeps only durable state would lose C:\d and
    // everything below it, whatever a test flushed inside.
    d->FlushFolder(L"C:\\");
    return d;
}

CrashPlan DurableOnly()
{
    // The plan's defaults keep no pending write and no pending entry, and start the shared
    // counters at zero.
    return CrashPlan();
}

CrashPlan Everything()
{
    CrashPlan p;
    // A chance of 1 keeps each pending change. Tear and garbage stay 0, so the kept writes arrive
    // intact; keepCounters stays false, so the counters still start at zero.
    p.keepWrite = p.keepEntry = 1;
    return p;
}

// Looks the file up in the listing first, because Contents returns nothing both for an empty file
// and for a missing one. The comparison with the listing is exact, so the path must be spelled as
// it was stored. These are inspection calls and leave the operation count alone.
std::string ImageText(const SimDisk& d, const std::wstring& path)
{
    std::vector<std::wstring> files = d.Files(store::ParentFolder(path));
    for (const std::wstring& f : files)
        if (f == path)
            return S(d.Contents(path));
    return "<missing>";
}

// Runs `call`; expects the StoreError the real disk would throw.
void ExpectIoError(const std::function<void()>& call, const std::wstring& path, DWORD code, int line)
{
    // A failed check below is reported at a line of this helper; the trace adds the line of the
    // test that called it.
    SCOPED_TRACE(testing::Message() << "called from line " << line);
    // Only a StoreError is caught. Anything else, a SimCrash included, leaves the helper and fails
    // the test.
    try {
        call();
        ADD_FAILURE() << "no error; expected " << Narrow(store::SystemText(code));
    } catch (const store::StoreError& e) {
        EXPECT_EQ(static_cast<int>(store::ErrorCode::Io), static_cast<int>(e.Code()));
        EXPECT_NE(std::wstring::npos, e.Text().find(path)) << Narrow(e.Text());
        EXPECT_NE(std::wstring::npos, e.Text().find(store::SystemText(code))) << Narrow(e.Text());
    }
}
// A macro, so that __LINE__ is the line of the test and the call can be written as a plain
// expression. The lambda captures by reference, which lets the call fill the test's local
// variables.
#define EXPECT_IO_ERROR(call, path, code) ExpectIoError([&] { call; }, path, code, __LINE__)

} // namespace

TEST(SimDisk, ReadsSeeTheLatestStateAndFlushesDecideWhatSurvives)
{
    auto d = DiskWithFolder();
    Put(*d, L"C:\\d\\a", "first");
    Bytes got;
    ASSERT_TRUE(d->ReadFile(L"c:/D/A", got));   // any case, either slash
    EXPECT_EQ("first", S(got));
    EXPECT_EQ("<missing>", ImageText(*d->CrashImage(DurableOnly()), L"C:\\d\\a"));   // its entry was not flushed

    d->FlushFile(L"C:\\d\\a");
    // FlushFile made the bytes durable but not the name in C:\d, so a crash still loses the file.
    // It takes the folder's flush as well before the file survives.
    EXPECT_EQ("<missing>", ImageText(*d->CrashImage(DurableOnly()), L"C:\\d\\a"));
    d->FlushFolder(L"C:\\d");
    EXPECT_EQ("first", ImageText(*d->CrashImage(DurableOnly()), L"C:\\d\\a"));

    Put(*d, L"C:\\d\\a", "SECOND");
    EXPECT_EQ("first", ImageText(*d->CrashImage(DurableOnly()), L"C:\\d\\a"));
    EXPECT_EQ("SECOND", ImageText(*d->CrashImage(Everything()), L"C:\\d\\a"));
    // The entry and the first write were flushed, so the overwrite is the only change left. It has
    // the same length as "first".
    EXPECT_EQ(1u, d->PendingChanges());
}

TEST(SimDisk, EntriesNotFlushedAreKeptOrLostWhole)
{
    auto d = DiskWithFolder();
    Put(*d, L"C:\\d\\old", "old");
    Put(*d, L"C:\\d\\tmp", "new");
    Put(*d, L"C:\\d\\gone", "gone");
    d->FlushFile(L"C:\\d\\old");
    d->FlushFile(L"C:\\d\\tmp");
    d->FlushFile(L"C:\\d\\gone");
    d->FlushFolder(L"C:\\d");
    d->Rename(L"C:\\d\\tmp", L"C:\\d\\old");   // replaces
    d->Delete(L"C:\\d\\gone");
    d->CreateFolder(L"C:\\d\\sub");
    Put(*d, L"C:\\d\\sub\\f", "f");
    d->FlushFile(L"C:\\d\\sub\\f");
    d->FlushFolder(L"C:\\d\\sub");   // sub's own entry in C:\d is still not durable

    EXPECT_EQ(std::vector<std::wstring>({L"C:\\d\\old", L"C:\\d\\sub\\f"}), d->Files(L"C:\\d"));
    auto lost = d->CrashImage(DurableOnly());
    // None of the three changes made in C:\d since its flush survives: tmp and gone are back, and
    // sub is lost together with f, although f and its entry in sub were flushed.
    EXPECT_EQ(std::vector<std::wstring>({L"C:\\d\\gone", L"C:\\d\\old", L"C:\\d\\tmp"}), lost->Files(L"C:\\d"));
    EXPECT_EQ("old", ImageText(*lost, L"C:\\d\\old"));
    EXPECT_EQ("new", ImageText(*lost, L"C:\\d\\tmp"));
    auto kept = d->CrashImage(Everything());
    EXPECT_EQ(d->Fingerprint(), kept->Fingerprint());

    // Each entry change alone: the rename is whole (new at old, no tmp) or absent.
    std::set<std::vector<std::wstring>> seen;
    // Three entry changes are pending (rename, delete, new folder), each kept with chance one
    // half, which gives 2*2*2 = 8 outcomes. The file data is all flushed, so keepWrite can stay 0.
    // The seeds are fixed, so whether 64 of them reach all eight does not vary from run to run.
    for (std::uint64_t seed = 1; seed <= 64; ++seed) {
        CrashPlan p;
        p.seed = seed;
        p.keepEntry = 0.5;
        auto image = d->CrashImage(p);
        std::vector<std::wstring> files = image->Files(L"C:\\d");
        seen.insert(files);
        // A missing tmp means that the rename was kept, and then old must hold "new". Any other
        // pairing would be half a rename.
        bool renamed = ImageText(*image, L"C:\\d\\tmp") == "<missing>";
        EXPECT_EQ(renamed ? "new" : "old", ImageText(*image, L"C:\\d\\old")) << seed;
        if (ImageText(*image, L"C:\\d\\sub\\f") != "<missing>") {
            EXPECT_EQ("f", ImageText(*image, L"C:\\d\\sub\\f"));
        }
    }
    EXPECT_EQ(8u, seen.size());   // every combination of rename, delete and folder
}

TEST(SimDisk, KeptWritesAreTornOnlyAtSectorsOrTurnedToGarbage)
{
    auto d = DiskWithFolder();
    const std::string before(1500, 'o'), after(1500, 'n');
    Put(*d, L"C:\\d\\f", before);
    d->FlushFile(L"C:\\d\\f");
    d->FlushFolder(L"C:\\d");
    // Starting at 100 makes the first sector a partial one, and ending at 1600 takes the file past
    // its old end of 1500, so the test covers both an unaligned start and an extension.
    Put(*d, L"C:\\d\\f", after, 100);   // sectors [100,512) [512,1024) [1024,1536) [1536,1600)

    struct Case {
        const char* name;
        double tear, garbage;
    } const kCases[] = {{"torn", 1, 0}, {"garbage", 0, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        bool mixed = false, junk = false;
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            CrashPlan p;
            p.seed = seed;
            p.keepWrite = 1;
            p.tear = c.tear;
            p.garbage = c.garbage;
            std::string got = S(d->CrashImage(p)->Contents(L"C:\\d\\f"));
            // A torn write may lose its last sector and with it some of the growth to 1600, but it
            // must not make the file shorter than the 1500 durable bytes.
            ASSERT_GE(got.size(), before.size());
            EXPECT_EQ(before.substr(0, 100), got.substr(0, 100));
            const std::size_t bounds[] = {100, 512, 1024, 1536, 1600};
            // The old file padded with zeros to 1600. In sector [1024,1536), for example, the old
            // state is 476 bytes of 'o' followed by 36 zeros.
            const std::string oldImage = before + std::string(100, '\0');   // what an extension not written reads
            int fresh = 0;
            for (int s = 0; s < 4; ++s) {
                // The image may end inside a sector, so only the bytes it has are compared; a
                // sector wholly past its end stops the loop and does not count as fresh.
                std::size_t from = bounds[s], to = std::min(bounds[s + 1], got.size());
                if (from >= got.size())
                    break;
                std::string sector = got.substr(from, to - from);
                bool isNew = sector == std::string(to - from, 'n');
                bool isOld = sector == oldImage.substr(from, to - from);
                // Only a torn write promises that a sector is wholly old or wholly new. A garbage
                // sector may hold anything, so there the loop just notes that one matched neither.
                if (c.garbage == 0) {
                    EXPECT_TRUE(isNew || isOld) << "sector " << s << " seed " << seed;
                }
                fresh += isNew ? 1 : 0;
                junk |= !isNew && !isOld;
            }
            // Some of the four sectors are new, but not all. One seed may happen to keep all or
            // none, so this is gathered over the 40 seeds and checked after them.
            mixed |= fresh > 0 && fresh < 4;
        }
        if (c.tear > 0)
            EXPECT_TRUE(mixed) << "never torn";
        else
            EXPECT_TRUE(junk) << "never garbage";
    }
}

TEST(SimDisk, InOrderCrashesKeepAPrefixOfTheChanges)
{
    auto d = DiskWithFolder();
    for (int i = 0; i < 6; ++i) {
        std::wstring f = L"C:\\d\\f" + std::to_wstring(i);
        Put(*d, f, "x");
        // The bytes are made durable but C:\d is not flushed, so what stays pending is the six new
        // entries, in the order they were made.
        d->FlushFile(f);
    }
    std::set<int> counts;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        CrashPlan p;
        p.seed = seed;
        // keepWrite and keepEntry stay 0: with inOrder the random moment decides what is kept, not
        // these chances.
        p.inOrder = true;
        std::vector<std::wstring> files = d->CrashImage(p)->Files(L"C:\\d");
        // The listing is sorted, so a prefix shows as f0, f1, f2 and so on without a gap. If f0
        // and f2 survived without f1, the check at index 1 would fail.
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(L"C:\\d\\f" + std::to_wstring(i), files[i]) << seed;
        counts.insert(static_cast<int>(files.size()));
    }
    EXPECT_EQ(7u, counts.size());   // none to all six
}

TEST(SimDisk, AnImageIsDurableAndTheSamePlanGivesTheSameImage)
{
    auto d = DiskWithFolder();
    // 3000 bytes span six sectors, which gives tear and garbage something to choose from. Only the
    // entry of a is flushed below, so its bytes stay pending.
    Put(*d, L"C:\\d\\a", std::string(3000, 'a'));
    d->FlushFolder(L"C:\\d");
    Put(*d, L"C:\\d\\b", std::string(3000, 'b'));
    d->Rename(L"C:\\d\\a", L"C:\\d\\c");
    CrashPlan p;
    p.seed = 7;
    p.keepWrite = p.keepEntry = p.tear = p.garbage = 0.5;
    auto one = d->CrashImage(p);
    EXPECT_EQ(one->Fingerprint(), d->CrashImage(p)->Fingerprint());
    EXPECT_EQ(0u, one->PendingChanges());
    EXPECT_EQ(0u, one->Operations());
    // Crashing the image again and keeping nothing must give the same disk, which shows that all
    // the image holds is durable.
    EXPECT_EQ(one->Fingerprint(), one->CrashImage(DurableOnly())->Fingerprint());
    std::set<std::uint64_t> prints;
    for (p.seed = 1; p.seed <= 20; ++p.seed)
        prints.insert(d->CrashImage(p)->Fingerprint());
    EXPECT_LT(1u, prints.size());

    d->FlushAll();
    EXPECT_EQ(0u, d->PendingChanges());
    EXPECT_EQ(d->Fingerprint(), d->CrashImage(DurableOnly())->Fingerprint());
}

TEST(SimDisk, EveryCallAfterTheCrashPointThrowsSimCrash)
{
    auto d = DiskWithFolder();   // two operations
    Put(*d, L"C:\\d\\lock", "L");
    // The lock and the counter are made before the crash point, since OpenLock and MapCounter are
    // refused after it. The table below then checks that objects already handed out refuse their
    // calls too.
    std::unique_ptr<store::DiskLock> lock = d->OpenLock(L"C:\\d\\lock");
    std::unique_ptr<store::SharedCounter> counter = d->MapCounter(L"C:\\d\\count");
    ASSERT_EQ(5u, d->Operations());
    // The number is the disk's total since it was made, not a count from here: five operations
    // have run, so one more is allowed.
    d->CrashAfter(6);
    EXPECT_TRUE(d->IsFile(L"C:\\d\\lock"));   // the sixth runs
    // Using up the last allowed operation is not yet the crash.
    EXPECT_FALSE(d->Crashed());
    std::uint64_t before = d->Fingerprint();
    Bytes out;
    std::uint64_t size = 0;
    const std::uint8_t byte = 1;
    // Holds each Disk operation, then Hold and the calls on the lock and the counter, which are
    // refused as well although Hold, Load and Store are not counted as operations.
    struct Call {
        const char* name;
        std::function<void()> run;
    } const kCalls[] = {
        {"ReadFile", [&] { d->ReadFile(L"C:\\d\\lock", out); }},
        {"ReadRange", [&] { d->ReadRange(L"C:\\d\\lock", 0, 1, out); }},
        {"FileSize", [&] { d->FileSize(L"C:\\d\\lock", size); }},
        {"IsFile", [&] { d->IsFile(L"C:\\d\\lock"); }},
        {"IsFolder", [&] { d->IsFolder(L"C:\\d"); }},
        {"List", [&] { d->List(L"C:\\d"); }},
        {"WriteAt", [&] { d->WriteAt(L"C:\\d\\x", 0, &byte, 1); }},
        {"SetLength", [&] { d->SetLength(L"C:\\d\\lock", 0); }},
        {"FlushFile", [&] { d->FlushFile(L"C:\\d\\lock"); }},
        {"CreateFolder", [&] { d->CreateFolder(L"C:\\d\\e"); }},
        {"FlushFolder", [&] { d->FlushFolder(L"C:\\d"); }},
        {"Rename", [&] { d->Rename(L"C:\\d\\lock", L"C:\\d\\y"); }},
        {"Delete", [&] { d->Delete(L"C:\\d\\lock"); }},
        {"OpenLock", [&] { d->OpenLock(L"C:\\d\\lock"); }},
        {"MapCounter", [&] { d->MapCounter(L"C:\\d\\count"); }},
        {"IsRemote", [&] { d->IsRemote(L"C:\\d"); }},
        {"Hold", [&] { d->Hold(L"C:\\d\\lock"); }},
        {"TryLock", [&] { lock->TryLock(true); }},
        {"Load", [&] { counter->Load(); }},
        {"Store", [&] { counter->Store(2); }},
    };
    for (const Call& c : kCalls) {
        bool crashed = false;
        try {
            c.run();
        } catch (const SimCrash& e) {
            crashed = true;
            // The number stays 7 for every entry, because a refused call does not raise the count;
            // it is still 6 after the loop.
            EXPECT_EQ(7u, e.operation) << c.name;
        } catch (...) {
            ADD_FAILURE() << c.name << ": another exception";
        }
        EXPECT_TRUE(crashed) << c.name;
    }
    EXPECT_NO_THROW(lock->Unlock());   // destructors unwinding the crash call it
    EXPECT_TRUE(d->Crashed());
    EXPECT_EQ(6u, d->Operations());
    EXPECT_EQ(before, d->Fingerprint());
}

TEST(SimDisk, AnInjectedFaultFailsLikeTheRealDiskAndChangesNothing)
{
    const Bytes seven = B("seven!!");
    struct Case {
        FaultKind kind;
        // For a rename this is the target path.
        const wchar_t* path;   // named in the text
        std::function<void(SimDisk&)> run;
    } const kCases[] = {
        {FaultKind::DiskFull, L"C:\\d\\f", [&](SimDisk& d) { d.WriteAt(L"C:\\d\\f", 0, seven.data(), seven.size()); }},
        {FaultKind::DiskFull, L"C:\\d\\new", [&](SimDisk& d) { d.WriteAt(L"C:\\d\\new", 0, seven.data(), seven.size()); }},
        {FaultKind::DiskFull, L"C:\\d\\f", [](SimDisk& d) { d.SetLength(L"C:\\d\\f", 9000); }},
        {FaultKind::DiskFull, L"C:\\d\\sub", [](SimDisk& d) { d.CreateFolder(L"C:\\d\\sub"); }},
        {FaultKind::AccessDenied, L"C:\\d\\f", [](SimDisk& d) { Bytes b; d.ReadFile(L"C:\\d\\f", b); }},
        {FaultKind::AccessDenied, L"C:\\d\\f", [](SimDisk& d) { d.Delete(L"C:\\d\\f"); }},
        {FaultKind::AccessDenied, L"C:\\d", [](SimDisk& d) { d.List(L"C:\\d"); }},
        {FaultKind::AccessDenied, L"C:\\d\\f", [](SimDisk& d) { d.OpenLock(L"C:\\d\\f"); }},
        {FaultKind::FlushFailed, L"C:\\d\\f", [](SimDisk& d) { d.FlushFile(L"C:\\d\\f"); }},
        {FaultKind::FlushFailed, L"C:\\d", [](SimDisk& d) { d.FlushFolder(L"C:\\d"); }},
        {FaultKind::RenameFailed, L"C:\\d\\g", [](SimDisk& d) { d.Rename(L"C:\\d\\f", L"C:\\d\\g"); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << Narrow(FaultKindName(c.kind)) << " " << Narrow(c.path));
        auto d = DiskWithFolder();
        Put(*d, L"C:\\d\\f", "durable");
        d->FlushFile(L"C:\\d\\f");
        d->FlushFolder(L"C:\\d");
        // Makes the latest state ("Durable") differ from the durable one ("durable"). A failed
        // FlushFile that still made the write durable would then show in the durable fingerprint.
        Put(*d, L"C:\\d\\f", "D", 0);   // one write pending
        std::uint64_t latest = d->Fingerprint();
        std::uint64_t durable = d->CrashImage(DurableOnly())->Fingerprint();
        // Operations are numbered from 1 over the disk's life, so Operations() + 1 is the next
        // call. Nothing counted may come between this line and the call under test; the inspection
        // calls are not counted.
        d->FailAt(d->Operations() + 1, Fault{c.kind, false, false});
        EXPECT_IO_ERROR(c.run(*d), c.path, FaultError(c.kind));
        EXPECT_EQ(1u, d->FaultsThrown());
        EXPECT_EQ(latest, d->Fingerprint());
        EXPECT_EQ(durable, d->CrashImage(DurableOnly())->Fingerprint());
        EXPECT_NO_THROW(c.run(*d));   // one operation only
    }
}

TEST(SimDisk, AFailedWriteMayLeaveItsAlignedPrefixAndAStickyFaultStays)
{
    auto d = DiskWithFolder();
    const std::string text(1300, 'w');
    d->FailAt(d->Operations() + 1, Fault{FaultKind::DiskFull, true, true});
    EXPECT_IO_ERROR(Put(*d, L"C:\\d\\f", text, 100), L"C:\\d\\f", ERROR_DISK_FULL);
    // The write covers 100 to 1400 and the last 512-byte boundary in it is 1024, so 924 bytes get
    // through. The gap before offset 100 reads as zeros.
    EXPECT_EQ(std::string(100, '\0') + std::string(924, 'w'), S(d->Contents(L"C:\\d\\f")));   // up to 1024
    // The four bytes end before the first boundary above 0, so the part that is written is empty,
    // yet the file is still created.
    EXPECT_IO_ERROR(Put(*d, L"C:\\d\\small", "tiny"), L"C:\\d\\small", ERROR_DISK_FULL);
    EXPECT_TRUE(d->IsFile(L"C:\\d\\small"));   // made, nothing written
    EXPECT_EQ(0u, d->Contents(L"C:\\d\\small").size());
    EXPECT_NO_THROW(d->Delete(L"C:\\d\\small"));   // a fault hits only what it applies to
    EXPECT_EQ(2u, d->FaultsThrown());
    d->ClearFault();
    EXPECT_NO_THROW(Put(*d, L"C:\\d\\f", text, 100));
    EXPECT_EQ(std::string(100, '\0') + text, S(d->Contents(L"C:\\d\\f")));

    // Armed at an operation it cannot hit, a fault never fires.
    d->FailAt(d->Operations() + 1, Fault{FaultKind::RenameFailed, false, false});
    EXPECT_NO_THROW(Put(*d, L"C:\\d\\f", "x"));
    // The fault was due at the write before this and is not sticky, so it does not wait for the
    // next operation it could hit.
    EXPECT_NO_THROW(d->Rename(L"C:\\d\\f", L"C:\\d\\g"));
    // The count carries on through ClearFault and the second FailAt, so an unchanged 2 shows that
    // the rename fault never fired.
    EXPECT_EQ(2u, d->FaultsThrown());
}

TEST(SimDisk, AnswersLikeADisk)
{
    auto d = DiskWithFolder();
    Bytes out;
    std::uint64_t size = 7;
    EXPECT_FALSE(d->ReadFile(L"C:\\d\\none", out));
    EXPECT_FALSE(d->FileSize(L"C:\\d\\none", size));
    EXPECT_FALSE(d->ReadRange(L"C:\\d\\none", 0, 4, out));
    // A missing file is an ordinary answer for the reads above, returned as false; a missing
    // parent folder is an error for calls that make an entry.
    EXPECT_IO_ERROR(Put(*d, L"C:\\no\\f", "x"), L"C:\\no\\f", ERROR_PATH_NOT_FOUND);
    EXPECT_IO_ERROR(d->CreateFolder(L"C:\\no\\sub"), L"C:\\no\\sub", ERROR_PATH_NOT_FOUND);
    EXPECT_IO_ERROR(d->Rename(L"C:\\d\\none", L"C:\\d\\x"), L"C:\\d\\x", ERROR_FILE_NOT_FOUND);
    EXPECT_IO_ERROR(d->FlushFile(L"C:\\d\\none"), L"C:\\d\\none", ERROR_FILE_NOT_FOUND);
    EXPECT_IO_ERROR(d->OpenLock(L"C:\\d\\none"), L"C:\\d\\none", ERROR_FILE_NOT_FOUND);
    EXPECT_IO_ERROR(d->ReadFile(L"C:\\d", out), L"C:\\d", ERROR_ACCESS_DENIED);
    EXPECT_IO_ERROR(d->Delete(L"C:\\d"), L"C:\\d", ERROR_ACCESS_DENIED);
    EXPECT_IO_ERROR(Put(*d, L"relative\\f", "x"), L"relative\\f", ERROR_INVALID_NAME);
    // Deleting what is not there succeeds, even when its folder is missing too.
    EXPECT_NO_THROW(d->Delete(L"C:\\d\\none"));
    EXPECT_NO_THROW(d->Delete(L"C:\\no\\none"));

    d->CreateFolder(L"C:\\d\\Sub");
    EXPECT_NO_THROW(d->CreateFolder(L"c:\\D\\SUB\\"));   // exists
    EXPECT_TRUE(d->IsFolder(L"C:\\d\\sub"));
    EXPECT_TRUE(d->IsFolder(L"C:\\"));
    EXPECT_TRUE(d->IsFolder(L"E:\\"));   // every drive's root
    EXPECT_IO_ERROR(d->Rename(L"C:\\d\\Sub", L"C:\\d\\Sub\\in"), L"C:\\d\\Sub\\in", ERROR_ACCESS_DENIED);
    Put(*d, L"C:\\d\\Sub\\File.TXT", "hello world");
    EXPECT_EQ(std::vector<std::wstring>({L"File.TXT"}), d->List(L"C:\\d\\sub"));   // stored spelling
    EXPECT_TRUE(d->List(L"C:\\d\\none").empty());
    EXPECT_TRUE(d->IsFile(L"C:\\d\\SUB\\file.txt"));
    EXPECT_FALSE(d->IsFile(L"C:\\d\\sub"));
    ASSERT_TRUE(d->FileSize(L"C:\\d\\sub\\file.txt", size));
    EXPECT_EQ(11u, size);
    // A range is cut at the end of the file: 100 bytes asked for at offset 6 of 11 give 5. One
    // that starts past the end still returns true, with no bytes.
    ASSERT_TRUE(d->ReadRange(L"C:\\d\\sub\\file.txt", 6, 100, out));
    EXPECT_EQ("world", S(out));
    ASSERT_TRUE(d->ReadRange(L"C:\\d\\sub\\file.txt", 50, 4, out));
    EXPECT_TRUE(out.empty());
    d->SetLength(L"C:\\d\\sub\\file.txt", 5);
    // Growing the file again must give zeros, not the bytes cut off by the line above.
    d->SetLength(L"C:\\d\\sub\\file.txt", 7);
    ASSERT_TRUE(d->ReadFile(L"C:\\d\\sub\\file.txt", out));
    EXPECT_EQ(std::string("hello\0\0", 7), S(out));
    // The file is 7 bytes long, so a write at 9 leaves a gap at 7 and 8, which reads as zeros and
    // makes the length 10.
    Put(*d, L"C:\\d\\sub\\file.txt", "!", 9);
    ASSERT_TRUE(d->ReadFile(L"C:\\d\\sub\\file.txt", out));
    EXPECT_EQ(std::string("hello\0\0\0\0!", 10), S(out));
    d->Rename(L"C:\\d\\sub\\file.txt", L"C:\\d\\moved");
    // List returns files and folders by bare name, sorted ignoring case; by character code "Sub"
    // would come before "moved". Files returns full paths of files only, so the empty Sub is
    // absent there.
    EXPECT_EQ(std::vector<std::wstring>({L"moved", L"Sub"}), d->List(L"C:\\d"));
    EXPECT_EQ(std::vector<std::wstring>({L"C:\\d\\moved"}), d->Files(L"C:\\d"));
}

TEST(SimDisk, CountsEveryCallAndSharesCountersByPath)
{
    auto d = DiskWithFolder();
    d->RecordOperations(true);
    std::uint64_t start = d->Operations();
    std::unique_ptr<store::SharedCounter> one = d->MapCounter(L"C:\\d\\count");
    std::unique_ptr<store::SharedCounter> two = d->MapCounter(L"c:\\D\\COUNT");
    std::unique_ptr<store::SharedCounter> other = d->MapCounter(L"C:\\d\\other");
    EXPECT_TRUE(d->IsFile(L"C:\\d\\count"));   // made by the first map
    one->Store(42);
    EXPECT_EQ(42u, two->Load());
    EXPECT_EQ(0u, other->Load());
    EXPECT_FALSE(d->IsRemote(L"C:\\d"));
    d->SetRemote(true);
    EXPECT_TRUE(d->IsRemote(L"C:\\d"));
    // Three maps, one IsFile and two IsRemote make six. SetRemote is not counted either.
    EXPECT_EQ(start + 6, d->Operations());   // loads and stores are memory, not disk
    ASSERT_EQ(6u, d->Log().size());
    // A record carries the disk's own operation number, so the first one is 3 here, not 1:
    // recording began after two operations.
    EXPECT_EQ(start + 1, d->Log()[0].number);
    EXPECT_EQ(DiskOp::MapCounter, d->Log()[0].op);
    EXPECT_EQ(L"C:\\d\\count", d->Log()[0].path);
    EXPECT_EQ(DiskOp::IsRemote, d->Log()[5].op);

    CrashPlan keep = Everything();
    // The plan keeps the file's entry but not the counter's value, which needs keepCounters.
    EXPECT_EQ(0u, d->CrashImage(keep)->MapCounter(L"C:\\d\\count")->Load());
    keep.keepCounters = true;
    EXPECT_EQ(42u, d->CrashImage(keep)->MapCounter(L"C:\\d\\count")->Load());
}
