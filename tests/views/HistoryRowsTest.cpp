// HistoryRows: the history's texts in one buffer, rows holding offsets into it.
#include <climits>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "views/HistoryRows.h"

namespace {

// Texts of every shape a cell may hold, lengths chosen so the buffer grows
// at many different points.
std::vector<std::wstring> SampleTexts() {
    std::vector<std::wstring> texts = {L"", L"1", L"???", L"Checked in $/Web/a.txt", L"03/05/04 02:07:09 PM"};
    texts.push_back(std::wstring(L"before\0after", 12));       // a server's text may hold a null
    texts.push_back(std::wstring(255, L'\x00e9'));
    return texts;
}

std::wstring TextOfRow(const std::vector<std::wstring>& texts, size_t row, int column) {
    // Now and then a text longer than the whole buffer so far.
    if (row % 1000 == 999 && column == 3) return std::wstring(70000 + row, L'x') + L"end";
    return texts[(row * 3 + static_cast<size_t>(column) * 5) % texts.size()] + std::to_wstring(row);
}

long VersionOfRow(size_t row) {
    const long kinds[] = {1, 0, -7, LONG_MIN, LONG_MAX};
    return row % 5 ? kinds[row % 5] : static_cast<long>(row);
}

void AppendRows(HistoryRows& rows, size_t count) {
    const std::vector<std::wstring> texts = SampleTexts();
    for (size_t row = 0; row < count; ++row) {
        std::wstring cells[HistoryRows::kCells];
        HistoryRows::Text parts[HistoryRows::kCells];
        for (int column = 0; column < HistoryRows::kCells; ++column) {
            cells[column] = TextOfRow(texts, row, column);
            parts[column] = {cells[column].data(), cells[column].size()};
        }
        rows.Append(VersionOfRow(row), parts);
    }
}

// Every cell whole (its length, and its terminator after it) and every
// version as appended; `context` names the rows in a failure.
void ExpectRows(const HistoryRows& rows, size_t count, const char* context,
                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    const testing::ScopedTrace caller(file, line, "called from here");
    SCOPED_TRACE(context);
    ASSERT_EQ(rows.Count(), count);
    const std::vector<std::wstring> texts = SampleTexts();
    for (size_t row = 0; row < count; ++row) {
        ASSERT_EQ(rows.Version(row), VersionOfRow(row)) << "row " << row;
        for (int column = 0; column < HistoryRows::kCells; ++column) {
            const std::wstring expected = TextOfRow(texts, row, column);
            ASSERT_EQ(rows.CellLength(row, column), expected.size()) << "row " << row << " column " << column;
            ASSERT_EQ(std::wstring(rows.Cell(row, column), rows.CellLength(row, column)), expected)
                << "row " << row << " column " << column;
            ASSERT_EQ(rows.Cell(row, column)[expected.size()], L'\0') << "row " << row << " column " << column;
        }
    }
}

TEST(HistoryRows, ManyRowsKeepEveryTextWholeThroughTheBuffersGrowth) {
    HistoryRows rows;
    EXPECT_TRUE(rows.IsEmpty());
    AppendRows(rows, 3000);
    ExpectRows(rows, 3000, "3000 rows");
}

TEST(HistoryRows, NullTextWithNoLengthIsAnEmptyCell) {
    HistoryRows rows;
    const HistoryRows::Text cells[HistoryRows::kCells] = {{L"7", 1}, {nullptr, 0}, {L"abc", 2}, {nullptr, 0}};
    rows.Append(7, cells);
    ASSERT_EQ(rows.Count(), 1u);
    EXPECT_STREQ(rows.Cell(0, 0), L"7");
    EXPECT_STREQ(rows.Cell(0, 1), L"");
    EXPECT_STREQ(rows.Cell(0, 2), L"ab");   // the length given, not the terminator
    EXPECT_STREQ(rows.Cell(0, 3), L"");
    EXPECT_EQ(rows.CellLength(0, 2), 2u);
}

// A one-line comment that is the whole comment is kept once; every cell,
// before and after such a row, still reads whole.
TEST(HistoryRows, AOneLineCommentThatIsTheWholeCommentIsStoredOnce) {
    struct Case {
        std::wstring line, whole;
        bool shared;
    };
    const Case cases[] = {
        {L"fixed the build", L"fixed the build", true},
        {L"", L"", true},
        {std::wstring(L"a\0b", 3), std::wstring(L"a\0b", 3), true},
        {L"two lines", L"two\r\nlines", false},
        {L"fixed the build", L"fixed the build.", false},
        {L"", L"x", false},
    };
    HistoryRows rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << rows.Count());
        const std::wstring lineCopy = c.line;   // equal texts at other addresses than the whole's
        const HistoryRows::Text cells[HistoryRows::kCells] = {
            {L"3", 1}, {L"Bob", 3}, {L"d", 1}, {L"Checked in", 10},
            {lineCopy.data(), lineCopy.size()}, {c.whole.data(), c.whole.size()}, {L"L1", 2}};
        const size_t before = rows.Characters();
        rows.Append(3, cells);
        const size_t stored = 2 + 4 + 2 + 11 + (c.line.size() + 1) + (c.shared ? 0 : c.whole.size() + 1) + 3;
        EXPECT_EQ(stored, rows.Characters() - before);
    }
    for (size_t row = 0; row < rows.Count(); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(c.line, std::wstring(rows.Cell(row, HistoryRows::kComment), rows.CellLength(row, HistoryRows::kComment)));
        EXPECT_EQ(c.whole,
                  std::wstring(rows.Cell(row, HistoryRows::kFullComment), rows.CellLength(row, HistoryRows::kFullComment)));
        EXPECT_STREQ(L"Checked in", rows.Cell(row, HistoryRows::kAction));
        EXPECT_EQ(10u, rows.CellLength(row, HistoryRows::kAction));
        EXPECT_STREQ(L"L1", rows.Cell(row, HistoryRows::kLabel));
        EXPECT_EQ(2u, rows.CellLength(row, HistoryRows::kLabel));
    }
}

TEST(HistoryRows, ClearEmptiesAndSwapExchangesWholeStores) {
    HistoryRows first;
    HistoryRows second;
    AppendRows(first, 40);
    AppendRows(second, 3);
    first.Swap(second);
    ExpectRows(first, 3, "after the swap, the short one");
    ExpectRows(second, 40, "after the swap, the long one");

    second.Clear();
    EXPECT_EQ(second.Count(), 0u);
    EXPECT_TRUE(second.IsEmpty());
    AppendRows(second, 25);   // a cleared store fills again from its start
    ExpectRows(second, 25, "filled again after Clear");
    ExpectRows(first, 3, "the other store untouched");
}

} // namespace
