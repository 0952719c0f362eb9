// Reading the two sides and comparing them as text: decoding by byte-order
// mark, UTF-8 or code page; the line ends; contents that are not text; and a
// table of text pairs with their hunks under the three options.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "diff/FileComparison.h"
#include "diff/TextFile.h"

namespace {

using diff::Encoding;
using diff::Hunk;
using diff::LineEnd;

// Feeds literal bytes to the decoder and the comparer and checks what comes back. Decode fills a
// TextFile from memory, and CompareSides takes two of those with the options and returns verdict,
// hunks and row layout. Real files are used just for ReadTextFile, which adds the size and the
// hash that Decode is not asked for here. The larger tests loop over tables, and SCOPED_TRACE puts
// the name of the table row into a failure message.
diff::TextFile Decode(const std::string& bytes) {
    diff::TextFile file;
    diff::DecodeText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file);
    return file;
}

// Lines are slices of the one decoded text, given by start and length. The length leaves the line
// end out: "a\r\nb" gives "a", and the CRLF is found in the line's end field.
std::wstring LineText(const diff::TextFile& file, size_t line) {
    return file.text.substr(file.lines[line].start, file.lines[line].length);
}

// lines and ends run in parallel, so a new row needs as many ends as lines; the test indexes both
// with the same counter.
struct DecodeCase {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::vector<std::wstring> lines;
    std::vector<LineEnd> ends;
};

// A line end closes a line and opens no further one: "\n\r\n\r" is three empty lines, not four.
// Bytes holding NULs need the explicit length, since a std::string built from a plain literal
// stops at the first NUL. The dangling byte row has 5 bytes: the mark, a whole "h", and half a
// unit that becomes U+FFFD.
const DecodeCase kDecodings[] = {
    {"empty", "", Encoding::Utf8, {}, {}},
    {"every line end", "a\r\nb\nc\rd", Encoding::Utf8, {L"a", L"b", L"c", L"d"},
     {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr, LineEnd::None}},
    {"empty lines", "\n\r\n\r", Encoding::Utf8, {L"", L"", L""}, {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr}},
    {"CR before CRLF", "x\r\r\n", Encoding::Utf8, {L"x", L""}, {LineEnd::Cr, LineEnd::CrLf}},
    {"UTF-8 without mark", "h\xC3\xA9\n", Encoding::Utf8, {L"h\u00E9"}, {LineEnd::Lf}},
    {"UTF-8 with mark", "\xEF\xBB\xBFh\xC3\xA9", Encoding::Utf8WithMark, {L"h\u00E9"}, {LineEnd::None}},
    {"UTF-8 mark only", "\xEF\xBB\xBF", Encoding::Utf8WithMark, {}, {}},
    {"UTF-16 LE", std::string("\xFF\xFEh\0i\0\r\0\n\0\x3A\x04", 12), Encoding::Utf16Le, {L"hi", L"\u043A"},
     {LineEnd::CrLf, LineEnd::None}},
    {"UTF-16 BE", std::string("\xFE\xFF\0h\0i\0\n", 8), Encoding::Utf16Be, {L"hi"}, {LineEnd::Lf}},
    {"UTF-16 with a dangling byte", std::string("\xFF\xFEh\0i", 5), Encoding::Utf16Le, {L"h\uFFFD"},
     {LineEnd::None}},
};

TEST(TextCompareTest, EachSideIsDecodedByItsOwnMarkOrContents) {
    for (const DecodeCase& c : kDecodings) {
        SCOPED_TRACE(c.name);
        const diff::TextFile file = Decode(c.bytes);
        EXPECT_FALSE(file.binary);
        EXPECT_EQ(file.encoding, c.encoding);
        // The counts must agree before the loop indexes file.lines, so this one stops the test.
        ASSERT_EQ(file.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(LineText(file, i), c.lines[i]) << "line " << i;
            EXPECT_EQ(file.lines[i].end, c.ends[i]) << "line " << i;
        }
    }
}

TEST(TextCompareTest, InvalidUtf8IsReadInTheSystemCodePage) {
    // E9 before a space and C3 before "(" are lead bytes without their continuation byte, so this
    // cannot be UTF-8. One code page is then expected for the whole contents, plain letters
    // included.
    const std::string bytes = "caf\xE9 \xC3(\n";
    const diff::TextFile file = Decode(bytes);
    ASSERT_FALSE(file.binary);
    EXPECT_EQ(file.encoding, Encoding::CodePage);
    wchar_t expected[16] = {};
    // The expected text is converted at run time because CP_ACP differs between machines. Leaving
    // out the last byte drops the "\n", which is no part of the line's text. With an explicit
    // length no terminator is written, so the returned count sets the size of the string below.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()) - 1, expected, 16);
    ASSERT_GT(length, 0);
    ASSERT_EQ(file.lines.size(), 1u);
    EXPECT_EQ(LineText(file, 0), std::wstring(expected, static_cast<size_t>(length)));
}

TEST(TextCompareTest, NulOutsideUtf16OrANulCharacterIsNotText) {
    EXPECT_TRUE(Decode(std::string("ab\0c\n", 5)).binary);
    EXPECT_TRUE(Decode(std::string("\x89PNG\r\n\x1A\n\0\0", 10)).binary);
    // Zero bytes are normal as the high halves of UTF-16 units, so the mark decides how they
    // count. Here the second unit is 00 00, a real NUL character; in the next line the zeros just
    // complete "h" and "i".
    EXPECT_TRUE(Decode(std::string("\xFF\xFEh\0\0\0", 6)).binary);
    EXPECT_FALSE(Decode(std::string("\xFF\xFEh\0i\0", 6)).binary);
}

// The file exists as long as the object does, so a test must keep the object while it uses Path().
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        // With 0 as its number the call picks an unused name and creates the file, which reserves
        // the name; CREATE_ALWAYS below then opens that file again for writing.
        GetTempFileNameW(folder, L"kdf", 0, name);
        path_ = name;
        // Share mode 0 shuts out every other open, so the handle has to be closed here before the
        // test can read the file.
        HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
    }
    ~TempFile() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }
private:
    std::wstring path_;
};

TEST(TextCompareTest, AFileThatIsNotTextIsReadForItsSizeAndHash) {
    const TempFile binary(std::string("abc\0", 4));
    diff::TextFile file;
    ASSERT_EQ(diff::ReadTextFile(binary.Path(), file), S_OK);
    EXPECT_TRUE(file.binary);
    EXPECT_EQ(file.size, 4u);
    EXPECT_TRUE(file.lines.empty());
    EXPECT_EQ(file.sha256, L"dc1114cd074914bd872cc1f9a23ec910ea2203bc79779ab2e17da25782a624fc");   // sha256sum

    const TempFile text("abc");
    // The same TextFile is read into again, so these checks also show that the hash and the binary
    // flag of the earlier read do not linger.
    ASSERT_EQ(diff::ReadTextFile(text.Path(), file), S_OK);
    EXPECT_FALSE(file.binary);
    EXPECT_TRUE(file.sha256.empty());
    // Text is hashed on request, by the third argument; contents that are not text got their hash
    // above without it.
    ASSERT_EQ(diff::ReadTextFile(text.Path(), file, true), S_OK);
    EXPECT_EQ(file.sha256, L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file.size, 3u);

    EXPECT_EQ(diff::ReadTextFile(text.Path() + L".missing", file), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Separate bits, so that a table row can combine them: all three together are 7.
constexpr unsigned kSpace = 1, kCase = 2, kEnds = 4;

struct TextPair {
    const char* name;
    std::string left;
    std::string right;
    unsigned options;
    std::vector<Hunk> hunks;
};

const TextPair kTextPairs[] = {
    {"both empty", "", "", 0, {}},
    {"left empty", "", "a\nb\n", 0, {{0, 0, 0, 2}}},
    {"right empty", "a\nb", "", 0, {{0, 2, 0, 0}}},
    {"no final line end", "a\nb", "a\nb\n", 0, {{1, 1, 1, 1}}},
    {"no final line end, ends ignored", "a\nb", "a\nb\n", kEnds, {}},
    {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", 0, {{0, 2, 0, 2}}},
    {"CRLF against LF, ends ignored", "a\r\nb\r\n", "a\nb\n", kEnds, {}},
    {"CR against LF, ends ignored", "a\rb\rc", "a\nb\nc\n", kEnds, {}},
    {"one CRLF among LF", "a\nb\r\nc\n", "a\nb\nc\n", 0, {{1, 1, 1, 1}}},
    {"first line", "x\nb\nc\n", "a\nb\nc\n", 0, {{0, 1, 0, 1}}},
    {"last line", "a\nb\nc\n", "a\nb\nz\n", 0, {{2, 1, 2, 1}}},
    {"insert only", "a\nc\n", "a\nb\nc\n", 0, {{1, 0, 1, 1}}},
    {"delete only", "a\nb\nc\n", "a\nc\n", 0, {{1, 1, 1, 0}}},
    {"white space", "a b\n\tc\nd\n", "ab\nc  \nd\n", 0, {{0, 2, 0, 2}}},
    {"white space ignored", "a b\n\tc\nd\n", "ab\nc  \nd\n", kSpace, {}},
    {"blank against empty, white space ignored", " \t\nx\n", "\nx\n", kSpace, {}},
    {"white space ignored, ends still count", "a \r\n", "a\n", kSpace, {{0, 1, 0, 1}}},
    {"case", "Hello\nWorld\n", "hELLO\nworld\n", 0, {{0, 2, 0, 2}}},
    {"case ignored", "Hello\nWorld\n", "hELLO\nworld\n", kCase, {}},
    {"case ignored beyond ASCII", "\xC3\x84RGER\n", "\xC3\xA4rger\n", kCase, {}},
    {"case ignored, letters still count", "Hello\n", "Help\n", kCase, {{0, 1, 0, 1}}},
    {"every option", "A b\r\nC\r\n", "ab\nc", kSpace | kCase | kEnds, {}},
    {"encodings differ, text the same", "\xEF\xBB\xBFh\xC3\xA9\n", std::string("\xFF\xFEh\0\xE9\0\n\0", 8), 0, {}},
};

TEST(TextCompareTest, TextPairsGiveTheirHunks) {
    for (const TextPair& c : kTextPairs) {
        SCOPED_TRACE(c.name);
        diff::CompareOptions options;
        options.ignoreWhiteSpace = (c.options & kSpace) != 0;
        options.ignoreCase = (c.options & kCase) != 0;
        options.ignoreLineEnds = (c.options & kEnds) != 0;
        const diff::Comparison result = diff::CompareSides(Decode(c.left), Decode(c.right), options);
        EXPECT_EQ(result.hunks, c.hunks);
        // No row here holds contents that are not text, so the verdict follows from the hunks
        // alone.
        EXPECT_EQ(result.verdict, c.hunks.empty() ? diff::Verdict::Identical : diff::Verdict::Different);
    }
}

TEST(TextCompareTest, RowsFaceEachOtherAndFillersPadTheShorterSide) {
    const diff::Comparison result =
        diff::CompareSides(Decode("a\nb\nc\nd\n"), Decode("a\nB\nX\nY\nd\ne\n"), diff::CompareOptions());
    using diff::RowKind;
    // Line numbers from 0, with -1 for a filler. The first hunk sets b, c against B, X, Y: two
    // pairs share a row, and Y, left over, faces a filler.
    const std::vector<std::pair<int, int>> sides = {{0, 0}, {1, 1}, {2, 2}, {-1, 3}, {3, 4}, {-1, 5}};
    const std::vector<RowKind> kinds = {RowKind::Same, RowKind::Changed, RowKind::Changed, RowKind::Added,
                                        RowKind::Same, RowKind::Added};
    ASSERT_EQ(result.layout.rows.size(), sides.size());
    for (size_t r = 0; r < sides.size(); ++r) {
        EXPECT_EQ(result.layout.rows[r].left, sides[r].first) << "row " << r;
        EXPECT_EQ(result.layout.rows[r].right, sides[r].second) << "row " << r;
        EXPECT_EQ(result.layout.rows[r].kind, kinds[r]) << "row " << r;
    }
    // The row where each hunk begins: the change at row 1 and the added "e" at row 5.
    EXPECT_EQ(result.layout.changes, (std::vector<size_t>{1, 5}));
}

TEST(TextCompareTest, ContentsThatAreNotTextDifferUnlessTheirHashesAgree) {
    diff::TextFile a = Decode(std::string("x\0", 2)), b = a, text = Decode("x\n");
    // Sizes and hashes are set by hand. As b is a copy of a, the change of b's hash below is all
    // that turns the verdict from Identical to Binary.
    a.size = b.size = 2;
    a.sha256 = b.sha256 = L"00";
    EXPECT_EQ(diff::CompareSides(a, b, diff::CompareOptions()).verdict, diff::Verdict::Identical);
    b.sha256 = L"01";
    EXPECT_EQ(diff::CompareSides(a, b, diff::CompareOptions()).verdict, diff::Verdict::Binary);
    EXPECT_EQ(diff::CompareSides(text, a, diff::CompareOptions()).verdict, diff::Verdict::Binary);
    EXPECT_EQ(diff::CompareSides(text, text, diff::CompareOptions()).verdict, diff::Verdict::Identical);
}

} // namespace
