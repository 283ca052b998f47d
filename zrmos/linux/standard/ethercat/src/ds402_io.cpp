// Digital inputs and outputs of the drive axes (the drive's own, and an EtherCAT input or output
// terminal that extends or replaces them) and the touch-probe handshakes of the drive types,
// with the latched positions they deliver.
#include "ds402_internal.h"
#include "zmu/board/log.h"

namespace zmu::ecmaster {

namespace wire = zmu::wire;
using namespace zmu::ecmaster::ds402;
using zmu::board::printk;

namespace {

constexpr std::uint32_t kDigiDriveBit = 1u << 16;
constexpr std::uint32_t kDigiLatch2 = 1u << 18;
constexpr std::uint32_t kDigiLatch1 = 1u << 19;
constexpr std::uint32_t kDigiEncoderFlags = 0xFu << 16;
constexpr std::int32_t kRestartProbe1 = 1 << 16;
constexpr std::int32_t kRestartProbe2 = 1 << 17;

std::int32_t DriveType(int axis) {
    return ec_ds402_drivetype[axis];
}
bool TypeIn(std::int32_t type, std::int32_t first, std::int32_t last) {
    return type >= first && type <= last;
}

// The row of a table by drive type (rows name a range of types), null for none.
template <class Row, std::size_t N>
const Row* Find(const Row (&rows)[N], std::int32_t type) {
    for (const Row& row : rows)
        if (TypeIn(type, row.first, row.last)) return &row;
    return nullptr;
}

// ---- Inputs -------------------------------------------------------------------------------------

// The drive's inputs as the axis's bits 0-15, by drive type; `r` the drive's 32-bit input word,
// `p` the axis's polarity mask. `start` is the first bit of an input terminal (-1: the type
// takes none).
struct InputRow {
    std::int32_t first, last;
    std::uint32_t (*map)(std::uint32_t r, std::uint32_t p);
    int start;
};
constexpr InputRow kInputRows[] = {
    {1, 2, [](std::uint32_t r, std::uint32_t) { return r & 0xFFFF; }, -1},
    {3, 3,
     [](std::uint32_t r, std::uint32_t p) { return ((r & 0xF) << 7 | ((r >> 16) & 0x7F)) ^ p; },
     -1},
    {4, 4,
     [](std::uint32_t r, std::uint32_t p) {
         return ((r & 7) << 12 | ((r >> 17) & 0x7E0) | ((r >> 16) & 0x1F)) ^ p;
     },
     -1},
    {5, 5, [](std::uint32_t r, std::uint32_t p) { return (((r >> 8) & 0xFF00) | (r & 0xFF)) ^ p; },
     -1},
    {6, 13, [](std::uint32_t r, std::uint32_t p) { return (((r >> 14) & 0xFFF8) | (r & 7)) ^ p; },
     -1},
    {18, 19, [](std::uint32_t r, std::uint32_t p) { return (((r >> 16) & 0x1F8) | (r & 7)) ^ p; },
     3},
    {21, 21,
     [](std::uint32_t r, std::uint32_t p) {
         return (((((r >> 16) & 0xFF) ^ p) | ((r & 0xFFFF) >> 2)) ^ p) & 0x1F;
     },
     5},
    {22, 22, [](std::uint32_t r, std::uint32_t) { return r & 7; }, 9},
};

// The first process-data offset of the terminal at bus position `position`, -1 without one.
std::int32_t TerminalOffset(std::int32_t position) {
    if (position < 0 || position >= kEcPositions) return -1;
    return ec_pdo_slave_offsets[position][0];
}

// The input terminal's bits for a terminal starting at bit `s`; false for an unknown kind.
bool TerminalInputs(const wire::GdC& g, int s, std::uint32_t p, std::uint32_t* bits) {
    const std::int32_t at = TerminalOffset(g.ecinp);
    const std::uint32_t b = Load<std::uint8_t>(Image::In, at);
    const std::uint32_t w = Load<std::uint16_t>(Image::In, at);
    if (g.ecinptype == 1) {
        *bits = ((b << s) ^ p) & (0xFu << s);
    } else if (g.ecinptype == 3) {
        *bits = ((w << s) ^ p) & (0xFFFFu << s);
    } else if (g.ecinptype >= 10 && g.ecinptype <= 13) {
        const int t = s + 4 * (g.ecinptype - 10);
        *bits = (((b & 0xF) << t) ^ p) & (0xFu << t);
    } else {
        return false;
    }
    return true;
}

// The inputs take bits 0-15 of `digi`; the flags above them stay.
void StoreLow16(wire::GdC& g, std::uint32_t v) {
    std::atomic_ref<std::uint32_t> digi(g.digi);
    std::uint32_t old = digi.load();
    while (!digi.compare_exchange_weak(old, (old & 0xFFFF0000u) | (v & 0xFFFFu))) {
    }
}

// ---- Outputs ------------------------------------------------------------------------------------

// The drive's output word by drive type (types without a row write nothing to the drive).
struct OutputRow {
    std::int32_t first, last;
    std::uint32_t (*map)(std::uint32_t digo);
    bool with_terminal;  // the drive still gets its word when a terminal is assigned
};
constexpr OutputRow kOutputRows[] = {
    {3, 3, [](std::uint32_t d) { return (d & 3) << 16 | ((d >> 2) & 1); }, true},
    {4, 4,
     [](std::uint32_t d) { return (d & 7) << 18 | ((d >> 3) & 1) << 17 | ((d >> 4) & 1) << 16; },
     true},
    {18, 19, [](std::uint32_t d) { return (d & 1) << 16; }, false},
    {22, 22, [](std::uint32_t d) { return (d & 7) << 17; }, false},
};

bool TakesOutputTerminal(std::int32_t type) {
    return type == 18 || type == 19 || type == 21 || type == 22;
}

// Output terminals by ECOUTTYPE: the axis's bits they take and the byte behind the first
// output offset that holds them.
struct TerminalOutput {
    std::int32_t kind;
    std::uint32_t mask;
    int place;
};
constexpr TerminalOutput kTerminalOutputs[] = {
    {2, 0x0F, 0},  // EL2004
    {4, 0xFF, 0},  // EL2008
    {5, 0xFF, 0},  // EL28X8
    {6, 0xFF, 0},  // EL2809, channels 1-8
    {7, 0xFF, 1},  // EL2809, channels 9-16
    {8, 0xFF, 0},  // EL2819, channels 1-8
    {9, 0xFF, 1},  // EL2819, channels 9-16
};

// The terminal's byte and its place; false for an unknown kind.
bool TerminalByte(std::int32_t kind, std::uint32_t digo, std::uint8_t* byte, int* place) {
    for (const TerminalOutput& t : kTerminalOutputs) {
        if (t.kind != kind) continue;
        *byte = static_cast<std::uint8_t>(digo & t.mask);
        *place = t.place;
        return true;
    }
    return false;
}

// Writes the terminal's own byte format: one byte, never a wider word over its neighbours.
void WriteTerminal(wire::GdC& g, int axis, std::uint32_t digo) {
    std::uint8_t byte = 0;
    int place = 0;
    if (!TerminalByte(g.ecouttype, digo, &byte, &place)) {
        printk("Config Error Axis %i: Unknown ECOUTTYPE %i\n", axis, g.ecouttype);
        g.ecout = -1;
        return;
    }
    const std::int32_t at = TerminalOffset(g.ecout);
    if (at >= 0) Store<std::uint8_t>(Image::Out, at + place, byte);
}

// ---- Probes -------------------------------------------------------------------------------------

// Probe configuration by drive type: the enable bit set by the configuration, the source bits
// kept, how edges are taken.
enum class Edges { All, Unchanged, SingleOnly, LowByteAnyProbe };
struct ProbeConfigRow {
    std::int32_t first, last;
    bool set_enable;
    std::uint32_t source_mask;
    Edges edges;
};
constexpr ProbeConfigRow kProbeConfigRows[] = {
    {3, 3, false, 3, Edges::All},         {4, 4, false, 0, Edges::LowByteAnyProbe},
    {5, 5, true, 1, Edges::All},          {6, 13, false, 1, Edges::Unchanged},
    {18, 19, true, 1, Edges::SingleOnly}, {21, 22, false, 1, Edges::All},
};

std::uint32_t EdgeBits(int edge, Edges how) {
    if (how == Edges::SingleOnly) return edge == 1 ? 0x10 : (edge == 2 ? 0x20 : 0);
    return edge == 1 ? 0x10 : (edge == 2 ? 0x20 : (edge == 3 ? 0x30 : 0));
}

// The handshake of one probe: the function bit a restart clears, the status bit that keeps the
// request until the drive follows, and the status bits hidden while it runs.
struct ProbeHandshake {
    std::uint32_t function_bit;
    std::uint32_t confirm_bit;
    std::uint32_t hidden;
};
struct HandshakeRow {
    std::int32_t first, last;
    ProbeHandshake probe[2];
};
constexpr HandshakeRow kHandshakeRows[] = {
    {3, 3, {{0x0001, 0x0001, 0x0006}, {0x0100, 0x0100, 0x0600}}},
    {5, 5, {{0x0010, 0x0002, 0x0006}, {0x1000, 0x0200, 0x0600}}},
    {6, 13, {{0x0001, 0x0001, 0x0002}, {0x0100, 0x0100, 0x0200}}},
    {18, 19, {{0x0001, 0x0001, 0x0000}, {0x0100, 0x0100, 0x0000}}},
    {21, 22, {{0x0001, 0x0001, 0x0000}, {0x0100, 0x0100, 0x0000}}},
};

void Handshake(std::int32_t& tpf, std::uint32_t st, std::uint32_t& reported,
               const ProbeHandshake& h, std::int32_t request) {
    if (tpf & request) {
        tpf &= ~static_cast<std::int32_t>(h.function_bit);
        if ((st & h.confirm_bit) == 0) tpf &= ~request;
        reported &= ~h.hidden;
    } else {
        tpf |= static_cast<std::int32_t>(h.function_bit);
    }
}

// Latched-position events by drive type: for the reported status bits 1, 2, 9 and 10 in this
// order, the drive field that holds the value and the latch it goes to (0: no event).
struct LatchEvent {
    std::uint32_t status_bit;
    EcPdoField field;
    int latch;
    int probe;
};
struct LatchRow {
    std::int32_t first, last;
    LatchEvent events[4];
};
constexpr LatchRow kLatchRows[] = {
    {3,
     3,
     {{0x002, kPdoTouchProbe1Positive, 1, 1},
      {0x004, kPdoTouchProbe1Negative, 1, 1},
      {0x200, kPdoTouchProbe2Positive, 2, 2},
      {0x400, kPdoTouchProbe2Negative, 2, 2}}},
    {5,
     5,
     {{0x002, kPdoTouchProbe1Positive, 1, 1},
      {0x004, kPdoTouchProbe1Negative, 1, 1},
      {0x200, kPdoTouchProbe2Positive, 2, 2},
      {0x400, kPdoTouchProbe2Negative, 2, 2}}},
    {18,
     19,
     {{0x002, kPdoTouchProbe1Positive, 1, 1},
      {0x004, kPdoTouchProbe1Negative, 1, 1},
      {0x200, kPdoTouchProbe2Positive, 2, 2},
      {0x400, kPdoTouchProbe2Negative, 2, 2}}},
    {6,
     13,
     {{0x002, kPdoTouchProbe1Positive, 1, 1},
      {0, kPdoTouchProbe1Negative, 0, 0},
      {0x200, kPdoTouchProbe2Positive, 2, 2},
      {0, kPdoTouchProbe2Negative, 0, 0}}},
    {21,
     22,
     {{0x002, kPdoTouchProbe1Positive, 2, 1},
      {0x004, kPdoTouchProbe1Negative, 2, 1},
      {0x200, kPdoTouchProbe2Positive, 1, 2},
      {0x400, kPdoTouchProbe2Negative, 1, 2}}},
    {4,
     4,
     {{0x006, kPdoTouchProbe1Negative, 1, 1},
      {0, kPdoTouchProbe1Negative, 0, 0},
      {0, kPdoTouchProbe1Negative, 0, 0},
      {0, kPdoTouchProbe1Negative, 0, 0}}},
};

// The axis position of a drive latch value `v`, as the position read forms the real position.
double LatchPosition(const wire::GdC& g, std::int32_t v) {
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                             static_cast<std::uint32_t>(g.encraw));
    double x = d + g.enccount + g.rpwrapext;
    if (!OffsetFree(g)) x -= g.encoffs;
    return x - g.rpcompoffs;
}

}  // namespace

// ---- Inputs and outputs
// ---------------------------------------------------------------------------

void ec_ds402_read_digi(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return;
    const bool mapped = Mapped(a, kPdoDigitalInputs);
    if (!mapped && g.ecinp < 0) return;
    const std::int32_t type = DriveType(a);
    const std::uint32_t r = mapped ? In<std::uint32_t>(a, kPdoDigitalInputs) : 0;
    const auto p = static_cast<std::uint32_t>(Shared().sysglobal->dinv[a]);
    if (type == 16) return StoreLow16(g, In<std::uint8_t>(a, kPdoStatusword) & 0x20);
    const InputRow* row = Find(kInputRows, type);
    if (row == nullptr) return;
    std::uint32_t v = row->map(r, p);
    if (TypeIn(type, 6, 13)) {
        if (r & kDigiDriveBit)
            SetBits(g.digi, kDigiDriveBit);
        else
            ClearBits(g.digi, kDigiDriveBit);
    }
    if (row->start >= 0 && g.ecinp >= 0) {
        int s = row->start;
        if (g.ecioadd != 1) v = 0, s = 0;
        std::uint32_t bits = 0;
        if (TerminalInputs(g, s, p, &bits)) {
            v |= bits;
        } else {
            printk("Config Error Axis %i: Unknown ECINPTYPE %i\n", a, g.ecinptype);
            g.ecinp = -1;
        }
    }
    StoreLow16(g, v);
}

void ec_ds402_write_digo(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return;
    const bool mapped = Mapped(a, kPdoDigitalOutputs);
    if (!mapped && g.ecout < 0) return;
    const std::int32_t type = DriveType(a);
    const std::uint32_t digo = g.digo;
    const bool terminal = g.ecout >= 0 && TakesOutputTerminal(type);
    const OutputRow* row = Find(kOutputRows, type);
    // A Mitsubishi drive with an appended terminal keeps its three outputs; the terminal takes
    // the axis's outputs from bit 3 on.
    const bool appended = terminal && type == 22 && g.ecioadd == 1;
    if (row != nullptr && mapped && (!terminal || row->with_terminal || appended))
        Out<std::uint32_t>(a, kPdoDigitalOutputs, row->map(digo));
    if (terminal) WriteTerminal(g, a, appended ? digo >> 3 : digo);
}

void ec_ds402_io_cyclic() {
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) {
        wire::GdC& g = Axis(a);
        if (AxisOf(g) != a || !IsDriveIoAxis(g)) continue;
        ec_ds402_read_digi(&g);
        ec_ds402_write_digo(&g);
        if (Rec().display_error == nullptr || *Rec().display_error == 0) continue;
        if (const std::uint32_t code = ec_ds402_read_error_code(&g))
            printk("<4>EC drive error code - 0x%x - detected @ axis %i (ta = %u)\n", code, a,
                   Shared().sysglobal->samplecount);
    }
}

// ---- Probes
// ---------------------------------------------------------------------------------------

int ec_ds402_touch_probe_configure(wire::GdC* axis, int probe, int mode, int source, int edge) {
    const int a = AxisOf(*axis);
    if (a < 0) return 1;
    const ProbeConfigRow* row = Find(kProbeConfigRows, DriveType(a));
    if (row == nullptr) return 1;
    std::uint32_t tpf = static_cast<std::uint32_t>(ds402_tpf[a]);
    if (row->edges == Edges::LowByteAnyProbe) {
        tpf = (tpf & ~0x30u) | EdgeBits(edge, Edges::All);
        ds402_tpf[a] = static_cast<std::int32_t>(tpf);
        return 0;
    }
    if (probe != 1 && probe != 2) return 1;
    const int shift = probe == 1 ? 0 : 8;
    std::uint32_t bits = (tpf >> shift) & 0xFF;
    if (row->set_enable) bits |= 0x01;
    bits = (bits & ~0x02u) | ((static_cast<std::uint32_t>(mode) & 1) << 1);
    bits = (bits & ~(row->source_mask << 2)) |
           ((static_cast<std::uint32_t>(source) & row->source_mask) << 2);
    if (row->edges != Edges::Unchanged) bits = (bits & ~0x30u) | EdgeBits(edge, row->edges);
    tpf = (tpf & ~(0xFFu << shift)) | (bits << shift);
    ds402_tpf[a] = static_cast<std::int32_t>(tpf);
    return 0;
}

void ec_ds402_touch_probe(std::int32_t* flags, wire::GdC* axis) {
    *flags = 0;
    const int a = AxisOf(*axis);
    if (!ec_ds402_drive_online(axis) || !Mapped(a, kPdoTouchProbeFunction) ||
        !Mapped(a, kPdoTouchProbeStatus))
        return;
    const std::int32_t type = DriveType(a);
    const std::uint32_t st = In<std::uint16_t>(a, kPdoTouchProbeStatus);
    std::uint32_t reported = st;
    std::int32_t& tpf = ds402_tpf[a];
    if (type == 4) {
        tpf |= 0x3;  // probe 1 enabled, continuous
    } else if (const HandshakeRow* row = Find(kHandshakeRows, type)) {
        Handshake(tpf, st, reported, row->probe[0], kRestartProbe1);
        Handshake(tpf, st, reported, row->probe[1], kRestartProbe2);
    } else {
        return;
    }
    Out<std::uint16_t>(a, kPdoTouchProbeFunction, static_cast<std::uint16_t>(tpf));
    ds402_tps[a] = static_cast<std::int32_t>(reported);
    *flags = static_cast<std::int32_t>(reported);
}

int ec_ds402_touch_probe_restart(wire::GdC* axis, int probe) {
    if (probe != 1 && probe != 2) return 1;
    const int a = AxisOf(*axis);
    if (a < 0) return 0;
    const std::int32_t type = DriveType(a);
    if (type == 3 || TypeIn(type, 5, 13) || type == 18 || type == 19 || type == 21 || type == 22)
        ds402_tpf[a] |= probe == 1 ? kRestartProbe1 : kRestartProbe2;
    return 0;
}

void ec_ds402_read_lp(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return;
    const LatchRow* row = Find(kLatchRows, DriveType(a));
    if (row == nullptr) return;
    std::int32_t reported = 0;
    ec_ds402_touch_probe(&reported, axis);
    for (const LatchEvent& e : row->events) {
        if (e.latch == 0 || (static_cast<std::uint32_t>(reported) & e.status_bit) == 0 ||
            !Mapped(a, e.field))
            continue;
        const double x = LatchPosition(g, In<std::int32_t>(a, e.field));
        if (e.latch == 1) {
            g.lp = x;
            SetBits(g.digi, kDigiLatch1);
        } else {
            g.lpndx = x;
            SetBits(g.digi, kDigiLatch2);
        }
        ec_ds402_touch_probe_restart(axis, e.probe);
    }
}

void ec_ds402_reset_encoder_flags(wire::GdC* axis) {
    ClearBits(axis->digi, kDigiEncoderFlags);
    ec_ds402_touch_probe_restart(axis, 1);
    ec_ds402_touch_probe_restart(axis, 2);
}

}  // namespace zmu::ecmaster
