/*
 * Compares the results of String::Format with literal expected texts. The first test uses whole
 * messages, the second goes through the conversions one by one, and the last forces a result of
 * several thousand characters. Comparison goes through F, which turns a String into a std::wstring
 * that gtest can compare and print.
 */
#include "toolkit/String.h"
#include <gtest/gtest.h>
#include <string>

using tk::String;

namespace {
// Takes the stored length instead of stopping at the terminator, so a wrong Length() fails the
// comparison too.
std::wstring F(const String& s) { return std::wstring(s.c_str(), s.Length()); }
}

// The texts the program formats, plus the conversions around them.
TEST(Format, ProgramTexts) {
    EXPECT_EQ(L"Unknown (-5)", F(String::Format(L"Unknown (%d)", -5)));
    EXPECT_EQ(L"Unknown (3)", F(String::Format(L"Unknown (%d)", 3)));
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT (alice)", F(String::Format(L"VSSFILE_CHECKEDOUT (%s)", L"alice")));
    EXPECT_EQ(L"bob et.al.", F(String::Format(L"%s et.al.", L"bob")));
    EXPECT_EQ(L"03/05/04 02:07:09 PM", F(String::Format(L"%s %s", L"03/05/04", L"02:07:09 PM")));
    EXPECT_EQ(L"Software\\Plenmark\\Quarrow", F(String::Format(L"Software\\%s\\%s", L"Plenmark", L"Quarrow")));
    // The argument is the c_str() pointer, which is what %s reads, not the String object.
    const String name(L"a.txt");
    EXPECT_EQ(L"Label for a.txt:", F(String::Format(L"Label for %s:", name.c_str())));
    EXPECT_EQ(L"$/x was not found in the Sourcesafe database.",
              F(String::Format(L"%s was not found in the Sourcesafe database.", L"$/x")));
}

TEST(Format, Conversions) {
    // Both sides of a row are kept together. In the less obvious rows, %*d reads its width first,
    // so 4, 1 gives "[   1]"; %hd keeps the low 16 bits, so 70000 becomes 70000 - 65536 = 4464; a
    // lone % at the end is copied as it stands.
    struct Case { String got; const wchar_t* expected; };
    const Case cases[] = {
        {String::Format(L"%d|%i|%u", 42, -7, 4000000000u), L"42|-7|4000000000"},
        {String::Format(L"%d", -2147483647 - 1), L"-2147483648"},
        {String::Format(L"%x %X %#x %08X", 0xbeefu, 0xbeefu, 255u, 0x80004005u), L"beef BEEF 0xff 80004005"},
        {String::Format(L"[%5d][%-5d][%05d][%+d][% d]", 12, 12, -12, 3, 3), L"[   12][12   ][-0012][+3][ 3]"},
        {String::Format(L"[%.3d][%*d][%-*d]", 7, 4, 1, 3, 2), L"[007][   1][2  ]"},
        {String::Format(L"%ls|%ws|%hs|%S", L"wide", L"w2", "narrow", "n2"), L"wide|w2|narrow|n2"},
        {String::Format(L"[%6s][%-6s][%.2s]", L"ab", L"ab", L"abcdef"), L"[    ab][ab    ][ab]"},
        {String::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {String::Format(L"%c%c%hc", L'x', 0x00e9, 'y'), L"x\x00e9y"},
        {String::Format(L"100%% %d%%", 5), L"100% 5%"},
        {String::Format(L"%I64d %lld %llu", -5000000000ll, 1ll << 40, 18446744073709551615ull),
         L"-5000000000 1099511627776 18446744073709551615"},
        {String::Format(L"%ld %lu %hd", -3l, 3ul, 70000), L"-3 3 4464"},
        {String::Format(L"%.2f %.1f %g", 3.14159, 1500.0, 0.5), L"3.14 1500.0 0.5"},
        {String::Format(L"%p", reinterpret_cast<void*>(0x1234)), L"00001234"},
        {String::Format(L"no conversions"), L"no conversions"},
        {String::Format(L"trailing %"), L"trailing %"},
        {String::Format(L""), L""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Names the failing row by its index, since the loop reports one source line for all rows.
        SCOPED_TRACE(i);
        EXPECT_EQ(std::wstring(cases[i].expected), F(cases[i].got));
    }
}

TEST(Format, LongResults) {
    // The result is 5003 characters long: the brackets, 5000 letters and one digit.
    std::wstring big(5000, L'q');
    const String s = String::Format(L"<%s>%d", big.c_str(), 9);
    EXPECT_EQ(L"<" + big + L">9", F(s));
}
