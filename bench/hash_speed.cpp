// The content hash's speed: SHA-256 through the system's BCrypt (what the
// store used before), the store's own with the code it picks, and each of
// its two block codes alone. Best of 5 rounds each:
//   - throughput on a 64 MB content hashed in 1 MB parts, as a get or a
//     check in reads it;
//   - the time of one call on a 4 KB content (a small file's hash).
//   hash_speed [--mb N]
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "server/store/Sha256.h"
#include "tests/store/SystemSha256.h"

namespace {

constexpr int kRounds = 5;
constexpr size_t kPart = 1 << 20;
constexpr int kSmallCalls = 2000;
constexpr size_t kSmall = 4096;

using Hash = std::function<store::Bytes(const std::uint8_t*, size_t)>;

store::Bytes InParts(store::Sha256Code code, const std::vector<std::uint8_t>& content) {
    store::Sha256Stream hasher(code);
    for (size_t at = 0; at < content.size(); at += kPart)
        hasher.Add(content.data() + at, std::min(kPart, content.size() - at));
    return hasher.Finish();
}

// Best seconds of kRounds runs of f.
double Best(const std::function<void()>& f) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const double start = bench::Seconds();
        f();
        best = std::min(best, bench::Seconds() - start);
    }
    return best;
}

} // namespace

int main() {
    bench::PrintHeader();
    const long mb = bench::CountOption(L"--mb", nullptr, 64);
    std::vector<std::uint8_t> content(static_cast<size_t>(mb) << 20);
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    const store::Bytes expected = storetest::SystemSha256(content.data(), content.size());

    struct Way {
        const char* name;
        bool available;
        std::function<store::Bytes(const std::vector<std::uint8_t>&)> whole;
        Hash one;
    };
    const Way ways[] = {
        {"bcrypt", true, [](const std::vector<std::uint8_t>& c) { return storetest::SystemSha256(c.data(), c.size()); },
         storetest::SystemSha256},
        {"store", true, [](const std::vector<std::uint8_t>& c) { return InParts(store::Sha256Code::Fastest, c); },
         store::Sha256},
        {"sha_instructions", store::Sha256CodeAvailable(store::Sha256Code::ShaInstructions),
         [](const std::vector<std::uint8_t>& c) { return InParts(store::Sha256Code::ShaInstructions, c); },
         [](const std::uint8_t* d, size_t n) {
             store::Sha256Stream h(store::Sha256Code::ShaInstructions);
             h.Add(d, n);
             return h.Finish();
         }},
        {"portable", true, [](const std::vector<std::uint8_t>& c) { return InParts(store::Sha256Code::Portable, c); },
         [](const std::uint8_t* d, size_t n) {
             store::Sha256Stream h(store::Sha256Code::Portable);
             h.Add(d, n);
             return h.Finish();
         }},
    };

    bench::Section("SHA-256 of " + std::to_string(mb) + " MB in 1 MB parts (best of " + std::to_string(kRounds) +
                   "), and of one 4 KB content a call");
    int status = 0;
    for (const Way& way : ways) {
        if (!way.available) {
            std::printf("# %s: not on this CPU\n", way.name);
            continue;
        }
        store::Bytes digest;
        const double seconds = Best([&] { digest = way.whole(content); });
        if (digest != expected) {
            std::printf("# %s gives another digest\n", way.name);
            status = 1;
        }
        const double small = Best([&] {
            for (int i = 0; i < kSmallCalls; ++i) way.one(content.data() + static_cast<size_t>(i) * 64, kSmall);
        });
        bench::Figure(std::string(way.name) + ".throughput", static_cast<double>(mb) / seconds, "MB/s");
        bench::Figure(std::string(way.name) + ".call_4kb", small / kSmallCalls * 1e6, "us", 2);
    }
    return status;
}
