#pragma once
// The comparison of two read sides: identical, different (with the hunks and
// the side-by-side rows), or not text. Two contents that are not text count
// as identical when their sizes and hashes are.
#include <atomic>
#include <vector>

#include "diff/LineDiff.h"
#include "diff/LineKeys.h"
#include "diff/SideBySide.h"
#include "diff/TextFile.h"

namespace diff {

enum class Verdict { Identical, Different, Binary, Cancelled };

struct Comparison {
    Verdict verdict = Verdict::Cancelled;
    std::vector<Hunk> hunks;
    SideBySide layout;
};

Comparison CompareSides(const TextFile& left, const TextFile& right, const CompareOptions& options,
                        const std::atomic<bool>* cancel = nullptr);

} // namespace diff
