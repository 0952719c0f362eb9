#pragma once
// The line diff: the shortest edit script between two sequences of line keys
// (equal keys are equal lines), as hunks, each a range of one side that the
// other side's range replaces.
//
// Myers' O(ND) algorithm with the linear-space refinement (the middle snake,
// recursively), after two reductions that keep the script minimal: the common
// head and tail are taken off, and lines whose key never occurs on the other
// side are marked changed and left out of the search, since no common
// subsequence can hold them. Two unrelated files then cost almost nothing;
// what remains costs O((N+M)D) time and O(N+M) memory.
//
// A compare can be stopped from another thread through `cancel`; it then gives
// false within a few milliseconds.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diff {

// Lines [leftStart, leftStart + leftCount) of the left side are replaced by
// lines [rightStart, rightStart + rightCount) of the right side. A count of 0
// is an insertion (left) or a deletion (right) at that position. Hunks come in
// order and never touch: at least one equal line lies between two of them.
struct Hunk {
    size_t leftStart;
    size_t leftCount;
    size_t rightStart;
    size_t rightCount;
};

inline bool operator==(const Hunk& a, const Hunk& b) noexcept {
    return a.leftStart == b.leftStart && a.leftCount == b.leftCount && a.rightStart == b.rightStart &&
           a.rightCount == b.rightCount;
}

// Gives false, with `hunks` empty, when `cancel` was raised before the end.
bool DiffSequences(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right,
                   std::vector<Hunk>& hunks, const std::atomic<bool>* cancel = nullptr);

} // namespace diff
