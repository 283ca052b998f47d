// The boot monitor on a console area of the test: banner and countdown, echo, line editing, its
// commands and their refusals, and the autoboot.
#include "zmu/zmuboard/monitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zmu/wire/mxidev.h"

namespace {

using zmuboard::BootMonitor;
namespace vc = zmu::board::vcard;
using namespace std::chrono_literals;

// Plays the host's side of the console: the tests type into and read from the same memory and
// registers that the monitor works on, all in one thread, so nothing moves until Poll or Print is
// called.
class Monitor : public testing::Test {
  protected:
    // The banner test expects these values back: 1u << 20 bytes as 1024 KiB, card 7 and 2000 ms.
    Monitor() : ram_(1u << 20), monitor_(regs_, ram_, 7, 2000ms) {}

    zmu::wire::MxiConsole& Console() {
        return *reinterpret_cast<zmu::wire::MxiConsole*>(ram_.data());
    }
    // Appends behind input not yet taken, so the text must fit in the rest of inbuf. The bytes and
    // their count are in place before the doorbell announces them.
    void Type(const std::string& text) {
        std::memcpy(Console().inbuf + Console().incount, text.data(), text.size());
        Console().incount += static_cast<std::int32_t>(text.size());
        vc::ring_doorbell(regs_, vc::kDoorbellConsole);
    }
    // The output since the last look (the host's side of the exchange).
    std::string Output() {
        zmu::wire::MxiConsole& c = Console();
        std::string out(c.outbuf + c.outtaken, static_cast<std::size_t>(c.outwritten - c.outtaken));
        // Marks everything as taken, which lets the monitor's next output start the buffer over.
        c.outtaken = c.outwritten;
        return out;
    }

    // The monitor is constructed on regs_ and ram_, so both must be declared before it.
    vc::VcardRegs regs_{};
    std::vector<std::byte> ram_;
    BootMonitor monitor_;
};

TEST_F(Monitor, CommandsEchoAndRefusals) {
    monitor_.Reset();
    EXPECT_EQ(Output(),
              "\r\nPMON boot monitor, virtual card 7, RAM window 1024 KiB\r\nAutoboot in 2000 ms, "
              "any key stops "
              "it.\r\nPMON> ");
    const struct {
        const char* typed;
        const char* answer;
        BootMonitor::Start start;
    } cases[] = {
        {"help\r",
         "help\r\ng [-e] ADDRESS   start the loaded image at ADDRESS\r\nhelp             this "
         "list\r\nPMON> ",
         BootMonitor::Start::none},
        {"boot\r\n", "boot\r\nboot: Command not found.\r\nPMON> ", BootMonitor::Start::none},
        {"g\r", "g\r\ng: entry address expected\r\nPMON> ", BootMonitor::Start::none},
        {"g 400000\r", "g 400000\r\nException Cause=address error, EPC=00400000\r\nPMON> ",
         BootMonitor::Start::none},
        {"g 80100000\r", "g 80100000\r\nException Cause=address error, EPC=80100000\r\nPMON> ",
         BootMonitor::Start::none},  // beyond a RAM window of 1 MiB
        {"g 0x80000001\b0\r", "g 0x80000001\b \b0\r\nJumping to 80000000\r\n",
         BootMonitor::Start::jump},
        {"g -e a0001000\r", "g -e a0001000\r\nJumping to a0001000\r\n", BootMonitor::Start::jump},
    };
    // One monitor runs through all cases without a Reset, so each answer starts where the last one
    // ended, even after a jump. In the backspace case the \b removes the 1 and echoes as "\b \b";
    // the 0 then completes 80000000.
    for (const auto& c : cases) {
        Type(c.typed);
        EXPECT_EQ(monitor_.Poll(10ms), c.start) << c.typed;
        EXPECT_EQ(Output(), c.answer) << c.typed;
    }
    // The last jump case leaves its address here.
    EXPECT_EQ(monitor_.entry(), 0xA0001000u);
    EXPECT_EQ(Console().incount, 0);
    EXPECT_EQ(vc::word(regs_.doorbell).load() & vc::kDoorbellConsole, 0u)
        << "the console doorbell taken";
}

TEST_F(Monitor, AutobootUnlessAKeyStopsIt) {
    monitor_.Reset();
    // Discards the banner, so that the later comparison sees the autoboot message alone.
    Output();
    BootMonitor::Start s = BootMonitor::Start::none;
    while (s == BootMonitor::Start::none) s = monitor_.Poll(50ms);
    EXPECT_EQ(s, BootMonitor::Start::autoboot);
    EXPECT_EQ(Output(), "\r\nautoboot: starting the run-time\r\n");

    monitor_.Reset();
    Type(" ");
    EXPECT_EQ(monitor_.Poll(10ms), BootMonitor::Start::none);
    // At a full 50 ms each, 60 polls make 3000 ms, well past the 2000 ms countdown.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(monitor_.Poll(50ms), BootMonitor::Start::none) << "stopped by a key";
}

TEST_F(Monitor, OutputTheHostDoesNotTakeIsDroppedAtTheEndOfTheBuffer) {
    BootMonitor::ClearConsole(ram_);
    // Offers 20000 characters with no read in between; outwritten must stop at the size of outbuf.
    for (int i = 0; i < 2000; ++i) monitor_.Print("0123456789");
    EXPECT_EQ(Console().outwritten, static_cast<std::int32_t>(sizeof Console().outbuf));
    Output();
    monitor_.Print("again");
    EXPECT_EQ(Output(), "again") << "once taken, the buffer starts over";
}

}  // namespace
