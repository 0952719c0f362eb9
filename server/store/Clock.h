#pragma once
// The time stamps of records: OLE Automation dates in local time.
#include <windows.h>
#include <oleauto.h>

namespace store {

inline double NowAsOleDate()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    double date = 0;
    if (!SystemTimeToVariantTime(&now, &date))
        return 0;
    return date;
}

} // namespace store
