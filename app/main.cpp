// Korvane's entry: prepares the process, runs the main window until it is
// closed and returns its end code (2, or -1 when it cannot be created).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "settings/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "toolkit/Module.h"
#include "ui/MainDialog.h"

namespace {

INT_PTR RunMainWindow() {
    // Its members (connection, views) are destroyed in reverse order when
    // this frame ends, before COM is uninitialised.
    MainDialog window;
    return window.RunModal(GetActiveWindow());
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
