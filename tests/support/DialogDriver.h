#pragma once
// Driving modal dialogs and message boxes from a test.
//
// DialogDriver watches the dialogs (class "#32770": dialogs, message boxes,
// the common file dialog) that open on the test's thread, through a WH_CBT
// hook (HCBT_ACTIVATE) plus a periodic scan of the thread's windows, and
// answers them in the order the test expects them. Answers run from a thread
// timer, that is inside whatever modal loop is running, never inside the hook.
// An action may drive its window synchronously (Press sends the click), so a
// nested box that opens meanwhile is answered by the next expectation before
// Press returns.
//
//   DialogDriver d;
//   d.ExpectDialog(L"Login", [&](HWND login) {
//       SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"wrong");
//       Press(login, IDOK);                       // the box below opens and is answered here
//       EXPECT_TRUE(IsWindowVisible(login));
//       Press(login, IDCANCEL);
//   });
//   d.ExpectBox(L"Korvane", L"Invalid password");  // pressed with OK
//   EXPECT_EQ(IDCANCEL, dialog.RunModal(nullptr));
//   d.Verify();                                    // everything expected came
//
// A window that matches no expectation fails the test and is closed. When the
// time limit passes, the driver fails the test and cancels every dialog of the
// thread (a watchdog thread posts to them should the timer never fire), so a
// stuck modal never hangs the run. Failures name the line of the call that set
// up the expectation (or of the driver, for time-outs and strays).
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake {

// What the driver saw of one window.
struct SeenWindow {
    HWND hwnd = nullptr;
    std::wstring caption;
    std::wstring text;         // a message box's text (static 0xFFFF); else ""
    bool messageBox = false;
    HWND owner = nullptr;
    HICON icon = nullptr;      // a message box's icon
    std::vector<int> buttons;  // ids of the visible push buttons
    bool expected = false;
};

class DialogDriver {
public:
    using Action = std::function<void(HWND window)>;

    explicit DialogDriver(DWORD timeLimitMs = 20000, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    ~DialogDriver();   // Verify, then unhooks
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // The next window has this caption (null: any) and, for a message box,
    // this text (null: any); it is answered with `button`.
    DialogDriver& ExpectBox(const wchar_t* caption, const wchar_t* text, int button = IDOK,
                            const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // The next window has this caption (null: any); `action` runs with it
    // and must end it (or drive it further).
    DialogDriver& ExpectDialog(const wchar_t* caption, Action action,
                               const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // Windows of the thread that need no answer (a modeless dialog under test).
    void Ignore(HWND window);

    // Fails the test for every expectation not met (once), a time-out or a
    // stray window. Gives true when all is well.
    bool Verify(const char* file = __builtin_FILE(), int line = __builtin_LINE());

    const std::vector<SeenWindow>& Seen() const;   // in the order they came
    size_t Remaining() const;                      // expectations not yet met
    bool TimedOut() const;

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// Pumps the thread's messages until `done` gives true or `timeoutMs` passes;
// gives done()'s last value.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Pumps the thread's messages for `ms` milliseconds.
void PumpFor(DWORD ms);

// A button click: Press sends it (returns after the handler ran, nested
// modals included), Click posts it.
void Press(HWND dialog, int id);
void Click(HWND dialog, int id);

std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int id);
// The message box's own text (its static control 0xFFFF).
std::wstring MessageBoxText(HWND box);

// A top-level window of the thread `thread` (0: this thread) with this class
// and, when given, this caption; null when there is none. Tests run side by
// side on one display, so a search of the whole desktop may find another
// test's window.
HWND ThreadWindow(const wchar_t* className, const wchar_t* caption = nullptr, DWORD thread = 0);

// The open-file dialog of the common dialogs: its present folder and file
// name, and choosing a file (full path) or cancelling.
std::wstring FileDialogFolder(HWND dialog);
std::wstring FileDialogFileName(HWND dialog);
void FileDialogChoose(HWND dialog, const wchar_t* path);

} // namespace fake
