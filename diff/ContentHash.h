#pragma once
// SHA-256 of a block of bytes through BCrypt, as 64 lower-case hex digits.
#include <windows.h>
#include <cstdint>
#include <string>

namespace diff {

HRESULT Sha256Hex(const std::uint8_t* bytes, size_t count, std::wstring& hex);

} // namespace diff
