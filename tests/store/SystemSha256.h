#pragma once
// SHA-256 through the system's BCrypt, to check the store's own code
// against and to measure it next to.
#include "server/store/Sha256.h"

#include <cstddef>
#include <cstdint>

namespace storetest {

// Throws std::runtime_error when BCrypt fails.
store::Bytes SystemSha256(const std::uint8_t* data, size_t size);

} // namespace storetest
