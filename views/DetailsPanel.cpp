#include "views/DetailsPanel.h"
#include "toolkit/VisibleText.h"
#include "views/HistoryElement.h"
#include "views/VssDate.h"
#include "vss/VssError.h"

namespace {

const wchar_t kUnreadable[] = L"???";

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

void SetField(HWND field, const wchar_t* text) {
    SetWindowTextW(field, text);
}

} // namespace

void DetailsPanel::Report(const ShownItem& shown) const {
    if (onShown_) onShown_(shown);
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
        const HWND all[] = {fields_.path,    fields_.type, fields_.localPath, fields_.checkoutStatus,
                            fields_.version, fields_.action, fields_.user, fields_.date,
                            fields_.label,   fields_.comment};
        for (HWND field : all) SetField(field, L"");
        history_.Clear();
        Report(ShownItem());
        ClearVssError();
        return;
    }

    // SourceSafe Path
    tk::BStr text;
    HRESULT status = item->get_Spec(text.Put());
    SetField(fields_.path, TextOr(status, text, kUnreadable));

    // Type. An unreadable type is treated like an unknown one: the item's own
    // working folder, its check-out state read, history flags 0, and Add File
    // and New Project disabled.
    long type = -1;
    bool typeKnown = SUCCEEDED(item->get_Type(&type));
    SetField(fields_.type, typeKnown ? TypeText(type) : tk::String(kUnreadable));
    const bool isProject = typeKnown && type == VSSITEM_PROJECT;
    const bool isFile = typeKnown && type == VSSITEM_FILE;

    // Local Path: a file's working folder is its project's.
    try {
        tk::ComPtr<IVSSItem> folderItem;
        if (isFile) tk::Check(item->get_Parent(folderItem.Put()));
        else folderItem = item;
        status = folderItem->get_LocalSpec(text.Put());
        SetField(fields_.localPath, TextOr(status, text, L"No Working Folder"));
    } catch (const tk::ComError&) {
        SetField(fields_.localPath, kUnreadable);
    }

    // Check Out Status. The state stays unknown (-1, no rule matches) for a
    // project and when it cannot be read: then all three check-out buttons
    // are disabled.
    long state = -1;
    if (isProject) {
        SetField(fields_.checkoutStatus, L"n/a");
    } else if (FAILED(item->get_IsCheckedOut(&state))) {
        state = -1;
        SetField(fields_.checkoutStatus, kUnreadable);
    } else {
        switch (state) {
        case VSSFILE_NOTCHECKEDOUT: SetField(fields_.checkoutStatus, L"VSSFILE_NOTCHECKEDOUT"); break;
        case VSSFILE_CHECKEDOUT_ME: SetField(fields_.checkoutStatus, L"VSSFILE_CHECKEDOUT_ME"); break;
        case VSSFILE_CHECKEDOUT:
            try {
                SetField(fields_.checkoutStatus,
                         tk::String::Format(L"VSSFILE_CHECKEDOUT (%s)", CheckoutUsers(item.Get()).c_str()));
            } catch (const tk::ComError&) {
                SetField(fields_.checkoutStatus, kUnreadable);
            }
            break;
        default:
            SetField(fields_.checkoutStatus, tk::String::Format(L"Unknown (%d)", static_cast<int>(state)));
            break;
        }
    }

    // Version Number: the item's own, not the one of its last record.
    long number = 0;
    if (SUCCEEDED(item->get_VersionNumber(&number))) {
        SetField(fields_.version, tk::String::Format(L"%d", static_cast<int>(number)));
    } else {
        SetField(fields_.version, kUnreadable);
    }

    ShowLastActivity(*item.Get(), isProject ? VSSFLAG_HISTIGNOREFILES : 0);

    // A history on display always belongs to the item on display.
    history_.Clear();
    ShownItem shown;
    shown.found = true;
    shown.type = typeKnown ? type : -1;
    shown.checkoutState = state;
    Report(shown);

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
    SetField(fields_.action, shown.action);
    SetField(fields_.user, shown.user);
    SetField(fields_.date, shown.date);
    SetField(fields_.label, shown.label);
    SetField(fields_.comment, shown.comment);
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
