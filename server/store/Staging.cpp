// Staging large contents into their blob files.
#include "server/store/Staging.h"
#include "server/store/Crypto.h"
#include "server/store/FileIo.h"
#include "server/store/Records.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace store {

void ClearStaging(Disk& disk, const std::wstring& staging)
{
    // Only a writer holding the lock stages, so whatever is there now was
    // left by one that failed or died.
    try {
        for (const std::wstring& name : disk.List(staging))
            disk.Delete(staging + L"\\" + name);
    } catch (const StoreError&) {
    }
}

namespace {

// Hashes the parts handed to it, in order, on a thread of its own, so that
// hashing one part overlaps reading and writing the next. A part's bytes
// must stay as they are until WaitFor says that it is hashed.
class HashBehind {
public:
    // Throws std::system_error when no thread can be started.
    explicit HashBehind(Sha256Stream& hasher) : hasher_(hasher), thread_([this] { Run(); }) {}
    ~HashBehind()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    HashBehind(const HashBehind&) = delete;
    HashBehind& operator=(const HashBehind&) = delete;

    void Give(const std::uint8_t* data, size_t size)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(Disk::Part{data, size});
        }
        changed_.notify_all();
    }

    // Waits until the first `parts` parts given are hashed; throws what the
    // hashing threw.
    void WaitFor(std::uint64_t parts)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return hashed_ >= parts || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            const Disk::Part part = queue_.front();
            hold.unlock();
            std::exception_ptr failed;
            try {
                hasher_.Add(part.data, part.size);
            } catch (...) {
                failed = std::current_exception();
            }
            hold.lock();
            queue_.pop_front();
            ++hashed_;
            failure_ = failed;
            changed_.notify_all();
            if (failure_)
                return;
        }
    }

    Sha256Stream& hasher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Disk::Part> queue_;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;   // last: it starts once the rest is ready
};

} // namespace

Bytes StageInParts(Disk& disk, const std::wstring& temporary, const Bytes& head, const ContentReader& read,
                   std::uint64_t& size)
{
    Sha256Stream hasher;
    // Two buffers: one is read into while the other's part is written and
    // hashed. The part in a buffer was written before the disk asks for the
    // part after next, and must be hashed before that part is read into it.
    // The first part is hashed here (a content that ends there needs no
    // thread); the helper hashes the others, and counts only those.
    Bytes buffers[2];
    std::uint64_t parts = 0;
    size_t headLeft = head.size();
    std::unique_ptr<HashBehind> behind;   // after the buffers: stopped before they go
    try {
        size = disk.WritePartsAndFlush(temporary, [&]() -> Disk::Part {
            Bytes& buffer = buffers[parts % 2];
            if (behind && parts >= 2)
                behind->WaitFor(parts - 2);
            buffer.resize(kStagedPart);
            // The head goes first, then as much of the rest as fills the part.
            size_t n = std::min(headLeft, buffer.size());
            if (n > 0)
                std::memcpy(buffer.data(), head.data() + (head.size() - headLeft), n);
            headLeft -= n;
            while (n < buffer.size()) {
                const size_t got = read(buffer.data() + n, buffer.size() - n);
                if (got == 0)
                    break;
                n += got;
            }
            if (n == 0)
                return Disk::Part{nullptr, 0};
            if (parts == 1 && !behind) {
                try {
                    behind.reset(new HashBehind(hasher));
                } catch (const std::system_error&) {
                    // No thread to be had: hashed here, part by part.
                }
            }
            if (behind)
                behind->Give(buffer.data(), n);
            else
                hasher.Add(buffer.data(), n);
            ++parts;
            return Disk::Part{buffer.data(), n};
        });
        if (behind)
            behind->WaitFor(parts - 1);
        behind.reset();
        return hasher.Finish();
    } catch (...) {
        behind.reset();
        try {
            disk.Delete(temporary);
        } catch (const StoreError&) {
            // Left in data\staging for the next writer to clear.
        }
        throw;
    }
}

bool SameContent(Disk& disk, const std::wstring& a, const std::wstring& b, std::uint64_t size)
{
    Bytes left, right;
    for (std::uint64_t at = 0; at < size; at += kStagedPart) {
        const std::uint64_t length = std::min<std::uint64_t>(size - at, kStagedPart);
        if (!disk.ReadRange(a, at, length, left) || !disk.ReadRange(b, at, length, right) || left.size() != length ||
            left != right)
            return false;
    }
    return true;
}

void WriteLargeBlobs(Disk& disk, const std::wstring& data, const std::map<std::wstring, Bytes>& blobs,
                     const std::map<std::wstring, std::wstring>& staged, bool stagingCleared, DurableFolders& folders,
                     std::vector<std::wstring>& written)
{
    const std::wstring staging = data + L"\\" + kStagingPath;
    bool ready = stagingCleared;
    DurableFolders::Pending pending;
    for (const auto& b : staged) {
        const std::wstring path = data + L"\\" + b.first;
        written.push_back(b.second);
        folders.MakeFolder(ParentFolder(path), pending);
        written.push_back(path);
        disk.Rename(b.second, path);
    }
    for (const auto& b : blobs) {
        if (b.second.size() <= kLargeBlob)
            continue;
        if (!ready) {
            ClearStaging(disk, staging);
            disk.CreateFolder(staging);
            ready = true;
        }
        std::wstring path = data + L"\\" + b.first;
        std::wstring temporary = staging + L"\\" + path.substr(path.find_last_of(L'\\') + 1);
        written.push_back(temporary);
        disk.WriteEndAndFlush(temporary, 0, b.second);
        folders.MakeFolder(ParentFolder(path), pending);
        written.push_back(path);
        disk.Rename(temporary, path);
    }
    folders.Flush(pending);
}

} // namespace store
