// The objects that handles name: without a registered table no handle is valid and a resource
// write of the sample is refused with a log line and the command error bit; a registered table
// answers both.
#include <gtest/gtest.h>

#include "profile_world.h"
#include "zmu/board/log.h"
#include "zmu/motion/objecthandles.h"

namespace zmu::motion::test {
namespace {

TEST(ObjectHandles, WithoutATableNoHandleNamesAnObjectAndWritesAreRefused) {
    ProfileWorld w;
    ObjectHandlesBind(nullptr);
    w.objects = {0x3005};
    EXPECT_FALSE(ObjectHandleValid(0x3005));
    board::LogCapture log;
    std::int32_t value = 7;
    EXPECT_EQ(ObjectHandleWriteIO(0x3005, &value), -1);
    EXPECT_TRUE(log.contains("I/O resource 0x3005 is not available")) << log.text();
    EXPECT_EQ(w.cp.ERRORREG & wire::kErrorregCommand, wire::kErrorregCommand);
    EXPECT_TRUE(w.written.empty());
}

TEST(ObjectHandles, TheRegisteredTableAnswers) {
    ProfileWorld w;
    EXPECT_EQ(ObjectHandlesOf(), &w.handles);
    w.objects = {0x3005};
    EXPECT_TRUE(ObjectHandleValid(0x3005));
    EXPECT_FALSE(ObjectHandleValid(0x2005));
    std::int32_t value = 7;
    EXPECT_EQ(ObjectHandleWriteIO(0x2005, &value), 0);
    EXPECT_EQ(w.written, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0x2005, 7}}));
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

}  // namespace
}  // namespace zmu::motion::test
