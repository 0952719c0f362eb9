/*
 * Measures lines in columns with tabs expanded, for the horizontal scroll range.
 */
#include "diffwindow/DiffDisplay.h"

namespace diffwindow {

size_t ExpandedWidth(const wchar_t* text, size_t length) noexcept {
    size_t columns = 0;
    // A tab runs to the next multiple of kTabWidth: from column 1 or 3 to 4, from 4 to 8.
    for (size_t i = 0; i < length; ++i) columns = text[i] == L'\t' ? (columns / kTabWidth + 1) * kTabWidth : columns + 1;
    return columns;
}

size_t WidestLine(const diff::TextFile& file) noexcept {
    size_t widest = 0;
    for (const diff::Line& line : file.lines) {
        if (static_cast<size_t>(line.length) * kTabWidth <= widest) continue;   // cannot be wider
        const size_t width = ExpandedWidth(file.text.data() + line.start, line.length);
        if (width > widest) widest = width;
    }
    return widest;
}

} // namespace diffwindow
