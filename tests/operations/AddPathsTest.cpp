// The item field of Add File: one path as it stands, or several quoted.
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/AddPaths.h"
#include "tests/support/FakeVss.h"

namespace {

// Checks both directions of the field's text: PathsToAdd splits it into paths, AddPathsText builds
// it from paths. Read copies the split result into std::wstring values, so that whole lists
// compare and print in one EXPECT_EQ. The first test feeds it fixed texts, the second the text
// AddPathsText has just written, so the two functions must agree on the quoting.
std::vector<std::wstring> Read(const wchar_t* text) {
    std::vector<std::wstring> paths;
    for (const tk::String& path : itemcommands::PathsToAdd(text)) paths.push_back(path.c_str());
    return paths;
}

TEST(AddPathsTest, ReadsSeveralQuotedPathsAndAnythingElseAsOnePathAsTyped) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> paths;
    };
    const Case cases[] = {
        {L"C:\\in\\new.txt", {L"C:\\in\\new.txt"}},
        {L"C:\\My Files\\new file.txt", {L"C:\\My Files\\new file.txt"}},
        {L"", {L""}},
        {L"  C:\\in\\a.txt ", {L"  C:\\in\\a.txt "}},
        {L"\"C:\\in\\a.txt\" \"C:\\My Files\\b c.txt\"", {L"C:\\in\\a.txt", L"C:\\My Files\\b c.txt"}},
        {L"  \"C:\\a.txt\"   \"C:\\b.txt\"\t\"C:\\c.txt\"  ", {L"C:\\a.txt", L"C:\\b.txt", L"C:\\c.txt"}},
        {L"\"C:\\in\\a b.txt\"", {L"C:\\in\\a b.txt"}},
        // Not a list of quoted paths: the text goes to the server as typed.
        {L"\"C:\\a.txt\" C:\\b.txt", {L"\"C:\\a.txt\" C:\\b.txt"}},
        {L"\"C:\\a.txt", {L"\"C:\\a.txt"}},
        {L"\"C:\\a.txt\"\"C:\\b.txt\"", {L"\"C:\\a.txt\"\"C:\\b.txt\""}},
        {L"\"C:\\a.txt\" \"\"", {L"\"C:\\a.txt\" \"\""}},
        {L"\"C:\\a.txt\"x", {L"\"C:\\a.txt\"x"}},
        {L"  ", {L"  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.text));
        // A text that is not wholly a list comes back as one element, quotes and blanks included.
        // That holds for the empty text too, which gives one empty path and not an empty list.
        EXPECT_EQ(c.paths, Read(c.text));
    }
}

TEST(AddPathsTest, WritesOnePathAsItIsAndSeveralQuotedSoTheyReadBack) {
    EXPECT_EQ(std::wstring(L"C:\\My Files\\a b.txt"),
              std::wstring(itemcommands::AddPathsText({L"C:\\My Files\\a b.txt"}).c_str()));
    const std::vector<tk::String> several = {L"C:\\in\\a.txt", L"C:\\My Files\\b c.txt", L"D:\\d.txt"};
    const tk::String text = itemcommands::AddPathsText(several);
    EXPECT_EQ(std::wstring(L"\"C:\\in\\a.txt\" \"C:\\My Files\\b c.txt\" \"D:\\d.txt\""), std::wstring(text.c_str()));
    // The outer parentheses keep the commas of the braced list from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\in\\a.txt", L"C:\\My Files\\b c.txt", L"D:\\d.txt"}),
              Read(text.c_str()));
}

} // namespace
