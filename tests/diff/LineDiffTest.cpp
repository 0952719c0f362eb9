// The line diff on key sequences: a table of small pairs with their hunks, the
// well-formedness of every script, minimality against an O(NM) longest common
// subsequence on random pairs, and stopping.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "diff/LineDiff.h"

namespace {

using diff::Hunk;
using Keys = std::vector<std::uint32_t>;

// Length of a longest common subsequence, by the textbook table.
size_t LcsLength(const Keys& a, const Keys& b) {
    std::vector<size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Checks that the hunks are in order, apart, inside both sides, that the lines
// between them are equal, and that they turn `a` into `b`; gives the number of
// lines they change on both sides together.
size_t CheckScript(const Keys& a, const Keys& b, const std::vector<Hunk>& hunks) {
    Keys rebuilt;
    size_t i = 0, j = 0, edits = 0;
    for (size_t h = 0; h < hunks.size(); ++h) {
        const Hunk& k = hunks[h];
        EXPECT_TRUE(k.leftCount > 0 || k.rightCount > 0) << "hunk " << h << " is empty";
        if (h > 0) {
            EXPECT_GT(k.leftStart, i) << "hunk " << h << " touches the one before";
        }
        EXPECT_EQ(k.leftStart - i, k.rightStart - j) << "unequal runs of equal lines before hunk " << h;
        if (k.leftStart < i || k.leftStart + k.leftCount > a.size() || k.rightStart + k.rightCount > b.size()) {
            ADD_FAILURE() << "hunk " << h << " lies outside the sides";
            return SIZE_MAX;
        }
        while (i < k.leftStart) {
            EXPECT_EQ(a[i], b[j]) << "lines " << i << "/" << j << " kept but unequal";
            rebuilt.push_back(a[i]);
            ++i;
            ++j;
        }
        rebuilt.insert(rebuilt.end(), b.begin() + static_cast<std::ptrdiff_t>(k.rightStart),
                       b.begin() + static_cast<std::ptrdiff_t>(k.rightStart + k.rightCount));
        i += k.leftCount;
        j += k.rightCount;
        edits += k.leftCount + k.rightCount;
    }
    EXPECT_EQ(a.size() - i, b.size() - j) << "unequal tails";
    while (i < a.size()) rebuilt.push_back(a[i++]);
    EXPECT_EQ(rebuilt, b) << "the script does not rebuild the right side";
    return edits;
}

struct PairCase {
    const char* name;
    Keys left;
    Keys right;
    std::vector<Hunk> hunks;
};

const PairCase kPairs[] = {
    {"both empty", {}, {}, {}},
    {"left empty", {}, {1, 2}, {{0, 0, 0, 2}}},
    {"right empty", {1, 2}, {}, {{0, 2, 0, 0}}},
    {"equal", {1, 2, 3}, {1, 2, 3}, {}},
    {"first line", {9, 2, 3}, {1, 2, 3}, {{0, 1, 0, 1}}},
    {"last line", {1, 2, 3}, {1, 2, 9}, {{2, 1, 2, 1}}},
    {"insert only", {1, 3}, {1, 2, 3}, {{1, 0, 1, 1}}},
    {"delete only", {1, 2, 3}, {1, 3}, {{1, 1, 1, 0}}},
    {"insert at the start", {2, 3}, {1, 2, 3}, {{0, 0, 0, 1}}},
    {"append at the end", {1, 2}, {1, 2, 3}, {{2, 0, 2, 1}}},
    {"all different", {1, 2}, {3, 4, 5}, {{0, 2, 0, 3}}},
    {"two apart", {1, 2, 3, 4, 5}, {1, 7, 3, 4, 8}, {{1, 1, 1, 1}, {4, 1, 4, 1}}},
    {"repeated lines", {1, 1, 1}, {1, 1}, {{2, 1, 2, 0}}},
};

TEST(LineDiffTest, PairsGiveTheirHunks) {
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(c.name);
        std::vector<Hunk> hunks;
        ASSERT_TRUE(diff::DiffSequences(c.left, c.right, hunks));
        EXPECT_EQ(hunks, c.hunks);
        CheckScript(c.left, c.right, hunks);
    }
}

// Every small pair over a few letters: the script rebuilds the right side and
// changes exactly n + m - 2 LCS lines, the fewest possible.
TEST(LineDiffTest, RandomSmallPairsAreMinimal) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t letters = 1 + random() % 4;
        Keys a(random() % 13), b(random() % 13);
        for (auto& k : a) k = random() % letters;
        for (auto& k : b) k = random() % letters;
        std::vector<Hunk> hunks;
        ASSERT_TRUE(diff::DiffSequences(a, b, hunks));
        const size_t edits = CheckScript(a, b, hunks);
        ASSERT_EQ(edits, a.size() + b.size() - 2 * LcsLength(a, b)) << "round " << round;
    }
}

// A large pair with keys far apart (the sparse key path) and one over a small
// alphabet, where many lines match and the search does real work.
TEST(LineDiffTest, LargeRandomPairsAreMinimal) {
    std::mt19937 random(11);
    for (std::uint32_t letters : {20u, 3000000000u}) {
        SCOPED_TRACE(letters);
        Keys a(1500), b(1700);
        for (auto& k : a) k = random() % letters;
        for (auto& k : b) k = random() % letters;
        // Half of b is a's lines, so that the common subsequence is long.
        for (size_t i = 0; i < 1500; i += 2) b[i] = a[i];
        std::vector<Hunk> hunks;
        ASSERT_TRUE(diff::DiffSequences(a, b, hunks));
        EXPECT_EQ(CheckScript(a, b, hunks), a.size() + b.size() - 2 * LcsLength(a, b));
    }
}

// 20,000 lines with a hundred scattered edits: the script is no longer than
// the edits made.
TEST(LineDiffTest, ScatteredEditsOfALargeFileCostNoMoreThanMade) {
    std::mt19937 random(5);
    Keys a(20000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint32_t>(i % 997);   // repeats, as code does
    Keys b = a;
    size_t made = 0;
    for (int e = 0; e < 100; ++e) {
        const size_t at = random() % b.size();
        switch (e % 3) {
        case 0: b[at] = 5000 + e; made += 2; break;                                       // change
        case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 6000 + e); made += 1; break;   // insert
        default: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); made += 1; break;             // delete
        }
    }
    std::vector<Hunk> hunks;
    ASSERT_TRUE(diff::DiffSequences(a, b, hunks));
    EXPECT_LE(CheckScript(a, b, hunks), made);
    EXPECT_FALSE(hunks.empty());
}

TEST(LineDiffTest, ARaisedCancelStopsTheCompare) {
    std::mt19937 random(3);
    Keys a(4000), b(4000);
    for (auto& k : a) k = random() % 8;
    for (auto& k : b) k = random() % 8;
    const std::atomic<bool> cancel(true);
    std::vector<Hunk> hunks{{0, 1, 0, 1}};
    EXPECT_FALSE(diff::DiffSequences(a, b, hunks, &cancel));
    EXPECT_TRUE(hunks.empty());
    const std::atomic<bool> running(false);
    EXPECT_TRUE(diff::DiffSequences(a, b, hunks, &running));
    EXPECT_FALSE(hunks.empty());
}

} // namespace
