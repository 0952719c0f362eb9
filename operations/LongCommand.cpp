#include "operations/LongCommand.h"

namespace {

// The owner's busy mark: a window property, so nothing global is kept.
constexpr wchar_t kRunningProperty[] = L"Korvane.LongCommand";
// The progress lines change at most this often; the pump runs at every step.
constexpr DWORD kShowEveryMs = 100;
// Time left is shown once the rate has been seen this long.
constexpr DWORD kEstimateAfterMs = 2000;
// Owner chains are short; a longer one is not followed.
constexpr size_t kOwnersFollowed = 16;

BOOL CALLBACK DisableChild(HWND child, LPARAM param) {
    auto* disabled = reinterpret_cast<std::vector<HWND>*>(param);
    if (IsWindowEnabled(child)) {
        EnableWindow(child, FALSE);
        disabled->push_back(child);
    }
    return TRUE;
}

tk::String Bytes(ULONGLONG bytes) {
    if (bytes < 1024) return tk::String::Format(L"%u bytes", static_cast<unsigned>(bytes));
    if (bytes < 1024 * 1024) return tk::String::Format(L"%.1f KB", bytes / 1024.0);
    if (bytes < 1024ull * 1024 * 1024) return tk::String::Format(L"%.1f MB", bytes / (1024.0 * 1024));
    return tk::String::Format(L"%.2f GB", bytes / (1024.0 * 1024 * 1024));
}

tk::String TimeLeft(DWORD seconds) {
    if (seconds < 60) return tk::String::Format(L"about %u s left", static_cast<unsigned>(seconds));
    return tk::String::Format(L"about %u min %u s left", static_cast<unsigned>(seconds / 60),
                              static_cast<unsigned>(seconds % 60));
}

} // namespace

const LongCommand::Kind LongCommand::kFiles = {L"files", L"Stopping after the current file...", true, 0};
const LongCommand::Kind LongCommand::kFileChanges = {L"files", L"Stopping after the current file...", false, 0};
const LongCommand::Kind LongCommand::kVersions = {L"versions", L"Stopping...", false, 500};
const LongCommand::Kind LongCommand::kProjects = {L"projects", L"Stopping after the current project...", false, 500};

LongCommand::LongCommand(HWND owner, const tk::String& command, const tk::String& item, const Kind& kind)
    : owner_(owner), command_(command), kind_(kind), title_(command + L" - " + item),
      opened_(GetTickCount()), started_(opened_) {
    // A run that may end at once begins at its first pump: until then no
    // message is handled, so nothing can tell it from a short command, and
    // the controls do not flicker.
    if (kind_.progressAfterMs == 0) {
        Begin();
        // Where the closed operation dialog was shows the windows again before any work.
        for (HWND window : marked_)
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    ShowProgress(true);
}

LongCommand::~LongCommand() {
    if (!begun_) return;
    for (HWND child : disabled_)
        if (IsWindow(child)) EnableWindow(child, TRUE);
    for (HWND window : marked_)
        if (GetPropW(window, kRunningProperty) == this) RemovePropW(window, kRunningProperty);
    for (HWND window : closeAfter_) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

void LongCommand::Begin() {
    begun_ = true;
    for (HWND window = owner_; window && marked_.size() < kOwnersFollowed; window = GetWindow(window, GW_OWNER)) {
        if (!SetPropW(window, kRunningProperty, this)) continue;
        marked_.push_back(window);
        // Only the window's direct children: a disabled group keeps its own.
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            DisableChild(child, reinterpret_cast<LPARAM>(&disabled_));
    }
}

LongCommand* LongCommand::RunningOn(HWND window) noexcept {
    for (size_t followed = 0; window && followed < kOwnersFollowed; ++followed, window = GetWindow(window, GW_OWNER))
        if (auto* running = static_cast<LongCommand*>(GetPropW(window, kRunningProperty))) return running;
    return nullptr;
}

bool LongCommand::Pump(const tk::String& activity) {
    if (current_ != activity) {
        current_ = activity;
        ShowProgress(false);
    }
    PumpWaiting();
    return !Stopped();
}

void LongCommand::SetTotal(size_t steps) {
    total_ = steps;
    started_ = GetTickCount();   // the rate is that of the steps, not of the listing
    ShowProgress(true);
}

bool LongCommand::Next(const tk::String& current) {
    current_ = current;
    // Until a step has done its work each is shown at once: a first step
    // that is one long call (one large file) would otherwise run unnamed.
    ShowProgress(done_ == 0);
    PumpWaiting();
    return !Stopped();
}

void LongCommand::Done(ULONGLONG bytes) {
    ++done_;
    bytes_ += bytes;
}

void LongCommand::Stop(HWND thenClose) {
    stopped_ = true;
    if (thenClose) closeAfter_.push_back(thenClose);
}

bool LongCommand::Reached(size_t done, const tk::String& current) {
    done_ = done;
    return Next(current);
}

bool LongCommand::Stopped() const noexcept { return stopped_ || (progress_ && progress_->CancelPressed()); }

tk::String LongCommand::Count(ULONGLONG value) {
    wchar_t digits[32];
    int length = 0;
    do {
        digits[length++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    tk::String text;
    for (int i = length - 1; i >= 0; --i) {
        text += digits[i];
        if (i > 0 && i % 3 == 0) text += L',';
    }
    return text;
}

// Everything waiting is handled, the progress window's keys through the
// dialog manager (Escape is its Cancel). A quit message ends the run and is
// posted again for the loop that owns it.
void LongCommand::PumpWaiting() {
    if (!begun_) Begin();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            stopped_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (progress_ && progress_->Handle() && IsDialogMessageW(progress_->Handle(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void LongCommand::ShowProgress(bool force) {
    const DWORD now = GetTickCount();
    if (!force && now - shown_ < kShowEveryMs) return;
    if (Stopped()) return;   // the window says it is stopping
    const DWORD elapsed = now - started_;
    if (!progress_) {
        if (now - opened_ < kind_.progressAfterMs) return;
        progress_ = std::make_unique<tk::ProgressWindow>(owner_, title_, kind_.stopping);
    }
    shown_ = now;
    const tk::String steps(kind_.steps);
    tk::String counts;
    if (total_) counts = Count(done_) + L" of " + Count(total_) + L" " + steps;
    else if (done_) counts = Count(done_) + L" " + steps;
    else counts = L"Listing the " + steps + L"...";
    tk::String details = kind_.bytes ? Bytes(bytes_) : tk::String();
    if (total_ && done_ && done_ < total_ && elapsed >= kEstimateAfterMs) {
        const ULONGLONG left = static_cast<ULONGLONG>(elapsed) * (total_ - done_) / done_ / 1000;
        details += (details.IsEmpty() ? L"" : L", ") + TimeLeft(static_cast<DWORD>(left));
    }
    progress_->Show(counts, current_, details, done_, total_);
}
