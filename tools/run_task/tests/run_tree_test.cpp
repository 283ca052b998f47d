// The tree of runs that run_task follows, on a controller publication that this test writes:
// runs that start each other without end fill the tree, and the tree then stays unended.
#include "run_tree.h"

#include <gtest/gtest.h>

namespace {

// What the controller publishes: the starter of each task's current run, and its run count.
RunStarters g_published;

}  // namespace

extern "C" {
int RunStartersOf(RunStarters* s) {
    *s = g_published;
    return 0;
}
int CurrentRunOf(int32_t task, uint32_t* run) {
    *run = g_published.taskruns[task];
    return 0;
}
int MotionOwnerOf(int32_t, int32_t*, uint32_t*) {
    return -1;
}
}

namespace {

// Task `task`'s next run, begun by the current run of task `by`.
void Begin(int32_t task, int32_t by) {
    g_published.started[task] = g_published.taskruns[task] = g_published.taskruns[task] + 1;
    g_published.task[task] = by;
    g_published.run[task] = by < 0 ? 0 : g_published.taskruns[by];
}

TEST(RunTree, RunsThatStartEachOtherFillTheTreeWhichThenStaysUnended) {
    g_published = {};
    RunTree tree;
    Begin(1, -1);
    ASSERT_EQ(RunTreeBegin(&tree, 1, 0, 0), 0);
    // Task 1 starts task 0, task 0 starts task 1, and so on, more often than the tree holds runs.
    for (int i = 0; i < 2 * kTreeRuns; ++i) {
        Begin(i % 2 == 0 ? 0 : 1, i % 2 == 0 ? 1 : 0);
        RunTreeFollow(&tree);
    }
    EXPECT_EQ(tree.n, static_cast<int>(kTreeRuns));
    EXPECT_EQ(tree.full, 1);
    // The runs the tree could not hold have not ended as far as run_task knows.
    EXPECT_EQ(RunTreeUnended(&tree, 1), kTreeRuns - 1);
}

TEST(RunTree, AnEndedTreeThatIsNotFullHasNoUnendedRun) {
    g_published = {};
    RunTree tree;
    Begin(1, -1);
    ASSERT_EQ(RunTreeBegin(&tree, 1, 0, 0), 0);
    Begin(2, 1);
    RunTreeFollow(&tree);
    EXPECT_EQ(tree.n, 2);
    g_published.taskruns[1] += 1;  // both runs ended: their tasks count further runs
    g_published.taskruns[2] += 1;
    EXPECT_EQ(RunTreeUnended(&tree, 0), -1);
}

}  // namespace
