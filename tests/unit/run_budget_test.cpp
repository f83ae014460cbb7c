// RunBudget counts only the time that the process ran.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ostream>
#include <vector>

#include "run_budget.h"

namespace {

// Each check counts the time since the one before, if it comes no more than
// a step past what the wait before it asked for.
struct BudgetCase {
    const char* what;
    std::vector<std::int64_t> steps_ms; // the clock's moves between checks
    bool left_at_end;
    std::int64_t ran_ms;
    bool waits = false; // a wait to the end of the budget is asked for before each move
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
                    BudgetCase{"AWaitToTheEndSpendsIt", {100}, false, 100, true},
                    BudgetCase{"AWaitLateWithinAStepCountsAll", {110}, false, 110, true},
                    BudgetCase{"AWaitWokenSoonerCountsWhatRan", {30, 10}, true, 40, true},
                    BudgetCase{"AWaitStoppedPastItsEndCountsOneStep", {10, 5000, 10}, true, 40, true}),
    testing::PrintToStringParamName());

// A wait lasts what is left of the budget, or less if asked.
TEST(RunBudget, AWaitIsWhatIsLeftAtMost)
{
    std::int64_t now = 1000;
    RunBudget budget([&] { return now; }, 100, 20);
    EXPECT_EQ(budget.wait_ms(), 100);
    EXPECT_EQ(budget.wait_ms(30), 30);
    now += 30;
    budget.spend_elapsed();
    EXPECT_EQ(budget.wait_ms(), 70);
    now += 70;
    EXPECT_FALSE(budget.spend_elapsed());
    EXPECT_EQ(budget.wait_ms(), 0);
}

// A continue (SIGCONT) shows that the process was stopped since the last
// check, for however short a time: of the time before it the check counts a
// step at most, also when it comes within what the wait asked for, and all
// of the time since it.
TEST(RunBudget, AContinueCountsAStepBeforeItAndAllAfterIt)
{
    watch_continue_signals();
    std::int64_t now = 1000;
    RunBudget budget([&] { return now; }, 1000, 20);
    budget.wait_ms();
    now += 300;
    // Its handler marks the continue by the real clock, which is far past
    // this one's: as though the check came just as it was continued.
    ASSERT_EQ(raise(SIGCONT), 0);
    EXPECT_TRUE(budget.spend_elapsed());
    EXPECT_EQ(budget.ran_ms(), 20);
    budget.wait_ms();
    now += 300; // no continue this time
    EXPECT_TRUE(budget.spend_elapsed());
    EXPECT_EQ(budget.ran_ms(), 320);
    budget.wait_ms();
    now += 500;
    note_continue(now - 200); // continued 200 ms before the check
    EXPECT_TRUE(budget.spend_elapsed());
    EXPECT_EQ(budget.ran_ms(), 320 + 20 + 200);
    // One marked before the check before (the two raced): all since that
    // check ran.
    note_continue(now - 100);
    budget.wait_ms();
    now += 50;
    EXPECT_TRUE(budget.spend_elapsed());
    EXPECT_EQ(budget.ran_ms(), 540 + 50);
}

} // namespace
