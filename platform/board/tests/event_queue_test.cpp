// The device-event queue: order by time and, among equal times, by making; cancelling; the
// functions kept in reused slots (each event runs its own function and lets its captures go).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../src/kernel_impl.h"

namespace zmu::board::detail {
namespace {

struct Step {
    char op;     // 'a': add an event at `at` named `name`; 'c': cancel the event named `name`
    int64_t at;  // 'p': pop the earliest and run it
    std::string name;
};

TEST(EventQueue, RunsEventsInOrderOfTimeThenMakingAcrossReusedSlots) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string ran;
    };
    const std::vector<Case> cases = {
        {"times out of order",
         {{'a', 30, "c"}, {'a', 10, "a"}, {'a', 20, "b"}, {'p', 0, ""}, {'p', 0, ""}, {'p', 0, ""}},
         "abc"},
        {"equal times keep the order made",
         {{'a', 5, "x"},
          {'a', 5, "y"},
          {'a', 1, "w"},
          {'a', 5, "z"},
          {'p', 0, ""},
          {'p', 0, ""},
          {'p', 0, ""},
          {'p', 0, ""}},
         "wxyz"},
        {"a cancelled event never runs",
         {{'a', 1, "a"}, {'a', 2, "b"}, {'a', 3, "c"}, {'c', 0, "b"}, {'p', 0, ""}, {'p', 0, ""}},
         "ac"},
        {"slots freed by pop and cancel run their new functions",
         {{'a', 1, "a"},
          {'a', 2, "b"},
          {'p', 0, ""},
          {'c', 0, "b"},
          {'a', 4, "d"},
          {'a', 3, "c"},
          {'p', 0, ""},
          {'a', 5, "e"},
          {'p', 0, ""},
          {'p', 0, ""}},
         "acde"},
    };
    for (const Case& c : cases) {
        EventQueue q;
        std::string ran;
        std::vector<std::pair<std::string, uint64_t>> ids;
        for (const Step& s : c.steps) {
            if (s.op == 'a') {
                const std::string name = s.name;
                ids.emplace_back(name, q.add(s.at, [&ran, name] { ran += name; }));
            } else if (s.op == 'c') {
                for (auto& [name, id] : ids) {
                    if (name == s.name) {
                        EXPECT_TRUE(q.cancel(id)) << c.what;
                    }
                }
            } else {
                ASSERT_FALSE(q.empty()) << c.what;
                auto [id, ev] = q.pop();
                ASSERT_TRUE(ev.fn) << c.what;
                ev.fn();
            }
        }
        EXPECT_EQ(ran, c.ran) << c.what;
        EXPECT_TRUE(q.empty()) << c.what;
    }
}

TEST(EventQueue, LetsTheCapturesGoWhenAnEventEndsOrIsCancelled) {
    EventQueue q;
    auto held = std::make_shared<int>(0);
    const uint64_t first = q.add(10, [held] { ++*held; });
    q.add(20, [held] { ++*held; });
    EXPECT_EQ(held.use_count(), 3);
    EXPECT_TRUE(q.cancel(first));
    EXPECT_FALSE(q.cancel(first));
    EXPECT_EQ(held.use_count(), 2);
    {
        auto [id, ev] = q.pop();
        EXPECT_EQ(held.use_count(), 2);  // the popped event holds it now, the queue not
        ev.fn();
    }
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(held.use_count(), 1);
    // A timeout-only event (no function) in a reused slot carries its context and no function.
    Ctx* const ctx = reinterpret_cast<Ctx*>(uintptr_t{0x1000});
    q.add(30, {}, ctx);
    auto [id, ev] = q.pop();
    EXPECT_FALSE(ev.fn);
    EXPECT_EQ(ev.timeout, ctx);
}

}  // namespace
}  // namespace zmu::board::detail
