/*
 * Picks the cheapest way to a verdict: size and hash when either side is not text, otherwise line
 * keys, then hunks, then rows.
 */
#include "diff/FileComparison.h"

namespace diff {

Comparison CompareSides(const TextFile& left, const TextFile& right, const CompareOptions& options,
                        const std::atomic<bool>* cancel) {
    Comparison c;
    if (left.binary || right.binary) {
        const bool same = left.binary && right.binary && left.size == right.size && left.sha256 == right.sha256;
        c.verdict = same ? Verdict::Identical : Verdict::Binary;
        return c;
    }
    std::vector<std::uint32_t> leftKeys, rightKeys;
    MakeLineKeys(left, right, options, leftKeys, rightKeys);
    // A cancelled diff returns with the default verdict, Cancelled, and no layout.
    if (!DiffSequences(leftKeys, rightKeys, c.hunks, cancel)) return c;
    c.layout = LayOut(left.lines.size(), right.lines.size(), c.hunks);
    // No hunks means equal under the options, not necessarily equal bytes.
    c.verdict = c.hunks.empty() ? Verdict::Identical : Verdict::Different;
    return c;
}

} // namespace diff
