// VisibleText: which characters are written out, that everything else stays
// as it is, and that FromVisibleText gives back exactly the text.
#include <string>
#include <gtest/gtest.h>
#include "toolkit/VisibleText.h"

namespace {

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t ch : text) {
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[16];
            snprintf(hex, sizeof(hex), "\\u%04X", static_cast<unsigned>(ch));
            out += hex;
        }
    }
    return out;
}

// Passes the length along, so a text with an embedded null is processed to its end.
std::wstring Shown(const std::wstring& text, tk::LineBreaks lineBreaks = tk::LineBreaks::Escape) {
    const tk::String shown = tk::VisibleText(text.c_str(), text.size(), lineBreaks);
    return std::wstring(shown.c_str(), shown.Length());
}

// The way back from the written-out form, again by length and not by terminator.
std::wstring Back(const std::wstring& shown) {
    const tk::String text = tk::FromVisibleText(tk::String(shown.c_str(), shown.size()));
    return std::wstring(text.c_str(), text.Length());
}

// Each pair is used in both directions. A surrogate pair gets one escape for the whole character,
// so U+E0001 becomes <U+E0001>, while an unpaired half gets its own. A "<" is written out only
// where a valid escape follows, meaning four to six uppercase hex digits up to 10FFFF and a
// closing ">". Hence <U+0041> changes, but <U+12>, <U+110000> and <U+00e9> do not.
const struct {
    std::wstring text;
    std::wstring shown;
} kCases[] = {
    // bidirectional controls
    {L"report\u202Etxt.bat", L"report<U+202E>txt.bat"},
    {L"\u202A\u202B\u202C\u202D", L"<U+202A><U+202B><U+202C><U+202D>"},
    {L"\u2066\u2067\u2068\u2069", L"<U+2066><U+2067><U+2068><U+2069>"},
    {L"a\u200Eb\u200Fc\u061Cd", L"a<U+200E>b<U+200F>c<U+061C>d"},
    // other format characters and invisible ones
    {L"\u200B\u200C\u200D\u2060\uFEFF", L"<U+200B><U+200C><U+200D><U+2060><U+FEFF>"},
    {L"soft\u00ADhyphen", L"soft<U+00AD>hyphen"},
    {L"\u0600\u06DD\u070F\u180E\u2064\uFFF9\uFFFB", L"<U+0600><U+06DD><U+070F><U+180E><U+2064><U+FFF9><U+FFFB>"},
    {L"\u115F\u3164\uFFA0\u034F", L"<U+115F><U+3164><U+FFA0><U+034F>"},
    {L"line\u2028para\u2029", L"line<U+2028>para<U+2029>"},
    {L"tag\U000E0001\U000E0041\U000E007F", L"tag<U+E0001><U+E0041><U+E007F>"},
    {L"\U0001D173", L"<U+1D173>"},
    // controls
    {std::wstring(L"nul\0x", 5), L"nul<U+0000>x"},
    {L"\t\r\n\x1B\x7F", L"<U+0009><U+000D><U+000A><U+001B><U+007F>"},
    {L"c1\x80\x85\x9F", L"c1<U+0080><U+0085><U+009F>"},
    // half a surrogate pair
    {L"lone\xD800", L"lone<U+D800>"},
    {L"\xDC00lone", L"<U+DC00>lone"},
    {L"\xDBFF\xDBFF\xDFFF", L"<U+DBFF>\xDBFF\xDFFF"},
    // a "<" that would read as an escape, and one that would not
    {L"x<U+202E>y", L"x<U+003C>U+202E>y"},
    {L"<U+0041>", L"<U+003C>U+0041>"},
    {L"<U+10FFFF>", L"<U+003C>U+10FFFF>"},
    {L"<U+110000>", L"<U+110000>"},
    {L"<U+12>", L"<U+12>"},
    {L"<U+1234567>", L"<U+1234567>"},
    {L"<U+00e9>", L"<U+00e9>"},
    {L"<U+00E9", L"<U+00E9"},
    {L"a<b>c <", L"a<b>c <"},
    {L"<U+20\u202E>", L"<U+20<U+202E>>"},
    // shown as they are
    {L"", L""},
    {L"main.cpp", L"main.cpp"},
    {L"a..b.txt", L"a..b.txt"},
    {L"R\u00E9sum\u00E9 na\u00EFve \u00C5ngstr\u00F6m", L"R\u00E9sum\u00E9 na\u00EFve \u00C5ngstr\u00F6m"},
    {L"\u65E5\u672C\u8A9E \u4E2D\u6587 \uD55C\uAD6D\uC5B4", L"\u65E5\u672C\u8A9E \u4E2D\u6587 \uD55C\uAD6D\uC5B4"},
    {L"\u05E2\u05D1\u05E8\u05D9\u05EA \u0627\u0644\u0639\u0631\u0628\u064A\u0629",
     L"\u05E2\u05D1\u05E8\u05D9\u05EA \u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
    {L"\U0001F600\U0001F44D\U0001F3FD \u2764\uFE0F \U0001F1E9\U0001F1EA",
     L"\U0001F600\U0001F44D\U0001F3FD \u2764\uFE0F \U0001F1E9\U0001F1EA"},
    {L"e\u0301 \u8FBB\U000E0100", L"e\u0301 \u8FBB\U000E0100"},
    {L"\u00A0nbsp\u3000", L"\u00A0nbsp\u3000"},
};

TEST(VisibleText, HiddenCharactersAreWrittenOutAndEverythingElseStays) {
    for (const auto& c : kCases) {
        EXPECT_EQ(Narrow(c.shown), Narrow(Shown(c.text))) << Narrow(c.text);
        // The quick test has to agree with the conversion: true exactly when the shown form
        // differs from the text.
        EXPECT_EQ(c.shown != c.text, tk::NeedsVisibleText(c.text.c_str(), c.text.size())) << Narrow(c.text);
    }
}

// For the round trip to hold, the conversion must also protect its own output. A second pass turns
// <U+202E> into <U+003C>U+202E>, and undoing it once has to give <U+202E> again, not the hidden
// character.
TEST(VisibleText, FromVisibleTextGivesBackTheText) {
    for (const auto& c : kCases) {
        EXPECT_EQ(Narrow(c.text), Narrow(Back(c.shown))) << Narrow(c.shown);
        // Written out twice, undone twice.
        EXPECT_EQ(Narrow(c.text), Narrow(Back(Back(Shown(Shown(c.text)))))) << Narrow(c.text);
    }
    // Every code unit, alone and between letters.
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        // The leading "<U+" puts the unit where an escape's digits would begin, and the second
        // copy comes at the end of the text after a letter. Surrogate values are unpaired in both
        // places.
        const std::wstring text = std::wstring(L"<U+") + static_cast<wchar_t>(unit) + L"x" + static_cast<wchar_t>(unit);
        // ASSERT stops at the first bad unit, so a broken conversion does not report thousands of
        // failures.
        ASSERT_EQ(Narrow(text), Narrow(Back(Shown(text)))) << unit;
    }
}

TEST(VisibleText, AMultiLineFieldKeepsItsLineBreaksAndTabs) {
    // Keep leaves carriage return, line feed and tab alone, so this text comes back unchanged.
    EXPECT_EQ(Narrow(L"one\r\ntwo\tthree\n"), Narrow(Shown(L"one\r\ntwo\tthree\n", tk::LineBreaks::Keep)));
    // Only those three are spared: the vertical tab and U+0085 are still written out, and so is
    // the direction mark.
    EXPECT_EQ(Narrow(L"one\r\n<U+202E>two<U+000B><U+0085>"),
              Narrow(Shown(L"one\r\n\u202Etwo\x0B\x85", tk::LineBreaks::Keep)));
    // Held in a named variable so that the pointer from c_str() stays valid for the comparison.
    const tk::String kept = tk::VisibleText(tk::String(L"a\r\nb"), tk::LineBreaks::Keep);
    EXPECT_STREQ(L"a\r\nb", kept.c_str());
}

TEST(VisibleText, ATextThatNeedsNothingIsTheSameString) {
    const tk::String name(L"R\u00E9sum\u00E9.txt");
    // Sharing the buffer shows that no copy was made, which equal text alone would not.
    EXPECT_TRUE(tk::VisibleText(name).IsSharedWith(name));
    EXPECT_TRUE(tk::FromVisibleText(name).IsSharedWith(name));
    EXPECT_FALSE(tk::NeedsVisibleText(nullptr, 0));
    // A null pointer gives an empty result even when the length claims 3 characters.
    EXPECT_TRUE(tk::VisibleText(nullptr, 3).IsEmpty());
}

TEST(VisibleText, HiddenCodePointsByRange) {
    // Most values sit at the edge of a range, so a limit that is off by one fails: 0x200A is shown
    // and 0x200B hidden. The block from 0xE0000 to 0xE0FFF is hidden except for a gap from 0xE0100
    // to 0xE01EF, which needs both of its ends checked.
    const struct {
        unsigned long codePoint;
        bool hidden;
    } cases[] = {
        {0x0000, true},  {0x001F, true},  {0x0020, false}, {0x007E, false}, {0x007F, true},   {0x009F, true},
        {0x00A0, false}, {0x00AD, true},  {0x0300, false}, {0x034F, true},  {0x200A, false},  {0x200B, true},
        {0x200F, true},  {0x2010, false}, {0x2027, false}, {0x2028, true},  {0x202E, true},   {0x202F, false},
        {0x2065, true},  {0x2070, false}, {0xFE0F, false}, {0xFEFF, true},  {0xFFFC, false},  {0xFFFD, false},
        {0xD800, true},  {0xDFFF, true},  {0x1F600, false}, {0xE0000, true}, {0xE0100, false}, {0xE01EF, false},
        {0xE01F0, true}, {0xE0FFF, true}, {0xE1000, false}, {0x10FFFF, false},
    };
    // Prints the code point in hex on failure, in the form the table uses.
    for (const auto& c : cases) EXPECT_EQ(c.hidden, tk::IsHiddenCharacter(c.codePoint)) << std::hex << c.codePoint;
}

} // namespace
