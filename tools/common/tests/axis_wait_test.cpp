// The examples' wait for their axes (axis_wait.h) with a scripted look: each case gives what the
// look answers at each look and checks the wait's answer, how many looks it took and whether it
// said what it waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../axis_wait.h"

namespace {

// What the look answers, one entry per look; past the end it repeats the last entry.
struct Script {
    std::vector<int> answers;
    int looks = 0;
    int axis = -1;
};

int ScriptedLook(void* context, int axis, int32_t* status) {
    auto* s = static_cast<Script*>(context);
    s->axis = axis;
    *status = 0x1234;
    const size_t at = static_cast<size_t>(s->looks++);
    return s->answers[at < s->answers.size() ? at : s->answers.size() - 1];
}

struct Case {
    const char* name;
    std::vector<int> answers;
    double began_ago;  // seconds since the wait began
    double limit;      // seconds from now until it gives up
    int result;        // what AxisWaitFor answers
    int looks;         // looks it takes (0: any number, at least one)
    bool noted;        // whether it says what it waits for
};

const Case kCases[] = {
    {"there at the first look", {1}, 0.0, 5.0, 1, 1, false},
    {"there at the third look", {0, 0, 1}, 0.0, 5.0, 1, 3, false},
    {"a read that fails ends the wait", {0, -1}, 0.0, 5.0, -1, 2, false},
    {"a limit already past still looks once", {0}, 0.0, 0.0, 0, 1, false},
    {"never there: gives up at the limit", {0}, 0.0, 0.05, 0, 0, false},
    {"a long wait is said once", {0}, 3.0, 0.05, 0, 0, true},
    {"an axis that is there is never said to be waited for", {1}, 3.0, 5.0, 1, 1, false},
    {"a long wait that ends with a failed read is said", {0, 0, -1}, 3.0, 5.0, -1, 3, true},
};

TEST(AxisWait, LooksUntilTheAxisIsThereAndSaysALongWaitOnce) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Script script{c.answers};
        AxisWait wait = AxisWaitBegin("axis_wait_test", c.limit, 1000);
        wait.began -= c.began_ago;
        testing::internal::CaptureStderr();
        const int result = AxisWaitFor(&wait, 1, ScriptedLook, &script, "the closed loop");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(script.axis, 1);
        if (c.looks > 0) {
            EXPECT_EQ(script.looks, c.looks);
        }
        EXPECT_GE(script.looks, 1);
        const std::string note =
            "axis_wait_test: still waiting for the closed loop of axis 1 (axis status 0x1234)\n";
        EXPECT_EQ(said, c.noted ? note : "");
    }
}

TEST(AxisWait, SaysNothingWithoutAName) {
    Script script{{0, 0, 1}};
    AxisWait wait = AxisWaitBegin("axis_wait_test", 5.0, 1000);
    wait.began -= 3.0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AxisWaitFor(&wait, 0, ScriptedLook, &script, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(script.looks, 3);
}

}  // namespace
