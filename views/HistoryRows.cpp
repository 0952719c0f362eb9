#include "views/HistoryRows.h"
#include <algorithm>
#include <new>

namespace {

// The capacity to reserve for at least `minimum` elements: doubling, so a
// load copies each text a bounded number of times.
template <typename T>
size_t Grown(const std::vector<T>& store, size_t minimum) {
    if (minimum > store.max_size()) throw std::bad_alloc();
    const size_t doubled = std::min(store.capacity() * 2, store.max_size());
    return std::max({minimum, doubled, static_cast<size_t>(256)});
}

bool SameText(const HistoryRows::Text& a, const HistoryRows::Text& b) {
    if (a.length != b.length) return false;
    return a.text == b.text || a.length == 0 || std::equal(a.text, a.text + a.length, b.text);
}

} // namespace

void HistoryRows::Append(long version, const Text (&cells)[kCells]) {
    static_assert(kFullComment == kComment + 1, "the whole comment is stored right after the comment");
    const bool oneComment = SameText(cells[kComment], cells[kFullComment]);
    size_t needed = 0;
    for (int column = 0; column < kCells; ++column)
        if (!(oneComment && column == kFullComment)) needed += cells[column].length + 1;
    // Room first: once both reservations stand nothing below allocates, so a
    // failure leaves the store as it was.
    if (rows_.size() == rows_.capacity()) rows_.reserve(Grown(rows_, rows_.size() + 1));
    if (text_.capacity() - text_.size() < needed) text_.reserve(Grown(text_, text_.size() + needed));
    Row row;
    for (int column = 0; column < kCells; ++column) {
        row.start[column] = text_.size();
        if (oneComment && column == kFullComment) {
            row.start[column] = row.start[kComment];
            continue;
        }
        const Text& cell = cells[column];
        if (cell.length) text_.insert(text_.end(), cell.text, cell.text + cell.length);
        text_.push_back(L'\0');
    }
    row.start[kCells] = text_.size();
    row.version = version;
    rows_.push_back(row);
}

void HistoryRows::Clear() noexcept {
    std::vector<Row>().swap(rows_);
    std::vector<wchar_t>().swap(text_);
}

void HistoryRows::Swap(HistoryRows& other) noexcept {
    rows_.swap(other.rows_);
    text_.swap(other.text_);
}

const wchar_t* HistoryRows::Cell(size_t row, int column) const noexcept {
    return text_.data() + rows_[row].start[column];
}

size_t HistoryRows::CellLength(size_t row, int column) const noexcept {
    const Row& r = rows_[row];
    int next = column + 1;
    while (r.start[next] == r.start[column]) ++next;   // a cell sharing this one's text
    return r.start[next] - r.start[column] - 1;       // less the terminator
}
