// FormatVssDate: fixed pictures through the platform's conversion and the
// user locale's date and time functions.
#include <windows.h>
#include <oleauto.h>
#include <cmath>
#include <limits>
#include <string>
#include <gtest/gtest.h>
#include "views/VssDate.h"

namespace {

// Checks the text FormatVssDate gives for a DATE against literal strings. Calendar dates reach it
// through MakeDate, while raw doubles cover the day-zero epoch and values that have no calendar
// date. The last two tests change the user's locale settings or the thread's locale around the
// same call and expect the text to stay the same. Those settings outlive the code that changes
// them, so each test puts them back before it ends.
DATE MakeDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME st = {};
    st.wYear = year; st.wMonth = month; st.wDay = day;
    st.wHour = hour; st.wMinute = minute; st.wSecond = second;
    DATE date = 0;
    // A failed conversion is recorded but does not stop the test: date stays 0, which would format
    // as 30 December 1899.
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
    return date;
}

std::wstring Text(DATE date) { return FormatVssDate(date).c_str(); }

struct DateCase {
    WORD year, month, day, hour, minute, second;
    const wchar_t* expected;
};

// The year prints as two digits, so 1904 and 2004 both give 04, and 1999 and 9999 both give 99.
// Hours run on a 12-hour clock: 0 becomes 12 AM and 13 becomes 01 PM.
const DateCase kDateCases[] = {
    {2004, 3, 5, 14, 7, 9, L"03/05/04 02:07:09 PM"},
    {2001, 7, 4, 0, 0, 0, L"07/04/01 12:00:00 AM"},      // midnight
    {2001, 7, 4, 12, 0, 0, L"07/04/01 12:00:00 PM"},     // noon
    {2001, 7, 4, 0, 59, 59, L"07/04/01 12:59:59 AM"},
    {2001, 7, 4, 23, 59, 59, L"07/04/01 11:59:59 PM"},
    {2000, 1, 1, 1, 2, 3, L"01/01/00 01:02:03 AM"},      // year 2000, leading zeros
    {2000, 12, 31, 13, 0, 0, L"12/31/00 01:00:00 PM"},
    {1904, 2, 29, 9, 8, 7, L"02/29/04 09:08:07 AM"},
    {2004, 11, 9, 10, 10, 10, L"11/09/04 10:10:10 AM"},
    {1999, 9, 9, 9, 9, 9, L"09/09/99 09:09:09 AM"},
    {9999, 12, 31, 23, 59, 59, L"12/31/99 11:59:59 PM"},
};

TEST(FormatVssDate, FixedPicturesForCalendarDates) {
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                        << c.minute << ":" << c.second);
        EXPECT_EQ(Text(MakeDate(c.year, c.month, c.day, c.hour, c.minute, c.second)), c.expected);
    }
}

TEST(FormatVssDate, ZeroIsTheEpochAtMidnight) {
    // Day 0 is 30 December 1899. 1.5 is one day and half a day later, hence noon on the 31st.
    EXPECT_EQ(Text(0.0), L"12/30/99 12:00:00 AM");
    EXPECT_EQ(Text(1.5), L"12/31/99 12:00:00 PM");
    // The whole part -1 steps back to the 29th and the fraction .25 then adds six hours. Plain
    // subtraction would instead give 18:00 on the 28th.
    EXPECT_EQ(Text(-1.25), L"12/29/99 06:00:00 AM");   // negative days, time counted forward
}

TEST(FormatVssDate, UnconvertibleValuesGiveFormatError) {
    // 3e6 lies just past the last day a DATE can hold, 2958465 (31 December 9999); the ten-million
    // values are far outside on both sides.
    const DATE bad[] = {1e7, -1e7, 3e6, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
    for (DATE date : bad) {
        SCOPED_TRACE(date);
        EXPECT_EQ(Text(date), L"Format error");
    }
    // Converted, but the locale functions take no year before 1601.
    EXPECT_EQ(Text(MakeDate(100, 1, 1, 0, 0, 0)), L"Format error");
}

// The user's own settings: another date order and other separators must not
// change the fixed pictures. (The AM/PM designators, which do follow them,
// are left alone: the settings are the prefix's, shared with tests running
// at the same time.)
class UserLocaleOverride {
public:
    // The old value must be read before the new one is written, or there would be nothing to go
    // back to.
    UserLocaleOverride(LCTYPE type, const wchar_t* value) : type_(type) {
        wchar_t old[256] = {};
        saved_ = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, old, 256) > 0;
        old_ = old;
        set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value) != FALSE;
    }
    ~UserLocaleOverride() {
        // Skipped when the old value could not be read, since old_ would then overwrite the
        // setting with nothing useful.
        if (saved_) SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, old_.c_str());
    }
    // Needs both halves: a setting that changed but could not be saved also counts as not applied.
    bool Applied() const { return set_ && saved_; }
private:
    LCTYPE type_;
    std::wstring old_;
    bool saved_ = false;
    bool set_ = false;
};

std::wstring UserLocaleText(LCTYPE type) {
    wchar_t text[256] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, type, text, 256);
    return text;
}

TEST(FormatVssDate, UserSettingsWithAnotherOrderKeepMonthDayYearAndLiteralSeparators) {
    const DATE date = MakeDate(2004, 3, 5, 14, 7, 9);
    // Both originals are taken before any override exists, for comparison once the block has
    // ended.
    const std::wstring originalShortDate = UserLocaleText(LOCALE_SSHORTDATE);
    const std::wstring originalText = Text(date);
    {
        // The overrides last until the closing brace and are undone in reverse order. A failing
        // ASSERT inside the block returns from the test, which runs their destructors too.
        UserLocaleOverride shortDate(LOCALE_SSHORTDATE, L"yyyy-dd-MM");
        UserLocaleOverride dateSeparator(LOCALE_SDATE, L"-");
        UserLocaleOverride timeFormat(LOCALE_STIMEFORMAT, L"HH.mm.ss");
        UserLocaleOverride timeSeparator(LOCALE_STIME, L".");
        ASSERT_TRUE(shortDate.Applied() && dateSeparator.Applied() && timeFormat.Applied() &&
                    timeSeparator.Applied());
        // The settings took: the locale's own short date follows them.
        ASSERT_EQ(UserLocaleText(LOCALE_SSHORTDATE), L"yyyy-dd-MM");
        wchar_t localeDate[256] = {};
        SYSTEMTIME st = {};
        ASSERT_TRUE(VariantTimeToSystemTime(date, &st));
        ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, localeDate, 256), 0);
        // 5 March comes out as 05-03, day first, which proves the new order is really in force.
        EXPECT_EQ(std::wstring(localeDate), L"2004-05-03");

        wchar_t localeTime[256] = {};
        ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, localeTime, 256), 0);
        EXPECT_EQ(std::wstring(localeTime), L"14.07.09");

        EXPECT_EQ(Text(date), L"03/05/04 02:07:09 PM");
        EXPECT_EQ(Text(MakeDate(2004, 3, 5, 2, 7, 9)), L"03/05/04 02:07:09 AM");
    }
    EXPECT_EQ(UserLocaleText(LOCALE_SSHORTDATE), originalShortDate);   // restored
    EXPECT_EQ(Text(date), originalText);
}

TEST(FormatVssDate, ThreadLocaleDoesNotChangeTheText) {
    const LCID before = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
    // Formatted while the German locale is set; the thread's locale is restored before the check.
    const std::wstring text = Text(MakeDate(2004, 3, 5, 14, 7, 9));
    SetThreadLocale(before);
    EXPECT_EQ(text, L"03/05/04 02:07:09 PM");
}

} // namespace
