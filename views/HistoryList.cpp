#include "views/HistoryList.h"
#include <commctrl.h>
#include <cwchar>
#include <new>
#include <utility>
#include "toolkit/ContextMenuKey.h"
#include "toolkit/VisibleText.h"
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
    {L"Comment", 250},
};
static_assert(sizeof(kColumns) / sizeof(kColumns[0]) == HistoryRows::kShown, "a heading per shown cell");

const HistoryRows::Text kUnreadableText = {kUnreadable, sizeof(kUnreadable) / sizeof(kUnreadable[0]) - 1};

HistoryRows::Text TextOf(const tk::BStr& value) {
    return {value.Get(), value.IsNull() ? 0 : SysStringLen(value.Get())};
}

HistoryRows::Text TextOf(const tk::String& value) { return {value.c_str(), value.Length()}; }

// A text of the server as the rows show it: hidden characters written out
// (VisibleText) in `shown`, which keeps them; most texts are used as they are.
HistoryRows::Text VisibleTextOf(const tk::BStr& value, tk::String& shown) {
    const HistoryRows::Text text = TextOf(value);
    if (!tk::NeedsVisibleText(text.text, text.length)) return text;
    shown = tk::VisibleText(text.text, text.length);
    return TextOf(shown);
}

// A comment on one line: each line break (CRLF, LF or CR) and tab a space.
// Most comments are one line already: then `line` stays empty and the
// comment itself is the line.
HistoryRows::Text OneLine(const tk::BStr& comment, std::wstring& line) {
    const HistoryRows::Text whole = TextOf(comment);
    const wchar_t* text = whole.text;
    const size_t length = whole.length;
    size_t i = 0;
    while (i < length && text[i] != L'\r' && text[i] != L'\n' && text[i] != L'\t') ++i;
    if (i == length) return whole;
    line.reserve(length);
    line.assign(text, i);
    for (; i < length; ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' && i + 1 < length && text[i + 1] == L'\n') continue;   // CRLF: one space, at the LF
        line.push_back(c == L'\r' || c == L'\n' || c == L'\t' ? L' ' : c);
    }
    return {line.c_str(), line.size()};
}

// Reads one version's cells and appends its row. The texts stay in these
// locals only until they are copied into `rows`.
void AppendRow(IVSSVersion& version, HistoryRows& rows) {
    HistoryRows::Text cells[HistoryRows::kCells];
    for (HistoryRows::Text& cell : cells) cell = kUnreadableText;
    long number = 0;
    long stored = HistoryList::kUnknownVersion;
    wchar_t numberText[16];
    if (SUCCEEDED(version.get_VersionNumber(&number))) {
        stored = number;
        const int written = swprintf(numberText, sizeof(numberText) / sizeof(numberText[0]), L"%d",
                                     static_cast<int>(number));
        if (written > 0) cells[HistoryRows::kVersion] = {numberText, static_cast<size_t>(written)};
    }
    tk::BStr user;
    tk::String userShown;
    if (SUCCEEDED(version.get_Username(user.Put()))) cells[HistoryRows::kUser] = VisibleTextOf(user, userShown);
    DATE date = 0;
    tk::String dateText;
    if (SUCCEEDED(version.get_Date(&date))) {
        dateText = FormatVssDate(date);
        cells[HistoryRows::kDate] = TextOf(dateText);
    }
    tk::BStr action;
    tk::String actionShown;
    if (SUCCEEDED(version.get_Action(action.Put()))) cells[HistoryRows::kAction] = VisibleTextOf(action, actionShown);
    tk::BStr comment;
    std::wstring commentLine;
    tk::String commentShown, fullCommentShown;
    if (SUCCEEDED(version.get_Comment(comment.Put()))) {
        const HistoryRows::Text line = OneLine(comment, commentLine);
        cells[HistoryRows::kComment] = line;
        if (tk::NeedsVisibleText(line.text, line.length)) {
            commentShown = tk::VisibleText(line.text, line.length);
            cells[HistoryRows::kComment] = TextOf(commentShown);
        }
        const HistoryRows::Text whole = TextOf(comment);
        cells[HistoryRows::kFullComment] = whole;
        if (tk::NeedsVisibleText(whole.text, whole.length)) {
            fullCommentShown = tk::VisibleText(whole.text, whole.length, tk::LineBreaks::Keep);
            cells[HistoryRows::kFullComment] = TextOf(fullCommentShown);
        }
    }
    tk::BStr label;
    tk::String labelShown;
    if (SUCCEEDED(version.get_Label(label.Put()))) cells[HistoryRows::kLabel] = VisibleTextOf(label, labelShown);
    rows.Append(stored, cells);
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
    // The info tip shows a row's whole comment (LVN_GETINFOTIPW).
    SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
                 LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
}

void HistoryList::Clear() {
    ++generation_;
    historyLoaded = false;
    withFiles_ = false;
    partial_ = false;
    rows.Clear();   // two frees, however long the history was
    ShowRows();
}

void HistoryList::ShowRows() {
    if (!hwnd_) return;
    // Setting a count costs Wine's list view some 20 ms even when the count
    // stays 0, and an empty list has nothing to show again.
    if (rows.IsEmpty() && SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0) == 0) return;
    // Owner data: the count is all the control keeps; one repaint shows the rows.
    SendMessageW(hwnd_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows.Count()), 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

HistoryList::LoadEnd HistoryList::Load(const ProjectTree& tree, tk::Slices::Between between) {
    return LoadWith(tree, false, std::move(between));
}

HistoryList::LoadEnd HistoryList::LoadProjectWithFiles(const ProjectTree& tree, tk::Slices::Between between) {
    return LoadWith(tree, true, std::move(between));
}

HistoryList::LoadEnd HistoryList::LoadWith(const ProjectTree& tree, bool withFiles, tk::Slices::Between between) {
    // Emptying the control also drops its selection, which would otherwise
    // stay on a row of the new history when the count does not change.
    Clear();
    const unsigned generation = generation_;
    // Between slices the window may empty the list or load another history:
    // then this load's rows are no longer wanted.
    tk::Slices slices = between ? tk::Slices([this, generation, &between](size_t done) {
        return between(done) && generation_ == generation;
    }) : tk::Slices();
    HistoryRows loaded;
    bool whole = false;   // the enumeration reached its end
    bool loadedItem = false;
    bool withFilesLoaded = false;
    try {
        tk::ComPtr<IVSSItem> item = tree.SelectedItem();
        long type = 0;
        if (item) tk::Check(item->get_Type(&type));
        if (withFiles && type != VSSITEM_PROJECT) item.Reset();
        loadedItem = static_cast<bool>(item);
        withFilesLoaded = withFiles && loadedItem;
        tk::ComPtr<IEnumVARIANT> enumerator;
        const long flags = type == VSSITEM_PROJECT && !withFiles ? VSSFLAG_HISTIGNOREFILES : 0;
        if (item) enumerator = EnumerateVersions(*item.Get(), flags);
        // The server may take a while over that call alone: the window is
        // served before the first slice.
        if (enumerator) slices.Break();
        while (enumerator && slices.Step()) {
            tk::Variant element;
            if (!FetchNext(*enumerator.Get(), element)) {
                whole = true;
                break;
            }
            try {
                tk::ComPtr<IVSSVersion> version = VersionOf(element.Get());
                if (!version) continue;      // not a version record: no row
                AppendRow(*version.Get(), loaded);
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
    // The window is served once more before the rows are shown (dear in a
    // long list), so the last slice and the showing are not one wait.
    if (whole) slices.Break();
    if (generation_ != generation) return LoadEnd::Replaced;
    historyLoaded = loadedItem;
    withFiles_ = withFilesLoaded;
    partial_ = slices.Stopped() && !whole;
    rows.Swap(loaded);
    ShowRows();
    return partial_ ? LoadEnd::Stopped : LoadEnd::Whole;
}

bool HistoryList::SelectedVersion(long& number) const {
    if (!hwnd_) return false;
    const LRESULT index = SendMessageW(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (index < 0 || static_cast<size_t>(index) >= rows.Count()) return false;
    number = rows.Version(static_cast<size_t>(index));
    return true;
}

bool HistoryList::SelectVersion(long number) {
    if (!hwnd_) return false;
    for (size_t index = 0; index < rows.Count(); ++index) {
        if (rows.Version(index) != number) continue;
        const int row = static_cast<int>(index);
        ListView_SetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(hwnd_, row, FALSE);
        return true;
    }
    return false;
}

size_t HistoryList::RowCount() const { return rows.Count(); }

void HistoryList::ApplyGetRule(const NMLISTVIEW& change, HWND getButton) {
    const bool was = (change.uOldState & LVIS_SELECTED) != 0;
    const bool is = (change.uNewState & LVIS_SELECTED) != 0;
    if (!was && is) EnableWindow(getButton, TRUE);
    else if (was && !is) EnableWindow(getButton, FALSE);
}

LRESULT HistoryList::OnGetDispInfo(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows.Count()) return 0;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const bool known = item.iSubItem >= 0 && item.iSubItem < HistoryRows::kShown;
        lstrcpynW(item.pszText, known ? rows.Cell(static_cast<size_t>(item.iItem), item.iSubItem) : L"",
                  item.cchTextMax);
    }
    return 0;
}

LRESULT HistoryList::OnGetInfoTip(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    NMLVGETINFOTIPW& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(header);
    if (!tip.pszText || tip.cchTextMax <= 0) return 0;
    if (tip.iItem < 0 || static_cast<size_t>(tip.iItem) >= rows.Count()) return 0;
    // The control may offer its own text of a truncated cell: the comment replaces it.
    lstrcpynW(tip.pszText, rows.Cell(static_cast<size_t>(tip.iItem), HistoryRows::kFullComment), tip.cchTextMax);
    return 0;
}

bool HistoryList::SelectedRow(VersionDetails& details) const {
    if (!hwnd_) return false;
    const LRESULT index = SendMessageW(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (index < 0 || static_cast<size_t>(index) >= rows.Count()) return false;
    const size_t row = static_cast<size_t>(index);
    details.number = rows.Version(row);
    details.versionText = rows.Cell(row, HistoryRows::kVersion);
    details.user = rows.Cell(row, HistoryRows::kUser);
    details.date = rows.Cell(row, HistoryRows::kDate);
    details.action = rows.Cell(row, HistoryRows::kAction);
    details.label = rows.Cell(row, HistoryRows::kLabel);
    details.comment = rows.Cell(row, HistoryRows::kFullComment);
    return true;
}

LRESULT HistoryList::OnFindItem(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    const NMLVFINDITEMW& find = *reinterpret_cast<const NMLVFINDITEMW*>(header);
    const LVFINDINFOW& info = find.lvfi;
    const bool partial = (info.flags & LVFI_PARTIAL) != 0;
    if (!info.psz || !(partial || (info.flags & LVFI_STRING)) || rows.IsEmpty()) return -1;
    const int length = lstrlenW(info.psz);
    const size_t count = rows.Count();
    size_t start = 0;
    if (find.iStart > 0 && static_cast<size_t>(find.iStart) < count) start = static_cast<size_t>(find.iStart);
    for (size_t n = 0; n < count; ++n) {
        size_t index = start + n;
        if (index >= count) {
            if (!(info.flags & LVFI_WRAP)) break;
            index -= count;
        }
        const wchar_t* text = rows.Cell(index, 0);
        const int textLength = static_cast<int>(rows.CellLength(index, 0));
        if (partial && textLength < length) continue;
        const int compared = partial ? length : textLength;
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text, compared, info.psz, length) ==
            CSTR_EQUAL)
            return static_cast<LRESULT>(index);
    }
    return -1;
}

LRESULT HistoryList::OnSystemKey(const tk::Message& m, bool& handled) {
    if (!tk::TakeContextMenuKey(m)) handled = false;
    return 0;
}
