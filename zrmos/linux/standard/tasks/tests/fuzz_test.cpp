// Corrupted task files: random bytes after a valid header, and random instruction streams built
// from the instruction set with random operands. Whatever the code, the task ends stopped (or
// is stopped after a bounded number of steps when it loops), and nothing in the board window
// changes beyond the task's own record, its code memory and the CI and CD variables a program
// may write. Run under the sanitizers (ZMU_SANITIZE=address,undefined) this also shows that no
// access leaves the module's memory.
#include <algorithm>
#include <bit>
#include <random>

#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;
constexpr int kSeeds = 300;
constexpr int kStepLimit = 5000;

// The window as it was, and a check that only the allowed ranges changed since.
class WindowWatch {
  public:
    WindowWatch() {
        const std::span<std::byte> w = Rig::Window();
        copy_.assign(w.begin(), w.end());
        const NcArea& a = NcAreas[kTask];
        allowed_ = {{a.rec_off, a.rec_off + static_cast<std::uint32_t>(kGdNcSize)},
                    {a.code_off, a.code_off + a.code_size},
                    {offsetof(zmu::wire::MxiDev, CI),
                     offsetof(zmu::wire::MxiDev, CD) + sizeof(zmu::wire::MxiDev::CD)}};
        std::sort(allowed_.begin(), allowed_.end());
    }

    // The first changed offset outside the allowed ranges, or -1.
    std::int64_t FirstChange() const {
        const std::span<std::byte> w = Rig::Window();
        std::size_t at = 0;
        auto compare = [&](std::size_t from, std::size_t to) -> std::int64_t {
            if (to <= from || std::memcmp(w.data() + from, copy_.data() + from, to - from) == 0)
                return -1;
            for (std::size_t i = from; i < to; ++i)
                if (w[i] != copy_[i]) return static_cast<std::int64_t>(i);
            return -1;
        };
        for (const auto& [from, to] : allowed_) {
            if (const std::int64_t c = compare(at, from); c >= 0) return c;
            at = std::max<std::size_t>(at, to);
        }
        return compare(at, w.size());
    }

  private:
    std::vector<std::byte> copy_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> allowed_;
};

// Loads `file`, raises some events, starts the task and runs it to its end or the limit (waits
// end quickly: every tick moves the timer on by a second). Returns true when it ended by itself.
bool RunCorrupted(const std::vector<std::uint8_t>& file, std::mt19937& rng) {
    Rig::Start(kTask, file);
    for (int e = 0; e < 7; ++e) gcncp.eventerr[e] = static_cast<std::int32_t>(rng() & 1);
    Rig::Run(kTask, kStepLimit, [] { TimerLowSpeed += 1e6; });
    GdNcRecord& r = Rig::Task(kTask);
    const bool ended = r.tskstate == kNcStopped || r.tskstate == kNcStepped;
    if (!ended) NCCommand(58, kTask);
    for (int e = 0; e < 7; ++e) gcncp.eventerr[e] = 0;
    return ended;
}

// A valid header (task 1), then `size` random bytes from the event vector block on.
std::vector<std::uint8_t> RandomFile(std::mt19937& rng, std::size_t size) {
    std::vector<std::uint8_t> file = Asm().File();
    file.resize(kNcEventVectorOffset);
    for (std::size_t i = 0; i < size; ++i) file.push_back(static_cast<std::uint8_t>(rng()));
    return file;
}

// Instructions that reach beyond the task by design (other tasks, axis and system variables)
// are left out of the random streams: their effects are not faults.
bool ReachesBeyondTheTask(std::uint16_t code) {
    switch (code) {
        case 40:
        case 42:
        case 44:
        case 46:
        case 48:
        case 50:
        case 2011:
        case 2013:
        case 2015:
        case 2017:
        case 2021:
        case 2023:
        case 117:
        case 118:
        case 119:
        case 1005:
        case 1006:
        case 1014:
            return true;
        default:
            return false;
    }
}

std::int32_t RandomOperand(std::mt19937& rng, zmu::wire::OperandKind kind, std::uint32_t code_end) {
    using K = zmu::wire::OperandKind;
    const std::uint32_t pick = rng() % 8;
    if (pick == 0) return static_cast<std::int32_t>(rng());  // anything
    switch (kind) {
        case K::Address:
        case K::Descriptor:
            return static_cast<std::int32_t>(kNcCodeOffset +
                                             4 * (rng() % ((code_end - kNcCodeOffset) / 4 + 2)));
        case K::Slot:
            return static_cast<std::int32_t>(4 * (rng() % 1030)) - 8;
        case K::Offset:
            return static_cast<std::int32_t>(4 * (rng() % 122));
        case K::Operator:
            return static_cast<std::int32_t>(rng() % 43);
        default:
            return static_cast<std::int32_t>(rng() % 32) - 2;
    }
}

// About `count` instructions of the set with random operands, and random event handlers.
std::vector<std::uint8_t> RandomProgram(std::mt19937& rng, int count) {
    const std::uint32_t code_end = kNcCodeOffset + 12 * static_cast<std::uint32_t>(count);
    Asm s;
    for (int e = 0; e < kNcEvents; ++e)
        if (rng() % 2) s.Handler(e, kNcCodeOffset + 4 * (rng() % (count * 2)));
    for (int i = 0; i < count; ++i) {
        const zmu::wire::OpcodeInfo& info = zmu::wire::kOpcodes[rng() % zmu::wire::kOpcodes.size()];
        if (ReachesBeyondTheTask(info.code)) continue;
        s.Line(i).Op(info.code);
        for (int k = 0; k < info.operandCount; ++k) {
            using K = zmu::wire::OperandKind;
            switch (info.operands[k]) {
                case K::Double:
                    s.e().Double(std::bit_cast<double>((std::uint64_t{rng()} << 32) | rng()));
                    break;
                case K::String:
                    s.e().String(std::string(rng() % 9, 'x'));
                    break;
                case K::AxisList: {
                    const std::uint32_t n = rng() % 4;
                    s.Word(rng() % 16 == 0 ? rng() : n);
                    for (std::uint32_t j = 0; j < n; ++j) s.Word(4 * (rng() % 30));
                    break;
                }
                default:
                    s.Word(
                        static_cast<std::uint32_t>(RandomOperand(rng, info.operands[k], code_end)));
            }
        }
    }
    return s.File();
}

TEST(CorruptedCode, RandomBytesAfterAValidHeaderStopTheTaskWithAnError) {
    Rig rig;
    rig.Locked([] {
        const WindowWatch watch;
        std::mt19937 rng(20261213);
        for (int seed = 0; seed < kSeeds; ++seed) {
            SCOPED_TRACE(seed);
            RunCorrupted(RandomFile(rng, 512 + 2048), rng);
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskstate, kNcStopped);
            EXPECT_NE(r.tskerr, 0);
            ASSERT_EQ(watch.FirstChange(), -1);
        }
    });
}

TEST(CorruptedCode, RandomInstructionStreamsStayInsideTheTask) {
    Rig rig;
    rig.Locked([] {
        const WindowWatch watch;
        std::mt19937 rng(8);
        int ended = 0, errors = 0;
        for (int seed = 0; seed < kSeeds; ++seed) {
            SCOPED_TRACE(seed);
            if (RunCorrupted(RandomProgram(rng, 200), rng)) ++ended;
            if (Rig::Task(kTask).tskerr != 0) ++errors;
            ASSERT_EQ(watch.FirstChange(), -1);
        }
        // Most streams run into a bad operand or an undefined instruction.
        EXPECT_GT(errors, kSeeds / 2);
        ::testing::Test::RecordProperty("ended", ended);
        ::testing::Test::RecordProperty("errors", errors);
    });
}

}  // namespace
}  // namespace tasks_test
