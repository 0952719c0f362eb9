// Many kills: a writer process killed at a random moment, a thousand times
// and more, with the durability test's checks after every kill (the store
// checks clean, no change half made, every acknowledged change there; see
// tests/store/KillRounds.h). Lanes run side by side, each on databases of its
// own, a fresh one every 100 kills so that a check's cost stays small.
// Prints kills, acknowledged changes and losses; exits with 1 on any problem.
//   store_kill_soak [KILLS [LANES]]     (default: 1000 kills in 4 lanes)
#include "bench/BenchSupport.h"
#include "tests/store/KillRounds.h"
#include "tests/store/StoreTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kKillsPerDatabase = 100;

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int kills = argc > 1 ? _wtoi(argv[1]) : 1000;
    int lanes = argc > 2 ? _wtoi(argv[2]) : 4;
    if (kills < 1 || lanes < 1 || lanes > 32) {
        std::fprintf(stderr, "usage: store_kill_soak [KILLS [LANES]]  (1 to 32 lanes)\n");
        return 2;
    }
    std::printf("%d kills in %d lanes, a new database every %d kills\n", kills, lanes, kKillsPerDatabase);
    std::fflush(stdout);
    double started = bench::Seconds();
    storetest::KillTally total;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&, lane] {
            int mine = kills / lanes + (lane < kills % lanes ? 1 : 0);
            for (int done = 0, database = 0; done < mine; ++database) {
                int rounds = mine - done < kKillsPerDatabase ? mine - done : kKillsPerDatabase;
                storetest::TempFolder folder(L"kill-soak");
                unsigned seed = static_cast<unsigned>(1000 + lane * 1000 + database);
                storetest::KillTally t = storetest::RunKillRounds(folder.Path(), rounds, seed);
                std::lock_guard<std::mutex> hold(mutex);
                total.Add(t);
                std::printf("lane %d, database %d: %d kills, %ld changes acknowledged, %ld lost%s\n", lane, database, t.kills,
                            t.acknowledged, t.losses, t.problems.empty() ? "" : ", PROBLEMS");
                std::fflush(stdout);
                if (!t.problems.empty())
                    break;   // the lane stops at its first problem
                done += rounds;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    double seconds = bench::Seconds() - started;
    std::printf("\n%d kills (%d while the writer ran) in %.0f s, %.0f ms a kill\n", total.kills, total.killedMidRun, seconds,
                total.kills > 0 ? seconds * 1000.0 / total.kills : 0.0);
    std::printf("%ld changes acknowledged, %ld lost; %ld adds and batches committed but never acknowledged\n",
                total.acknowledged, total.losses, total.committedUnacknowledged);
    std::printf("%u problems\n", static_cast<unsigned>(total.problems.size()));
    for (size_t i = 0; i < total.problems.size() && i < 20; ++i)
        std::printf("  %s\n", total.problems[i].c_str());
    return total.problems.empty() && total.kills == kills ? 0 : 1;
}
