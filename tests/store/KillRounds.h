#pragma once
// Rounds of a writer process (store_writer kill) killed at a random moment,
// each followed by the checks: the store checks clean, every change is whole
// (a batch's project holds all its files; a file exists exactly when its
// project's history records adding it; every version holds the content that
// made it) and every change whose call returned is there. Shared by the
// durability test and the soak that runs it a thousand times (bench/).
#include <string>
#include <vector>

namespace storetest {

struct KillTally {
    int kills = 0;
    int killedMidRun = 0;        // the writer was still running when it was killed
    long acknowledged = 0;       // changes whose call returned before a kill
    long committedUnacknowledged = 0;   // adds and batches found whose call never returned
    long losses = 0;             // acknowledged changes missing after a kill
    std::vector<std::string> problems;   // every check that failed, losses included

    void Add(const KillTally& other);
};

// Kills a writer `rounds` times on a new database in `folder` (which must
// exist), checking after each kill; stops after the first round with a
// problem. `seed` varies the writer's changes and the moments of the kills.
KillTally RunKillRounds(const std::wstring& folder, int rounds, unsigned seed);

} // namespace storetest
