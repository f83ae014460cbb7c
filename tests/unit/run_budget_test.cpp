// RunBudget counts only the time that the process ran.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "run_budget.h"

namespace {

// Each check counts the time since the one before, up to a step past what
// the wait before it asked for.
struct BudgetCase {
    const char* what;
    std::vector<std::int64_t> steps_ms; // the clock's moves between checks
    bool left_at_end;
    std::int64_t ran_ms;
    bool waits = false; // a wait is asked for before each move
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
    for (const std::int64_t step_ms : budget_case.steps_ms) {
        if (budget_case.waits) {
            budget.wait_ms();
        }
        now += step_ms;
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
                    BudgetCase{"WaitsOfAStepSpendIt", {20, 20, 20, 20, 20}, false, 100, true},
                    BudgetCase{"AWaitLateWithinAStepCountsAll", {35}, true, 35, true},
                    // Shorter than the budget, and still no more than a step.
                    BudgetCase{"AShortStopInAWaitCountsOneStep", {10, 70, 10}, true, 40, true},
                    BudgetCase{"ALongStopInAWaitCountsOneStep", {10, 10'000, 10}, true, 40, true}),
    [](const testing::TestParamInfo<BudgetCase>& param_info) { return param_info.param.what; });

// A wait is a step long, or what is left of the budget if that is less.
TEST(RunBudget, AWaitIsAStepOrWhatIsLeft)
{
    std::int64_t now = 1000;
    RunBudget budget([&] { return now; }, 100, 20);
    EXPECT_EQ(budget.wait_ms(), 20);
    now += 20;
    budget.spend_elapsed();
    for (int i = 0; i < 7; ++i) {
        now += 10;
        budget.spend_elapsed();
    }
    EXPECT_EQ(budget.wait_ms(), 10);
    now += 10;
    EXPECT_FALSE(budget.spend_elapsed());
    EXPECT_EQ(budget.wait_ms(), 0);
}

} // namespace
