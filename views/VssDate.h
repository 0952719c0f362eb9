#pragma once
// The one date-and-time text of the program: MM/dd/yy hh:mm:ss tt.
#include <windows.h>
#include <wtypes.h>   // DATE
#include "toolkit/String.h"

tk::String FormatVssDate(DATE date);
