#pragma once
// Names as the user may see them: a character that shows nothing, or that
// changes how the text around it is shown, is written out as an escape.
//
// A name comes from a database anyone with write access to its folder can
// change. A right-to-left override (U+202E) makes "report<U+202E>txt.bat"
// read "reporttab.txt"; a zero-width space makes two names look alike; a
// control character may break the line. So the views show every such
// character as "<U+XXXX>" (four to six upper-case hex digits), and nothing
// else changes: accented letters, CJK, emoji (surrogate pairs, variation
// selectors, skin tones) show as they are.
//
// Hidden, and so escaped:
//   - C0 controls U+0000-001F, DEL U+007F and C1 controls U+0080-009F;
//   - every format character (general category Cf): the bidirectional
//     embeddings, overrides and isolates U+202A-202E and U+2066-2069, the
//     marks U+200E, U+200F and U+061C, U+200B-200D, U+2060-2064, U+FEFF,
//     the soft hyphen U+00AD, the tags U+E0001 and U+E0020-E007F and the
//     others up to Unicode 15;
//   - the line and paragraph separators U+2028 and U+2029;
//   - the characters that draw as nothing though they are letters or marks
//     (the Hangul fillers U+115F, U+1160, U+3164, U+FFA0, the combining
//     grapheme joiner U+034F, U+17B4 and U+17B5) and the unassigned
//     default-ignorable code points U+2065, U+FFF0-FFF8 and U+E0000-E0FFF
//     outside the variation selectors U+E0100-E01EF;
//   - half of a surrogate pair without its other half.
// The joiner U+200D is escaped with the other format characters, so an
// emoji built of several joined ones shows its joiners.
//
// The escape can be undone: a "<" that already stands before "U+", hex
// digits and ">" is itself written "<U+003C>", so FromVisibleText gives
// back exactly the name. A control that shows a name in place of storing it
// (the tree builds paths from its node texts) reads the name back with it.
#include <cstddef>
#include "toolkit/String.h"

namespace tk {

// Whether `codePoint` is one of the hidden characters above (a lone
// surrogate is passed as its own value).
bool IsHiddenCharacter(unsigned long codePoint) noexcept;

// Whether VisibleText would change `text`: it holds a hidden character or
// a "<" that would be read as an escape. Costs one pass and no allocation.
bool NeedsVisibleText(const wchar_t* text, size_t length) noexcept;

enum class LineBreaks { Escape, Keep };

// `text` with every hidden character written as "<U+XXXX>". With
// LineBreaks::Keep, CR, LF and TAB stay as they are (a multi-line field).
String VisibleText(const wchar_t* text, size_t length, LineBreaks lineBreaks = LineBreaks::Escape);
String VisibleText(const String& text, LineBreaks lineBreaks = LineBreaks::Escape);

// The text VisibleText was given, from what it made of it.
String FromVisibleText(const String& shown);

} // namespace tk
