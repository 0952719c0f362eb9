#pragma once
// The rows of a loaded history: per row its cell texts (the five shown, then
// the whole comment and the label) and the version number stored with it.
//
// A history has no upper length, and emptying the list is on the path of
// every selection in the tree, so the texts are not one string each: they
// all live in one wide-character buffer, each terminated, and a row holds
// their offsets into it. A load makes two growing allocations however long
// the history is, and emptying frees those two instead of four per row.
// The one-line comment is most often the whole comment (no line break, no
// tab): it is then stored once, and both cells read the same text.
#include <cstddef>
#include <vector>

class HistoryRows {
public:
    // The cells of a row; the first kShown are the list's columns.
    enum Cell { kVersion, kUser, kDate, kAction, kComment, kFullComment, kLabel, kCells };
    static constexpr int kShown = kFullComment;

    // One cell's text as it is appended: `length` characters from `text`
    // (which need not be terminated; null with length 0 is the empty text).
    struct Text {
        const wchar_t* text;
        size_t length;
    };

    // Appends a row. On std::bad_alloc nothing was appended.
    void Append(long version, const Text (&cells)[kCells]);
    // Empties the store and gives its memory back.
    void Clear() noexcept;
    void Swap(HistoryRows& other) noexcept;

    size_t Count() const noexcept { return rows_.size(); }
    bool IsEmpty() const noexcept { return rows_.empty(); }
    // `row` < Count(), 0 <= `column` < kCells.
    long Version(size_t row) const noexcept { return rows_[row].version; }
    const wchar_t* Cell(size_t row, int column) const noexcept;   // terminated
    size_t CellLength(size_t row, int column) const noexcept;
    // The characters the texts take, terminators included.
    size_t Characters() const noexcept { return text_.size(); }

private:
    struct Row {
        // Offsets in text_, rising; the last is the end of the row's texts.
        // The whole comment's equals the comment's when they are one text.
        size_t start[kCells + 1];
        long version;
    };
    std::vector<Row> rows_;
    std::vector<wchar_t> text_;
};
