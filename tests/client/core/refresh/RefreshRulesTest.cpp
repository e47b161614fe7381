// The refresh rules on a clock of the test's own: which refreshes asked for
// over the bus run, and when the refresh owed after a wake is due.
#include <gtest/gtest.h>

#include <optional>
#include <string>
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

// What happens to the wake rule, and when the owed refresh is then due.
struct WakeStep {
    enum Event { Resumed, Full, Regained, Ran } event;
    std::chrono::seconds at;
    std::optional<std::chrono::seconds> due; // none: nothing owed
};

struct WakeCase {
    std::string name;
    std::vector<WakeStep> steps;
};

class WakeRefresh : public testing::TestWithParam<WakeCase> {};

TEST_P(WakeRefresh, IsDueWhenTheNetworkIsBackAndTheSpacingHasPassed)
{
    TWakeRefreshRule rule(60s, 60s);
    for (const WakeStep &step : GetParam().steps) {
        const Clock::time_point at = t0 + step.at;
        switch (step.event) {
        case WakeStep::Resumed:
            rule.Resumed(at);
            break;
        case WakeStep::Full:
            rule.NetworkFull(at, false);
            break;
        case WakeStep::Regained:
            rule.NetworkFull(at, true);
            break;
        case WakeStep::Ran:
            rule.Ran(at);
            break;
        }
        const std::optional<Clock::time_point> expected =
            step.due ? std::optional(t0 + *step.due) : std::optional<Clock::time_point>();
        EXPECT_EQ(rule.Due(), expected) << "after the step at " << step.at.count() << " s";
        EXPECT_EQ(rule.Owed(), step.due.has_value());
    }
}

using W = WakeStep;
INSTANTIATE_TEST_SUITE_P(
    Wakes, WakeRefresh,
    testing::Values(
        // A resume waits for the network: the regained connection brings the
        // one refresh, and no second comes after it.
        WakeCase{"ResumeThenReconnection",
                 {{W::Resumed, 100s, 160s}, {W::Regained, 105s, 105s}, {W::Ran, 105s, {}}, {W::Full, 110s, {}}}},
        // NetworkManager reports full connectivity without having lost it.
        WakeCase{"ResumeThenFullReported", {{W::Resumed, 100s, 160s}, {W::Full, 130s, 130s}}},
        // No report within the network wait: due when the wait is over.
        WakeCase{"ResumeWithoutReport", {{W::Resumed, 100s, 160s}, {W::Ran, 160s, {}}}},
        // A full connection that was never lost owes nothing.
        WakeCase{"FullWithoutResume", {{W::Full, 100s, {}}}},
        WakeCase{"ReconnectionAtOnce", {{W::Regained, 100s, 100s}, {W::Ran, 100s, {}}}},
        // Reconnections within the spacing: one waits for its turn, the rest
        // join it.
        WakeCase{"ReconnectionsWithinTheSpacing",
                 {{W::Regained, 0s, 0s},
                  {W::Ran, 0s, {}},
                  {W::Regained, 10s, 60s},
                  {W::Regained, 20s, 60s},
                  {W::Ran, 60s, {}}}},
        // A resume while one waits for its turn: it waits for the network too.
        WakeCase{"ResumeWhileOneWaits",
                 {{W::Regained, 0s, 0s},
                  {W::Ran, 0s, {}},
                  {W::Regained, 10s, 60s},
                  {W::Resumed, 20s, 80s},
                  {W::Regained, 30s, 60s}}},
        // The network back soon after the last refresh: the spacing decides.
        WakeCase{"ResumeSoonAfterARefresh",
                 {{W::Regained, 0s, 0s}, {W::Ran, 0s, {}}, {W::Resumed, 5s, 65s}, {W::Regained, 8s, 60s}}}),
    [](const testing::TestParamInfo<WakeCase> &info) { return info.param.name; });

} // namespace
