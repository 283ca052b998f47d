// A loaded simulated board whose axis commands are recorded, a host that posts commands straight
// into the dispatcher, and a host that rings the doorbell as the host library does (for the
// commands that take several mailbox transactions).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "machine/mf.h"
#include "mxi_test_host.h"
#include "seam.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/mxidev.h"

namespace runtime_test {

// Axis commands ("code axis") issued since the fixture started.
inline std::vector<std::string> axis_commands;

class LoadedController : public testing::Test {
  protected:
    explicit LoadedController(KeyValues keys = {{"NumberAxis", "4"}}) : b(keys), host(b) {}

    void SetUp() override {
        ASSERT_EQ(b.Load(), 0);
        seam.CTRLRCmd_as = [](std::int32_t code, std::int32_t axis) {
            axis_commands.push_back(std::to_string(code) + " " + std::to_string(axis));
        };
        axis_commands.clear();
        b.log->clear();
    }
    void TearDown() override { seam = {}; }

    // Runs `f` in the mailbox context with mxi_mutex held, as the dispatcher runs its handlers.
    void InMailboxContext(std::function<void()> f) {
        b.Run(
            [&] {
                zmu::board::MutexGuard g(zmu::runtime::mxi_mutex);
                f();
            },
            zmu::board::ContextKind::Mailbox);
    }

    // ---- The host of the doorbell path ----

    // Waits (running the board) until the command word is 0; false after `limit_ms` board time.
    bool WaitIdle(int limit_ms = 20000) {
        for (int ms = 0; ms < limit_ms; ++ms) {
            if (Word(b.card->mxidev().command) == 0) return true;
            b.RunForMs(1);
        }
        return false;
    }
    // Posts `number` with `data` as the command data, rings the doorbell and runs the board until
    // the result word answers (the number or -1) or `limit_ms` of board time pass; the result.
    std::int32_t Post(std::int32_t number, const void* data, std::size_t bytes,
                      int limit_ms = 20000) {
        zmu::wire::MxiDev& m = b.card->mxidev();
        if (!WaitIdle()) return -4;
        if (bytes != 0) std::memcpy(m.cmddata, data, bytes);
        Word(m.result).store(0);
        Word(m.command).store(number, std::memory_order_release);
        zmu::board::vcard::ring_doorbell(b.card->regs(), zmu::board::vcard::kDoorbellCommand);
        for (int ms = 0; ms < limit_ms; ++ms) {
            const std::int32_t r = Word(m.result).load(std::memory_order_acquire);
            if (r == number || r == -1) return r;
            b.RunForMs(1);
        }
        return -4;
    }
    std::int32_t ReplyWord(std::size_t index) {
        std::int32_t v;
        std::memcpy(&v, b.card->mxidev().replydata + 4 * index, sizeof v);
        return v;
    }

    static std::atomic_ref<std::int32_t> Word(std::int32_t& w) {
        return std::atomic_ref<std::int32_t>(w);
    }

    Board b;
    TestHost host;
};

}  // namespace runtime_test
