/*
 * Asks for a whole number in a modal dialog and hands it back through PromptForVersion. OK stores
 * the checked number in the dialog object before ending it, and the caller's variable is written
 * only when RunModal gives IDOK, so a cancel leaves it unchanged.
 */
#include "operations/VersionPrompt.h"

#include <cwchar>
#include "operations/VersionPromptIds.h"
#include "resources/ResourceIds.h"
#include "toolkit/String.h"
#include "toolkit/Window.h"

namespace itemcommands {

namespace {

class VersionPromptDialog : public tk::Dialog {
public:
    explicit VersionPromptDialog(long selected) noexcept : tk::Dialog(IDD_VERSIONPROMPT), selected_(selected) {}

    TK_BEGIN_MESSAGE_TABLE(VersionPromptDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_COMMAND(IDOK, OnOK)
        TK_ON_COMMAND(IDCANCEL, OnCancel)
    TK_END_MESSAGE_TABLE()

    LRESULT OnInit(const tk::Message&, bool&) {
        SetDlgItemTextW(hwnd_, IDC_VERSIONPROMPT_TEXT,
                        tk::String::Format(L"Compare version %ld with version:", selected_).c_str());
        // Version 7 offers 6; version 1 has none before it, so nothing is filled in.
        if (selected_ > 1) SetDlgItemInt(hwnd_, IDC_VERSIONPROMPT_NUMBER, static_cast<UINT>(selected_ - 1), FALSE);
        HWND field = GetDlgItem(hwnd_, IDC_VERSIONPROMPT_NUMBER);
        SetFocus(field);
        // Selects the whole offer, so that typing replaces it.
        SendMessageW(field, EM_SETSEL, 0, -1);
        return FALSE;   // the focus is set
    }
    void OnOK() {
        BOOL read = FALSE;
        const UINT value = GetDlgItemInt(hwnd_, IDC_VERSIONPROMPT_NUMBER, &read, FALSE);
        // The upper bound is the largest value a 32-bit long holds; anything above it would not
        // survive the cast below. A refused entry leaves the dialog open.
        if (!read || value < 1 || value > 0x7FFFFFFFu) {
            MessageBeep(MB_ICONWARNING);
            SetFocus(GetDlgItem(hwnd_, IDC_VERSIONPROMPT_NUMBER));
            return;
        }
        number = static_cast<long>(value);
        End(IDOK);
    }
    void OnCancel() { End(IDCANCEL); }

    long number = 0;

private:
    long selected_;
};

} // namespace

bool PromptForVersion(HWND owner, long selected, long& number) {
    VersionPromptDialog prompt(selected);
    if (prompt.RunModal(owner) != IDOK) return false;
    number = prompt.number;
    return true;
}

} // namespace itemcommands
