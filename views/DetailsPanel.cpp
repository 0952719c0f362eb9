#include "views/DetailsPanel.h"
#include "toolkit/VisibleText.h"
#include "ui/MainDialogIds.h"
#include "views/HistoryElement.h"
#include "views/VssDate.h"
#include "vss/VssError.h"

namespace {

const wchar_t kUnreadable[] = L"???";

// Every field the panel writes, for emptying them all at once.
const int kPanelFields[] = {
    IDC_MAIN_SSPATH, IDC_MAIN_TYPE, IDC_MAIN_LOCALPATH, IDC_MAIN_CHECKOUT_STATUS, IDC_MAIN_VERSION,
    IDC_MAIN_ACTION, IDC_MAIN_USER, IDC_MAIN_DATE, IDC_MAIN_LABEL, IDC_MAIN_COMMENT,
};

// The five fields of "Last Activity", in the order they are written.
struct LastActivity {
    tk::String action, user, date, label, comment;
    void SetAll(const wchar_t* text) { action = user = date = label = comment = text; }
};

// A text of the server as the fields show it: hidden characters written out
// (VisibleText), line breaks kept only where the field has lines.
tk::String TextOr(HRESULT status, const tk::BStr& value, const wchar_t* fallback,
                  tk::LineBreaks lineBreaks = tk::LineBreaks::Escape) {
    return SUCCEEDED(status) ? tk::VisibleText(value.ToString(), lineBreaks) : tk::String(fallback);
}

tk::String TypeText(long type) {
    switch (type) {
    case VSSITEM_PROJECT: return L"VSSITEM_PROJECT";
    case VSSITEM_FILE: return L"VSSITEM_FILE";
    default: return tk::String::Format(L"Unknown (%d)", static_cast<int>(type));
    }
}

} // namespace

void DetailsPanel::SetField(int id, const wchar_t* text) const {
    SetDlgItemTextW(dialog_, id, text);
}

void DetailsPanel::Show() {
    tk::ComPtr<IVSSItem> item;
    try {
        item = tree_.SelectedItem();
    } catch (const tk::ComError&) {
        // no database: described below like a node without an item
    }
    if (!item) {
        // Nothing to describe: leave no text of another item behind, and no
        // history of it either. The item buttons keep their state.
        for (int id : kPanelFields) SetField(id, L"");
        history_.Clear();
        EnableWindow(GetDlgItem(dialog_, IDC_MAIN_GET), FALSE);
        ClearVssError();
        return;
    }

    // SourceSafe Path
    tk::BStr text;
    HRESULT status = item->get_Spec(text.Put());
    SetField(IDC_MAIN_SSPATH, TextOr(status, text, kUnreadable));

    // Type. An unreadable type is treated like an unknown one: the item's own
    // working folder, its check-out state read, history flags 0, and Add File
    // and New Project disabled.
    long type = -1;
    bool typeKnown = SUCCEEDED(item->get_Type(&type));
    SetField(IDC_MAIN_TYPE, typeKnown ? TypeText(type) : tk::String(kUnreadable));
    const bool isProject = typeKnown && type == VSSITEM_PROJECT;
    const bool isFile = typeKnown && type == VSSITEM_FILE;

    // Local Path: a file's working folder is its project's.
    try {
        tk::ComPtr<IVSSItem> folderItem;
        if (isFile) tk::Check(item->get_Parent(folderItem.Put()));
        else folderItem = item;
        status = folderItem->get_LocalSpec(text.Put());
        SetField(IDC_MAIN_LOCALPATH, TextOr(status, text, L"No Working Folder"));
    } catch (const tk::ComError&) {
        SetField(IDC_MAIN_LOCALPATH, kUnreadable);
    }

    // Check Out Status. The state stays unknown (-1, no rule matches) for a
    // project and when it cannot be read: then all three check-out buttons
    // are disabled.
    long state = -1;
    if (isProject) {
        SetField(IDC_MAIN_CHECKOUT_STATUS, L"n/a");
    } else if (FAILED(item->get_IsCheckedOut(&state))) {
        state = -1;
        SetField(IDC_MAIN_CHECKOUT_STATUS, kUnreadable);
    } else {
        switch (state) {
        case VSSFILE_NOTCHECKEDOUT: SetField(IDC_MAIN_CHECKOUT_STATUS, L"VSSFILE_NOTCHECKEDOUT"); break;
        case VSSFILE_CHECKEDOUT_ME: SetField(IDC_MAIN_CHECKOUT_STATUS, L"VSSFILE_CHECKEDOUT_ME"); break;
        case VSSFILE_CHECKEDOUT:
            try {
                SetField(IDC_MAIN_CHECKOUT_STATUS,
                         tk::String::Format(L"VSSFILE_CHECKEDOUT (%s)", CheckoutUsers(item.Get()).c_str()));
            } catch (const tk::ComError&) {
                SetField(IDC_MAIN_CHECKOUT_STATUS, kUnreadable);
            }
            break;
        default:
            SetField(IDC_MAIN_CHECKOUT_STATUS, tk::String::Format(L"Unknown (%d)", static_cast<int>(state)));
            break;
        }
    }

    // Version Number: the item's own, not the one of its last record.
    long number = 0;
    if (SUCCEEDED(item->get_VersionNumber(&number))) {
        SetField(IDC_MAIN_VERSION, tk::String::Format(L"%d", static_cast<int>(number)));
    } else {
        SetField(IDC_MAIN_VERSION, kUnreadable);
    }

    ShowLastActivity(*item.Get(), isProject ? VSSFLAG_HISTIGNOREFILES : 0);

    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_CHECKOUT), state == VSSFILE_NOTCHECKEDOUT);
    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_UNDOCHECKOUT), state == VSSFILE_CHECKEDOUT_ME);
    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_CHECKIN), state == VSSFILE_CHECKEDOUT_ME);
    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_ADDFILE), isProject);
    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_NEWPROJECT), isProject);

    // A history on display always belongs to the item on display.
    history_.Clear();
    EnableWindow(GetDlgItem(dialog_, IDC_MAIN_GET), FALSE);

    // Every failure above was shown as a field text; drop what the server
    // left pending for them, so that no later command reports it as its own.
    ClearVssError();
}

// The first record of the item's history. An item without one shows five
// empty fields, never the previous item's record; a history that cannot be
// read shows "???" in all five.
void DetailsPanel::ShowLastActivity(IVSSItem& item, long flags) const {
    LastActivity shown;
    try {
        tk::ComPtr<IEnumVARIANT> enumerator = EnumerateVersions(item, flags);
        if (!enumerator) tk::Raise(E_POINTER);
        tk::Variant element;
        if (FetchNext(*enumerator.Get(), element)) {
            tk::ComPtr<IVSSVersion> version = VersionOf(element.Get());
            if (version) {
                tk::BStr text;
                HRESULT status = version->get_Action(text.Put());
                shown.action = TextOr(status, text, kUnreadable);
                status = version->get_Username(text.Put());
                shown.user = TextOr(status, text, kUnreadable);
                DATE date = 0;
                shown.date = SUCCEEDED(version->get_Date(&date)) ? FormatVssDate(date) : tk::String(kUnreadable);
                status = version->get_Label(text.Put());
                shown.label = TextOr(status, text, kUnreadable);
                status = version->get_Comment(text.Put());
                shown.comment = TextOr(status, text, kUnreadable, tk::LineBreaks::Keep);
            }
        }
    } catch (const tk::ComError&) {
        shown.SetAll(kUnreadable);
    }
    SetField(IDC_MAIN_ACTION, shown.action);
    SetField(IDC_MAIN_USER, shown.user);
    SetField(IDC_MAIN_DATE, shown.date);
    SetField(IDC_MAIN_LABEL, shown.label);
    SetField(IDC_MAIN_COMMENT, shown.comment);
}

tk::String DetailsPanel::CheckoutUsers(IVSSItem* item) {
    tk::String result(L"None");
    tk::ComPtr<IVSSCheckouts> checkouts;
    tk::Check(tk::ComPtr<IVSSItem>(item)->get_Checkouts(checkouts.Put()));
    tk::ComPtr<IVSSCheckout> first;
    tk::Variant index(1L);
    tk::Check(checkouts->get_Item(index.Get(), first.Put()));
    // A name or a count that cannot be read: "???" stands for the name, and
    // the name alone is shown, since there is at least the first check-out.
    tk::BStr name;
    const tk::String user = TextOr(first->get_Username(name.Put()), name, kUnreadable);
    long count = 0;
    if (FAILED(checkouts->get_Count(&count))) count = 1;
    if (count == 1) result = user;
    else if (count > 1) result = tk::String::Format(L"%s et.al.", user.c_str());
    return result;
}
