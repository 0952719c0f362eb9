/*
 * Converts between a list of paths and a single line of text. Several paths are written quoted
 * with a blank between them, and reading accepts that form strictly or else takes the whole text
 * as one path.
 */
#include "operations/AddPaths.h"

namespace itemcommands {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The quoted paths of `text`, or false when it is anything else.
bool ReadQuoted(const tk::String& text, std::vector<tk::String>& paths) {
    const size_t length = text.Length();
    size_t at = 0;
    while (true) {
        while (at < length && IsBlank(text[at])) ++at;
        if (at == length) return !paths.empty();
        if (text[at] != L'"') return false;
        const size_t close = text.Find(L'"', at + 1);
        if (close == tk::String::npos || close == at + 1) return false;   // unclosed, or an empty name
        // For "a" "b" the first round has at 0 and close 2, takes one character from 1 and goes on
        // at 3.
        paths.push_back(text.Mid(at + 1, close - at - 1));
        at = close + 1;
        if (at < length && !IsBlank(text[at])) return false;   // "a"b
    }
}

} // namespace

std::vector<tk::String> PathsToAdd(const tk::String& itemText) {
    std::vector<tk::String> paths;
    // Paths gathered before a failure are dropped: "a" b comes back whole, as one path.
    if (ReadQuoted(itemText, paths)) return paths;
    return {itemText};
}

tk::String AddPathsText(const std::vector<tk::String>& paths) {
    if (paths.size() == 1) return paths.front();
    tk::String text;
    for (const tk::String& path : paths) text += (text.IsEmpty() ? L"\"" : L" \"") + path + L"\"";
    return text;
}

} // namespace itemcommands
