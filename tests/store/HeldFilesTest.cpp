// Files another program holds for a moment (a virus scanner, an indexer): an
// open, rename or delete that fails with a sharing violation, access denied
// or a lock violation is tried again, 10 times at most, pausing 25 ms longer
// each time, and then fails as before. On the simulated disk through the
// store, and on the real disk with files a test holds open.
#include "server/store/Disk.h"
#include "server/store/FileIo.h"
#include "server/store/HeldFiles.h"
#include "server/store/LocalFiles.h"
#include "server/store/Store.h"
#include "tests/store/SimDisk.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/StoreWorkload.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace storetest;

namespace {

const std::vector<DWORD> kAllPauses = {25, 50, 75, 100, 125, 150, 175, 200, 225, 250};

std::vector<DWORD> FirstPauses(size_t n)
{
    return std::vector<DWORD>(kAllPauses.begin(), kAllPauses.begin() + static_cast<std::ptrdiff_t>(n));
}

std::wstring Failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const store::StoreError& e) {
        return e.Text();
    }
    return std::wstring();
}

struct Row {
    const char* what;
    DWORD error;
    std::uint64_t times;   // the system call fails this often
    bool succeeds;
    std::uint64_t tried;   // calls tried in all
};

const Row kRows[] = {
    {"held 3 times (sharing violation)", ERROR_SHARING_VIOLATION, 3, true, 4},
    {"held 3 times (access denied)", ERROR_ACCESS_DENIED, 3, true, 4},
    {"held 10 times (lock violation)", ERROR_LOCK_VIOLATION, 10, true, 11},
    {"held for good", ERROR_SHARING_VIOLATION, 1000, false, 11},
    {"another failure, not retried", ERROR_WRITE_PROTECT, 3, false, 1},
};

// A content above the store's large-content limit goes to its file by a
// rename of its own, which the store makes before the commit.
TEST(HeldFiles, AStoreChangeWaitsOutAHeldRenameOrFailsAsBefore)
{
    TempFolder folder(L"heldsim");
    const std::wstring large = folder / L"large.bin";
    WriteText(large, Content("large", 200000));
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<SimDisk> disk = NewSimDatabase();
        std::shared_ptr<store::Database> db = store::Database::Open(kSimIni, disk);
        store::Session admin = db->Trusted(L"Admin");
        disk->FailCalls(DiskOp::Rename, row.times, row.error);
        std::wstring failure = Failure([&] { admin.Add(store::kRootId, large.c_str(), L"", 0); });
        EXPECT_EQ(row.tried, disk->CallsTried());
        EXPECT_EQ(FirstPauses(static_cast<size_t>(row.tried - 1)), disk->Pauses());
        disk->FailCalls(DiskOp::Rename, 0, 0);
        if (row.succeeds) {
            EXPECT_EQ(L"", failure);
            EXPECT_EQ(1, store::Database::Open(kSimIni, disk)->Trusted(L"Admin").Lookup(L"$/large.bin").versionNumber);
        } else {
            // The description as a single failure of the rename gives it.
            EXPECT_NE(std::wstring::npos, failure.find(L"was not saved: Renaming ")) << Narrow(failure);
            EXPECT_NE(std::wstring::npos, failure.find(store::SystemText(row.error))) << Narrow(failure);
            EXPECT_EQ(0u, store::Database::Open(kSimIni, disk)->Trusted(L"Admin").Children(store::kRootId).size());
        }
        EXPECT_TRUE(db->Check().empty());
    }
}

TEST(HeldFiles, EveryOpeningOfTheSimulatedDiskIsTriedAgain)
{
    struct Op {
        DiskOp op;
        std::function<void(SimDisk&)> call;
        const wchar_t* text;   // the failure, as the real disk words it
    };
    const std::wstring file = L"C:\\sim\\f";
    const store::Bytes bytes = {1, 2, 3};
    const Op ops[] = {
        {DiskOp::ReadFile, [&](SimDisk& d) { store::Bytes out; d.ReadFile(file, out); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::ReadRange, [&](SimDisk& d) { store::Bytes out; d.ReadRange(file, 0, 2, out); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::WriteAt, [&](SimDisk& d) { d.WriteAt(file, 0, bytes.data(), bytes.size()); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::SetLength, [&](SimDisk& d) { d.SetLength(file, 1); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::FlushFile, [&](SimDisk& d) { d.FlushFile(file); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::Delete, [&](SimDisk& d) { d.Delete(file); }, L"Deleting C:\\sim\\f failed"},
        {DiskOp::Rename, [&](SimDisk& d) { d.Rename(file, file + L"2"); }, L"Renaming C:\\sim\\f to C:\\sim\\f2 failed"},
        {DiskOp::OpenLock, [&](SimDisk& d) { d.OpenLock(file); }, L"Opening C:\\sim\\f failed"},
        {DiskOp::MapCounter, [&](SimDisk& d) { d.MapCounter(file); }, L"Opening C:\\sim\\f failed"},
    };
    for (const Op& op : ops) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(Narrow(DiskOpName(op.op)) + ", " + row.what);
            std::shared_ptr<SimDisk> disk = NewSimDisk();
            disk->WriteWhole(file, bytes);
            disk->FailCalls(op.op, row.times, row.error);
            std::wstring failure = Failure([&] { op.call(*disk); });
            EXPECT_EQ(row.tried, disk->CallsTried());
            EXPECT_EQ(FirstPauses(static_cast<size_t>(row.tried - 1)), disk->Pauses());
            if (row.succeeds)
                EXPECT_EQ(L"", failure);
            else
                EXPECT_EQ(std::wstring(op.text) + L": " + store::SystemText(row.error) + L".", failure);
        }
    }
}

// A file held open with no sharing, as a scanner holds it, released when
// the disk has paused `releaseAfter` times (never with 0).
class Holder {
public:
    Holder(const std::wstring& path, size_t releaseAfter) : releaseAfter_(releaseAfter)
    {
        h_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h_) << "the file could not be held";
    }
    ~Holder() { Release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    store::HeldFileRetry Retry()
    {
        return store::HeldFileRetry([this](DWORD ms) {
            pauses_.push_back(ms);
            if (pauses_.size() == releaseAfter_)
                Release();
        });
    }
    const std::vector<DWORD>& Pauses() const { return pauses_; }

private:
    void Release()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    HANDLE h_ = INVALID_HANDLE_VALUE;
    size_t releaseAfter_;
    std::vector<DWORD> pauses_;
};

TEST(HeldFiles, TheRealDiskWaitsOutAFileAnotherProgramHolds)
{
    TempFolder folder(L"heldreal");
    const std::wstring a = folder / L"a", b = folder / L"b";
    struct Call {
        const char* what;
        std::function<void(store::Disk&)> call;
        std::wstring text;   // the failure when the file stays held
    };
    const Call calls[] = {
        {"rename", [&](store::Disk& d) { d.Rename(a, b); }, L"Renaming " + a + L" to " + b + L" failed: "},
        {"delete", [&](store::Disk& d) { d.Delete(a); }, L"Deleting " + a + L" failed: "},
        {"read", [&](store::Disk& d) { store::Bytes out; d.ReadFile(a, out); }, L"Opening " + a + L" failed: "},
        {"write", [&](store::Disk& d) { d.WriteEndAndFlush(a, 0, store::Bytes(3, 'x')); }, L"Opening " + a + L" failed: "},
    };
    const std::wstring held = store::SystemText(ERROR_SHARING_VIOLATION) + L".";
    for (const Call& c : calls) {
        for (size_t releaseAfter : {size_t(3), size_t(0)}) {
            SCOPED_TRACE(std::string(c.what) + (releaseAfter ? ", held for 3 pauses" : ", held for good"));
            WriteText(a, "abc");
            DeleteFileW(b.c_str());
            std::wstring failure;
            std::vector<DWORD> pauses;
            {
                Holder holder(a, releaseAfter);
                std::shared_ptr<store::Disk> disk = store::RealDisk(holder.Retry());
                failure = Failure([&] { c.call(*disk); });
                pauses = holder.Pauses();
            }
            if (releaseAfter != 0) {
                EXPECT_EQ(L"", failure);
                EXPECT_EQ(FirstPauses(3), pauses);
            } else {
                EXPECT_EQ(c.text + held, failure);
                EXPECT_EQ(kAllPauses, pauses);
            }
        }
    }
    // Another failure is not tried again.
    std::vector<DWORD> pauses;
    std::shared_ptr<store::Disk> disk = store::RealDisk(store::HeldFileRetry([&](DWORD ms) { pauses.push_back(ms); }));
    DeleteFileW(a.c_str());
    std::wstring failure = Failure([&] { disk->Rename(a, b); });
    EXPECT_EQ(L"Renaming " + a + L" to " + b + L" failed: " + store::SystemText(ERROR_FILE_NOT_FOUND) + L".", failure);
    EXPECT_TRUE(pauses.empty());
}

TEST(HeldFiles, AWorkingCopyHeldForAMomentIsReadAfterIt)
{
    // Check in reads the working copy: a scanner that holds it for 100 ms
    // (with the real pauses) costs a few tries, not the check in.
    TempFolder folder(L"heldlocal");
    const std::wstring copy = folder / L"a.txt";
    WriteText(copy, "mine");
    HANDLE h = CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::thread scanner([h] {
        Sleep(100);
        CloseHandle(h);
    });
    std::wstring failure;
    store::Bytes content;
    try {
        content = store::ReadLocalFile(copy);
    } catch (const store::StoreError& e) {
        failure = e.Text();
    }
    scanner.join();
    EXPECT_EQ(L"", failure);
    EXPECT_EQ("mine", std::string(content.begin(), content.end()));
}

} // namespace
