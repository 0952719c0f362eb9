// The range of PBKDF2 iteration counts.
#include "server/store/Passwords.h"

#include <atomic>

namespace store {

namespace {

// Holds the lowest iteration count accepted and words the complaint about a count out of range.
// The bound is one shared atomic that starts at kFewestIterations; the check and the message both
// load it afresh, so a change through AcceptFewerIterations shows in both.
std::atomic<std::uint32_t>& Fewest()
{
    static std::atomic<std::uint32_t> fewest(kFewestIterations);
    return fewest;
}

std::wstring Grouped(std::uint32_t n)
{
    std::wstring digits = std::to_wstring(n);
    // Works from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and then
    // 1,234,567.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, L",");
    return digits;
}

} // namespace

bool IterationsAccepted(std::uint64_t iterations)
{
    return iterations >= Fewest().load() && iterations <= kMostIterations;
}

std::wstring IterationRangeText()
{
    return L"outside " + Grouped(Fewest().load()) + L" to " + Grouped(kMostIterations);
}

std::wstring IterationsDamage(const std::wstring& file, const std::wstring& what, std::uint64_t iterations)
{
    return file + L" is damaged: " + what + L" " + std::to_wstring(iterations) + L" iterations, " + IterationRangeText() + L".";
}

void AcceptFewerIterations(std::uint32_t fewest)
{
    // Zero becomes 1, and a value above kFewestIterations is held to it, so the bound is never
    // stricter than at the start.
    Fewest().store(fewest == 0 ? 1 : (fewest < kFewestIterations ? fewest : kFewestIterations));
}

} // namespace store
