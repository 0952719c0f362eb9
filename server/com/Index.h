#pragma once
// Collection indexes as scripts and programs pass them: a number counted
// from 1 in any numeric VARIANT type (by reference too), or a text.
#include <windows.h>
#include <oleauto.h>
#include <string>

namespace vsscom {

struct IndexValue {
    bool isText = false;
    std::wstring text;   // when isText: the text as given
    long number = 0;     // a number, or the text's number when it reads as one
    bool textIsNumber = false;
};

// Reads an index; a value of no usable type fails with DISP_E_TYPEMISMATCH
// and a description naming `what` ("an item of $/Web").
IndexValue ReadIndex(const VARIANT& index, const std::wstring& what);

// Checks a number against a collection of `count` elements (1..count) and
// gives the 0-based position; out of range fails with DISP_E_BADINDEX.
size_t Position(long number, size_t count, const std::wstring& what);

} // namespace vsscom
