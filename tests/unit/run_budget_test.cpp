// RunBudget counts only the time that the process ran.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "run_budget.h"

namespace {

// Each check counts the time since the one before, up to the
// longest step.
struct BudgetCase {
    const char* what;
    std::vector<std::int64_t> steps_ms; // the clock's moves between checks
    bool left_at_end;
    std::int64_t ran_ms;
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
    for (const std::int64_t step : GetParam().steps_ms) {
        now += step;
        left = budget.spend_elapsed();
    }
    EXPECT_EQ(left, GetParam().left_at_end);
    EXPECT_EQ(budget.ran_ms(), GetParam().ran_ms);
}

INSTANTIATE_TEST_SUITE_P(
    RunBudget, Budget,
    testing::Values(BudgetCase{"SpentInSmallSteps", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, false, 100},
                    BudgetCase{"LeftAfterSomeSteps", {10, 10, 10, 10, 10}, true, 50},
                    BudgetCase{"AStopCountsOneStep", {10, 10'000, 10}, true, 40},
                    BudgetCase{"ManyStopsStillSpendIt", {5000, 5000, 5000, 5000, 5000}, false, 100},
                    BudgetCase{"ClockStandingStill", {0, 0, 0}, true, 0}),
    [](const testing::TestParamInfo<BudgetCase>& param_info) { return param_info.param.what; });

} // namespace
