#include "operations/LocalCopyQuestion.h"

#include <commctrl.h>

bool AskAboutLocalCopy(const tk::String& description, LocalCopyAnswer& answer) {
    const TASKDIALOG_BUTTON buttons[] = {
        {IDC_LOCALCOPY_REPLACE, L"Replace the local copy"},
        {IDC_LOCALCOPY_KEEP, L"Keep the local copy"},
        {IDCANCEL, L"Cancel"},
    };
    TASKDIALOGCONFIG config = {};
    config.cbSize = sizeof(config);
    config.hwndParent = GetActiveWindow();
    // Esc and the close box answer Cancel; the window opens over its owner.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = L"Korvane";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = L"The local copy has changes the check out would overwrite.";
    config.pszContent = description.c_str();
    config.cButtons = ARRAYSIZE(buttons);
    config.pButtons = buttons;
    config.nDefaultButton = IDCANCEL;   // nothing is lost by a stray Enter
    int pressed = 0;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return false;
    answer = pressed == IDC_LOCALCOPY_REPLACE ? LocalCopyAnswer::Replace
           : pressed == IDC_LOCALCOPY_KEEP    ? LocalCopyAnswer::Keep
                                              : LocalCopyAnswer::Cancel;
    return true;
}
