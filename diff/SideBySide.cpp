#include "diff/SideBySide.h"

namespace diff {

SideBySide LayOut(size_t leftLines, size_t rightLines, const std::vector<Hunk>& hunks) {
    SideBySide s;
    // An equal line takes one row for its two sides, a hunk as many as its
    // longer side: half of all lines and of what the hunks' sides differ by.
    size_t unpaired = 0;
    for (const Hunk& h : hunks)
        unpaired += h.leftCount > h.rightCount ? h.leftCount - h.rightCount : h.rightCount - h.leftCount;
    s.rows.reserve((leftLines + rightLines + unpaired) / 2);
    s.changes.reserve(hunks.size());
    size_t left = 0, right = 0;
    auto same = [&](size_t untilLeft) {
        while (left < untilLeft) {
            s.rows.push_back(Row{static_cast<std::int32_t>(left), static_cast<std::int32_t>(right), RowKind::Same});
            ++left;
            ++right;
        }
    };
    for (const Hunk& h : hunks) {
        same(h.leftStart);
        s.changes.push_back(s.rows.size());
        const size_t both = h.leftCount < h.rightCount ? h.leftCount : h.rightCount;
        for (size_t i = 0; i < both; ++i)
            s.rows.push_back(Row{static_cast<std::int32_t>(left++), static_cast<std::int32_t>(right++), RowKind::Changed});
        for (size_t i = both; i < h.leftCount; ++i)
            s.rows.push_back(Row{static_cast<std::int32_t>(left++), -1, RowKind::Removed});
        for (size_t i = both; i < h.rightCount; ++i)
            s.rows.push_back(Row{-1, static_cast<std::int32_t>(right++), RowKind::Added});
    }
    same(leftLines);
    return s;
}

} // namespace diff
