// Hashing a content part by part beside its reading and writing.
#include "server/store/PartHasher.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace store {

// Hashes the parts handed to it, in order, on a thread of its own. A part's
// bytes must stay as they are until WaitFor says that it is hashed.
class PartHasher::Behind {
public:
    // Throws std::system_error when no thread can be started.
    explicit Behind(Sha256Stream& hasher) : hasher_(hasher), thread_([this] { Run(); }) {}
    ~Behind()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Behind(const Behind&) = delete;
    Behind& operator=(const Behind&) = delete;

    void Give(const std::uint8_t* data, size_t size)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(Part{data, size});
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
    struct Part {
        const std::uint8_t* data;
        size_t size;
    };

    void Run()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            const Part part = queue_.front();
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
    std::deque<Part> queue_;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;   // last: it starts once the rest is ready
};

PartHasher::PartHasher(size_t partSize) : partSize_(partSize) {}

PartHasher::~PartHasher() = default;

// The first part is hashed here (a content that ends there needs no thread);
// the helper hashes the others and counts only those, so part k (k >= 1) is
// its k-th.
std::uint8_t* PartHasher::NextBuffer()
{
    if (behind_ && added_ >= 2)
        behind_->WaitFor(added_ - 2);   // up to the part before last, which this buffer held
    Bytes& buffer = buffers_[added_ % 2];
    if (buffer.size() < partSize_)
        buffer.resize(partSize_);
    return buffer.data();
}

void PartHasher::Add(size_t size)
{
    const std::uint8_t* data = buffers_[added_ % 2].data();
    if (added_ == 1 && !behind_) {
        try {
            behind_.reset(new Behind(hasher_));
        } catch (const std::system_error&) {
            // No thread to be had: hashed here, part by part.
        }
    }
    if (behind_)
        behind_->Give(data, size);
    else
        hasher_.Add(data, size);
    ++added_;
}

Bytes PartHasher::Finish()
{
    if (behind_) {
        behind_->WaitFor(added_ - 1);
        behind_.reset();
    }
    added_ = 0;
    return hasher_.Finish();
}

} // namespace store
