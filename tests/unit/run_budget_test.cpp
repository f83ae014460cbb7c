// RunBudget counts only the time that the process ran.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "run_budget.h"

namespace {

// Each check counts the time since the one before, up to the longest step
// past what a wait asked for.
struct BudgetCase {
    const char* what;
    std::vector<std::int64_t> steps_ms; // the clock's moves between checks
    bool left_at_end;
    std::int64_t ran_ms;
    std::vector<std::int64_t> waits_ms = {}; // asked before each move, where given
};

void PrintTo(const BudgetCase& budget_case, std::ostream* out)
{
    *out << budget_case.what;
}

class Budget : public testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, CountsOnlyTheTimeThatRan)
{
    std::int64_t now = 1000;
    RunBudget budget([&] { return now; }, 100, 20);
    bool left = true;
    const BudgetCase& budget_case = GetParam();
    for (std::size_t i = 0; i < budget_case.steps_ms.size(); ++i) {
        if (i < budget_case.waits_ms.size()) {
            budget.wait_ms(budget_case.waits_ms[i]);
        }
        now += budget_case.steps_ms[i];
        left = budget.spend_elapsed();
    }
    EXPECT_EQ(left, budget_case.left_at_end);
    EXPECT_EQ(budget.ran_ms(), budget_case.ran_ms);
}

INSTANTIATE_TEST_SUITE_P(
    RunBudget, Budget,
    testing::Values(BudgetCase{"SpentInSmallSteps", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, false, 100},
                    BudgetCase{"LeftAfterSomeSteps", {10, 10, 10, 10, 10}, true, 50},
                    BudgetCase{"AStopCountsOneStep", {10, 10'000, 10}, true, 40},
                    BudgetCase{"ManyStopsStillSpendIt", {5000, 5000, 5000, 5000, 5000}, false, 100},
                    BudgetCase{"ClockStandingStill", {0, 0, 0}, true, 0},
                    BudgetCase{"AWaitToTheEndSpendsIt", {100}, false, 100, {500}},
                    BudgetCase{"AWaitWokenSoonerCountsWhatRan", {30, 10}, true, 40, {80}},
                    BudgetCase{"AWaitLateWithinAStepCountsAll", {65}, true, 65, {50}},
                    BudgetCase{"AWaitStoppedCountsOneStep", {10, 5000, 10}, true, 40, {0, 60}},
                    BudgetCase{"TheNextCheckIsNoWait", {50, 50}, true, 70, {40}}),
    [](const testing::TestParamInfo<BudgetCase>& param_info) { return param_info.param.what; });

} // namespace
