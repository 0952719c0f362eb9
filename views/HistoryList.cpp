#include "views/HistoryList.h"
#include <commctrl.h>
#include <new>
#include "toolkit/ContextMenuKey.h"
#include "views/HistoryElement.h"
#include "views/VssDate.h"
#include "vss/VssError.h"

namespace {

const wchar_t kUnreadable[] = L"???";

struct ColumnSpec {
    const wchar_t* heading;
    int width;
};
const ColumnSpec kColumns[] = {
    {L"Version", 50},
    {L"User", 80},
    {L"Date", 100},
    {L"Action", 200},
};

tk::String TextOr(HRESULT status, const tk::BStr& value) {
    return SUCCEEDED(status) ? value.ToString() : tk::String(kUnreadable);
}

HistoryRow ReadRow(IVSSVersion& version) {
    HistoryRow row;
    long number = 0;
    if (SUCCEEDED(version.get_VersionNumber(&number))) {
        row.version = number;
        row.versionText = tk::String::Format(L"%d", static_cast<int>(number));
    } else {
        row.version = HistoryList::kUnknownVersion;
        row.versionText = kUnreadable;
    }
    tk::BStr text;
    HRESULT status = version.get_Username(text.Put());
    row.user = TextOr(status, text);
    DATE date = 0;
    row.date = SUCCEEDED(version.get_Date(&date)) ? FormatVssDate(date) : tk::String(kUnreadable);
    status = version.get_Action(text.Put());
    row.action = TextOr(status, text);
    return row;
}

} // namespace

void HistoryList::CreateColumns() {
    for (int i = 0; i < static_cast<int>(sizeof(kColumns) / sizeof(kColumns[0])); ++i) {
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = kColumns[i].width;
        column.pszText = const_cast<wchar_t*>(kColumns[i].heading);
        column.iSubItem = i;
        SendMessageW(hwnd_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

void HistoryList::Clear() {
    std::vector<HistoryRow>().swap(rows);   // give the memory of a long history back
    ShowRows();
}

void HistoryList::ShowRows() {
    if (!hwnd_) return;
    // Owner data: the count is all the control keeps; one repaint shows the rows.
    SendMessageW(hwnd_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows.size()), 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void HistoryList::Load(const ProjectTree& tree) {
    // Emptying the control also drops its selection, which would otherwise
    // stay on a row of the new history when the count does not change.
    Clear();
    std::vector<HistoryRow> loaded;
    try {
        tk::ComPtr<IVSSItem> item = tree.SelectedItem();
        long type = 0;
        if (item) tk::Check(item->get_Type(&type));
        tk::ComPtr<IEnumVARIANT> enumerator;
        if (item) enumerator = EnumerateVersions(*item.Get(), type == VSSITEM_PROJECT ? VSSFLAG_HISTIGNOREFILES : 0);
        while (enumerator) {
            tk::Variant element;
            if (!FetchNext(*enumerator.Get(), element)) break;
            try {
                tk::ComPtr<IVSSVersion> version = VersionOf(element.Get());
                if (!version) continue;      // not a version record: no row
                loaded.push_back(ReadRow(*version.Get()));
            } catch (const tk::ComError&) {
                // this element only; go on with the next
            }
        }
    } catch (const tk::ComError&) {
        // no item, no type or no history: the rows read so far stay
    } catch (const std::bad_alloc&) {
        // a history too long for memory: show what fits
    }
    // Every failure above was dropped (and each unreadable cell shows "???"):
    // nothing the server left pending may be taken later by a command for
    // its own failure.
    ClearVssError();
    rows.swap(loaded);
    ShowRows();
}

bool HistoryList::SelectedVersion(long& number) const {
    if (!hwnd_) return false;
    const LRESULT index = SendMessageW(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return false;
    number = rows[static_cast<size_t>(index)].version;
    return true;
}

size_t HistoryList::RowCount() const { return rows.size(); }

void HistoryList::ApplyGetRule(const NMLISTVIEW& change, HWND getButton) {
    const bool was = (change.uOldState & LVIS_SELECTED) != 0;
    const bool is = (change.uNewState & LVIS_SELECTED) != 0;
    if (!was && is) EnableWindow(getButton, TRUE);
    else if (was && !is) EnableWindow(getButton, FALSE);
}

LRESULT HistoryList::OnGetDispInfo(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows.size()) return 0;
    const HistoryRow& row = rows[static_cast<size_t>(item.iItem)];
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const tk::String* cell = nullptr;
        switch (item.iSubItem) {
        case 0: cell = &row.versionText; break;
        case 1: cell = &row.user; break;
        case 2: cell = &row.date; break;
        case 3: cell = &row.action; break;
        default: break;
        }
        lstrcpynW(item.pszText, cell ? cell->c_str() : L"", item.cchTextMax);
    }
    return 0;
}

LRESULT HistoryList::OnFindItem(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    const NMLVFINDITEMW& find = *reinterpret_cast<const NMLVFINDITEMW*>(header);
    const LVFINDINFOW& info = find.lvfi;
    const bool partial = (info.flags & LVFI_PARTIAL) != 0;
    if (!info.psz || !(partial || (info.flags & LVFI_STRING)) || rows.empty()) return -1;
    const int length = lstrlenW(info.psz);
    const size_t count = rows.size();
    size_t start = 0;
    if (find.iStart > 0 && static_cast<size_t>(find.iStart) < count) start = static_cast<size_t>(find.iStart);
    for (size_t n = 0; n < count; ++n) {
        size_t index = start + n;
        if (index >= count) {
            if (!(info.flags & LVFI_WRAP)) break;
            index -= count;
        }
        const tk::String& text = rows[index].versionText;
        const int textLength = static_cast<int>(text.Length());
        if (partial && textLength < length) continue;
        const int compared = partial ? length : textLength;
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.c_str(), compared, info.psz, length) ==
            CSTR_EQUAL)
            return static_cast<LRESULT>(index);
    }
    return -1;
}

LRESULT HistoryList::OnSystemKey(const tk::Message& m, bool& handled) {
    if (!tk::TakeContextMenuKey(m)) handled = false;
    return 0;
}
