/*
 * Plays the controller's side of the mailbox on one virtual card. The constructor fills the
 * mailbox directory and the default handlers before it starts the thread. Run() takes doorbells
 * and passes a nonzero command word to Handle(), which logs the command data, runs the handler
 * registered for that number and posts the result. Handlers reach the mailbox through a Command,
 * whose read and reply cursors advance independently. The handler map and the log are shared with
 * the test's thread under lock_.
 */
#include "fake_board.h"

#include <cstring>
#include <optional>
#include <span>

#include "zmu/wire/commands.h"
#include "zmu/wire/mxiplace.h"

namespace zmut5_test {

namespace vc = zmu::board::vcard;
namespace wire = zmu::wire;

namespace {

constexpr std::size_t kLogBytes = 256;  // bytes of command data kept per command
// The 4-byte length ahead of the first block comes on top of this.
constexpr std::size_t kDownloadBlock = wire::kMaxTransferBlock;

// Where an item goes by the alignment rule (offsets in the mailbox); nothing when it does not fit.
std::optional<std::size_t> Place(std::size_t at, std::size_t length, std::size_t alignment) {
    return wire::MxiPlace(at, wire::kMxiDevSize, length, alignment);
}

// The offset must be a multiple of 4, as atomic_ref needs an aligned word.
std::atomic_ref<std::int32_t> WordAt(wire::MxiDev& m, std::size_t offset) {
    return std::atomic_ref<std::int32_t>(
        *reinterpret_cast<std::int32_t*>(reinterpret_cast<std::uint8_t*>(&m) + offset));
}

}  // namespace

// ---- Command ----------------------------------------------------------------------------------

Command::Command(wire::MxiDev& m, std::int32_t number)
    : m_(m),
      number_(number),
      rx_(wire::kMxiCommandDataOffset),
      tx_(wire::kMxiReplyDataOffset),
      result_(number) {}

void Command::Block(void* out, std::size_t length, std::size_t alignment) {
    const auto at = Place(rx_, length, alignment);
    if (!at) return void(std::memset(out, 0, length));  // like the controller: zeros
    // The cursor moves only for an item that fits; after a zeroed read it stays where it was.
    rx_ = *at;
    std::memcpy(out, reinterpret_cast<std::uint8_t*>(&m_) + rx_, length);
    rx_ += length;
}

std::int32_t Command::Int() {
    std::int32_t v;
    Block(&v, 4, 4);
    return v;
}

double Command::Double() {
    double v;
    Block(&v, 8, 8);
    return v;
}

// Neither aligns nor advances the cursor, so a later Block() starts from the same position.
const std::uint8_t* Command::Here() const {
    return reinterpret_cast<const std::uint8_t*>(&m_) + rx_;
}

void Command::ReplyBlock(const void* data, std::size_t length, std::size_t alignment) {
    const auto at = Place(tx_, length, alignment);
    // tx_ stays put, so a smaller item may still be placed afterwards.
    if (!at) return;  // like the controller: dropped
    tx_ = *at;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&m_) + tx_, data, length);
    tx_ += length;
}

void Command::ReplyInt(std::int32_t v) {
    ReplyBlock(&v, 4, 4);
}
void Command::ReplyDouble(double v) {
    ReplyBlock(&v, 8, 8);
}

// ---- FakeBoard --------------------------------------------------------------------------------

FakeBoard::FakeBoard(unsigned number)
    : number_(number), board_(vc::Card::create(number, vc::kRamSize)) {
    std::span<std::byte> window(reinterpret_cast<std::byte*>(board_.ram()), board_.ram_size());
    wire::InitMxiDev(window, {board_.regs().timer_hz, kZmuStatusAt, kGdcAt, kSysGlobalAt});
    wire::MxiDev& m = mxi();
    m.ostracepos = wire::MxiPosition(kOstraceAt);
    m.ostracesize = 204;
    m.handshakepos = wire::MxiPosition(kHandshakeAt);
    m.handshakesize = 8;
    m.pcicfgpos = wire::MxiPosition(kPciConfigAt);
    m.pcicfgsize = wire::kPciCfgAreaSize;
    vc::set_board_state(board_.regs(), vc::kBoardRunning);

    std::strcpy(os.osid, "OS ZMU-7100 V2.60");
    os.count = 4;
    os.sysdataloaded = 0;
    for (int axis = 0; axis < 26; ++axis) std::memcpy(records[axis], &axis, 4);

    handlers_[78] = [](Command& c) { c.NoResult(); };
    handlers_[255] = [this](Command& c) { c.ReplyBlock(&os, sizeof os, 4); };
    handlers_[85] = [this](Command& c) {
        const std::int32_t axis = c.Int();
        if (axis < 0 || axis >= 26) return c.Result(-1);
        c.ReplyBlock(records[axis], 240, 8);
    };
    handlers_[56] = [this](Command& c) {
        // The first block carries the total length, later ones only data.
        const std::uint8_t* base =
            reinterpret_cast<const std::uint8_t*>(&mxi()) + wire::kMxiCommandDataOffset;
        // Nothing left over from the previous block means a new download starts here.
        std::size_t header = 0;
        if (download_left_ == 0) {
            download.clear();
            download_blocks.clear();
            download_left_ = c.Int();
            header = 4;
        }
        // With a total of kDownloadBlock + 10, the first command logs 4 + kDownloadBlock bytes and
        // the second 10, while `download` receives only the file bytes.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(download_left_, static_cast<std::int64_t>(kDownloadBlock)));
        download_blocks.emplace_back(base, base + header + n);
        download.insert(download.end(), base + header, base + header + n);
        download_left_ -= static_cast<std::int64_t>(n);
        c.ReplyInt(download_status);
        // A refused download ends at once, so the next block is read as the start of a new one,
        // with a length.
        if (download_status != 0) download_left_ = 0;
    };
    // Started last, because Run() uses the handlers and the mailbox set up above.
    thread_ = std::thread([this] { Run(); });
}

FakeBoard::~FakeBoard() {
    // Set before the doorbell, so that the woken thread sees it; the card is unlinked only once
    // the thread has ended.
    stop_.store(true);
    vc::ring_doorbell(board_.regs(), vc::kDoorbellCommand);
    thread_.join();
    vc::Card::unlink(number_);
}

// Replaces a default handler too, and waits while a handler is running.
void FakeBoard::On(std::int32_t number, Handler handler) {
    std::lock_guard<std::mutex> g(lock_);
    handlers_[number] = std::move(handler);
}

std::vector<Received> FakeBoard::received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}

void FakeBoard::Run() {
    vc::VcardRegs& regs = board_.regs();
    while (!stop_.load()) {
        const std::uint32_t bits =
            vc::take_doorbell(regs, vc::kDoorbellCommand | vc::kDoorbellConsole);
        if (bits & vc::kDoorbellConsole) console_doorbells_.fetch_add(1);
        const std::int32_t number =
            WordAt(mxi(), wire::kMxiCommandOffset).load(std::memory_order_acquire);
        if (number != 0 && !silent_.load()) {
            Handle(number);
            continue;
        }
        // Sleeps only if the doorbell is still 0: a command posted since the check above has rung
        // it, and the wait returns at once.
        vc::futex_wait(regs.doorbell, 0, 1'000'000);
    }
}

void FakeBoard::Handle(std::int32_t number) {
    wire::MxiDev& m = mxi();
    Command c(m, number);
    {
        // Held while the handler runs, so a handler must not call On() or received(), which would
        // deadlock.
        std::lock_guard<std::mutex> g(lock_);
        received_.push_back({number, std::vector<std::uint8_t>(m.cmddata, m.cmddata + kLogBytes)});
        const auto h = handlers_.find(number);
        if (h != handlers_.end())
            h->second(c);
        else
            c.Result(-1);
    }
    // Unless the handler chose otherwise, the result is the command's own number, such as 255 for
    // command 255.
    if (c.has_result())
        WordAt(m, wire::kMxiResultOffset).store(c.result(), std::memory_order_release);
    // Cleared last: a host that sees 0 here also finds the result and the reply complete.
    WordAt(m, wire::kMxiCommandOffset).store(0, std::memory_order_release);
    vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.result));
    vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.command));
}

}  // namespace zmut5_test
