/*
 * Asks in a task dialog what to do with a local copy that a check out would overwrite. Both public
 * functions go through Ask, which turns the pressed button into a LocalCopyAnswer; they differ in
 * the owner window and in whether the check box is offered.
 */
#include "operations/LocalCopyQuestion.h"

#include <commctrl.h>

const wchar_t kLocalCopyForTheRestText[] = L"Do the same for the other files";

namespace {

// `forTheRest`, when given, gets the check box and what became of it.
bool Ask(HWND owner, const tk::String& description, LocalCopyAnswer& answer, bool* forTheRest) {
    const TASKDIALOG_BUTTON buttons[] = {
        {IDC_LOCALCOPY_REPLACE, L"Replace the local copy"},
        {IDC_LOCALCOPY_KEEP, L"Keep the local copy"},
        {IDCANCEL, L"Cancel"},
    };
    TASKDIALOGCONFIG config = {};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    // Esc and the close box answer Cancel; the window opens over its owner.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = L"Korvane";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = L"The local copy has changes the check out would overwrite.";
    config.pszContent = description.c_str();
    config.cButtons = ARRAYSIZE(buttons);
    config.pButtons = buttons;
    config.nDefaultButton = IDCANCEL;   // nothing is lost by a stray Enter
    if (forTheRest) config.pszVerificationText = kLocalCopyForTheRestText;   // unticked at first
    int pressed = 0;
    BOOL ticked = FALSE;
    // On failure `answer` and `forTheRest` stay as the caller set them, so they may be read only
    // after true.
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, forTheRest ? &ticked : nullptr))) return false;
    // Any id other than the two copy buttons becomes Cancel.
    answer = pressed == IDC_LOCALCOPY_REPLACE ? LocalCopyAnswer::Replace
           : pressed == IDC_LOCALCOPY_KEEP    ? LocalCopyAnswer::Keep
                                              : LocalCopyAnswer::Cancel;
    if (forTheRest) *forTheRest = ticked != FALSE;
    return true;
}

} // namespace

bool AskAboutLocalCopy(const tk::String& description, LocalCopyAnswer& answer) {
    return Ask(GetActiveWindow(), description, answer, nullptr);
}

bool AskAboutLocalCopyOfSeveral(HWND owner, const tk::String& description, bool filesAfter, LocalCopyAnswer& answer,
                                bool& forTheRest) {
    // Cleared first, because Ask writes it only when the check box was offered and the dialog was
    // shown.
    forTheRest = false;
    // For the last file a null pointer leaves the check box out, as there is no rest to apply it
    // to.
    return Ask(owner ? owner : GetActiveWindow(), description, answer, filesAfter ? &forTheRest : nullptr);
}
