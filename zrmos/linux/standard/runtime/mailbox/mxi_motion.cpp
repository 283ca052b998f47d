#include "mailbox/mxi_motion.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "module.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/path.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/motioncmds.h"
#include "zmu/wire/motionvalue.h"

namespace zmu::runtime {

zmu::motion::Mode HostMoveMode;

namespace {

namespace cmd = zmu::wire::cmd;
namespace wire = zmu::wire;
namespace motion = zmu::motion;
using zmu::board::printk;

// A command that fails a check: nothing done, result -1, command-error bit, a message.
void Refuse(std::int32_t command, const char* what, std::int64_t value) {
    printk(KERN_ERR "mxi: command %i refused: %s %lli\n", command, what,
           static_cast<long long>(value));
    gcncp.ERRORREG |= wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

bool IsAxis(std::int32_t axis) {
    return axis >= 0 && axis < AxisCount();
}

// ---- Motion values ----------------------------------------------------------------------------

// A value that is not a number, infinite or beyond what an axis can reach: nothing moves.
void RefuseValue(std::int32_t command, const char* what, double value) {
    printk(KERN_ERR "mxi: command %i refused: %s %g is not a usable motion value\n", command, what,
           value);
    gcncp.ERRORREG |= wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// Profile values (velocities, accelerations, angles, centres): finite and of reachable size.
bool UsableValues(std::int32_t command, std::size_t n, const double* values) {
    for (std::size_t i = 0; i < n; ++i) {
        if (wire::UsableMotionValue(values[i])) continue;
        RefuseValue(command, "value", values[i]);
        return false;
    }
    return true;
}

// Positions or distances of `axis` in user units: reachable in its increments.
bool ReachablePositions(std::int32_t command, std::int32_t axis, std::size_t n,
                        const double* values) {
    const double factor = GdC[axis].posunit.incr;
    for (std::size_t i = 0; i < n; ++i) {
        if (wire::ReachablePosition(values[i], factor)) continue;
        RefuseValue(command, "position", values[i]);
        return false;
    }
    return true;
}

// One position per listed axis, in list order.
bool ReachableTargets(std::int32_t command, std::int32_t n, const std::int32_t* entries,
                      const double* values) {
    for (std::int32_t i = 0; i < n; ++i) {
        const auto axis = static_cast<std::int32_t>(entries[i] & wire::kAxisEntryIndexMask);
        if (!ReachablePositions(command, axis, 1, values + i)) return false;
    }
    return true;
}

// ---- Axis lists -------------------------------------------------------------------------------

// An axis list copied out of the command data: entries as sent (flags in bits 28 to 31) and the
// extra words that bits 31 and 29 of the count word announce.
struct MotionList {
    std::int32_t n = 0;
    std::array<std::int32_t, wire::kMaxAxes> entries{};
    std::optional<std::int32_t> extra_one;
    std::optional<std::array<std::int32_t, 2>> extra_two;
};

// False (after refusing the command) when the list is malformed, runs out of the command data
// or names an axis that is not configured.
bool ReadList(std::int32_t command, MotionList& list) {
    const auto decoded = MXI_AxisListFromLink();
    if (!decoded) {
        Refuse(command, "axis list, count word", MXI_IntFromLink());
        return false;
    }
    for (const wire::AxisEntry& e : decoded->axes()) {
        if (!IsAxis(e.axis)) {
            Refuse(command, "axis-list entry", e.axis);
            return false;
        }
        list.entries[static_cast<std::size_t>(list.n++)] =
            static_cast<std::int32_t>(wire::EncodeAxisEntry(e.axis, e.flags));
    }
    list.extra_one = decoded->extra_one;
    list.extra_two = decoded->extra_two;
    return true;
}

// `count` doubles from the next multiple of 8, copied into `values`.
bool ReadDoubles(std::int32_t command, std::size_t count, double* values) {
    const std::size_t bytes = sizeof(double) * count;
    if (!MxiReadable(bytes, 8)) {
        Refuse(command, "values beyond the command data, doubles",
               static_cast<std::int64_t>(count));
        return false;
    }
    MXI_ReadLink(values, bytes, 8);
    return true;
}

// ---- Jogs and the acceleration stop -----------------------------------------------------------

struct JogCommand {
    std::int32_t command;
    std::int32_t (*with_values)(std::int32_t, const std::int32_t*, const double*);
    std::int32_t (*list_only)(std::int32_t, const std::int32_t*);
};

constexpr JogCommand kJogCommands[] = {
    {cmd::jr, motion::MFjr, nullptr},   {cmd::ja, motion::MFja, nullptr},
    {cmd::jhi, motion::MFjhi, nullptr}, {cmd::jhl, nullptr, motion::MFjhl},
    {cmd::jhr, nullptr, motion::MFjhr}, {cmd::js, nullptr, motion::MFjs},
};

void Jog(const JogCommand& j) {
    MotionList list;
    std::array<double, wire::kMaxAxes> values{};
    if (!ReadList(j.command, list)) return;
    if (j.with_values != nullptr) {
        if (!ReadDoubles(j.command, static_cast<std::size_t>(list.n), values.data()) ||
            !ReachableTargets(j.command, list.n, list.entries.data(), values.data()))
            return;
        j.with_values(list.n, list.entries.data(), values.data());
    } else {
        j.list_only(list.n, list.entries.data());
    }
}

// 2056: the sync bits of the axes whose acceleration could not be cut, or the command number.
void AccelerationStop(std::int32_t command) {
    MotionList list;
    if (!ReadList(command, list)) return;
    const std::uint32_t uncut = motion::MFaccstop(list.n, list.entries.data());
    MXI_ResultToLink(uncut != 0 ? static_cast<std::int32_t>(uncut) : command);
}

// ---- Path moves -------------------------------------------------------------------------------

constexpr std::uint32_t kTopByte = 0xFF000000u;

// The move's parameters as the move function takes them.
struct PathParameters {
    std::int32_t n = 0;
    std::array<std::int32_t, wire::kMaxAxes> entries{};
    std::array<double, 10> record{};  // the record (3 or 6 doubles) and the 4 of a 3-D circle
    std::array<double, wire::kMaxAxes> values{};
};

// The axis count of the count word `c`: a chained move drops the bits of its extra words, and
// some take only the low 24 bits once any top bit is set.
std::uint32_t PathCount(const wire::PathMove& m, std::uint32_t c) {
    if (m.pcap == wire::PcapDefault::None) return c;
    std::uint32_t n = c & ~(wire::kAxisListExtraOne | wire::kAxisListExtraTwo);
    if (m.masks_count && (c & kTopByte)) n &= wire::kAxisListCountMask;
    return n;
}

// The count word, the entries and the extra words of a chained move into `p` and HostMoveMode.
bool ReadPathList(const wire::PathMove& m, PathParameters& p) {
    const std::int32_t command = m.number;
    const auto c = static_cast<std::uint32_t>(MXI_IntFromLink());
    const std::uint32_t n = PathCount(m, c);
    if (n > static_cast<std::uint32_t>(wire::kMaxAxes)) {
        Refuse(command, "axis-list count", static_cast<std::int64_t>(c));
        return false;
    }
    const bool chained = m.pcap != wire::PcapDefault::None;
    const std::size_t extra = chained ? ((c & wire::kAxisListExtraOne) ? 1u : 0u) +
                                            ((c & wire::kAxisListExtraTwo) ? 2u : 0u)
                                      : 0u;
    if (!MxiReadable(4 * (n + extra), 4)) {
        Refuse(command, "axis list beyond the command data, count", n);
        return false;
    }
    p.n = static_cast<std::int32_t>(n);
    MXI_ReadLink(p.entries.data(), 4 * n, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto axis = static_cast<std::int32_t>(p.entries[i] & wire::kAxisEntryIndexMask);
        if (!IsAxis(axis)) {
            Refuse(command, "axis-list entry", p.entries[i]);
            return false;
        }
    }
    if (!chained) return true;
    HostMoveMode.task = -1;
    if (c & wire::kAxisListExtraOne)
        HostMoveMode.pcapindex = MXI_IntFromLink();
    else if (m.pcap == wire::PcapDefault::SampleCount && (c & kTopByte))
        HostMoveMode.pcapindex = static_cast<std::int32_t>(SysGlobal->samplecount);
    if (c & wire::kAxisListExtraTwo) {
        const std::int32_t src1 = MXI_IntFromLink();
        const std::int32_t src2 = MXI_IntFromLink();
        if (!IsAxis(src1) || !IsAxis(src2)) {
            Refuse(command, "radius-source axis", IsAxis(src1) ? src2 : src1);
            return false;
        }
        HostMoveMode.cutvelsrc1 = src1;
        HostMoveMode.cutvelsrc2 = src2;
    }
    return true;
}

// The record and the doubles after it, from the next multiple of 8.
bool ReadPathRecord(const wire::PathMove& m, PathParameters& p) {
    const std::size_t record = m.record / sizeof(double);
    const std::size_t trailing = m.trailing == wire::kPerAxis ? 0u : m.trailing;
    if (!ReadDoubles(m.number, record + trailing, p.record.data()) ||
        !UsableValues(m.number, record + trailing, p.record.data()))
        return false;
    if (m.trailing != wire::kPerAxis) return true;
    return ReadDoubles(m.number, static_cast<std::size_t>(p.n), p.values.data()) &&
           ReachableTargets(m.number, p.n, p.entries.data(), p.values.data());
}

// A helix whose turning angle is (almost) 0 is given by its end point.
void TurnAngle(const wire::PathMove& m, PathParameters& p) {
    if (m.angle == wire::TurnAngleCheck::None || p.n == 0) return;
    const double angle = p.record[3];
    if (!(std::fabs(angle) <= 1e-100)) return;
    p.entries[0] |= static_cast<std::int32_t>(wire::kEntryEndPoint);
    if (angle < 0) p.entries[0] |= static_cast<std::int32_t>(wire::kEntryNegative);
    if (m.angle == wire::TurnAngleCheck::EntryAndMode)
        HostMoveMode.flags |= static_cast<std::int32_t>(wire::kMoveEndPoint | wire::kMoveNegative);
}

void PathModeBits(const wire::PathMove& m, const PathParameters& p) {
    auto flags = static_cast<std::uint32_t>(HostMoveMode.flags);
    flags = (flags | m.set) & ~m.cleared;
    if (m.copies_entry_flags && p.n > 0) {
        const auto first = static_cast<std::uint32_t>(p.entries[0]);
        if (first & wire::kEntryNegative) flags |= wire::kMoveNegative;
        if (first & wire::kEntryEndPoint) flags |= wire::kMoveEndPoint;
    }
    HostMoveMode.flags = static_cast<std::int32_t>(flags);
}

// The move with the record's doubles (3 of a line or a spline point, 6 of a circle, 10 of a
// 3-D circle; the chained moves are contour segments in the plane of a transformation object)
// and one position per listed axis where the move takes them.
void CallPathMove(const wire::PathMove& m, const PathParameters& p) {
    const double* record = p.record.data();
    const double* values = m.trailing == wire::kPerAxis ? p.values.data() : nullptr;
    const std::int32_t* entries = p.entries.data();
    switch (m.function) {
        case wire::PathFunction::Line:
            motion::MFml(p.n, entries, record, values, HostMoveMode, m.number);
            break;
        case wire::PathFunction::Helix:
            motion::MFmh(p.n, entries, record, values, HostMoveMode, m.number);
            break;
        case wire::PathFunction::Chained:
        case wire::PathFunction::Spline:
            motion::MFmlk(p.n, entries, record, values, HostMoveMode, m.number);
            break;
        case wire::PathFunction::Circle3d:
            motion::MFmc3d(p.n, entries, record, HostMoveMode);
            break;
    }
}

void PathMove(const wire::PathMove& m) {
    PathParameters p;
    if (!ReadPathList(m, p) || !ReadPathRecord(m, p)) return;
    TurnAngle(m, p);
    PathModeBits(m, p);
    CallPathMove(m, p);
}

// ---- Spooler commands -------------------------------------------------------------------------

// 53 to 55 and 102: a list.
void ListCommand(std::int32_t command, void (*fn)(std::int32_t, const std::int32_t*)) {
    MotionList list;
    if (!ReadList(command, list)) return;
    fn(list.n, list.entries.data());
}

// The PcapIndex of a list: its bit-31 word, else the sample counter.
std::int32_t PcapIndexOf(const MotionList& list) {
    return list.extra_one ? *list.extra_one : static_cast<std::int32_t>(SysGlobal->samplecount);
}

// 112: list, the function code (alignment 4), its value from the next multiple of 8.
void SpoolerFunctionCommand(std::int32_t command) {
    MotionList list;
    if (!ReadList(command, list)) return;
    const std::int32_t subcode = MXI_IntFromLink();
    double value = 0.0;
    if (!ReadDoubles(command, 1, &value) || !UsableValues(command, 1, &value)) return;
    MxiSpoolerFunction(list.n, list.entries.data(), subcode, value, PcapIndexOf(list));
}

// 122: list, the end velocity from the next multiple of 8.
void EndVelocityCommand(std::int32_t command) {
    MotionList list;
    double vend = 0.0;
    if (!ReadList(command, list) || !ReadDoubles(command, 1, &vend) ||
        !UsableValues(command, 1, &vend))
        return;
    motion::MFsstvl(list.n, list.entries.data(), &vend);
}

// 2003: list, 3 doubles of the head, one double per listed axis (checked, not used: the
// execution runs every loaded point with the head).
void SplineCommand(std::int32_t command) {
    MotionList list;
    std::array<double, 3> head{};
    std::array<double, wire::kMaxAxes> values{};
    if (!ReadList(command, list) || !ReadDoubles(command, head.size(), head.data()) ||
        !UsableValues(command, head.size(), head.data()) ||
        !ReadDoubles(command, static_cast<std::size_t>(list.n), values.data()) ||
        !ReachableTargets(command, list.n, list.entries.data(), values.data()))
        return;
    motion::MFexesspline(list.n, list.entries.data(), head.data(), 0, 0);
}

// The data blocks: one axis, the number of items, for some a third word (the first PcapIndex),
// then the items from the next multiple of 8.
struct BlockCommand {
    std::int32_t command;
    std::int32_t max_items;
    std::int32_t doubles_per_item;
    bool third_word;
};

constexpr BlockCommand kBlockCommands[] = {
    {cmd::spd, wire::kBlockMaxValues, 1, false},
    {cmd::spvtd, wire::kPvtMaxTriples, 3, false},
    {cmd::spda, wire::kBlockMaxValues, 1, true},
    {cmd::spdr, wire::kBlockMaxValues, 1, true},
};

zmu::motion::SpoolStatus WriteBlock(const BlockCommand& b, std::int32_t axis, std::int32_t n,
                                    std::int32_t third, const double* data) {
    switch (b.command) {
        case cmd::spd:
            return motion::MFspd(axis, n, data);
        case cmd::spvtd:
            return motion::MFspvtd(axis, n, data);
        case cmd::spda:
            return motion::MFspda(axis, n, third, data);
        default:
            return motion::MFspdr(axis, n, third, data);
    }
}

void Block(const BlockCommand& b) {
    const std::int32_t axis = MXI_IntFromLink();
    const std::int32_t n = MXI_IntFromLink();
    const std::int32_t third = b.third_word ? MXI_IntFromLink() : 0;
    if (!IsAxis(axis)) return Refuse(b.command, "axis", axis);
    if (n < 1 || n > b.max_items) {
        // The spooler's own check reports the count (and queues nothing).
        WriteBlock(b, axis, n, third, nullptr);
        MXI_ResultToLink(-1);
        return;
    }
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(n * b.doubles_per_item);
    if (!MxiReadable(bytes, 8)) return Refuse(b.command, "block beyond the command data, items", n);
    // The doubles lie on the mailbox's 8-byte rule, which counts from the command data, not
    // from an address aligned for a double: they are copied out before they are read as doubles.
    static std::array<double, wire::kMxiCommandDataSize / sizeof(double)> values;
    std::memcpy(values.data(), MXI_ReadLink(nullptr, bytes, 8), bytes);
    if (!ReachablePositions(b.command, axis, bytes / sizeof(double), values.data())) return;
    WriteBlock(b, axis, n, third, values.data());
}

// 246: the two-dimensional block is not implemented; the host is answered at once.
void TwoDimensionalBlock() {
    printk(KERN_ERR "Command not implemented yet: %s, line %d.\n", "smove", 1516);
    MXI_ResultToLink(-1);
}

// 135: the 20-byte record (alignment 4).
void OpenLoopStep(std::int32_t command) {
    std::byte record[sizeof(wire::OpenLoopStepRecord)];
    if (!MxiReadable(sizeof record, 4))
        return Refuse(command, "record beyond the command data, bytes", sizeof record);
    MXI_ReadLink(record, sizeof record, 4);
    wire::OpenLoopStepRecord r;
    std::memcpy(&r, record, sizeof r);
    if (!IsAxis(r.axis)) return Refuse(command, "axis", r.axis);
    motion::CTRLRolsr(record);
}

// The other commands of the family.
struct OtherCommand {
    std::int32_t command;
    void (*run)(std::int32_t command);
};

constexpr OtherCommand kOtherCommands[] = {
    {cmd::accstop, AccelerationStop},
    {cmd::ssms, [](std::int32_t c) { ListCommand(c, motion::MFssms); }},
    {cmd::sstps, [](std::int32_t c) { ListCommand(c, motion::MFsstps); }},
    {cmd::sdels, [](std::int32_t c) { ListCommand(c, motion::MFsdels); }},
    {cmd::ms,
     [](std::int32_t c) {
         ListCommand(c, [](std::int32_t n, const std::int32_t* axes) { motion::MFms(n, axes); });
     }},
    {cmd::ssf, SpoolerFunctionCommand},
    {cmd::sstvl, EndVelocityCommand},
    {cmd::ExeSSpline, SplineCommand},
    {cmd::spd2d, [](std::int32_t) { TwoDimensionalBlock(); }},
    {cmd::olsr, OpenLoopStep},
};

}  // namespace

void MxiSpoolerFunction(std::int32_t n, const std::int32_t* axes, std::int32_t subcode,
                        double value, std::int32_t pcapindex) {
    motion::MFssf(n, axes, subcode, value, pcapindex);
}

bool MxiMotionCommand(std::int32_t command) {
    if (const auto m = wire::FindPathMove(command)) {
        PathMove(*m);
        return true;
    }
    for (const JogCommand& j : kJogCommands) {
        if (j.command != command) continue;
        Jog(j);
        return true;
    }
    for (const BlockCommand& b : kBlockCommands) {
        if (b.command != command) continue;
        Block(b);
        return true;
    }
    for (const OtherCommand& c : kOtherCommands) {
        if (c.command != command) continue;
        c.run(command);
        return true;
    }
    return false;
}

}  // namespace zmu::runtime
