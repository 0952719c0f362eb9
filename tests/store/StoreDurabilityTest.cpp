// A writer process killed at random points, again and again: after each
// kill the store checks clean, every change is whole or absent, and every
// change whose call returned is there (KillRounds).
#include "tests/store/KillRounds.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace storetest;

namespace {

void KillRounds(int rounds, unsigned seed)
{
    TempFolder folder(L"kill");
    KillTally tally = RunKillRounds(folder.Path(), rounds, seed);
    for (const std::string& p : tally.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(rounds, tally.kills);
    EXPECT_EQ(rounds, tally.killedMidRun);
    std::printf("%d kills; %ld changes acknowledged, %ld lost; %ld adds committed but never acknowledged\n", tally.kills,
                tally.acknowledged, tally.losses, tally.committedUnacknowledged);
    // The admin command agrees.
    std::string out;
    EXPECT_EQ(0, RunToEnd(L"\"" + ProgramFolder() + L"\\vssdb.exe\" check \"" + folder.Path() + L"\\db\\srcsafe.ini\"", 60000,
                          &out))
        << out;
}

// 4 x 55 kills; the cases run in parallel under CTest.
class StoreDurability : public testing::TestWithParam<unsigned> {};

const unsigned kSeeds[] = {1, 2, 3, 4};

TEST_P(StoreDurability, KilledWriterLeavesWholeChanges) { KillRounds(55, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Seeded, StoreDurability, testing::ValuesIn(kSeeds));

} // namespace
