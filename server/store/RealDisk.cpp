// The store's disk on the Win32 file calls.
#include "server/store/Disk.h"
#include "server/store/FileIo.h"
#include "server/store/HeldFiles.h"
#include "server/store/SystemPaths.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace store {

namespace {

// Throws and never returns, so a method such as TryLock may end on it without a value. The error
// code is passed in because later calls can overwrite the thread's last error: a caller that must
// clean up first, as MapCounter does, saves the code and hands it over here.
[[noreturn]] void Fail(const std::wstring& what, const std::wstring& path, DWORD error)
{
    throw StoreError(ErrorCode::Io, what + L" " + path + L" failed: " + SystemText(error) + L".");
}

// Windows gives the first code when the last part of the path is not there and the second when a
// folder above it is not. For a reader both mean the same: no such file.
bool Missing(DWORD e)
{
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

class RealLock : public DiskLock {
public:
    RealLock(FileHandle file, std::wstring path) : file_(std::move(file)), path_(std::move(path)) {}
    ~RealLock() override = default;

    bool TryLock(bool exclusive) override
    {
        // The zeroed structure gives offset 0 and the call a length of 1, so the lock covers the
        // first byte of the file. Everyone who takes this lock must name the same byte, or they
        // would not exclude each other.
        OVERLAPPED ov = {};
        // Without the fail-immediately flag the call would wait for the other holder; with it, a
        // lock held elsewhere comes back at once as false and the caller decides whether to try
        // again.
        const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
        if (LockFileEx(file_.Get(), flags, 0, 1, 0, &ov))
            return true;
        DWORD e = GetLastError();
        // These codes mean that someone else has the lock, which is an ordinary answer for a try.
        // Any other code is a real failure and throws.
        if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING || e == ERROR_SHARING_VIOLATION)
            return false;
        Fail(L"Locking", path_, e);
    }

    void Unlock() override
    {
        // The range must be exactly the one TryLock took, offset 0 and length 1, since Windows
        // does not release part of a locked range.
        OVERLAPPED ov = {};
        UnlockFileEx(file_.Get(), 0, 1, 0, &ov);
    }

private:
    FileHandle file_;
    std::wstring path_;
};

// The view holds each number and its complement, so that a new or damaged
// file reads as unknown rather than as some commit number.
class MappedCounter : public SharedCounter {
public:
    // Takes over the mapping and the view, which the destructor releases; the caller must not
    // close them. A read-only view must come with writable false, as StoreSlot relies on it.
    MappedCounter(FileHandle file, HANDLE mapping, void* view, bool writable)
        : file_(std::move(file)), mapping_(mapping), view_(static_cast<volatile LONGLONG*>(view)), writable_(writable)
    {
    }
    ~MappedCounter() override
    {
        UnmapViewOfFile(const_cast<LONGLONG*>(view_));
        CloseHandle(mapping_);
    }
    MappedCounter(const MappedCounter&) = delete;
    MappedCounter& operator=(const MappedCounter&) = delete;

    std::uint64_t LoadSlot(Slot slot) const override
    {
        // Slot n lies in words 2n and 2n + 1. In slot 1, for example, the value 5 counts only if
        // word 3 holds the complement of 5. Two zero words read as kUnknown, since the complement
        // of 0 is all ones.
        std::uint64_t value = Read(2 * slot);
        return Read(2 * slot + 1) == ~value ? value : kUnknown;
    }

    void StoreSlot(Slot slot, std::uint64_t value) override
    {
        // Writing through a read-only view would fault and end the process, so the store is
        // dropped without an error.
        if (!writable_)
            return;
        // The two words are stored one after the other, not as one step. A reader that comes
        // between them finds a new value beside the old complement, the pair does not match, and
        // LoadSlot answers kUnknown instead of a wrong number.
        InterlockedExchange64(view_ + 2 * slot, static_cast<LONGLONG>(value));
        InterlockedExchange64(view_ + 2 * slot + 1, static_cast<LONGLONG>(~value));
    }

private:
    // One 64-bit word, read without a locked instruction (which would write:
    // a fault on a read-only view, and a changed file on a writable one).
    // The writer stores each word at once; the high half read on both sides
    // of the low half shows a read torn by a store.
    std::uint64_t Read(int word) const
    {
        // Windows is little-endian, so half[0] is the low 32 bits and half[1] the high 32. If a
        // store takes the word from 0x00000000FFFFFFFF to 0x0000000100000000 between the reads,
        // high may be 0 and low 0; the second look at the high half then gives 1, and the loop
        // reads again.
        volatile const LONG* half = reinterpret_cast<volatile const LONG*>(view_ + word);
        for (;;) {
            DWORD high = static_cast<DWORD>(half[1]);
            DWORD low = static_cast<DWORD>(half[0]);
            if (static_cast<DWORD>(half[1]) == high)
                return (static_cast<std::uint64_t>(high) << 32) | low;
        }
    }

    FileHandle file_;
    HANDLE mapping_;
    volatile LONGLONG* view_;
    bool writable_;
};

// Works in two ways. Most calls take mutex_ and get a handle from Open, which may be one kept open
// for a held file. The bulk and part-by-part calls use openings of their own without the mutex, so
// that they can overlap. The mutex is not recursive: a method that has it may call Open and
// Forget, but no method that takes it again.
class Win32Disk : public Disk {
public:
    explicit Win32Disk(HeldFileRetry retry) : retry_(std::move(retry)) {}

    bool ReadFile(const std::wstring& path, Bytes& out) override
    {
        out.clear();
        std::lock_guard<std::mutex> hold(mutex_);
        // Open has already thrown for any failure but a missing file, so an invalid handle here
        // means just that. The Use must live as long as the handle is used, because for a file
        // that is not held it owns the handle.
        Use use = Open(path, false);
        HANDLE h = use.h;
        if (h == INVALID_HANDLE_VALUE)
            return false;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size))
            Fail(L"Reading the size of", path, GetLastError());
        if (size.QuadPart > 0x7FFFFFFF)
            throw StoreError(ErrorCode::Io, L"Reading " + path + L" failed: the file is larger than 2 GB.");
        out.resize(static_cast<size_t>(size.QuadPart));
        // The file can shrink between the size query and the read, so the buffer is cut to the
        // bytes that really came.
        out.resize(ReadAt(h, path, 0, out.data(), out.size()));
        return true;
    }

    bool ReadRange(const std::wstring& path, std::uint64_t offset, std::uint64_t length, Bytes& out) override
    {
        out.clear();
        std::lock_guard<std::mutex> hold(mutex_);
        Use use = Open(path, false);
        HANDLE h = use.h;
        if (h == INVALID_HANDLE_VALUE)
            return false;
        // The length may come from a record anyone can rewrite: nothing is
        // allocated past what the file holds.
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size))
            Fail(L"Reading the size of", path, GetLastError());
        const std::uint64_t end = static_cast<std::uint64_t>(size.QuadPart);
        // In a file of 100 bytes, offset 90 and length 50 give 10 bytes, and an offset of 100 or
        // more gives none, still with success. Comparing with end - offset avoids the sum offset +
        // length, which could overflow.
        length = offset >= end ? 0 : std::min<std::uint64_t>(length, end - offset);
        // Checked after the cut, so a huge length asked of a small file is no error.
        if (length > 0x7FFFFFFF)
            throw StoreError(ErrorCode::Io, L"Reading " + path + L" failed: the range is larger than 2 GB.");
        out.resize(static_cast<size_t>(length));
        out.resize(ReadAt(h, path, offset, out.data(), out.size()));
        return true;
    }

    bool FileSize(const std::wstring& path, std::uint64_t& size) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto open = open_.find(path);
        // The size in a folder's entry can lag behind writes made through a handle that is still
        // open. For a file kept open here, the handle is asked instead.
        if (open != open_.end()) {
            LARGE_INTEGER s;
            if (!GetFileSizeEx(open->second.Get(), &s))
                Fail(L"Reading the size of", path, GetLastError());
            size = static_cast<std::uint64_t>(s.QuadPart);
            return true;
        }
        // Asked of the name, without opening the file: under Wine that is a
        // few microseconds, an opening (or a failed one) a round trip.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(paths_.For(path).c_str(), GetFileExInfoStandard, &data)) {
            DWORD e = GetLastError();
            if (Missing(e))
                return false;
            Fail(L"Reading the size of", path, e);
        }
        // The attributes of a folder can be read as well, but it has no file size. It fails with
        // the code that opening a folder as a file gives.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Fail(L"Reading the size of", path, ERROR_ACCESS_DENIED);
        size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return true;
    }

    bool IsFile(const std::wstring& path) override { return FileExists(paths_.For(path)); }
    bool IsFolder(const std::wstring& path) override { return FolderExists(paths_.For(path)); }

    // Gives bare names, files and subfolders alike, in the order the file system returns them, so
    // a caller that needs an order must sort. A folder that cannot be searched gives an empty
    // list.
    std::vector<std::wstring> List(const std::wstring& folder) override
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
        return names;
    }

    void WriteAt(const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, std::size_t size) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Opening for writing creates a missing file, so no separate step is needed for a new one.
        Use use = Open(path, true);
        // The qualifier is needed: inside the class, the plain name would find this method and not
        // the free function.
        store::WriteAt(use.h, path, offset, data, size);
    }

    void WriteEndAndFlush(const std::wstring& path, std::uint64_t offset, const Bytes& bytes) override
    {
        // One opening instead of three: under Wine a CreateFile costs more
        // than the write it serves.
        std::lock_guard<std::mutex> hold(mutex_);
        Use use = Open(path, true);
        if (!bytes.empty())
            store::WriteAt(use.h, path, offset, bytes.data(), bytes.size());
        // The length is set after the write and before the flush, so that one flush covers both.
        // With offset 100 and 20 bytes the file ends at 120, and whatever lay beyond is cut off.
        // Empty bytes just cut or extend the file to the offset.
        End(use.h, path, offset + bytes.size());
        if (!FlushFileBuffers(use.h))
            Fail(L"Flushing", path, GetLastError());
    }

    void WriteEndAndFlushAll(const std::vector<EndWrite>& writes) override
    {
        // The flushes of many files overlap well on the disk (a file system
        // commits waiting flushes together), so a few threads share them.
        if (writes.size() < kAtOnceFrom || AnyHeld(writes)) {
            Disk::WriteEndAndFlushAll(writes);
            return;
        }
        // This thread works too, so kThreads - 1 helpers make kThreads at work. The writes finish
        // in no set order, so none may depend on another, and after a throw some files may be
        // written and others not.
        AtOnce(writes.size(), kThreads - 1, [&](size_t i) { WriteOwned(writes[i]); });
    }

    std::uint64_t WritePartsAndFlush(const std::wstring& path, const PartSource& next) override
    {
        // One opening for the whole file, and the disk's own state left free
        // meanwhile: the parts may be slow to come (they are read elsewhere).
        FileHandle file = OpenOwned(path);
        std::uint64_t length = 0;
        // A part of size 0 ends the file. The length must grow before next() replaces the part,
        // and each part is written before the next is asked for, so the source needs to keep only
        // the current one valid.
        for (Part part = next(); part.size > 0; length += part.size, part = next())
            store::WriteAt(file.Get(), path, length, part.data, part.size);
        // If the file was there before and was longer, its old tail is cut off here.
        End(file.Get(), path, length);
        if (!FlushFileBuffers(file.Get()))
            Fail(L"Flushing", path, GetLastError());
        return length;
    }

    bool ReadParts(const std::wstring& path, std::uint64_t length, size_t room, const PartBuffer& into,
                   const PartTaker& take) override
    {
        // One opening for the whole file, and the disk's own state left free
        // meanwhile: each part may be slow to be taken (it is written elsewhere).
        const std::wstring system = paths_.For(path);
        FileHandle file;
        retry_.Run([&] {
            // Sharing reading, writing and deletion lets others go on using, renaming or deleting
            // the file while this slow read is under way.
            file = FileHandle(CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            return file.Valid();
        });
        if (!file.Valid()) {
            const DWORD e = GetLastError();
            if (Missing(e))
                return false;
            Fail(L"Opening", path, e);
        }
        // With length 250 and room 100 the parts are 100, 100 and 50 bytes. If the file ends at
        // 230, the last part is 30 bytes and the loop stops. That still returns true, so a caller
        // that needs the full length must count what it took. The buffer from into() must have
        // space for room bytes.
        for (std::uint64_t at = 0; at < length;) {
            std::uint8_t* buffer = into();
            const size_t asked = static_cast<size_t>(std::min<std::uint64_t>(length - at, room));
            const size_t got = ReadAt(file.Get(), path, at, buffer, asked);
            if (got > 0)
                take(buffer, got);
            if (got < asked)
                break;
            at += got;
        }
        return true;
    }

    void ReadFiles(std::vector<WholeRead>& reads) override
    {
        // Under Wine each opening waits on the server; several wait at once.
        // Starting a thread there costs what a dozen or more reads of files
        // the system has cached cost (1-2 ms in a window's process, whose
        // many libraries are each told of it), so a read of a few files is
        // faster on this thread alone, and a helper is worth it only for
        // every kReadsPerHelper files.
        const size_t helpers = std::min(kThreads - 1, reads.size() / kReadsPerHelper);
        if (helpers == 0 || AnyHeld(reads)) {
            Disk::ReadFiles(reads);
            return;
        }
        AtOnce(reads.size(), helpers, [&](size_t i) { ReadOwned(reads[i]); });
    }

private:
    static constexpr size_t kAtOnceFrom = 8;
    static constexpr size_t kThreads = 8;
    static constexpr size_t kReadsPerHelper = 16;

    // Runs `one` for every index on this thread and up to `most` helpers;
    // throws the first failure once all have stopped.
    template <class One>
    static void AtOnce(size_t count, size_t most, One one)
    {
        std::atomic<size_t> next(0);
        std::atomic<bool> failed(false);
        std::mutex failureMutex;
        std::exception_ptr failure;
        auto work = [&] {
            // Adding to the atomic counter hands out each index once, whichever thread asks. After
            // a failure no new item is started, but those already running finish, so which items
            // were done is not known to the caller.
            for (size_t i = next++; i < count && !failed; i = next++) {
                // An exception that leaves a thread's function ends the process. Each is caught
                // here, and the first is kept for the calling thread to throw.
                try {
                    one(i);
                } catch (...) {
                    std::lock_guard<std::mutex> hold(failureMutex);
                    if (!failure)
                        failure = std::current_exception();
                    failed = true;
                }
            }
        };
        std::vector<std::thread> helpers;
        try {
            // The added 1 stands for this thread: three items start at most two helpers, so no
            // thread is made that would have nothing to do.
            while (helpers.size() < most && helpers.size() + 1 < count)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads, or none: this one does the rest.
        }
        work();
        // The helpers use this call's local variables by reference, so all must be joined before
        // it returns or throws. After that, failure can be read without its mutex.
        for (std::thread& t : helpers)
            t.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Takes mutex_ itself and releases it on return, so it must be called without it.
    template <class Item>
    bool AnyHeld(const std::vector<Item>& items)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const Item& item : items)
            if (held_.count(item.path) != 0)
                return true;
        return false;
    }

    // Does the work of ReadFile on a handle of its own and without mutex_, so that several can run
    // at once. It changes nothing but its own item; a missing file leaves found false and the
    // bytes empty.
    void ReadOwned(WholeRead& r)
    {
        const std::wstring system = paths_.For(r.path);
        FileHandle file;
        retry_.Run([&] {
            file = FileHandle(CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return file.Valid();
        });
        r.bytes.clear();
        r.found = file.Valid();
        if (!r.found) {
            DWORD e = GetLastError();
            if (Missing(e))
                return;
            Fail(L"Opening", r.path, e);
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file.Get(), &size))
            Fail(L"Reading the size of", r.path, GetLastError());
        if (size.QuadPart > 0x7FFFFFFF)
            throw StoreError(ErrorCode::Io, L"Reading " + r.path + L" failed: the file is larger than 2 GB.");
        r.bytes.resize(static_cast<size_t>(size.QuadPart));
        r.bytes.resize(ReadAt(file.Get(), r.path, 0, r.bytes.data(), r.bytes.size()));
    }

    // An opening for writing of its own, touching nothing the others share.
    FileHandle OpenOwned(const std::wstring& path)
    {
        const std::wstring system = paths_.For(path);
        FileHandle file;
        retry_.Run([&] {
            // OPEN_ALWAYS creates a missing file but keeps the content of one that is there.
            // WriteOwned needs that, since the bytes before its offset must stay.
            file = FileHandle(CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            return file.Valid();
        });
        if (!file.Valid())
            Fail(L"Opening", path, GetLastError());
        return file;
    }

    void WriteOwned(const EndWrite& w)
    {
        FileHandle file = OpenOwned(w.path);
        if (!w.bytes->empty())
            store::WriteAt(file.Get(), w.path, w.offset, w.bytes->data(), w.bytes->size());
        End(file.Get(), w.path, w.offset + w.bytes->size());
        if (!FlushFileBuffers(file.Get()))
            Fail(L"Flushing", w.path, GetLastError());
    }

    // Sets the length by way of the handle's file pointer, which it leaves at the new end. ReadAt
    // is not disturbed, because it names its own offset with each read.
    void End(HANDLE h, const std::wstring& path, std::uint64_t length)
    {
        LARGE_INTEGER pos;
        pos.QuadPart = static_cast<LONGLONG>(length);
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
            Fail(L"Setting the length of", path, GetLastError());
    }

public:
    void SetLength(const std::wstring& path, std::uint64_t length) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Use use = Open(path, true);
        End(use.h, path, length);
    }

    void FlushFile(const std::wstring& path) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // FlushFileBuffers needs a handle with write access, hence the opening for writing, which
        // also creates a missing file.
        Use use = Open(path, true);
        HANDLE h = use.h;
        if (!FlushFileBuffers(h))
            Fail(L"Flushing", path, GetLastError());
    }

    void CreateFolder(const std::wstring& path) override
    {
        const std::wstring system = paths_.For(path);
        if (!CreateDirectoryW(system.c_str(), nullptr)) {
            DWORD e = GetLastError();
            // Another process may have made the folder first, and that counts as success. A file
            // of the same name gives the same error code but is still a failure.
            if (e != ERROR_ALREADY_EXISTS || !FolderExists(system))
                Fail(L"Creating the folder", path, e);
        }
    }

    void FlushFolder(const std::wstring& folder) override { store::FlushFolderAs(paths_.For(folder), folder); }

    void Rename(const std::wstring& from, const std::wstring& to) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A kept handle stays tied to the file it was opened on, not to the path. Both are closed
        // first, so that later calls do not work on the replaced or moved file. The paths stay in
        // held_, and the next Open opens them afresh.
        Forget(from);
        Forget(to);
        const std::wstring source = paths_.For(from);
        const std::wstring target = paths_.For(to);
        // Replaces a file at the target, and write-through makes the call return only when the
        // move has reached the disk.
        const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (!retry_.Run([&] { return MoveFileExW(source.c_str(), target.c_str(), how) != FALSE; }))
            Fail(L"Renaming " + from + L" to", to, GetLastError());
    }

    void Delete(const std::wstring& path) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Forget(path);
        const std::wstring system = paths_.For(path);
        if (!retry_.Run([&] { return DeleteFileW(system.c_str()) != FALSE; })) {
            DWORD e = GetLastError();
            // A file that is already gone is what the caller wanted, so deleting twice is no
            // error.
            if (!Missing(e))
                Fail(L"Deleting", path, e);
        }
    }

    std::unique_ptr<DiskLock> OpenLock(const std::wstring& path) override
    {
        const std::wstring system = paths_.For(path);
        HANDLE h = INVALID_HANDLE_VALUE;
        retry_.Run([&] {
            h = CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
                // A database the user may only read: locking needs only read access.
                h = CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            }
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE)
            Fail(L"Opening", path, GetLastError());
        {
            // The lock's handle answers IsRemote for its folder, which saves
            // opening the folder for it.
            std::lock_guard<std::mutex> hold(mutex_);
            // The key is the full path of the folder, the form IsRemote looks up: a lock file in
            // D:\db stores the answer for D:\db.
            remote_[ParentFolder(FullPath(path))] = OnRedirector(h);
        }
        return std::unique_ptr<DiskLock>(new RealLock(FileHandle(h), path));
    }

    std::unique_ptr<SharedCounter> MapCounter(const std::wstring& path) override
    {
        bool writable = true;
        const std::wstring system = paths_.For(path);
        HANDLE h = INVALID_HANDLE_VALUE;
        retry_.Run([&] {
            // Set again on each try, because an earlier one may have fallen back to read access
            // and cleared it.
            writable = true;
            h = CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
                writable = false;
                // The read-only attempt opens an existing file only, since a user without write
                // access could not give a new one its length.
                h = CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            }
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE)
            Fail(L"Opening", path, GetLastError());
        FileHandle file(h);
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size))
            Fail(L"Reading the size of", path, GetLastError());
        const DWORD kSize = 4096;
        // Only a file that is too short is extended. One that already has the length is left
        // alone, so the numbers other processes have stored in it survive.
        if (size.QuadPart < kSize) {
            if (!writable)
                throw StoreError(ErrorCode::Io, L"Opening " + path + L" failed: it is too short and may not be written.");
            LARGE_INTEGER end;
            end.QuadPart = kSize;
            if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
                Fail(L"Setting the length of", path, GetLastError());
        }
        HANDLE mapping = CreateFileMappingW(h, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, kSize, nullptr);
        if (mapping == nullptr)
            Fail(L"Mapping", path, GetLastError());
        void* view = MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kSize);
        if (view == nullptr) {
            // Saved before CloseHandle, which may change the last error.
            DWORD e = GetLastError();
            CloseHandle(mapping);
            Fail(L"Mapping", path, e);
        }
        return std::unique_ptr<SharedCounter>(new MappedCounter(std::move(file), mapping, view, writable));
    }

    bool IsRemote(const std::wstring& folder) override
    {
        std::wstring full = FullPath(folder);
        if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
            // \\?\C:\... and \\.\ are local device paths; \\server\share is not.
            if (full.size() >= 4 && (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\')
                return full.compare(4, 4, L"UNC\\") == 0;
            return true;
        }
        if (full.size() < 3 || full[1] != L':')
            return false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Only OpenLock fills this map. Answers worked out further down are not kept, so a
            // folder without an opened lock is asked about each time.
            auto known = remote_.find(full);
            if (known != remote_.end())
                return known->second;
        }
        // A drive letter mapped to a share: asked of the folder itself, which
        // costs less under Wine than GetDriveTypeW.
        FileHandle h(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.Valid()) {
            // The folder may not exist yet or may not be open to this user. Its drive can still
            // answer: for D:\db the root asked is D:\.
            std::wstring root = full.substr(0, 2) + L"\\";
            return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
        }
        return OnRedirector(h.Get());
    }

private:
    // Only a handle of a network redirector answers the remote protocol query.
    static bool OnRedirector(HANDLE h)
    {
        FILE_REMOTE_PROTOCOL_INFO info = {};
        info.StructureVersion = 1;
        info.StructureSize = sizeof info;
        return GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &info, sizeof info) != FALSE;
    }

    // A file to work on: a held one stays open between calls (a CreateFile
    // costs more under Wine than the write it serves); any other is closed
    // after the call, so other programs can open the store's files freely.
    struct Use {
        HANDLE h = INVALID_HANDLE_VALUE;
        FileHandle owned;
    };

    // Must be called with mutex_ held, and for a held file the result may be used only while it
    // stays held, as Forget closes the kept handle. When reading, a missing file gives an invalid
    // handle; when writing, it is created. Other failures throw.
    Use Open(const std::wstring& path, bool forWrite)
    {
        Use use;
        auto it = open_.find(path);
        if (it != open_.end()) {
            use.h = it->second.Get();
            return use;
        }
        bool held = held_.count(path) != 0;
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const std::wstring system = paths_.For(path);
        HANDLE h = INVALID_HANDLE_VALUE;
        retry_.Run([&] {
            // A held file is opened for writing even when the call only reads, because the kept
            // handle will serve later writes too.
            const DWORD access = (forWrite || held) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
            h = CreateFileW(system.c_str(), access, share, nullptr, forWrite ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
            // Clearing held keeps this read-only handle out of open_, where a later write would
            // find it and fail.
            if (h == INVALID_HANDLE_VALUE && !forWrite && held && GetLastError() == ERROR_ACCESS_DENIED) {
                held = false;   // a database the user may only read
                h = CreateFileW(system.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            }
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (!forWrite && Missing(e))
                return use;
            Fail(L"Opening", path, e);
        }
        use.h = h;
        // The map now owns the handle and the Use merely refers to it. Otherwise the Use owns it
        // and closes it at the end of the call.
        if (held)
            open_[path] = FileHandle(h);
        else
            use.owned = FileHandle(h);
        return use;
    }

    // Dropping the entry closes the handle. Call it with mutex_ held.
    void Forget(const std::wstring& path) { open_.erase(path); }

public:
    // Only notes the path. The file is opened by the next call that needs it, and that handle is
    // then kept.
    void Hold(const std::wstring& path) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        held_.insert(path);
    }

private:

    size_t ReadAt(HANDLE h, const std::wstring& path, std::uint64_t offset, std::uint8_t* data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB:
            // 0x7FFFFFFF bytes take one full piece and one that is a byte shorter.
            DWORD chunk = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
            OVERLAPPED at = {};
            std::uint64_t where = offset + done;
            // The 64-bit position is passed in two halves: 0x100000010 becomes Offset 0x10 and
            // OffsetHigh 1. Naming it with each read makes the handle's file pointer irrelevant.
            at.Offset = static_cast<DWORD>(where);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
            DWORD got = 0;
            if (!::ReadFile(h, data + done, chunk, &got, &at)) {
                DWORD e = GetLastError();
                // With a position given this way, a read that starts at the end of the file fails
                // with this code instead of returning 0 bytes. Either way the loop stops, and the
                // caller sees the end as a short count.
                if (e == ERROR_HANDLE_EOF)
                    break;
                Fail(L"Reading", path, e);
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    SystemPaths paths_;
    HeldFileRetry retry_;   // for opens, renames and deletes another program's hold fails
    // Guards held_, open_ and remote_, and the handles kept in open_ while a call uses them.
    std::mutex mutex_;
    // Paths are compared letter by letter, so a file must be named in the same spelling in Hold
    // and in later calls.
    std::set<std::wstring> held_;
    std::unordered_map<std::wstring, FileHandle> open_;
    std::unordered_map<std::wstring, bool> remote_;   // by folder, from the lock's handle
};

} // namespace

std::vector<std::wstring> Disk::CreateFolders(const std::wstring& folder)
{
    std::vector<std::wstring> created;
    if (folder.empty() || IsFolder(folder))
        return created;
    std::wstring parent = ParentFolder(folder);
    // Stops the recursion at a root, whose parent is empty or the root itself.
    if (!parent.empty() && parent != folder)
        created = CreateFolders(parent);
    CreateFolder(folder);
    // Added after its parents, so the list runs from the top down: if only D:\a exists, D:\a\b\c
    // gives D:\a\b and then D:\a\b\c.
    created.push_back(folder);
    return created;
}

void Disk::WriteEndAndFlush(const std::wstring& path, std::uint64_t offset, const Bytes& bytes)
{
    if (!bytes.empty())
        WriteAt(path, offset, bytes.data(), bytes.size());
    SetLength(path, offset + bytes.size());
    FlushFile(path);
}

// Works in the order given; the first failure throws and leaves the remaining files untouched.
void Disk::WriteEndAndFlushAll(const std::vector<EndWrite>& writes)
{
    for (const EndWrite& w : writes)
        WriteEndAndFlush(w.path, w.offset, *w.bytes);
}

std::uint64_t Disk::WritePartsAndFlush(const std::wstring& path, const PartSource& next)
{
    std::uint64_t length = 0;
    for (Part part = next(); part.size > 0; length += part.size, part = next())
        WriteAt(path, length, part.data, part.size);
    SetLength(path, length);
    FlushFile(path);
    return length;
}

bool Disk::ReadParts(const std::wstring& path, std::uint64_t length, size_t room, const PartBuffer& into,
                     const PartTaker& take)
{
    Bytes part;
    std::uint64_t at = 0;
    // The body runs once even for a length of 0, so that the result still tells whether the file
    // exists.
    do {
        const std::uint64_t asked = std::min<std::uint64_t>(length - at, room);
        if (!ReadRange(path, at, asked, part))
            return at > 0;   // gone between parts: what was read stands, short
        if (!part.empty()) {
            std::uint8_t* buffer = into();
            std::memcpy(buffer, part.data(), part.size());
            take(buffer, part.size());
        }
        if (part.size() < asked)
            break;
        at += part.size();
    } while (at < length);
    return true;
}

void Disk::ReadFiles(std::vector<WholeRead>& reads)
{
    for (WholeRead& r : reads)
        r.found = ReadFile(r.path, r.bytes);
}

void Disk::WriteWhole(const std::wstring& path, const Bytes& data)
{
    if (!data.empty())
        WriteAt(path, 0, data.data(), data.size());
    // Cuts off the rest of a longer old file. Nothing is flushed here, so a caller that needs the
    // data to outlast a power loss must also call FlushFile.
    SetLength(path, data.size());
}

std::shared_ptr<Disk> RealDisk()
{
    return RealDisk(HeldFileRetry());
}

std::shared_ptr<Disk> RealDisk(const HeldFileRetry& retry)
{
    return std::make_shared<Win32Disk>(retry);
}

} // namespace store
