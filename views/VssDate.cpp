#include "views/VssDate.h"
#include <oleauto.h>
#include <cmath>

tk::String FormatVssDate(DATE date) {
    tk::String result(L"Format error");
    // Wine's conversion takes a NaN for day 0; no moment in time is behind it.
    if (!std::isfinite(date)) return result;
    SYSTEMTIME st = {};
    if (!VariantTimeToSystemTime(date, &st)) return result;

    // The pictures fix the order and the separators; only AM/PM follows the locale.
    wchar_t datePart[256];
    wchar_t timePart[256];
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"MM'/'dd'/'yy", datePart, 256) == 0) return result;
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, L"hh':'mm':'ss tt", timePart, 256) == 0) return result;
    result = tk::String::Format(L"%s %s", datePart, timePart);
    return result;
}
