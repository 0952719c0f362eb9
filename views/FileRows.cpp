/*
 * Reads the server's items into rows that hold display texts beside the raw dates and numbers, so
 * sorting needs no further calls to the server. One reader walks a project tree with its own stack
 * and makes a row per check-out; the other lists a single project and makes a row per file. Both
 * share the helpers above them, which turn a failed text into a marker instead of ending the pass.
 * Only the second reader raises, and only when its project cannot be listed.
 */
#include "views/FileRows.h"

#include <algorithm>
#include <set>
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "views/HistoryElement.h"
#include "views/VssDate.h"
#include "vss/VssError.h"

namespace {

const wchar_t kUnreadable[] = L"???";

// A text of the server as a cell shows it: hidden characters written out
// (a comment's line breaks are kept for OneLine).
std::wstring TextOf(HRESULT status, const tk::BStr& text, tk::LineBreaks breaks = tk::LineBreaks::Escape) {
    if (FAILED(status)) return kUnreadable;
    const tk::String value = tk::VisibleText(text.ToString(), breaks);
    return std::wstring(value.c_str(), value.Length());
}

// Line breaks and tabs as spaces (CRLF as one): a cell shows one line.
std::wstring OneLine(const std::wstring& text) {
    std::wstring line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // The CR of a CRLF is dropped and its LF becomes the space: "a\r\nb" gives "a b", while a
        // lone CR gives a space itself.
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        line.push_back(c == L'\r' || c == L'\n' || c == L'\t' ? L' ' : c);
    }
    return line;
}

// Makes the keys of the visited set: "$/Web" and "$/WEB" both become "$/web", so the two spellings
// count as one project.
std::wstring Lowered(const std::wstring& text) {
    std::wstring lowered = text;
    if (!lowered.empty())
        CharLowerBuffW(&lowered[0], static_cast<DWORD>(lowered.size()));
    return lowered;
}

// A long has 32 bits on Windows, so the cast to int loses nothing and matches %d.
std::wstring NumberText(long number) {
    return tk::String::Format(L"%d", static_cast<int>(number)).c_str();
}

// A caller passes -1 for a state it could not read, which lands in the default case.
std::wstring StatusText(long state) {
    switch (state) {
    case VSSFILE_NOTCHECKEDOUT: return L"";
    case VSSFILE_CHECKEDOUT: return L"Checked out";
    case VSSFILE_CHECKEDOUT_ME: return L"Checked out to me";
    default: return kUnreadable;
    }
}

std::wstring SpecOf(IVSSItem& item) {
    tk::BStr text;
    // TextOf takes the text by reference and looks at it only once get_Spec has filled it,
    // whichever argument is evaluated first.
    return TextOf(item.get_Spec(text.Put()), text);
}

std::wstring NameOf(IVSSItem& item) {
    tk::BStr text;
    return TextOf(item.get_Name(text.Put()), text);
}

// One check-out record of a file, as its row shows it.
void ReadCheckout(IVSSCheckout& checkout, FileRow& row) {
    tk::BStr text;
    row.checkedOutBy = TextOf(checkout.get_Username(text.Put()), text);
    DATE date = 0;
    // On failure the raw date stays 0, so the row shows the marker but still has a value to sort
    // by.
    if (SUCCEEDED(checkout.get_Date(&date))) {
        row.date = date;
        row.dateText = FormatVssDate(date).c_str();
    } else {
        row.dateText = kUnreadable;
    }
    row.comment = OneLine(TextOf(checkout.get_Comment(text.Put()), text, tk::LineBreaks::Keep));
    long version = 0;
    if (SUCCEEDED(checkout.get_VersionNumber(&version))) {
        row.version = version;
        row.versionText = NumberText(version);
    } else {
        row.versionText = kUnreadable;
    }
}

// The check-out records of a checked-out file; none when they cannot be read.
std::vector<tk::ComPtr<IVSSCheckout>> CheckoutsOf(IVSSItem& file) {
    std::vector<tk::ComPtr<IVSSCheckout>> records;
    tk::ComPtr<IVSSCheckouts> checkouts;
    long count = 0;
    if (FAILED(file.get_Checkouts(checkouts.Put())) || !checkouts || FAILED(checkouts->get_Count(&count)))
        return records;
    // The server's collections count from 1, so the last index is count itself. A record that
    // cannot be fetched is skipped and the others are kept.
    for (long index = 1; index <= count; ++index) {
        tk::Variant position(index);
        tk::ComPtr<IVSSCheckout> checkout;
        if (SUCCEEDED(checkouts->get_Item(position.Get(), checkout.Put())) && checkout)
            records.push_back(std::move(checkout));
    }
    return records;
}

// The newest record's date; false when there is none or it cannot be read.
bool LatestDate(IVSSItem& file, DATE& date) {
    // Takes the first element of the history as the newest. The enumeration helpers raise on
    // failure; catching that here costs one file its date, not the whole list.
    try {
        tk::ComPtr<IEnumVARIANT> enumerator = EnumerateVersions(file, 0);
        tk::Variant element;
        if (!enumerator || !FetchNext(*enumerator.Get(), element)) return false;
        tk::ComPtr<IVSSVersion> version = VersionOf(element.Get());
        return version && SUCCEEDED(version->get_Date(&date));
    } catch (const tk::ComError&) {
        return false;
    }
}

// Child `index` of a listing with its type; false when it cannot be read.
bool ChildAt(IVSSItems& children, long index, tk::ComPtr<IVSSItem>& child, long& type) {
    tk::Variant position(index);
    if (FAILED(children.get_Item(position.Get(), child.Put())) || !child) return false;
    return SUCCEEDED(child->get_Type(&type));
}

// A null result covers a failed call, a missing listing and a failed count alike; `count` means
// something only when the result is not null.
tk::ComPtr<IVSSItems> ListingOf(IVSSItem& project, long& count) {
    tk::ComPtr<IVSSItems> children;
    count = 0;
    if (FAILED(project.get_Items(VARIANT_FALSE, children.Put())) || !children || FAILED(children->get_Count(&count)))
        children.Reset();
    return children;
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()),
                                     b.c_str(), static_cast<int>(b.size()));
    // CompareStringW returns 1, 2 or 3 for less, equal or greater, and subtracting CSTR_EQUAL (2)
    // makes that -1, 0 or 1. A return of 0 means the call failed; then the plain character order
    // decides.
    return order == 0 ? a.compare(b) : order - CSTR_EQUAL;
}

int Compare(const FileRow& a, const FileRow& b, FileColumn column) {
    switch (column) {
    // Dates and versions are compared by value, since their texts would sort wrongly: "10" comes
    // before "9" as text.
    case FileColumn::Date: return a.date < b.date ? -1 : (b.date < a.date ? 1 : 0);
    case FileColumn::Version: return a.version < b.version ? -1 : (b.version < a.version ? 1 : 0);
    default: return CompareText(CellText(a, column), CellText(b, column));
    }
}

} // namespace

std::vector<FileRow> ReadCheckedOutRows(IVSSItem& top) {
    std::vector<FileRow> rows;
    std::set<std::wstring> visited;
    std::vector<tk::ComPtr<IVSSItem>> pending;
    pending.emplace_back(&top);
    // The top project is marked before the walk, so a listing that leads back to it does not start
    // it again.
    visited.insert(Lowered(SpecOf(top)));
    while (!pending.empty()) {
        tk::ComPtr<IVSSItem> project = std::move(pending.back());
        pending.pop_back();
        const std::wstring folder = SpecOf(*project.Get());
        long count = 0;
        tk::ComPtr<IVSSItems> children = ListingOf(*project.Get(), count);
        if (!children) continue;
        // Gathered first and pushed in reverse: for subprojects A and B the stack receives B, then
        // A, so A is taken next and everything under A comes before B.
        std::vector<tk::ComPtr<IVSSItem>> subprojects;
        for (long index = 1; index <= count; ++index) {
            tk::ComPtr<IVSSItem> child;
            long type = -1;
            if (!ChildAt(*children.Get(), index, child, type)) continue;
            if (type == VSSITEM_PROJECT) {
                // Marked when found, not when listed, so a project met twice before its turn still
                // gets one place on the stack.
                if (visited.insert(Lowered(SpecOf(*child.Get()))).second) subprojects.push_back(std::move(child));
                continue;
            }
            long state = VSSFILE_NOTCHECKEDOUT;
            if (type != VSSITEM_FILE || FAILED(child->get_IsCheckedOut(&state)) || state == VSSFILE_NOTCHECKEDOUT)
                continue;
            const std::wstring name = NameOf(*child.Get());
            // A file checked out by two users gives two rows with the same item, name and folder;
            // one whose records cannot be read gives none.
            for (const tk::ComPtr<IVSSCheckout>& checkout : CheckoutsOf(*child.Get())) {
                FileRow row;
                row.item = child;
                row.name = name;
                row.folder = folder;
                row.state = state;
                row.status = StatusText(state);
                ReadCheckout(*checkout.Get(), row);
                rows.push_back(std::move(row));
            }
        }
        // Depth first, in the listing's order.
        for (auto it = subprojects.rbegin(); it != subprojects.rend(); ++it) pending.push_back(std::move(*it));
    }
    // Shown as fields, never reported: nothing the server left stays pending.
    ClearVssError();
    return rows;
}

std::vector<FileRow> ReadProjectFileRows(IVSSItem& project) {
    std::vector<FileRow> rows;
    const std::wstring folder = SpecOf(project);
    tk::ComPtr<IVSSItems> children;
    long count = 0;
    // Unlike in the tree walk, a failure is raised here: an empty result would look like a project
    // without files.
    VssCall([&] { return project.get_Items(VARIANT_FALSE, children.Put()); }).Check();
    if (!children) tk::Raise(E_POINTER);
    VssCall([&] { return children->get_Count(&count); }).Check();
    // A negative count must not reach the cast, where it would become a huge size.
    rows.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (long index = 1; index <= count; ++index) {
        tk::ComPtr<IVSSItem> child;
        long type = -1;
        if (!ChildAt(*children.Get(), index, child, type) || type != VSSITEM_FILE) continue;
        FileRow row;
        row.item = child;
        row.name = NameOf(*child.Get());
        row.folder = folder;
        long version = 0;
        if (SUCCEEDED(child->get_VersionNumber(&version))) {
            row.version = version;
            row.versionText = NumberText(version);
        } else {
            row.versionText = kUnreadable;
        }
        long state = -1;
        // Set again because a failed call may have written to `state`; -1 shows the marker and
        // skips the check-outs below.
        if (FAILED(child->get_IsCheckedOut(&state))) state = -1;
        row.state = state;
        row.status = StatusText(state);
        bool dated = false;
        if (state != VSSFILE_NOTCHECKEDOUT && state != -1) {
            for (const tk::ComPtr<IVSSCheckout>& checkout : CheckoutsOf(*child.Get())) {
                tk::BStr text;
                if (!row.checkedOutBy.empty()) row.checkedOutBy += L", ";
                row.checkedOutBy += TextOf(checkout->get_Username(text.Put()), text);
                DATE date = 0;
                // The first check-out with a readable date supplies the row's date; later ones
                // only add their users, as in "ann, bob".
                if (!dated && SUCCEEDED(checkout->get_Date(&date))) {
                    row.date = date;
                    dated = true;
                }
            }
        }
        // The history is opened only when no check-out gave a date, which spares a server call for
        // the other files.
        if (!dated) dated = LatestDate(*child.Get(), row.date);
        // The formatted string is a temporary that lives to the end of this statement, long enough
        // for dateText to copy it.
        row.dateText = dated ? FormatVssDate(row.date).c_str() : kUnreadable;
        rows.push_back(std::move(row));
    }
    ClearVssError();
    return rows;
}

// Returns a reference into the row, valid only as long as the row itself stays unchanged.
const std::wstring& CellText(const FileRow& row, FileColumn column) {
    switch (column) {
    case FileColumn::Name: return row.name;
    case FileColumn::CheckedOutBy: return row.checkedOutBy;
    case FileColumn::Date: return row.dateText;
    case FileColumn::Folder: return row.folder;
    case FileColumn::Comment: return row.comment;
    case FileColumn::Version: return row.versionText;
    case FileColumn::Status: return row.status;
    }
    return row.name;
}

void SortRows(std::vector<FileRow>& rows, FileColumn column, bool ascending) {
    std::stable_sort(rows.begin(), rows.end(), [&](const FileRow& a, const FileRow& b) {
        const int order = Compare(a, b, column);
        // Equal rows must give false in both directions, as the sort requires. They also keep
        // their order when reversed: a and b at version 3 and c at 1 sort to c, a, b ascending and
        // a, b, c descending.
        return ascending ? order < 0 : order > 0;
    });
}

bool CheckedOutBy(const FileRow& row, const std::wstring& user) {
    // The invariant locale makes the match independent of the user's language settings. The whole
    // text is compared, so a joined "ann, bob" matches neither ann nor bob.
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, row.checkedOutBy.c_str(),
                          static_cast<int>(row.checkedOutBy.size()), user.c_str(), static_cast<int>(user.size())) ==
           CSTR_EQUAL;
}
