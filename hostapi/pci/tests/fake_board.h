// A controller card in the test process: a virtual card with the mailbox directory written and
// a thread that answers posted commands through handlers, the way the controller's dispatcher
// does (parameters and replies by the alignment rule, result word, command word cleared, both
// words woken). It lets the tests look at every byte the library puts on the wire.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/tosinfos.h"

namespace zmut5_test {

// Window offsets of the records the fake board publishes in its directory.
inline constexpr std::uint32_t kGdcAt = 0x100000;
inline constexpr std::uint32_t kGdcStride = 29944;
inline constexpr std::uint32_t kZmuStatusAt = 0x200000;
inline constexpr std::uint32_t kSysGlobalAt = 0x201000;
inline constexpr std::uint32_t kOstraceAt = 0x210000;
inline constexpr std::uint32_t kHandshakeAt = 0x211000;
inline constexpr std::uint32_t kPciConfigAt = 0x212000;

// One posted command as the fake controller reads and answers it.
class Command {
  public:
    Command(zmu::wire::MxiDev& m, std::int32_t number);
    std::int32_t number() const { return number_; }

    std::int32_t Int();
    double Double();
    void Block(void* out, std::size_t length, std::size_t alignment);
    // Bytes of command data from the read position on (for blocks of unknown length).
    const std::uint8_t* Here() const;

    void ReplyInt(std::int32_t v);
    void ReplyDouble(double v);
    void ReplyBlock(const void* data, std::size_t length, std::size_t alignment);

    // The result word written after the handler (the echo unless changed); none: only the
    // command word is cleared.
    void Result(std::int32_t v) {
        result_ = v;
        has_result_ = true;
    }
    void NoResult() { has_result_ = false; }
    bool has_result() const { return has_result_; }
    std::int32_t result() const { return result_; }

  private:
    zmu::wire::MxiDev& m_;
    std::int32_t number_;
    std::size_t rx_;  // offset in the mailbox
    std::size_t tx_;
    std::int32_t result_;
    bool has_result_ = true;
};

// A copy of what arrived with one command.
struct Received {
    std::int32_t number;
    std::vector<std::uint8_t> data;  // the first bytes of the command data
};

class FakeBoard {
  public:
    using Handler = std::function<void(Command&)>;

    // Creates virtual card `number` (16 MiB of RAM, bank 2) with its directory and starts
    // answering. Commands without a handler are answered -1 (unknown), except those of the
    // defaults: 78 (taken), 255 (the OS information block `os`), 56 (downloads collected in
    // `download`, status `download_status`), 85 (the axis record kept in `records`).
    explicit FakeBoard(unsigned number);
    ~FakeBoard();
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    void On(std::int32_t number, Handler handler);
    // While silent, posted commands stay in the command word unanswered.
    void Silent(bool on) { silent_.store(on); }

    zmu::wire::MxiDev& mxi() const { return *reinterpret_cast<zmu::wire::MxiDev*>(board_.ram()); }
    std::uint8_t* ram() const { return board_.ram(); }
    std::uint8_t* gdc(int axis) const { return board_.ram() + kGdcAt + axis * kGdcStride; }
    zmu::board::vcard::VcardRegs& regs() const { return board_.regs(); }

    std::vector<Received> received();
    std::uint32_t console_doorbells() const { return console_doorbells_.load(); }

    // Answers of the default handlers (set them before the library asks).
    zmu::wire::tosinfos os{};
    std::int32_t download_status = 0;
    std::vector<std::vector<std::uint8_t>> download_blocks;  // the command data of each block
    std::vector<std::uint8_t> download;                      // the file as it arrived
    std::uint8_t records[26][240]{};                         // answers of command 85 by axis

  private:
    void Run();
    void Handle(std::int32_t number);

    unsigned number_;
    zmu::board::vcard::Card board_;
    std::mutex lock_;  // handlers, log and download state
    std::map<std::int32_t, Handler> handlers_;
    std::vector<Received> received_;
    std::int64_t download_left_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> console_doorbells_{0};
    std::thread thread_;
};

}  // namespace zmut5_test
