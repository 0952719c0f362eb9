#pragma once
// The iteration counts of PBKDF2 the store accepts. The time a login takes
// grows with the count, and every count comes from a file anyone who may
// write the database's folder can change: a count past the range would make
// a login hang for hours, one below it would hash new passwords so cheaply
// that the users file gives them away. A count outside the range is damage.
#include <cstdint>
#include <string>

namespace store {

constexpr std::uint32_t kFewestIterations = 10000;
constexpr std::uint32_t kMostIterations = 10000000;
constexpr std::uint32_t kDefaultIterations = 600000;

// Whether a stored or asked-for count lies in the range.
bool IterationsAccepted(std::uint64_t iterations);

// "outside 10,000 to 10,000,000" (or the lower floor tests set).
std::wstring IterationRangeText();

// "FILE is damaged: WHAT N iterations, outside ...".
std::wstring IterationsDamage(const std::wstring& file, const std::wstring& what, std::uint64_t iterations);

// For tests, which hash with a few iterations for speed: lowers the fewest
// accepted, in this process only. Nothing a file holds reaches it.
void AcceptFewerIterations(std::uint32_t fewest);

} // namespace store
