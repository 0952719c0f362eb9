/*
 * Ties the details panel to the dialog's controls: one function collects the window handles that
 * the panel writes its texts to, the other sets the item buttons from the ShownItem that a pass
 * reports. Neither keeps any state.
 */
#include "ui/MainDialogDetails.h"

#include "ui/MainDialogIds.h"

DetailsFields MainDialogDetailsFields(HWND dialog) {
    DetailsFields fields;
    fields.path = GetDlgItem(dialog, IDC_MAIN_SSPATH);
    fields.type = GetDlgItem(dialog, IDC_MAIN_TYPE);
    fields.localPath = GetDlgItem(dialog, IDC_MAIN_LOCALPATH);
    fields.checkoutStatus = GetDlgItem(dialog, IDC_MAIN_CHECKOUT_STATUS);
    fields.version = GetDlgItem(dialog, IDC_MAIN_VERSION);
    fields.action = GetDlgItem(dialog, IDC_MAIN_ACTION);
    fields.user = GetDlgItem(dialog, IDC_MAIN_USER);
    fields.date = GetDlgItem(dialog, IDC_MAIN_DATE);
    // The text field for a label; the command button is IDC_MAIN_LABELITEM.
    fields.label = GetDlgItem(dialog, IDC_MAIN_LABEL);
    fields.comment = GetDlgItem(dialog, IDC_MAIN_COMMENT);
    return fields;
}

void FitItemButtons(HWND dialog, const ShownItem& shown) {
    // With found false the five buttons are skipped and only Get changes. A project arrives with
    // check-out state -1, which disables the first three.
    if (shown.found) {
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_CHECKOUT), shown.CanCheckOut());
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_UNDOCHECKOUT), shown.CanUndoCheckOut());
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_CHECKIN), shown.CanCheckIn());
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_ADDFILE), shown.CanAddTo());
        EnableWindow(GetDlgItem(dialog, IDC_MAIN_NEWPROJECT), shown.CanAddTo());
    }
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_GET), FALSE);
}
