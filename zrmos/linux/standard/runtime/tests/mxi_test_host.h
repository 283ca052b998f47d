// A host's view of the mailbox for tests that run the dispatcher in the test process: writes
// parameters by the alignment rule, runs one command in the mailbox context with mxi_mutex
// held, and reads the replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "mailbox/dispatcher.h"
#include "cycle/interrupts.h"
#include "module.h"
#include "link/mxi.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"

namespace runtime_test {

class TestHost {
  public:
    explicit TestHost(Board& b) : b_(b) { Begin(); }

    zmu::wire::MxiDev& mxi() { return *zmu::runtime::MxiDev; }

    // Parameters of the next command.
    TestHost& Begin() {
        tx_ = 0;
        rx_ = 0;
        return *this;
    }
    TestHost& Int(std::int32_t v) { return Put(&v, 4, 4); }
    TestHost& Double(double v) { return Put(&v, 8, 8); }
    TestHost& Bytes(const void* p, std::size_t n, std::size_t alignment) {
        return Put(p, n, alignment);
    }

    // Posts `command` as a host does (result cleared, command word last) and runs the
    // dispatcher on it; the result word.
    std::int32_t Run(std::int32_t command) {
        std::atomic_ref<std::int32_t>(mxi().result).store(0);
        std::atomic_ref<std::int32_t>(mxi().command).store(command, std::memory_order_release);
        b_.Run(
            [command] {
                zmu::board::MutexGuard g(zmu::runtime::mxi_mutex);
                zmu::runtime::PCAPCommand = command;
                zmu::runtime::PerformMxiCommand(command, zmu::runtime::kMxiPathMailbox);
            },
            zmu::board::ContextKind::Mailbox, zmu::board::kDefaultPriority, 120000);
        rx_ = 0;
        return std::atomic_ref<std::int32_t>(mxi().result).load(std::memory_order_acquire);
    }

    // Replies, by the alignment rule from the start of the reply data (130908).
    std::int32_t ReplyInt() {
        std::int32_t v;
        Get(&v, 4, 4);
        return v;
    }
    // The download of one file (a task code file or SYSTEM.DAT) in one command: the
    // controller's status word, -100 when the file is empty or the command was not taken.
    std::int32_t DownloadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
        if (file.empty()) return -100;
        const auto length = static_cast<std::int32_t>(file.size());
        if (Begin().Int(length).Bytes(file.data(), file.size(), 1).Run(zmu::wire::cmd::txbf) !=
            zmu::wire::cmd::txbf)
            return -100;
        return ReplyInt();
    }

    double ReplyDouble() {
        double v;
        Get(&v, 8, 8);
        return v;
    }
    std::string ReplyBytes(std::size_t n) {
        std::string s(n, '\0');
        Get(s.data(), n, 1);
        return s;
    }

  private:
    static std::size_t Aligned(std::size_t absolute, std::size_t alignment) {
        return (absolute + alignment - 1) / alignment * alignment;
    }
    TestHost& Put(const void* p, std::size_t n, std::size_t alignment) {
        const std::size_t at = Aligned(zmu::wire::kMxiCommandDataOffset + tx_, alignment) -
                               zmu::wire::kMxiCommandDataOffset;
        std::memcpy(mxi().cmddata + at, p, n);
        tx_ = at + n;
        return *this;
    }
    void Get(void* p, std::size_t n, std::size_t alignment) {
        const std::size_t at = Aligned(zmu::wire::kMxiReplyDataOffset + rx_, alignment) -
                               zmu::wire::kMxiReplyDataOffset;
        std::memcpy(p, mxi().replydata + at, n);
        rx_ = at + n;
    }

    Board& b_;
    std::size_t tx_ = 0;
    std::size_t rx_ = 0;
};

}  // namespace runtime_test
