#pragma once
// One element of a version enumeration as a version record.
#include "toolkit/Com.h"
#include "sourcesafe.h"

// The version record behind an element fetched from IEnumVARIANT, or none
// when the element is not one (wrong type, null object, no IVSSVersion).
tk::ComPtr<IVSSVersion> VersionOf(const VARIANT& element);

// The enumerator of an item's history, or none when the server gives none.
// Raises on a failed get_Versions or _NewEnum.
tk::ComPtr<IEnumVARIANT> EnumerateVersions(IVSSItem& item, long flags);

// Next with a count of 1. False at the end of the enumeration, and when the
// server claims success but delivers nothing (which would otherwise loop for
// ever); raises when Next fails.
bool FetchNext(IEnumVARIANT& enumerator, tk::Variant& element);
