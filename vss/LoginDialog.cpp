// The login dialog: user name, password and srcsafe.ini, tried against the
// server before the dialog closes.
#include "vss/LoginDialog.h"

#include <commdlg.h>
#include <cwchar>
#include "resources/ResourceIds.h"
#include "toolkit/Centre.h"
#include "toolkit/DataExchange.h"
#include "vss/LoginDialogIds.h"

namespace {

const size_t kPathCapacity = 260;

// Overwrites the characters of `text` where they live, then empties it. A
// buffer shared with another string is copied first and only the copy wiped.
void Wipe(tk::String& text) {
    const size_t length = text.Length();
    if (length == 0) return;
    wchar_t* buffer = text.GetBuffer(length);
    SecureZeroMemory(buffer, length * sizeof(wchar_t));
    text.ReleaseBuffer(0);
    text.Clear();
}

} // namespace

LoginDialog::LoginDialog(VssConnection& mainConnection) : tk::Dialog(IDD_LOGIN), mainConnection(mainConnection) {}

LoginDialog::~LoginDialog() {
    Wipe(password);
}

LRESULT LoginDialog::OnInit(const tk::Message&, bool&) {
    userName = L"";
    Wipe(password);
    if (mainConnection.IsOpened()) {
        userName = mainConnection.UserName();
        databasePath = mainConnection.DatabasePath();
    }
    tk::SetItemText(hwnd_, IDC_LOGIN_USERNAME, userName);
    tk::SetItemText(hwnd_, IDC_LOGIN_PASSWORD, password);
    tk::SetItemText(hwnd_, IDC_LOGIN_DATABASE, databasePath);
    tk::CentreOnOwner(hwnd_);
    // The name first, its text selected so that typing replaces it.
    HWND name = Item(IDC_LOGIN_USERNAME);
    SetFocus(name);
    SendMessageW(name, EM_SETSEL, 0, -1);
    return FALSE;   // the focus is placed
}

void LoginDialog::OnLogin() {
    if (!tk::GetItemText(hwnd_, IDC_LOGIN_USERNAME, userName)) return;
    if (!tk::GetItemText(hwnd_, IDC_LOGIN_PASSWORD, password)) return;
    if (!tk::GetItemText(hwnd_, IDC_LOGIN_DATABASE, databasePath)) return;
    // On failure Open has shown the server's description; the dialog stays
    // open with what was typed.
    if (connection.Open(userName, password, databasePath)) End(IDOK);
}

void LoginDialog::OnCancel() {
    End(IDCANCEL);
}

void LoginDialog::OnBrowse() {
    wchar_t file[kPathCapacity] = L"*.ini";
    wchar_t folder[kPathCapacity] = L"";
    if (!databasePath.IsEmpty()) {
        // The held path, not the field's present text, made full against the
        // current directory and split at its last backslash.
        wchar_t full[kPathCapacity] = L"";
        const DWORD length = GetFullPathNameW(databasePath, static_cast<DWORD>(kPathCapacity), full, nullptr);
        if (length > 0 && length < kPathCapacity) {
            const wchar_t* slash = wcsrchr(full, L'\\');
            if (slash) {
                size_t folderLength = static_cast<size_t>(slash - full);
                // "C:" alone would mean that drive's current folder, not its root.
                if (folderLength == 2 && full[1] == L':') ++folderLength;
                wcsncpy(folder, full, folderLength);
                folder[folderLength] = L'\0';
                wcscpy(file, slash + 1);
            } else {
                wcscpy(file, full);
            }
        }
    }

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = L"SourceSafe Databases (srcsafe.ini)\0srcsafe.ini\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(kPathCapacity);
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
    ofn.lpstrDefExt = L"ini";
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&ofn)) return;

    databasePath = file;
    // Only the database field changes: a user name or password typed since
    // the dialog opened stays as typed.
    tk::SetItemText(hwnd_, IDC_LOGIN_DATABASE, databasePath);
}
