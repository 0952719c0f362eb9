// The operation dialog: prompt, item text, comment and option flags.
#include "operations/OperationDialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cderr.h>
#include <cwchar>
#include <vector>
#include "operations/AddPaths.h"
#include "resources/ResourceIds.h"
#include "toolkit/Centre.h"
#include "toolkit/DataExchange.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

const wchar_t* const OptionNames[kOptionNameCount] = {
    L"VSSFLAG_USERRONO",      L"VSSFLAG_USERROYES",      L"VSSFLAG_TIMENOW",         L"VSSFLAG_TIMEMOD",
    L"VSSFLAG_TIMEUPD",       L"VSSFLAG_EOLCR",          L"VSSFLAG_EOLLF",           L"VSSFLAG_EOLCRLF",
    L"VSSFLAG_REPASK",        L"VSSFLAG_REPREPLACE",     L"VSSFLAG_REPSKIP",         L"VSSFLAG_REPMERGE",
    L"VSSFLAG_CMPFULL",       L"VSSFLAG_CMPTIME",        L"VSSFLAG_CMPCHKSUM",       L"VSSFLAG_CMPFAIL",
    L"VSSFLAG_RECURSNO",      L"VSSFLAG_RECURSYES",      L"VSSFLAG_FORCEDIRNO",      L"VSSFLAG_FORCEDIRYES",
    L"VSSFLAG_KEEPNO",        L"VSSFLAG_KEEPYES",        L"VSSFLAG_DELNO",           L"VSSFLAG_DELYES",
    L"VSSFLAG_DELNOREPLACE",  L"VSSFLAG_BINTEST",        L"VSSFLAG_BINBINARY",       L"VSSFLAG_BINTEXT",
    L"VSSFLAG_DELTAYES",      L"VSSFLAG_DELTANO",        L"VSSFLAG_UPDASK",          L"VSSFLAG_UPDUPDATE",
    L"VSSFLAG_UPDUNCH",       L"VSSFLAG_GETYES",         L"VSSFLAG_GETNO",           L"VSSFLAG_CHKEXCLUSIVEYES",
    L"VSSFLAG_CHKEXCLUSIVENO", L"VSSFLAG_HISTIGNOREFILES",
};

const unsigned long OptionMasks[kOperationKindCount] = {
    0x3C00FEFFUL,   // CheckOut
    0x000FFEFFUL,   // UndoCheckOut
    0x030FFEFFUL,   // CheckIn
    0x00000000UL,   // Label
    0x00FF3003UL,   // AddFile
    0x00000000UL,   // NewProject
    0x0000FEFFUL,   // Get
};

namespace {

constexpr size_t kPathCapacity = 260;
// The file dialog's buffer: a folder and the names chosen in it.
constexpr size_t kChoiceCapacity = 32768;
constexpr int kOptionsColumnWidth = 50;

// A text the server hands out, or empty when it delivers none. The status
// is not examined; whatever error object the read leaves is dropped, so a
// later command cannot take it for its own failure.
tk::String ReadText(IVSSItem* item, HRESULT (STDMETHODCALLTYPE IVSSItem::*read)(BSTR*)) {
    if (!item) return tk::String();
    tk::BStr text;
    (item->*read)(text.Put());
    ClearVssError();
    return text.ToString();
}

// Whether a part of the path is one the system reads as another: "." or
// "..", or a name ending in a dot or a space (dropped when the path is used).
bool HasMovingPart(const tk::String& path) {
    size_t start = 0;
    const size_t length = path.Length();
    while (start <= length) {
        size_t end = start;
        while (end < length && path[end] != L'\\' && path[end] != L'/') ++end;
        const size_t partLength = end - start;
        const wchar_t* part = path.c_str() + start;
        if (partLength > 0) {
            const wchar_t last = part[partLength - 1];
            if (last == L'.' || last == L' ') return true;
        }
        start = end + 1;
    }
    return false;
}

// A target path as the system will read it, so that the field shows where
// Get really writes: "C:\\work\\Web\\..\\..\\x.txt" shows as "C:\\x.txt". A
// path without such parts, and one the system cannot read, stay as given.
tk::String AsTheSystemReadsIt(const tk::String& path) {
    if (path.IsEmpty() || !HasMovingPart(path)) return path;
    std::vector<wchar_t> full(kPathCapacity);
    for (;;) {
        const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) return tk::String(full.data(), length);
        full.resize(length + 1);
    }
}

// The full paths of what the file dialog chose: one full path, or (when a
// null ends the part before the first name) a folder and its names.
std::vector<tk::String> ChosenPaths(const std::vector<wchar_t>& chosen, WORD nameOffset) {
    const wchar_t* first = chosen.data();
    if (nameOffset == 0 || nameOffset >= chosen.size() || first[nameOffset - 1] != L'\0') return {tk::String(first)};
    tk::String folder(first);
    if (!folder.IsEmpty() && folder[folder.Length() - 1] != L'\\') folder += L'\\';
    std::vector<tk::String> paths;
    for (const wchar_t* name = first + nameOffset; *name; name += wcslen(name) + 1) paths.push_back(folder + name);
    return paths;
}

} // namespace

OperationDialog::OperationDialog(IVSSItem* item, OperationKind kind)
    : tk::Dialog(IDD_OPERATION), item(item), kind(kind) {}

INT_PTR OperationDialog::RunModal() {
    HWND owner = GetActiveWindow();
    const INT_PTR code = tk::Dialog::RunModal(owner);
    // The command's work follows on this thread: the owner is painted where
    // the dialog was before it starts, so the dialog is not left on the screen.
    if (owner) RedrawWindow(owner, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return code;
}

LRESULT OperationDialog::OnInitDialog(const tk::Message&, bool&) {
    // Names and paths of the server are shown with their hidden characters
    // written out; so are the names given for several items.
    const bool several = !itemNames.IsEmpty();
    const tk::String name = tk::VisibleText(several ? itemNames : ReadText(item.Get(), &IVSSItem::get_Name));
    switch (kind) {
    case OperationKind::CheckOut:
        promptText = L"Checkout Item:";
        itemText = name;
        break;
    case OperationKind::UndoCheckOut:
        promptText = L"Undo Checkout Item:";
        itemText = name;
        break;
    case OperationKind::CheckIn:
        promptText = L"Checkin Item:";
        itemText = name;
        break;
    case OperationKind::Label:
        promptText = tk::String::Format(L"Label for %s:", name.c_str());
        break;
    case OperationKind::AddFile:
        promptText = tk::String::Format(L"Add Item under %s:", name.c_str());
        break;
    case OperationKind::NewProject:
        promptText = tk::String::Format(L"Add New Project under %s:", name.c_str());
        break;
    case OperationKind::Get:
        promptText = tk::String::Format(L"Retrieve %s to:", name.c_str());
        itemText = several ? name : tk::VisibleText(AsTheSystemReadsIt(ReadText(item.Get(), &IVSSItem::get_LocalSpec)));
        break;
    }
    Load();

    const bool itemEditable =
        kind == OperationKind::Label || kind == OperationKind::AddFile || kind == OperationKind::NewProject;
    const bool itemReadOnly = !itemEditable || (several && kind == OperationKind::Get);
    SendMessageW(Item(IDC_OPERATION_ITEM), EM_SETREADONLY, itemReadOnly ? TRUE : FALSE, 0);
    SendMessageW(Item(IDC_OPERATION_COMMENT), EM_SETREADONLY, kind == OperationKind::UndoCheckOut ? TRUE : FALSE, 0);
    if (kind == OperationKind::AddFile) EnableItem(IDC_OPERATION_BROWSE, true);

    FillOptions();
    OfferComment();
    SetWindowSubclass(Item(IDC_OPERATION_COMMENT), CommentKeys, 0, 0);
    tk::CentreOnOwner(hwnd_);
    // The field the user fills: the text for a label, a file or a project,
    // the comment for a check out or in; otherwise the first tab stop.
    int field = 0;
    switch (kind) {
    case OperationKind::Label:
    case OperationKind::AddFile:
    case OperationKind::NewProject: field = IDC_OPERATION_ITEM; break;
    case OperationKind::CheckOut:
    case OperationKind::CheckIn: field = IDC_OPERATION_COMMENT; break;
    default: break;
    }
    HWND focus = field ? Item(field) : nullptr;
    if (!focus) return TRUE;   // the system puts the focus on the first tab stop
    SetFocus(focus);
    SendMessageW(focus, EM_SETSEL, 0, -1);
    return FALSE;   // the focus is placed
}

// Ctrl+Enter in the comment, where Enter starts a new line, is OK.
LRESULT CALLBACK OperationDialog::CommentKeys(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                              DWORD_PTR) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (msg == WM_KEYDOWN && wParam == VK_RETURN && control) {
        HWND dialog = GetParent(edit);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        return 0;
    }
    if (msg == WM_CHAR && wParam == L'\n' && control) return 0;   // the line feed Ctrl+Enter types
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(edit, CommentKeys, id);
    return DefSubclassProc(edit, msg, wParam, lParam);
}

void OperationDialog::OnOK() {
    if (!Store()) return;   // the control that could not be read has the focus
    if (kind == OperationKind::Get) itemText = tk::FromVisibleText(itemText);   // the path itself
    flags = TickedFlags();
    End(IDOK);
}

void OperationDialog::OnCancel() {
    flags = 0;
    End(IDCANCEL);
}

void OperationDialog::OnBrowse() {
    const tk::String folder = ReadText(item.Get(), &IVSSItem::get_LocalSpec);
    // Room for a folder and many names: a choice of several comes back as
    // the folder, then each name, each ending in a null.
    std::vector<wchar_t> chosen(kChoiceCapacity, L'\0');
    wcscpy_s(chosen.data(), chosen.size(), L"*.*");

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = L"All Files (*.*)\0*.*\0";
    ofn.lpstrFile = chosen.data();
    ofn.nMaxFile = static_cast<DWORD>(chosen.size());
    ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = L"*.*";
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            ShowInformation(L"Too many files were chosen at once. Choose fewer, or add them in parts.");
        return;
    }

    itemText = itemcommands::AddPathsText(ChosenPaths(chosen, ofn.nFileOffset));
    Load();
}

// A push button made at run time, in dialog units; null when it cannot be made.
HWND OperationDialog::AddButton(int id, const wchar_t* text, RECT place, HWND after) {
    if (!MapDialogRect(hwnd_, &place)) return nullptr;
    HWND button = CreateWindowExW(0, L"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, place.left,
                                  place.top, place.right - place.left, place.bottom - place.top, hwnd_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!button) return nullptr;
    SendMessageW(button, WM_SETFONT, SendMessageW(hwnd_, WM_GETFONT, 0, 0), FALSE);
    SetWindowPos(button, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return button;
}

// The offers are conveniences: the dialog works without their buttons.
void OperationDialog::OfferComment() {
    if (kind != OperationKind::CheckIn) return;
    // Beside the "Options:" line, above the list, after the comment in the tab order.
    if (!offeredComment.IsEmpty())
        AddButton(IDC_OPERATION_USECOMMENT, L"Use the check-out's comment", {125, 88, 125 + 118, 88 + 13},
                  Item(IDC_OPERATION_COMMENT));
    // Below Cancel, after it in the tab order.
    if (showDifferences)
        AddButton(IDC_OPERATION_DIFFERENCES, L"Differences...", {193, 147, 193 + 50, 147 + 14}, Item(IDCANCEL));
}

void OperationDialog::OnShowDifferences() {
    if (showDifferences) showDifferences(hwnd_);
}

void OperationDialog::OnUseOfferedComment() {
    tk::SetItemText(hwnd_, IDC_OPERATION_COMMENT, offeredComment);
    HWND comment = Item(IDC_OPERATION_COMMENT);
    SetFocus(comment);
    SendMessageW(comment, EM_SETSEL, 0, -1);
}

void OperationDialog::Load() {
    tk::SetItemText(hwnd_, IDC_OPERATION_PROMPT, promptText);
    tk::SetItemText(hwnd_, IDC_OPERATION_ITEM, itemText);
    tk::SetItemText(hwnd_, IDC_OPERATION_COMMENT, commentText);
}

bool OperationDialog::Store() {
    return tk::GetItemText(hwnd_, IDC_OPERATION_PROMPT, promptText) &&
           tk::GetItemText(hwnd_, IDC_OPERATION_ITEM, itemText) &&
           tk::GetItemText(hwnd_, IDC_OPERATION_COMMENT, commentText);
}

// One row per offered position, in bit order; each row keeps its position
// as item data, since a row's place in the list is in general not its bit.
void OperationDialog::FillOptions() {
    HWND list = Item(IDC_OPERATION_OPTIONS);
    if (!list) return;
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);

    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = kOptionsColumnWidth;
    column.pszText = const_cast<wchar_t*>(L"Options");
    ListView_InsertColumn(list, 0, &column);

    const int index = static_cast<int>(kind);
    const unsigned long mask = index >= 0 && index < kOperationKindCount ? OptionMasks[index] : 0;
    int row = 0;
    for (int position = 0; position < 32 && (mask >> position) != 0; ++position) {
        if (!(mask & (1UL << position))) continue;
        LVITEMW entry = {};
        entry.mask = LVIF_TEXT | LVIF_PARAM;
        entry.iItem = row;
        entry.pszText = const_cast<wchar_t*>(OptionNames[position]);
        entry.lParam = position;
        if (ListView_InsertItem(list, &entry) >= 0) ++row;
    }
    ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER);
}

unsigned long OperationDialog::TickedFlags() const {
    HWND list = Item(IDC_OPERATION_OPTIONS);
    unsigned long result = 0;
    const int count = list ? ListView_GetItemCount(list) : 0;
    for (int row = 0; row < count; ++row) {
        if (!ListView_GetCheckState(list, row)) continue;
        LVITEMW entry = {};
        entry.mask = LVIF_PARAM;
        entry.iItem = row;
        if (!ListView_GetItem(list, &entry)) continue;
        if (entry.lParam >= 0 && entry.lParam < 32) result |= 1UL << entry.lParam;
    }
    return result;
}
