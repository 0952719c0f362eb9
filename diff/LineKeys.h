#pragma once
// Line keys: one number per line, equal for lines that compare equal under the
// options, so that the diff compares numbers instead of texts. Keys are dense
// (below the two sides' line count together). Each line's compared form is
// hashed once into an open-addressing table that then checks the texts, so
// two different lines never share a key.
#include <cstdint>
#include <vector>

#include "diff/TextFile.h"

namespace diff {

struct CompareOptions {
    bool ignoreWhiteSpace = false;   // every white-space character is left out
    bool ignoreCase = false;         // compared in lower case (the invariant locale's mapping)
    bool ignoreLineEnds = false;     // CRLF, LF, CR and no end compare equal
};

void MakeLineKeys(const TextFile& left, const TextFile& right, const CompareOptions& options,
                  std::vector<std::uint32_t>& leftKeys, std::vector<std::uint32_t>& rightKeys);

} // namespace diff
