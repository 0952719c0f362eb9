// Korvane's entry: prepares the process, runs the main window until it is
// closed and returns its end code (2, or -1 when it cannot be created).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "settings/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "toolkit/DialogKeys.h"
#include "toolkit/Module.h"
#include "ui/MainDialog.h"

namespace {

// The window runs modeless under this loop, so that its keys are
// translated before the dialog's own keyboard handling (Tab, Enter, Esc)
// sees them; it ends only by its cancel command, which destroys it.
INT_PTR RunMainWindow() {
    // Its members (connection, views) are destroyed in reverse order when
    // this frame ends, before COM is uninitialised.
    MainDialog window;
    HWND hwnd = window.Create(GetActiveWindow());
    if (!hwnd) return -1;
    ShowWindow(hwnd, SW_SHOW);
    MSG msg;
    while (IsWindow(hwnd)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (window.TranslateKeys(msg)) continue;
        if (tk::HandleDialogKeys(msg)) continue;   // the main window's, and a list window's beside it
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return IDCANCEL;   // the one way to end it
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    tk::Module::Init(instance);
    SettingsStore::Prepare();

    INT_PTR code = -1;
    try {
        code = RunMainWindow();
    } catch (...) {
        code = -1;
    }

    tk::Module::Term();
    CoUninitialize();
    return static_cast<int>(code);
}
