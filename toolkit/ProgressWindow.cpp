/*
 * Runs a small popup with three text lines, a progress bar and a Cancel button beside a working
 * command. The constructor registers the class, creates the window, binds the object to it, adds
 * the children and then tries the shell's taskbar list. Show refreshes the texts and the bar and
 * passes the same figures to the taskbar. WindowProc only sets a flag for CancelPressed, so a
 * press is noticed only if messages are pumped. Without a window, Show does nothing.
 */
#include "toolkit/ProgressWindow.h"

#include <commctrl.h>
#include "toolkit/Module.h"

namespace tk {

namespace {

constexpr wchar_t kClassName[] = L"KorvaneProgress";
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 136;
constexpr int kMargin = 12;
constexpr int kLineHeight = 18;
constexpr int kBarHeight = 18;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kBarRange = 1000;   // the bar's steps; the 32-bit range of PBM_SETRANGE32 is not needed

// A class already registered for this module counts as success, so later windows reuse it.
bool RegisterOnce() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(Module::Instance(), kClassName, &wc)) return true;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;   // replaced per window once the object is bound
    wc.hInstance = Module::Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Setting the text makes the control repaint, so equal text is skipped to avoid flicker. Only 511
// characters are read back; a longer text never matches and is set each time.
void SetTextIfChanged(HWND control, const String& text) {
    wchar_t shown[512] = L"";
    GetWindowTextW(control, shown, 512);
    if (text != shown) SetWindowTextW(control, text.c_str());
}

} // namespace

ProgressWindow::ProgressWindow(HWND owner, const String& title, const String& stopping)
    : owner_(owner), taskbarWindow_(owner ? GetAncestor(owner, GA_ROOTOWNER) : nullptr), stopping_(stopping) {
    if (!RegisterOnce()) return;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // A hidden or minimized owner leaves the primary screen as the area to centre in. A 440-wide
    // frame over an owner spanning 100 to 900 starts at (100 + 900 - 440) / 2 = 280.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
    const int left = (around.left + around.right - width) / 2;
    const int top = (around.top + around.bottom - height) / 2;
    hwnd_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, title.c_str(), style, left, top, width, height, owner,
                            nullptr, Module::Instance(), nullptr);
    if (!hwnd_) return;
    // Messages sent during CreateWindowExW went to DefWindowProcW. The object pointer is stored
    // before the procedure is swapped, so WindowProc finds it from its first message on.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgressWindow::WindowProc));
    CreateChildren();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);

    // The shell's taskbar list; under some systems a stub that fails, and then the bar is only here.
    ITaskbarList3* list = nullptr;
    // Needs COM initialised on this thread; if the call fails, the window carries on without the
    // taskbar. HrInit has to come before the other methods.
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                   reinterpret_cast<void**>(&list))) && list) {
        taskbar_ = ComPtr<ITaskbarList3>::Adopt(list);
        if (FAILED(taskbar_->HrInit()) || FAILED(taskbar_->SetProgressState(taskbarWindow_, TBPF_INDETERMINATE)))
            taskbar_.Reset();
    }
}

ProgressWindow::~ProgressWindow() {
    if (taskbar_) taskbar_->SetProgressState(taskbarWindow_, TBPF_NOPROGRESS);
    if (hwnd_) {
        // From here on WindowProc finds no object and passes messages to DefWindowProcW, so those
        // sent during DestroyWindow don't reach the object being destroyed.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        // The owner becomes the active window again before this one goes, so
        // the system does not hand the activation elsewhere.
        if (owner_ && GetActiveWindow() == hwnd_) SetActiveWindow(owner_);
        DestroyWindow(hwnd_);
    }
}

void ProgressWindow::CreateChildren() {
    const HINSTANCE instance = Module::Instance();
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const int width = kClientWidth - 2 * kMargin;
    struct Line { int id; int top; };
    // The lines start at 12, 30 and 48, the bar at 12 + 54 + 4 = 70 and the button at 136 - 12 -
    // 26 = 98, which leaves 10 between bar and button.
    const Line lines[] = {{kCountsId, kMargin}, {kCurrentId, kMargin + kLineHeight}, {kDetailsId, kMargin + 2 * kLineHeight}};
    for (const Line& line : lines) {
        HWND text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                                    kMargin, line.top, width, kLineHeight, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(line.id)), instance, nullptr);
        if (text) SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, kMargin, kMargin + 3 * kLineHeight + 4,
                               width, kBarHeight, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)),
                               instance, nullptr);
    if (bar) SendMessageW(bar, PBM_SETRANGE32, 0, kBarRange);
    HWND cancel = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  kClientWidth - kMargin - kButtonWidth, kClientHeight - kMargin - kButtonHeight,
                                  kButtonWidth, kButtonHeight, hwnd_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), instance, nullptr);
    if (cancel) {
        SendMessageW(cancel, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetFocus(cancel);
    }
}

void ProgressWindow::Show(const String& counts, const String& current, const String& details, ULONGLONG done,
                          ULONGLONG total) {
    if (!hwnd_) return;
    SetTextIfChanged(GetDlgItem(hwnd_, kCountsId), counts);
    SetTextIfChanged(GetDlgItem(hwnd_, kCurrentId), current);
    SetTextIfChanged(GetDlgItem(hwnd_, kDetailsId), details);
    // A total of 0 would divide by zero, so it gives position 0. Multiplying first keeps the
    // fraction: 3 of 8 gives 3000 / 8 = 375 steps.
    const int position = total ? static_cast<int>(done * kBarRange / total) : 0;
    SendDlgItemMessageW(hwnd_, kBarId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ShowOnTaskbar(done, total);
}

void ProgressWindow::ShowOnTaskbar(ULONGLONG done, ULONGLONG total) {
    // While the total is 0 the taskbar keeps the indeterminate state set by the constructor.
    if (!taskbar_ || !total) return;
    if (FAILED(taskbar_->SetProgressValue(taskbarWindow_, done, total))) taskbar_.Reset();
}

// Plain C: nothing here raises, so no firewall is needed.
LRESULT CALLBACK ProgressWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ProgressWindow* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        // Cancel, Escape (IsDialogMessage sends IDCANCEL) and the close box only ask to stop.
        if ((msg == WM_COMMAND && LOWORD(wParam) == kCancelId) || msg == WM_CLOSE) {
            // The flag is never cleared. The window isn't destroyed here either, so hwnd_ stays
            // valid for Show until the destructor runs.
            self->cancelled_ = true;
            EnableWindow(GetDlgItem(hwnd, kCancelId), FALSE);
            SetDlgItemTextW(hwnd, kDetailsId, self->stopping_.c_str());
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace tk
