#pragma once
#include <windows.h>
#include "sourcesafe.h"

namespace vsscom {

// The coclass VSSDatabase: a new, not yet opened database object.
HRESULT CreateDatabaseObject(IVSSDatabase** out) noexcept;

} // namespace vsscom
