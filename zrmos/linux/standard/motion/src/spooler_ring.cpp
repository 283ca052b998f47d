// The write side of the spooler ring: one element at the write pointer with the writer's
// bookkeeping, the position and PVT block writers, and direct mode.
#include <array>

#include "profile_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

std::int32_t FreeBytes(const GdC& g) {
    return std::atomic_ref<const std::int32_t>(g.lsm).load(std::memory_order_relaxed);
}

// The writer's bookkeeping after a whole element: pointer, free bytes, count, wrap.
void Commit(GdC& g, std::int32_t length) {
    NoteHostUnlessNoted(g);
    g.spwr = Advance(g.spwr, length);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_sub(length, std::memory_order_relaxed);
    g.nspooled += 1;
    CheckSpptrin(g);
}

// Where an element of `length` bytes goes, or null (refused: full, or a damaged write pointer).
std::uint8_t* Reserve(GdC& g, std::int32_t length, SpoolStatus* status) {
    if (FreeBytes(g) < length) {
        RaiseError(wire::kErrorregSpoolerOverrun);
        *status = SpoolStatus::Full;
        return nullptr;
    }
    std::uint8_t* at = SpoolerBytes(g, g.spwr.offset(), static_cast<std::uint32_t>(length));
    if (at == nullptr) {
        board::printk(KERN_ERR "A%i: spooler write pointer outside the spooler\n", AxisOf(g) + 1);
        RaiseError(wire::kErrorregSpoolerPointer);
        *status = SpoolStatus::Invalid;
        return nullptr;
    }
    *status = SpoolStatus::Ok;
    return at;
}

// `x` reduced into one revolution [0, m).
double OneRevolution(double x, double m) {
    return x - std::floor(x / m) * m;
}

// Target position and velocity after a position block of absolute positions (96, 120).
void AbsoluteBlockTarget(GdC& g, const double* v, std::int32_t n) {
    double p0 = g.tp;
    if (WrapsRotary(g)) p0 = OneRevolution(g.tp, g.modrange);
    g.tv = v[n - 1] - (n >= 2 ? v[n - 2] : p0);
    g.tp = v[n - 1];
}

// Target position and velocity after a block of increments per sample (121).
void IncrementBlockTarget(GdC& g, const double* v, std::int32_t n) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sum += v[i];
    g.tv = v[n - 1];
    g.tp = WrapsRotary(g) ? OneRevolution(g.tp + sum, g.modrange) : g.tp + sum;
}

// Program lines of blocks must follow each other (MODEREG bit 0x4000).
void PcapSequence(GdC& g, std::int32_t first, std::int32_t n) {
    if (!(CP().MODEREG & kModeregPcapSeq) || (g.axst & wire::kAxstPiins)) return;
    if (first == g.lastpcap + 1)
        g.lastpcap = first + n * g.pcapinc - 1;
    else
        SetBits(g.axst, wire::kAxstPiins);
}

SpoolStatus WriteBlock(int axis, std::int32_t op, std::int32_t n, std::int32_t firstpcap,
                       const double* values, const char* name) {
    if (n < 1 || n > wire::kBlockMaxValues) {
        board::printk(KERN_ERR "Error: Command %s called with wrong Number of Items %i\n", name, n);
        RaiseError(wire::kErrorregCommand);
        return SpoolStatus::Invalid;
    }
    GdC& g = Axis(axis);
    // The values are converted before the lock is taken; the lock covers only their placement
    // into the ring and the bookkeeping.
    std::array<double, wire::kBlockMaxValues> scaled;
    const double pf = PositionFactor(g);
    for (std::int32_t i = 0; i < n; ++i) scaled[static_cast<std::size_t>(i)] = values[i] * pf;
    const std::int32_t length = wire::BlockElementBytes(n);

    RtLock lock;
    g.lastseg = {};
    SpoolStatus status;
    std::uint8_t* at = Reserve(g, length, &status);
    if (at == nullptr) return status;
    const wire::BlockHeader h{op, n, op == wire::kOpBlockPositions ? 0 : firstpcap, CP().MODEREG};
    if (op != wire::kOpBlockPositions) PcapSequence(g, firstpcap, n);
    std::memcpy(at, &h, sizeof h);
    std::memcpy(at + sizeof h, scaled.data(), 8 * static_cast<std::size_t>(n));
    if (op == wire::kOpBlockIncrements)
        IncrementBlockTarget(g, scaled.data(), n);
    else
        AbsoluteBlockTarget(g, scaled.data(), n);
    Commit(g, length);
    return SpoolStatus::Ok;
}

}  // namespace

std::uint8_t* SpoolerBytes(const GdC& g, std::uint32_t offset, std::uint32_t length) {
    return InBlock(g, offset, length) ? WindowBytes(offset, length) : nullptr;
}

double PositionFactor(const GdC& g) {
    return g.posunit.incr;
}

SpoolStatus SpoolerPut(GdC& g, const void* element, std::int32_t length) {
    if (length <= 0 || length % 8 != 0 || length > wire::kSpoolerTail) {
        board::printk(KERN_ERR "A%i: spooler element of %i bytes refused\n", AxisOf(g) + 1, length);
        RaiseError(wire::kErrorregCommand);
        return SpoolStatus::Invalid;
    }
    SpoolStatus status;
    std::uint8_t* at = Reserve(g, length, &status);
    if (at == nullptr) return status;
    std::memcpy(at, element, static_cast<std::size_t>(length));
    Commit(g, length);
    return SpoolStatus::Ok;
}

SpoolStatus MFspd(int axis, std::int32_t n, const double* values) {
    return WriteBlock(axis, wire::kOpBlockPositions, n, 0, values, "SPD");
}
SpoolStatus MFspda(int axis, std::int32_t n, std::int32_t firstpcap, const double* values) {
    return WriteBlock(axis, wire::kOpBlockPositionsPcap, n, firstpcap, values, "SPDA");
}
SpoolStatus MFspdr(int axis, std::int32_t n, std::int32_t firstpcap, const double* values) {
    return WriteBlock(axis, wire::kOpBlockIncrements, n, firstpcap, values, "SPDR");
}

SpoolStatus MFspvtd(int axis, std::int32_t n, const double* triples) {
    if (n < 1 || n > wire::kPvtMaxTriples) return SpoolStatus::Invalid;
    GdC& g = Axis(axis);
    const double ts = SG().timefactor[0];  // the sample time in seconds
    const double pf = PositionFactor(g);
    std::array<wire::PvtTriple, wire::kPvtMaxTriples> t;
    for (std::int32_t i = 0; i < n; ++i) {
        const double* in = triples + 3 * i;
        const double samples = ts > 0 ? in[2] / ts : 0.0;
        if (!(samples > 0) || !(std::ceil(samples) <= 2147483647.0)) {
            board::printk(KERN_ERR "A%i: PVT block refused: triple %i has the time %g\n", axis + 1,
                          i + 1, in[2]);
            RaiseError(wire::kErrorregCommand);
            return SpoolStatus::Invalid;
        }
        t[static_cast<std::size_t>(i)] = {in[0] * pf, in[1] * pf * ts, samples};
    }
    const std::int32_t length = wire::PvtElementBytes(n);

    RtLock lock;
    g.lastseg = {};
    SpoolStatus status;
    std::uint8_t* at = Reserve(g, length, &status);
    if (at == nullptr) return status;
    const wire::PvtHeader h{wire::kOpPvtBlock, n};
    std::memcpy(at, &h, sizeof h);
    std::memcpy(at + sizeof h, t.data(), sizeof(wire::PvtTriple) * static_cast<std::size_t>(n));
    g.tp = t[static_cast<std::size_t>(n - 1)].position;
    g.tv = t[static_cast<std::size_t>(n - 1)].velocity;
    Commit(g, length);
    return SpoolStatus::Ok;
}

void switch_to_direct_mode(GdC& g) {
    ClearSpooler(g, 2);
    g.refmask = 0;
    g.tp = g.pend = g.dp;
    g.tv = g.dv;
}

}  // namespace zmu::motion
