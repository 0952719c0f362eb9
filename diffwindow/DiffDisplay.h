#pragma once
// What the Differences window shows, shared (read-only) by its two panes and
// its change bar: the two texts, the rows they are laid out in, and where the
// view stands. The window alone changes it.
#include <memory>
#include <vector>

#include "diff/LineDiff.h"
#include "diff/SideBySide.h"
#include "diff/TextFile.h"

namespace diffwindow {

constexpr size_t kTabWidth = 4;

struct DiffDisplay {
    std::shared_ptr<const diff::TextFile> left;
    std::shared_ptr<const diff::TextFile> right;
    std::vector<diff::Hunk> hunks;
    diff::SideBySide layout;
    size_t widestLine = 0;     // columns, tabs expanded
    size_t topRow = 0;
    size_t firstColumn = 0;
    size_t visibleRows = 1;
    int currentChange = -1;    // index into layout.changes, or -1

    const diff::TextFile* Side(bool rightSide) const noexcept { return rightSide ? right.get() : left.get(); }
    size_t RowCount() const noexcept { return layout.rows.size(); }
};

// The columns `line` takes with its tabs expanded.
size_t ExpandedWidth(const wchar_t* text, size_t length) noexcept;

// The widest line of `file`, in columns.
size_t WidestLine(const diff::TextFile& file) noexcept;

} // namespace diffwindow
