#pragma once
// Which names an item or a user may have. One check serves the calls that
// give names and the decoding of every record that holds one, so a name
// that a call refuses never comes out of a store file either.
#include <string>

namespace store {

// Gives an empty text for a good name, else the reason ("The name a:b
// contains ':'."). Refused besides the characters Windows refuses in a file
// name: names ending in a dot or a space or made only of them (Windows
// drops those, so two names would share one local file), device names,
// control characters (C0 and C1) and invisible formatting characters
// (Unicode category Cf: the bidirectional controls, zero-width characters,
// the byte order mark), which make a name show as another.
std::wstring NameProblem(const std::wstring& name);

// The name as a message may show it: each character NameProblem refuses as
// invisible written as [U+XXXX].
std::wstring ShownName(const std::wstring& name);

} // namespace store
