#include "diffwindow/CompareJob.h"

#include <new>

#include "diffwindow/DiffDisplay.h"

namespace diffwindow {

namespace {

// Reads a side that was not read before.
std::shared_ptr<const diff::TextFile> ReadSide(const std::wstring& path, HRESULT& status) {
    auto file = std::make_shared<diff::TextFile>();
    status = diff::ReadTextFile(path, *file);
    return file;
}

} // namespace

CompareJob::CompareJob(CompareRequest request, HWND notify, UINT message, WPARAM tag)
    : request_(std::move(request)), notify_(notify), message_(message), tag_(tag) {
    // Without the event WaitDone cannot wait; the window then learns of the
    // end from the posted message alone.
    doneEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {   // no destructor runs for a constructor that throws
        if (doneEvent_) CloseHandle(doneEvent_);
        throw;
    }
}

CompareJob::~CompareJob() {
    cancel_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    if (doneEvent_) CloseHandle(doneEvent_);
}

bool CompareJob::WaitDone(DWORD milliseconds) const {
    if (Done()) return true;
    if (doneEvent_) WaitForSingleObject(doneEvent_, milliseconds);
    return Done();
}

void CompareJob::Run() noexcept {
    try {
        CompareOutcome& out = outcome_;
        // The two sides are read at once, the right on a second thread.
        std::thread rightReader;
        struct Joiner {
            std::thread& thread;
            ~Joiner() { if (thread.joinable()) thread.join(); }
        } joiner{rightReader};
        if (request_.right) {
            out.right = request_.right;
        } else {
            rightReader = std::thread([this] {
                try {
                    outcome_.right = ReadSide(request_.rightPath, outcome_.rightStatus);
                } catch (...) {
                    outcome_.rightStatus = E_OUTOFMEMORY;
                }
            });
        }
        out.left = request_.left ? request_.left : ReadSide(request_.leftPath, out.leftStatus);
        if (rightReader.joinable()) rightReader.join();
        if (SUCCEEDED(out.leftStatus) && SUCCEEDED(out.rightStatus)) {
            // Text against contents that are not text: both hashes are shown,
            // so the text side is read once more for its own.
            for (int side = 0; side < 2; ++side) {
                std::shared_ptr<const diff::TextFile>& file = side ? out.right : out.left;
                const std::shared_ptr<const diff::TextFile>& other = side ? out.left : out.right;
                if (file->binary || !other->binary || !file->sha256.empty()) continue;
                auto hashed = std::make_shared<diff::TextFile>();
                if (SUCCEEDED(diff::ReadTextFile(side ? request_.rightPath : request_.leftPath, *hashed, true)))
                    file = hashed;
            }
            out.comparison = diff::CompareSides(*out.left, *out.right, request_.options, &cancel_);
            out.widestLine = WidestLine(*out.left);
            const size_t right = WidestLine(*out.right);
            if (right > out.widestLine) out.widestLine = right;
        }
    } catch (const std::bad_alloc&) {
        outcome_.leftStatus = E_OUTOFMEMORY;
    } catch (...) {
        outcome_.leftStatus = E_UNEXPECTED;
    }
    if (cancel_.load(std::memory_order_relaxed)) return;
    done_.store(true, std::memory_order_release);
    if (doneEvent_) SetEvent(doneEvent_);
    PostMessageW(notify_, message_, tag_, 0);
}

} // namespace diffwindow
