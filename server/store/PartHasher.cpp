// Hashing a content part by part beside its reading and writing.
#include "server/store/PartHasher.h"

#include <windows.h>

#include <deque>
#include <exception>

namespace store {

// Hashes the parts handed to it, in order, on a thread of its own. A part's
// bytes must stay as they are until WaitFor says that it is hashed. It waits
// on a slim lock and a condition variable, which under Wine are futexes: the
// mutexes and events of the C++ library are kernel objects there, a round
// trip to the Wine server at every part.
class PartHasher::Behind {
public:
    // Null when no thread can be started.
    static std::unique_ptr<Behind> Start(Sha256Stream& hasher)
    {
        std::unique_ptr<Behind> behind(new Behind(hasher));
        // Hashing needs little stack; the default reservation would be
        // committed memory under Wine.
        constexpr SIZE_T kStack = 256 * 1024;
        behind->thread_ = CreateThread(nullptr, kStack, &Behind::Main, behind.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                       nullptr);
        if (behind->thread_ == nullptr)
            return nullptr;
        return behind;
    }
    ~Behind()
    {
        if (thread_ == nullptr)
            return;
        AcquireSRWLockExclusive(&lock_);
        stopping_ = true;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&changed_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    Behind(const Behind&) = delete;
    Behind& operator=(const Behind&) = delete;

    void Give(const std::uint8_t* data, size_t size)
    {
        AcquireSRWLockExclusive(&lock_);
        queue_.push_back(Part{data, size});
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&changed_);
    }

    // Waits until the first `parts` parts given are hashed; throws what the
    // hashing threw.
    void WaitFor(std::uint64_t parts)
    {
        AcquireSRWLockExclusive(&lock_);
        while (hashed_ < parts && !failure_)
            SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
        const std::exception_ptr failed = failure_;
        ReleaseSRWLockExclusive(&lock_);
        if (failed)
            std::rethrow_exception(failed);
    }

private:
    struct Part {
        const std::uint8_t* data;
        size_t size;
    };

    explicit Behind(Sha256Stream& hasher) : hasher_(hasher) {}

    static DWORD WINAPI Main(void* self)
    {
        static_cast<Behind*>(self)->Run();
        return 0;
    }

    void Run()
    {
        AcquireSRWLockExclusive(&lock_);
        for (;;) {
            while (!stopping_ && queue_.empty())
                SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
            if (stopping_)
                break;
            const Part part = queue_.front();
            ReleaseSRWLockExclusive(&lock_);
            std::exception_ptr failed;
            try {
                hasher_.Add(part.data, part.size);
            } catch (...) {
                failed = std::current_exception();
            }
            AcquireSRWLockExclusive(&lock_);
            queue_.pop_front();
            ++hashed_;
            failure_ = failed;
            WakeAllConditionVariable(&changed_);
            if (failure_)
                break;
        }
        ReleaseSRWLockExclusive(&lock_);
    }

    Sha256Stream& hasher_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    std::deque<Part> queue_;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    HANDLE thread_ = nullptr;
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
    if (added_ == 1 && !behind_)
        behind_ = Behind::Start(hasher_);   // none to be had: hashed here, part by part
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
