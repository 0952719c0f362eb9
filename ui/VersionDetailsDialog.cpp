/*
 * Shows one version's details from copies that the dialog owns. The fields are filled once, at
 * initialization, and OK and Cancel both end the dialog with the same result, IDCANCEL.
 */
#include "ui/VersionDetailsDialog.h"

#include <utility>
#include "resources/ResourceIds.h"

namespace {

// An edit control shows a line break only as CRLF.
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A CR LF pair counts as one break, so its LF is skipped here: "a", CR LF, "b", LF, "c"
        // gives three lines, not four.
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            shown += L"\r\n";
            ++i;
        } else if (c == L'\r' || c == L'\n') {
            shown += L"\r\n";
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

} // namespace

VersionDetailsDialog::VersionDetailsDialog(VersionDetails details, std::wstring itemSpec)
    : tk::Dialog(IDD_VERSIONDETAILS), details_(std::move(details)), itemSpec_(std::move(itemSpec)) {}

LRESULT VersionDetailsDialog::OnInit(const tk::Message&, bool&) {
    // With an empty spec the title from the dialog resource stays.
    if (!itemSpec_.empty()) SetWindowTextW(hwnd_, (L"Version Details - " + itemSpec_).c_str());
    // The comment is not in this table because its line breaks must be converted first.
    const struct {
        int id;
        const std::wstring* text;
    } fields[] = {
        {IDC_VERSION_NUMBER, &details_.versionText}, {IDC_VERSION_USER, &details_.user},
        {IDC_VERSION_DATE, &details_.date},          {IDC_VERSION_ACTION, &details_.action},
        {IDC_VERSION_LABEL, &details_.label},
    };
    for (const auto& field : fields) SetDlgItemTextW(hwnd_, field.id, field.text->c_str());
    SetDlgItemTextW(hwnd_, IDC_VERSION_COMMENT, WithCrLf(details_.comment).c_str());
    // The focus on Close, so that no field starts with its text selected.
    SetFocus(GetDlgItem(hwnd_, IDCANCEL));
    // FALSE keeps the focus set above; TRUE would let the dialog manager set its default one.
    return FALSE;
}

void VersionDetailsDialog::OnClose() { End(IDCANCEL); }
