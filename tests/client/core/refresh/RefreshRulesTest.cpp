// The refresh rules on a clock of the test's own: which refreshes asked for
// over the bus run.
#include <gtest/gtest.h>

#include <vector>

#include "client/core/Refresh.h"

using namespace std::chrono_literals;

namespace {

using Clock = TRefreshSpacing::Clock;
const Clock::time_point t0 = Clock::now();

struct BusCall {
    std::chrono::milliseconds at;
    bool refreshRunning;
    bool runs;
};

TEST(BusRefreshLimit, OnePerSpacingNoneWhileARefreshRunsAndARefusedCallTakesNoTurn)
{
    TBusRefreshLimit limit(30s);
    const std::vector<BusCall> calls{
        {0ms, true, false},      // the timer's refresh runs: nothing, and no turn taken
        {1ms, false, true},      // the first call runs
        {1ms, false, false},     // a second at once does not
        {30000ms, false, false}, // nor one just short of the spacing
        {30001ms, true, false},  // nor one at the spacing while a refresh runs
        {30001ms, false, true},  // the spacing has passed
        {45000ms, false, false}, // counted from the last one that ran
        {60001ms, false, true},
    };
    for (const BusCall &call : calls)
        EXPECT_EQ(limit.Admit(t0 + call.at, call.refreshRunning), call.runs) << "at " << call.at.count() << " ms";
}

TEST(BusRefreshLimit, WithoutSpacingOnlyTheRunningRefreshHoldsCallsBack)
{
    TBusRefreshLimit limit(0ms);
    EXPECT_TRUE(limit.Admit(t0, false));
    EXPECT_FALSE(limit.Admit(t0, true));
    EXPECT_TRUE(limit.Admit(t0, false));
}

} // namespace
