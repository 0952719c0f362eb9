#pragma once
// The two sides laid out in rows for showing them side by side: an equal line
// faces its partner; in a hunk, the lines of both sides face each other as
// changed, and what one side has more is removed (left only) or added (right
// only), facing an empty row.
#include <cstdint>
#include <vector>

#include "diff/LineDiff.h"

namespace diff {

enum class RowKind : std::uint8_t { Same, Changed, Removed, Added };

struct Row {
    std::int32_t left;    // line of the left side, or -1
    std::int32_t right;   // line of the right side, or -1
    RowKind kind;
};

struct SideBySide {
    std::vector<Row> rows;
    std::vector<size_t> changes;   // the first row of each hunk
};

SideBySide LayOut(size_t leftLines, size_t rightLines, const std::vector<Hunk>& hunks);

} // namespace diff
