#pragma once
// A disk in memory for the store's tests. For every file it keeps the bytes
// its last flush made durable and the writes made since, in order; for every
// folder the entries its last flush made durable and the creates, renames and
// deletes made since. Reads see the latest state, as on a real disk.
//
// It counts operations (each call that reads or changes the disk) and can
//  - crash after operation k: every later call throws SimCrash, so the store
//    runs no further, as if its process had died;
//  - fail operation k with an injected error, thrown as the real disk throws
//    it (StoreError, ErrorCode::Io, naming the path and the system's text);
//  - fail the system call beneath an operation a number of times, as a file
//    another program holds for a moment fails it (the disk retries it);
//  - give the disk a crash could leave: the durable state plus a chosen part
//    of what was not flushed, writes possibly torn at 512-byte sectors or
//    turned to garbage. Choices come from a seeded generator: the same plan
//    gives the same disk.
//
// Paths are full Windows paths ("C:\sim\db\data\meta"), compared ignoring
// case; drive roots always exist. The lock is a no-op (one process). One
// thread at a time.
#include "server/store/Disk.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace storetest {

// Thrown by every call after the crash point. Neither a StoreError nor a
// std::exception, so no handler of the store takes it for a failure.
struct SimCrash {
    std::uint64_t operation;   // the first call refused
};

enum class DiskOp {
    ReadFile, ReadRange, FileSize, IsFile, IsFolder, List,
    WriteAt, SetLength, FlushFile, CreateFolder, FlushFolder, Rename, Delete,
    OpenLock, MapCounter, IsRemote,
};
const wchar_t* DiskOpName(DiskOp op);

struct OpRecord {
    std::uint64_t number;   // 1 for the disk's first operation
    DiskOp op;
    std::wstring path;      // a rename: "from -> to"
};

enum class FaultKind {
    DiskFull,       // ERROR_DISK_FULL on what writes data or makes entries
    AccessDenied,   // ERROR_ACCESS_DENIED on anything that can fail
    FlushFailed,    // ERROR_IO_DEVICE on a flush: nothing becomes durable
    RenameFailed,   // ERROR_SHARING_VIOLATION on a rename: nothing moves
};
const wchar_t* FaultKindName(FaultKind kind);
// Whether the fault can hit that operation (the bool queries never fail).
bool FaultApplies(FaultKind kind, DiskOp op);
DWORD FaultError(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::DiskFull;
    // A failing write first writes the part of its bytes up to its last
    // 512-byte boundary (creating the file when missing).
    bool partialWrite = false;
    // Every later operation the fault applies to fails too, until ClearFault.
    bool sticky = false;
};

// What survives of the changes not yet flushed when the power goes.
struct CrashPlan {
    std::uint64_t seed = 1;
    double keepWrite = 0;     // each unflushed write or length change, in order
    double keepEntry = 0;     // each unflushed create, rename or delete
    double tear = 0;          // a kept write keeps only some of its 512-byte sectors
    double garbage = 0;       // a kept write's sectors hold garbage instead
    // Instead of choosing each change alone, keep everything made before a
    // random moment (a disk that writes back in order); tear and garbage
    // still apply to what is kept.
    bool inOrder = false;
    // The shared counters keep their last values (a mapped view written
    // back); otherwise they start at zero.
    bool keepCounters = false;
};

class SimDisk : public store::Disk {
public:
    SimDisk();
    ~SimDisk() override;
    SimDisk(const SimDisk&) = delete;
    SimDisk& operator=(const SimDisk&) = delete;

    // ---- store::Disk
    bool ReadFile(const std::wstring& path, store::Bytes& out) override;
    bool ReadRange(const std::wstring& path, std::uint64_t offset, std::uint64_t length, store::Bytes& out) override;
    bool FileSize(const std::wstring& path, std::uint64_t& size) override;
    bool IsFile(const std::wstring& path) override;
    bool IsFolder(const std::wstring& path) override;
    std::vector<std::wstring> List(const std::wstring& folder) override;
    void WriteAt(const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
    void SetLength(const std::wstring& path, std::uint64_t length) override;
    void FlushFile(const std::wstring& path) override;
    void CreateFolder(const std::wstring& path) override;
    void FlushFolder(const std::wstring& path) override;
    void Rename(const std::wstring& from, const std::wstring& to) override;
    void Delete(const std::wstring& path) override;
    std::unique_ptr<store::DiskLock> OpenLock(const std::wstring& path) override;
    std::unique_ptr<store::SharedCounter> MapCounter(const std::wstring& path) override;
    bool IsRemote(const std::wstring& folder) override;
    // Not an operation (it reads and changes nothing); refused after a crash.
    void Hold(const std::wstring& path) override;

    // ---- counting, crashing, failing
    std::uint64_t Operations() const;
    // Operations 1..k run; every call after them throws SimCrash.
    void CrashAfter(std::uint64_t k);
    bool Crashed() const;
    // Operation k (1-based) fails with the fault, when the fault applies to it.
    void FailAt(std::uint64_t k, const Fault& fault);
    void ClearFault();
    // How many operations the armed fault has failed.
    std::uint64_t FaultsThrown() const;
    // A fault armed by FailAt is the operation's outcome. Beneath it, the
    // system call each operation of `op` makes (where the real disk opens,
    // renames or deletes a file) fails `times` times more with `error`, as
    // another program's hold on the file fails it; the disk tries it again
    // as the real one does (HeldFiles.h), noting the pauses instead of
    // sleeping them.
    void FailCalls(DiskOp op, std::uint64_t times, DWORD error);
    // The system calls of `op` tried since FailCalls, and the pauses between.
    std::uint64_t CallsTried() const;
    const std::vector<DWORD>& Pauses() const;
    void SetRemote(bool remote);
    // Keeps a record of every operation from now on.
    void RecordOperations(bool on);
    const std::vector<OpRecord>& Log() const;

    // ---- crash states
    // A new disk holding what the plan keeps, all of it durable, with no
    // operations counted and nothing armed.
    std::shared_ptr<SimDisk> CrashImage(const CrashPlan& plan) const;
    // An exact copy: the same durable state and the same changes not yet
    // flushed (counters too), with no operations counted and nothing armed.
    std::shared_ptr<SimDisk> Clone() const;
    // Makes everything durable, as a clean shutdown would.
    void FlushAll();

    // ---- inspection (not counted, never fails)
    // Full paths of the files below `folder` (recursively), sorted, as now.
    std::vector<std::wstring> Files(const std::wstring& folder) const;
    // The latest bytes of a file; empty when it does not exist.
    store::Bytes Contents(const std::wstring& path) const;
    // Writes, length changes and folder entries not yet flushed.
    std::size_t PendingChanges() const;
    // A hash of every folder and file as now: equal disks give equal values.
    std::uint64_t Fingerprint() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace storetest
