#pragma once
// The progress of a long command in a window of its own: a top-level window
// owned by the command's window, titled after the command, with a line of
// counts, the current item, a line of bytes and time left, a standard
// progress bar and Cancel (id 2, also Escape and the close box). The
// taskbar button of the window at the top of the owner chain (an owned
// window has none) shows the bar too, where the shell offers ITaskbarList3.
// The window only shows and records: the command reads CancelPressed
// between its steps, and pumps the thread's messages itself.
#include <windows.h>
#include <shobjidl.h>
#include "toolkit/Com.h"
#include "toolkit/String.h"

namespace tk {

class ProgressWindow {
public:
    static constexpr int kCountsId = 100;
    static constexpr int kCurrentId = 101;
    static constexpr int kDetailsId = 102;
    static constexpr int kBarId = 103;
    static constexpr int kCancelId = IDCANCEL;   // 2

    // Creates and shows the window, centred on the owner; Handle() is null
    // when it cannot be created (the command then runs without it).
    // `stopping` replaces the details once Cancel is pressed.
    ProgressWindow(HWND owner, const String& title, const String& stopping);
    ~ProgressWindow();   // destroys the window and clears the taskbar's bar
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Handle() const noexcept { return hwnd_; }
    bool CancelPressed() const noexcept { return cancelled_; }

    // Shows the three lines and the bar at `done` of `total` (no bar while
    // the total is 0).
    void Show(const String& counts, const String& current, const String& details, ULONGLONG done,
              ULONGLONG total);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void CreateChildren();
    void ShowOnTaskbar(ULONGLONG done, ULONGLONG total);

    HWND owner_ = nullptr;
    HWND taskbarWindow_ = nullptr;   // the owner chain's top: the one with a taskbar button
    HWND hwnd_ = nullptr;
    String stopping_;
    bool cancelled_ = false;
    ComPtr<ITaskbarList3> taskbar_;   // none where the shell has no taskbar list
};

} // namespace tk
