// The two terminals that serve as an axis's position source: the EL5101 incremental encoder
// interface (motor type 120) and the EL3064 analog input (motor type 122). Their configure
// functions bind the terminal to an axis; the adapters are the axis controller's encoder
// functions for those motor types.
#include <cstring>
#include <optional>

#include "ds402_internal.h"
#include "ecslave_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ecdevices.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::ecmaster {

namespace ec = zmu::ecmaster;
namespace wire = zmu::wire;
using ec::E;
using ec::Pad;
using ec::Reg;
using ec::Subs;
using ec::SyncTable;
using zmu::board::printk;

// Turns the process data of two terminals into axis positions and latched positions. Configuration
// picks a PDO layout by revision, registers its entries and stores their byte offsets in the
// axis's drive record; the cyclic functions reach the process images through those offsets. For
// the counter terminal, raw differences add up in enccount, from which rp is derived. This array
// steers that path: bit 0 selects the 16-bit counter and bits 8 and 9 the latch source. Functions
// that touch process data pass the Online test first, which also vouches for the axis index.
std::int32_t el5101_device_config[26];

namespace {

constexpr std::uint32_t kAxstDnr = 1u << 2;
constexpr std::int32_t kModeregNoRp = 0x1000000;
constexpr std::uint32_t kRev16Bit = 0x00010000;

// ---- Configuration by revision ----------------------------------------------------------------

struct El5101Revision {
    std::uint32_t revision;
    SyncTable pdos;
    std::vector<Reg> regs;  // status, counter, latch (in); control, set value (out)
    // True adds the SYNC0 set-up after registration; only the 16-bit revision goes without it.
    bool dc;
};

std::vector<ec_pdo_entry_info_t> operator+(std::vector<ec_pdo_entry_info_t> a,
                                           const std::vector<ec_pdo_entry_info_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<El5101Revision>& Revisions() {
    // Built on the first call and never freed, so the row pointers that FindRevision hands out
    // stay valid.
    static const auto* table = [] {
        auto* t = new std::vector<El5101Revision>;
        t->reserve(4);
        const ec_watchdog_mode_t wd = EC_WD_ENABLE;
        // E defaults to 16 bits, so the inputs are one status byte, a 2-byte counter and a 2-byte
        // latch: 5 bytes in, 3 bytes out.
        t->push_back({kRev16Bit,
                      SyncTable({{2, EC_DIR_OUTPUT, {{0x1600, {E(0x7000, 1, 8), E(0x7000, 2)}}}},
                                 {3,
                                  EC_DIR_INPUT,
                                  {{0x1A00, {E(0x6000, 1, 8), E(0x6000, 2), E(0x6000, 3)}}},
                                  wd}}),
                      {{0x6000, 1, false, kPdoStatusword},
                       {0x6000, 2, false, kPdoPositionActual},
                       {0x6000, 3, false, kPdoTouchProbe1Positive},
                       {0x7000, 1, true, kPdoControlword},
                       {0x7000, 2, true, kPdoSetCounterValue}},
                      false});
        // Four control bits, a 4-bit gap and an 8-bit gap make 16 bits, so the 32-bit set value
        // starts at byte 2. Dropping a gap would shift it.
        const auto out = [](std::uint16_t pdo, std::uint16_t i) {
            return ec::PdoDef{pdo, Subs(i, 1, 4, 1) + std::vector{Pad(4), Pad(8), E(i, 0x11, 32)}};
        };
        // Sub-index 1 is the first bit of the status or control word, so its byte offset serves as
        // the address of the whole word.
        const auto regs = [](std::uint16_t in, std::uint16_t o) {
            return std::vector<Reg>{{in, 1, false, kPdoStatusword},
                                    {in, 0x11, false, kPdoPositionActual},
                                    {in, 0x12, false, kPdoTouchProbe1Positive},
                                    {o, 1, true, kPdoControlword},
                                    {o, 0x11, true, kPdoSetCounterValue}};
        };
        const auto values = std::vector{E(0x6010, 0x11, 32), E(0x6010, 0x12, 32)};
        const auto sync = std::vector{E(0x1C32, 0x20, 1), E(0x1804, 7, 1), E(0x1804, 9, 1)};
        // The status bits must fill 16 bits before the 32-bit values: here 3 + 2 + 1 + 1 + 1 + 5 +
        // 3 = 16, in the next row 13 + 3, in the last 16 single bits.
        t->push_back(
            {0x0010000A,
             SyncTable(
                 {{2, EC_DIR_OUTPUT, {out(0x1600, 0x7000)}},
                  {3,
                   EC_DIR_INPUT,
                   {{0x1A00, Subs(0x6000, 1, 3, 1) +
                                 std::vector{Pad(2), E(0x6000, 6, 1), E(0x6000, 7, 1), Pad(1)} +
                                 Subs(0x6000, 9, 5, 1) +
                                 std::vector{E(0x1C32, 0x20, 1), E(0x1800, 7, 1), E(0x1800, 9, 1),
                                             E(0x6000, 0x11, 32), E(0x6000, 0x12, 32)}}},
                   wd}}),
             regs(0x6000, 0x7000), true});
        t->push_back(
            {0x03FD0000,
             SyncTable({{2, EC_DIR_OUTPUT, {out(0x1603, 0x7010)}},
                        {3, EC_DIR_INPUT, {{0x1A04, Subs(0x6010, 1, 13, 1) + sync + values}}, wd}}),
             regs(0x6010, 0x7010), true});
        t->push_back(
            {0x04000000,
             SyncTable({{2, EC_DIR_OUTPUT, {out(0x1603, 0x7010)}},
                        {3, EC_DIR_INPUT, {{0x1A04, Subs(0x6010, 1, 16, 1) + values}}, wd}}),
             regs(0x6010, 0x7010), true});
        return t;
    }();
    return *table;
}

// Only an exact match counts. A revision between two rows gets null, which makes the configure
// function return -7.
const El5101Revision* FindRevision(std::uint32_t revision) {
    for (const El5101Revision& r : Revisions())
        if (r.revision == revision) return &r;
    return nullptr;
}

// Registers the revision's five entries into offset words 0..4 and the axis's drive record.
int RegisterEl5101(const El5101Revision& rev, ec_slave_config_t* sc, ec_domain_t* in,
                   ec_domain_t* out, std::int32_t* offsets, int axis) {
    // The order of regs decides which offset word an entry lands in. A failed registration stops
    // the loop, and the words stored before it keep their values.
    for (std::size_t i = 0; i < rev.regs.size(); ++i) {
        const int offset = ec::Register(sc, rev.regs[i], in, out);
        if (offset < 0) return -3;
        offsets[i] = offset;
        if (axis >= 0) ec_ds402_drive_pdo_offset[axis][rev.regs[i].field] = offset;
    }
    return 0;
}

// The slave information, or the terminal family's message and false.
bool TerminalInfo(ec_slave_config_t* sc, ec_slave_info_t* info, const char* family) {
    if (ec::SlaveInfo(sc, info)) return true;
    printk(KERN_ERR "%s: err = %p %u %x\n", family, static_cast<void*>(ec::Master()),
           ec_slave_config_position(sc), static_cast<unsigned>(-5));
    return false;
}

// ---- Process data of the axis -----------------------------------------------------------------

std::uint8_t* Image(bool output) {
    return ec::ProcessImage(output);
}

// The value of `bits` bits at the field's offset (0 when the field is not mapped).
std::uint32_t Field(int axis, int field, int bits, bool output = false) {
    // The axis is not checked here. Only whole bytes are copied, at most 4: a 16-bit field fills
    // the low half of v on a little-endian host and leaves the upper half 0, so signed values need
    // a cast by the caller. memcpy allows for unaligned offsets.
    const std::int32_t off = ec_ds402_drive_pdo_offset[axis][field];
    std::uint8_t* image = Image(output);
    if (off < 0 || image == nullptr) return 0;
    std::uint32_t v = 0;
    std::memcpy(&v, image + off, static_cast<std::size_t>(bits / 8));
    return v;
}
void WriteByte(int axis, int field, std::uint8_t v) {
    const std::int32_t off = ec_ds402_drive_pdo_offset[axis][field];
    std::uint8_t* image = Image(true);
    // The whole byte is replaced, so v must carry every bit of it that should stay set.
    if (off >= 0 && image != nullptr) image[off] = v;
}

bool ValidAxis(const wire::GdC* g) {
    return g != nullptr && g->an >= 0 && g->an < kEcAxes;
}

// The drive-online test of the axis with the dnr update.
bool Online(wire::GdC* g) {
    const wire::gcncp* cp = zmu::motion::CtrlrRecordsOf().cncp;
    const bool online = ValidAxis(g) && cp != nullptr && (cp->ecstate & 3) == 0 &&
                        ec_slave_device_info[g->an].online != 0;
    // A negative ecinp leaves the digital inputs out of the decision. Otherwise all drmask bits
    // must be set: with drmask 3 and digi 1 the bit is raised even though the axis is online. The
    // return value ignores the inputs, so positions are still read then.
    const bool dnr = g->ecinp < 0 ? !online : !online || (g->digi & g->drmask) != g->drmask;
    g->axst = dnr ? g->axst | kAxstDnr : g->axst & ~kAxstDnr;
    return online;
}

bool RpFrozen() {
    const wire::gcncp* cp = zmu::motion::CtrlrRecordsOf().cncp;
    return cp != nullptr && (cp->MODEREG & kModeregNoRp) != 0;
}

bool Counter16(const wire::GdC* g) {
    return (el5101_device_config[g->an] & 1) != 0;
}

// A counter or latch value as the terminal delivers it (16 or 32 bits).
std::int32_t Raw(const wire::GdC* g, int field) {
    return Counter16(g) ? static_cast<std::int32_t>(Field(g->an, field, 16))
                        : static_cast<std::int32_t>(Field(g->an, field, 32));
}

// The difference of two raw values, folded into the counter's range.
std::int32_t Increment(const wire::GdC* g, std::int32_t raw, std::int32_t last) {
    // Unsigned subtraction lets the 32-bit counter wrap without signed overflow: 0x80000000 after
    // 0x7FFFFFFF gives 1.
    std::int32_t inc = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) -
                                                 static_cast<std::uint32_t>(last));
    if (!Counter16(g)) return inc;
    // 16-bit values arrive as 0 to 65535, so crossing zero shows up as a huge step: 5 after 65530
    // gives -65525, corrected to 11. Motion between two reads must stay below half the range for
    // the sign to come out right.
    if (inc >= 32768) inc -= 65536;
    if (inc < -32767) inc += 65536;
    return inc;
}

// Accumulator to rp: offset, last increment, wrap correction and rp as the drive read does.
void PublishPosition(wire::GdC* g, std::int32_t inc) {
    double pos = g->enccount;
    if (!zmu::ecmaster::ds402::OffsetFree(*g)) pos -= g->encoffs;
    g->rv = inc;
    constexpr double k30 = 1073741824.0, k32 = 4294967296.0;
    // A jump from below -2^30 to above 2^30 within one call is taken as a 32-bit wrap, not as
    // motion. Going from -2147483648 to 2147483647 takes 2^32 off the extension, so the sum
    // continues at -2147483649. rpwrapprev may be updated only after both tests.
    if (pos > k30 && g->rpwrapprev < -k30) g->rpwrapext -= k32;
    if (pos < -k30 && g->rpwrapprev > k30) g->rpwrapext += k32;
    g->rpwrapprev = pos;
    // Freezing holds back rp alone; the accumulator and the wrap state keep following the counter,
    // so rp catches up at the first call after release.
    if (!RpFrozen()) g->rp = pos + g->rpwrapext - g->rpcompoffs;
}

// A latched position from latch value v.
double Latched(const wire::GdC* g, std::int32_t v) {
    // The latch is placed by its signed distance from the last raw value, so encraw and enccount
    // must stem from the same read. With encraw 1000, enccount 5000 and latch 990 the distance is
    // -10, giving 4990 before the corrections.
    double x = Increment(g, v, g->encraw) + g->enccount + g->rpwrapext;
    if (!zmu::ecmaster::ds402::OffsetFree(*g)) x -= g->encoffs;
    return x - g->rpcompoffs;
}

}  // namespace

// ---- EL5101 -----------------------------------------------------------------------------------

int ec_beckhoff_el5101_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                 std::int32_t* offsets) {
    ec_slave_info_t info{};
    if (!TerminalInfo(sc, &info, "ec_beckhoff_EL5xxx")) return -5;
    static const int types[] = {120, -1};
    int axis = ec_slave_get_axis_assignment(info.position, types);
    if (axis >= kEcAxes) axis = -1;
    ec::ApplySdoFile(sc);
    const El5101Revision* rev = FindRevision(info.revision_number);
    if (rev == nullptr) {
        printk(KERN_ERR "ec_beckhoff_EL5xxx: Unsupported EL5101 (rev=0x%x)\n",
               info.revision_number);
        return -7;
    }
    if (!ec::ConfigurePdos(sc, rev->pdos)) return -2;
    if (const int r = RegisterEl5101(*rev, sc, in, out, offsets, axis); r != 0) return r;
    if (rev->dc) ec::ApplyDc(sc, {0x0320, 1, 1, -100000});
    // A terminal without an axis is still fully mapped; its offsets are then found only in the
    // caller's array.
    if (axis < 0) return 0;
    ec_el5101_configure(axis, &info);
    ec_ds402_drivetype[axis] = 16;
    // Comes last because it sets online, which opens the cyclic functions for this axis and takes
    // it out of the search by motor type.
    ec_slave_set_axis_assignment(axis, sc);
    return 0;
}

int ec_el5101_configure(int axis, const ec_slave_info_t* info) {
    if (axis < 0 || axis >= kEcAxes) return -1;
    std::int32_t& c = el5101_device_config[axis];
    // Clears the 16-bit flag and the latch source, leaving the other bits alone; the flag is then
    // set again for the 16-bit revision only.
    c &= ~0x301;
    if (info->revision_number == kRev16Bit) c |= 1;
    return 0;
}

void ec_el5101_read_rp(wire::GdC* g) {
    if (!Online(g)) return;
    const std::int32_t raw = Raw(g, kPdoPositionActual);
    // The difference must be taken before encraw is overwritten. While offline encraw stands
    // still, so the first read afterwards sees the whole change as one increment.
    const std::int32_t inc = Increment(g, raw, g->encraw);
    g->encraw = raw;
    g->enccount += inc;
    PublishPosition(g, inc);
}

void ec_el5101_set_rp(wire::GdC* g, double pos) {
    if (!Online(g)) return;
    // rpcompoffs is added because PublishPosition subtracts it again. Taking encraw afresh keeps
    // motion from before this call out of the next increment.
    g->enccount = pos + g->spadd + g->rpcompoffs;
    g->encraw = Raw(g, kPdoPositionActual);
}

void ec_el5101_read_lp(wire::GdC* g) {
    if (!Online(g)) return;
    const int kind = (el5101_device_config[g->an] >> 8) & 3;
    // The enable bit is rebuilt on each call and dropped while its status bit reports a latch, so
    // it returns by itself once the status clears. For kind 1 and status 2, c goes from 2 to 0.
    std::uint8_t c = kind == 1 ? 2 : kind == 2 ? 8 : 1;
    const std::uint32_t st = Field(g->an, kPdoStatusword, 16);
    if ((st & 2) != 0) {
        g->lp = Latched(g, Raw(g, kPdoTouchProbe1Positive));
        g->digi |= 1u << 19;
        c &= static_cast<std::uint8_t>(~0x0A);
    }
    if ((st & 1) != 0) {
        g->lpndx = Latched(g, Raw(g, kPdoTouchProbe1Positive));
        g->digi |= 1u << 18;
        c &= static_cast<std::uint8_t>(~0x01);
    }
    WriteByte(g->an, kPdoControlword, c);
}

void ec_el5101_reset_encoder_flags(wire::GdC* g) {
    // Clears bits 16 to 19, among them the latch flags 18 and 19, which otherwise stay set after
    // ec_el5101_read_lp raised them.
    g->digi &= ~0x000F0000u;
}

// ---- EL3064 -----------------------------------------------------------------------------------

int ec_el3064_configure(int, const ec_slave_info_t*) {
    return 0;
}

void ec_el3064_read_rp(wire::GdC* g) {
    if (!Online(g)) return;
    auto v = static_cast<std::int16_t>(Field(g->an, kPdoPositionActual, 16));
    const wire::SysGlobal* sg = ec::Globals();
    // The complement equals -v - 1, so 100 becomes -101 and -32768 becomes 32767 without
    // overflowing 16 bits.
    if (sg != nullptr && (sg->axcfg[g->an] & 2) != 0) v = static_cast<std::int16_t>(~v);
    g->aipos = v + g->aioffs;
    if (!RpFrozen()) g->rp = g->aipos;
    const std::uint32_t status = Field(g->an, kPdoStatusword, 8);
    // Unlike the latch flags of the counter terminal, bit 17 follows the status on each read.
    g->digi = (status & 0x40) != 0 ? g->digi | (1u << 17) : g->digi & ~(1u << 17);
}

void ec_el3064_read_lp(wire::GdC*) {}

void ec_el3064_set_rp(wire::GdC* g, double pos, std::int32_t reset) {
    if (!Online(g)) return;
    const auto v = static_cast<std::int16_t>(Field(g->an, kPdoPositionActual, 16));
    // A nonzero reset drops the offset. Otherwise the cast cuts off the fraction: 500.7 - 120
    // stores 380. rp itself changes only at a later read.
    g->aioffs = reset != 0 ? 0 : static_cast<std::int32_t>(pos - v);
}

void ec_el3064_reset_encoder_flags(wire::GdC* g) {
    g->digi &= ~0x000F0000u;
}

}  // namespace zmu::ecmaster
