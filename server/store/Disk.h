#pragma once
// The store's only way to its files. Two implementations: RealDisk (the
// Win32 calls) and, for the tests, a simulated disk that can lose what was
// not flushed, tear writes and fail any operation.
//
// Paths are full paths. Durability is explicit, as on a real disk: bytes
// written to a file are durable only after FlushFile of that file, and a
// file's creation, a rename or a delete only after FlushFolder of the folder
// that holds the entry. Every failure throws StoreError (ErrorCode::Io) with
// a text that names the path and the system's reason.
#include "server/store/StoreError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace store {

class HeldFileRetry;
using Bytes = std::vector<std::uint8_t>;

// The first byte of a file locked shared (readers) or exclusive (writers),
// across processes. A lock held by a process that dies is released at once.
class DiskLock {
public:
    virtual ~DiskLock() = default;
    // Gives false when another holder's lock conflicts (the caller polls).
    virtual bool TryLock(bool exclusive) = 0;
    virtual void Unlock() = 0;
};

// 64-bit numbers in memory that every process of this machine that maps the
// same file sees (a shared view). Not durable and not coherent between
// machines: a hint, never the truth.
class SharedCounter {
public:
    // What Load gives when the view holds no sound number (a new file, or a
    // damaged one).
    static constexpr std::uint64_t kUnknown = ~std::uint64_t(0);

    // The numbers the view holds: the commit number, and beside it what a
    // writer publishes for the next writer of this machine.
    enum Slot { kCommit = 0, kGeneration = 1, kSlots = 2 };

    virtual ~SharedCounter() = default;
    // Reads without writing to the view.
    virtual std::uint64_t LoadSlot(Slot slot) const = 0;
    virtual void StoreSlot(Slot slot, std::uint64_t value) = 0;

    std::uint64_t Load() const { return LoadSlot(kCommit); }
    void Store(std::uint64_t value) { StoreSlot(kCommit, value); }
};

class Disk {
public:
    virtual ~Disk() = default;

    // ---- reading
    // The whole file; false (and `out` empty) when it does not exist.
    virtual bool ReadFile(const std::wstring& path, Bytes& out) = 0;
    // Up to `length` bytes from `offset` (fewer at the end of the file, and
    // never a buffer larger than the file); false when the file does not exist.
    virtual bool ReadRange(const std::wstring& path, std::uint64_t offset, std::uint64_t length, Bytes& out) = 0;
    // False when the file does not exist.
    virtual bool FileSize(const std::wstring& path, std::uint64_t& size) = 0;
    virtual bool IsFile(const std::wstring& path) = 0;
    virtual bool IsFolder(const std::wstring& path) = 0;
    // The names of a folder's entries (files and folders, no "." or "..");
    // empty when the folder does not exist.
    virtual std::vector<std::wstring> List(const std::wstring& folder) = 0;

    // ---- writing
    // Writes at `offset`, creating the file when it is missing (its folder must exist).
    virtual void WriteAt(const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
    // Cuts or extends (with zeros) the file, creating it when missing.
    virtual void SetLength(const std::wstring& path, std::uint64_t length) = 0;
    virtual void FlushFile(const std::wstring& path) = 0;
    // Creates one folder (its parent must exist); nothing when it exists.
    virtual void CreateFolder(const std::wstring& path) = 0;
    virtual void FlushFolder(const std::wstring& path) = 0;
    // Renames, replacing an existing target (one atomic step).
    virtual void Rename(const std::wstring& from, const std::wstring& to) = 0;
    // Nothing when the file does not exist.
    virtual void Delete(const std::wstring& path) = 0;

    // ---- sharing
    // The lock on `path` (which must exist). Throws when it cannot be opened.
    virtual std::unique_ptr<DiskLock> OpenLock(const std::wstring& path) = 0;
    // The counter kept in the file `path` (created when missing).
    virtual std::unique_ptr<SharedCounter> MapCounter(const std::wstring& path) = 0;
    // True when the folder is on a network drive or share, where a mapped
    // view is not coherent between machines.
    virtual bool IsRemote(const std::wstring& folder) = 0;

    // The disk may keep this file open between calls (it is written often
    // and never renamed or deleted).
    virtual void Hold(const std::wstring& path) { (void)path; }
    // WriteAt (when there are bytes), SetLength to their end and FlushFile,
    // in that order; a disk may do the three on one opening of the file.
    virtual void WriteEndAndFlush(const std::wstring& path, std::uint64_t offset, const Bytes& bytes);
    // WriteEndAndFlush of each (distinct files, none held), in any order or
    // at once; when it returns all are done, else it throws a failure.
    struct EndWrite {
        std::wstring path;
        std::uint64_t offset;
        const Bytes* bytes;
    };
    virtual void WriteEndAndFlushAll(const std::vector<EndWrite>& writes);
    // The next part of a file written part by part: `size` bytes at `data`,
    // which stay valid until the next part is asked for; none at the end.
    struct Part {
        const std::uint8_t* data;
        size_t size;
    };
    using PartSource = std::function<Part()>;
    // Writes the file (none held) from its start with the parts `next`
    // gives, then SetLength to their end and FlushFile; a disk may do it all
    // on one opening. Gives the length.
    virtual std::uint64_t WritePartsAndFlush(const std::wstring& path, const PartSource& next);
    // Reads the file (not held) from its start, at most `length` bytes, on
    // one opening where the disk can: each part (up to `room` bytes) into the
    // buffer `into` gives for it, handed to `take` before the next is read.
    // Stops early at the file's end. Gives false when the file is missing.
    using PartBuffer = std::function<std::uint8_t*()>;
    using PartTaker = std::function<void(const std::uint8_t* data, size_t size)>;
    virtual bool ReadParts(const std::wstring& path, std::uint64_t length, size_t room, const PartBuffer& into,
                           const PartTaker& take);
    // ReadFile of each (distinct files, none held), in any order or at once.
    struct WholeRead {
        std::wstring path;
        Bytes bytes;
        bool found = false;
    };
    virtual void ReadFiles(std::vector<WholeRead>& reads);

    // ---- helpers on top of the calls above
    // Creates the folder and the missing ones above it; gives those it
    // created, outermost first (their entries are durable only once the
    // folder above each is flushed).
    std::vector<std::wstring> CreateFolders(const std::wstring& folder);
    void WriteWhole(const std::wstring& path, const Bytes& data);
};

// The Win32 disk of this machine (each one keeps its own open files). An
// open, rename or delete that another program's hold on the file fails is
// tried again for a while (HeldFiles.h); the second form waits as `retry`
// says (tests).
std::shared_ptr<Disk> RealDisk();
std::shared_ptr<Disk> RealDisk(const HeldFileRetry& retry);

} // namespace store
