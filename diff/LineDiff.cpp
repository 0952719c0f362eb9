#include "diff/LineDiff.h"

#include <unordered_set>

namespace diff {

namespace {

struct Cancelled {};

// Myers' search over two key arrays, marking the lines that are not part of
// the longest common subsequence it finds.
class Search {
public:
    Search(const std::uint32_t* a, int n, const std::uint32_t* b, int m, char* changedA, char* changedB,
           const std::atomic<bool>* cancel)
        : a_(a), b_(b), changedA_(changedA), changedB_(changedB), cancel_(cancel),
          forward_(static_cast<size_t>(n) + m + 8), backward_(static_cast<size_t>(n) + m + 8) {
        n_ = n;
        m_ = m;
    }

    void Run() { Compare(0, n_, 0, m_); }

private:
    struct Snake {
        int x0, y0, x1, y1;   // from (x0, y0) to (x1, y1) along equal lines
    };

    // Where diagonal 0 lies in the arrays; a sub-problem's diagonals k (x - y)
    // have |k| <= (n + m + 1) / 2 + 1.
    int Offset() const { return (n_ + m_) / 2 + 3; }

    void Compare(int aLo, int aHi, int bLo, int bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) { ++aLo; ++bLo; }
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) { --aHi; --bHi; }
        if (aLo == aHi) {
            for (int y = bLo; y < bHi; ++y) changedB_[y] = 1;
            return;
        }
        if (bLo == bHi) {
            for (int x = aLo; x < aHi; ++x) changedA_[x] = 1;
            return;
        }
        // Both sides non-empty and their ends differ, so D >= 2 and each half
        // below needs fewer edits than this one: the recursion ends.
        const Snake s = MiddleSnake(aLo, aHi, bLo, bHi);
        Compare(aLo, s.x0, bLo, s.y0);
        Compare(s.x1, aHi, s.y1, bHi);
    }

    // The snake in the middle of a shortest path, found by searching from
    // both ends at once until the two frontiers overlap (Myers 1986, 4b).
    // Backward coordinates count from the ends: x' = aHi - x, y' = bHi - y.
    Snake MiddleSnake(int aLo, int aHi, int bLo, int bHi) {
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Centred on diagonal 0; raw pointers keep the inner loops tight.
        int* const fv = forward_.data() + Offset();
        int* const bv = backward_.data() + Offset();
        const std::uint32_t* const a = a_ + aLo;
        const std::uint32_t* const b = b_ + bLo;
        const std::uint32_t* const aEnd = a_ + aHi - 1;   // backward: aEnd[-x] is the x-th from the end
        const std::uint32_t* const bEnd = b_ + bHi - 1;
        fv[1] = 0;
        bv[1] = 0;
        const int maxD = (n + m + 1) / 2;
        for (int d = 0; d <= maxD; ++d) {
            if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw Cancelled();
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && fv[k - 1] < fv[k + 1])) ? fv[k + 1] : fv[k - 1] + 1;
                int y = x - k;
                const int x0 = x, y0 = y;
                while (x < n && y < m && a[x] == b[y]) { ++x; ++y; }
                fv[k] = x;
                const int kb = delta - k;
                if (odd && kb >= -(d - 1) && kb <= d - 1 && x + bv[kb] >= n)
                    return Snake{aLo + x0, bLo + y0, aLo + x, bLo + y};
            }
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && bv[k - 1] < bv[k + 1])) ? bv[k + 1] : bv[k - 1] + 1;
                int y = x - k;
                const int x0 = x, y0 = y;
                while (x < n && y < m && aEnd[-x] == bEnd[-y]) { ++x; ++y; }
                bv[k] = x;
                const int kf = delta - k;
                if (!odd && kf >= -d && kf <= d && fv[kf] + x >= n)
                    return Snake{aHi - x, bHi - y, aHi - x0, bHi - y0};
            }
        }
        // Unreachable: the frontiers meet by d = ceil((n + m) / 2).
        return Snake{aLo, bLo, aLo, bLo};
    }

    const std::uint32_t* a_;
    const std::uint32_t* b_;
    char* changedA_;
    char* changedB_;
    const std::atomic<bool>* cancel_;
    int n_ = 0;
    int m_ = 0;
    std::vector<int> forward_;
    std::vector<int> backward_;
};

// Which keys occur on a side. Keys made by the line keys are dense (below the
// two sides' line count); others go through a hash set.
class KeySet {
public:
    KeySet(const std::vector<std::uint32_t>& keys, std::uint32_t bound) : dense_(keys.size() + 1 >= bound / 4) {
        if (dense_) {
            present_.assign(bound, 0);
            for (std::uint32_t k : keys) present_[k] = 1;
        } else {
            sparse_.reserve(keys.size());
            sparse_.insert(keys.begin(), keys.end());
        }
    }
    bool Has(std::uint32_t key) const {
        if (dense_) return key < present_.size() && present_[key] != 0;
        return sparse_.count(key) != 0;
    }

private:
    bool dense_;
    std::vector<char> present_;
    std::unordered_set<std::uint32_t> sparse_;
};

std::uint32_t KeyBound(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::uint32_t top = 0;
    for (std::uint32_t k : a) if (k > top) top = k;
    for (std::uint32_t k : b) if (k > top) top = k;
    return top == UINT32_MAX ? top : top + 1;
}

// Lines that stay in the search, and where each came from.
struct Reduced {
    std::vector<std::uint32_t> keys;
    std::vector<size_t> origin;
};

// Lines [lo, hi) of `side`: those whose key the other side also has stay;
// the rest are marked changed.
Reduced Reduce(const std::vector<std::uint32_t>& side, size_t lo, size_t hi, const KeySet& other,
               std::vector<char>& changed) {
    Reduced r;
    r.keys.reserve(hi - lo);
    r.origin.reserve(hi - lo);
    for (size_t i = lo; i < hi; ++i) {
        if (other.Has(side[i])) {
            r.keys.push_back(side[i]);
            r.origin.push_back(i);
        } else {
            changed[i] = 1;
        }
    }
    return r;
}

void CollectHunks(const std::vector<char>& changedA, const std::vector<char>& changedB, std::vector<Hunk>& hunks) {
    const size_t n = changedA.size();
    const size_t m = changedB.size();
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !changedA[i] && !changedB[j]) { ++i; ++j; continue; }
        const size_t si = i, sj = j;
        while (i < n && changedA[i]) ++i;
        while (j < m && changedB[j]) ++j;
        if (i == si && j == sj) {   // unequal counts of kept lines: cannot happen; close the script
            i = n;
            j = m;
        }
        hunks.push_back(Hunk{si, i - si, sj, j - sj});
    }
}

} // namespace

bool DiffSequences(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right,
                   std::vector<Hunk>& hunks, const std::atomic<bool>* cancel) {
    hunks.clear();
    const size_t n = left.size();
    const size_t m = right.size();
    size_t head = 0;
    while (head < n && head < m && left[head] == right[head]) ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head && left[n - 1 - tail] == right[m - 1 - tail]) ++tail;

    std::vector<char> changedA(n, 0);
    std::vector<char> changedB(m, 0);
    if (head + tail < n || head + tail < m) {
        const std::uint32_t bound = KeyBound(left, right);
        const std::vector<std::uint32_t> middleA(left.begin() + static_cast<std::ptrdiff_t>(head),
                                                 left.end() - static_cast<std::ptrdiff_t>(tail));
        const std::vector<std::uint32_t> middleB(right.begin() + static_cast<std::ptrdiff_t>(head),
                                                 right.end() - static_cast<std::ptrdiff_t>(tail));
        const Reduced a = Reduce(left, head, n - tail, KeySet(middleB, bound), changedA);
        const Reduced b = Reduce(right, head, m - tail, KeySet(middleA, bound), changedB);
        std::vector<char> reducedA(a.keys.size(), 0);
        std::vector<char> reducedB(b.keys.size(), 0);
        try {
            Search search(a.keys.data(), static_cast<int>(a.keys.size()), b.keys.data(),
                          static_cast<int>(b.keys.size()), reducedA.data(), reducedB.data(), cancel);
            search.Run();
        } catch (const Cancelled&) {
            return false;
        }
        for (size_t i = 0; i < reducedA.size(); ++i) if (reducedA[i]) changedA[a.origin[i]] = 1;
        for (size_t j = 0; j < reducedB.size(); ++j) if (reducedB[j]) changedB[b.origin[j]] = 1;
    }
    if (cancel && cancel->load(std::memory_order_relaxed)) return false;
    CollectHunks(changedA, changedB, hunks);
    return true;
}

} // namespace diff
