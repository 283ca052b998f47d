// The example pci_multicard on two board programs: a jog on card 0 and a task on card 1 at the
// same time, each reaching its goal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boards.h"

namespace {

using zmut5mc_test::Boards;
using zmut5mc_test::Child;

TEST(Example, JogsOnOneCardWhileATaskRunsOnTheOther) {
    Boards boards(2, "NumberAxis=4\nMT0=13\nMT1=13\n");  // virtual axes: rp follows dp
    ASSERT_TRUE(boards.ok());
    const auto source = boards.work() / "squares.src";
    std::filesystem::copy_file(SQUARES_SRC, source);
    Child kvcc({KVCC, "--sysdat", boards.system_file(), "--task", "2", source.string()}, {},
               boards.work().path());
    ASSERT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    Child run({PCI_MULTICARD, boards.system_file(), (boards.work() / "squares.CNC").string()},
              {boards.Bus(0, 2)});
    EXPECT_EQ(run.Wait(120000), 0) << run.output();
    for (const char* line :
         {"card 0: OS ZMU-7100 V2.60, 4 axes\n", "card 1: OS ZMU-7100 V2.60, 4 axes\n",
          "card 0: axis 0 jogged to 12.5: dp 12.5, rp 12.5\n",
          "card 1: task 2 ended, error 0, CI 1..10: 1 4 9 16 25 36 49 64 81 100\n"})
        EXPECT_NE(run.output().find(line), std::string::npos) << line << "\n" << run.output();
}

}  // namespace
