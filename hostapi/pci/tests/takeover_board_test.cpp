// A program that dies holding the card mutex between posting its command word and ringing the
// doorbell leaves a command the controller has not seen. The next caller in this process, through
// libzmut5.so against the board program, takes the mutex over: whether it is a command or an
// export composed under the card mutex, the controller runs the dead owner's command and the
// caller goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "board_session.h"
#include "test_support.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

TEST(TakenOverCardMutex, TheCommandTheDeadOwnerLeftPostedIsRun) {
    BoardSession session("NumberAxis=2\n");
    ASSERT_TRUE(session.ok()) << session.status() << "\n" << session.log();
    const auto card = zmu::board::vcard::Card::open(session.card());
    std::atomic_ref<std::int32_t> command(
        reinterpret_cast<zmu::wire::MxiDev*>(card.ram())->command);
    const struct {
        const char* caller;
        std::function<void()> call;
    } cases[] = {
        {"a command",
         [] {
             ZmuAxisRecord r{};
             r.an = 1;
             EXPECT_EQ(rdjac(&r), 1);
         }},
        {"an export under the card mutex", [] { zrMXI_OpCodeToLinkMTX(0, zmu::wire::cmd::Dummy); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        Child owner({ZMUT5_MUTEX_HOLDER, CardMutexName(session.card())});
        ASSERT_TRUE(owner.WaitFor("held\n", 20000)) << owner.output();
        ASSERT_TRUE(Eventually([&] { return command.load() == 0; }));
        command.store(zmu::wire::cmd::Dummy);  // posted, never rung
        owner.Kill(SIGKILL);
        EXPECT_EQ(owner.Wait(20000), -1);
        c.call();
        EXPECT_TRUE(Eventually([&] { return command.load() == 0; })) << command.load();
    }
}

}  // namespace
