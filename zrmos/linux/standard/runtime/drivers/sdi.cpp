/*
 * Exchanges D/A values, digital inputs and outputs, and alarms with the I/O modules on two serial
 * buses, by way of a command sequencer in the FPGA. Start-up resets the buses and fills a
 * descriptor table, one entry per command and bus; afterwards a write to a command's word in the
 * two-port RAM starts that command, so the table has to be there first. In the sample,
 * SendSdiTxData sends the outputs and starts the input reads without waiting for them, and
 * FetchSdiRxData later collects the results and stores them in the axis records. Both serve the
 * second bus only while SdiAxisUsed is 4.
 */
#include "drivers/sdi.h"

#include <atomic>

#include "board/boarddev.h"
#include "drivers/axishw.h"
#include "board/flexboot.h"
#include "module.h"
#include "ground/records.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/motortype.h"

namespace zmu::runtime {

using zmu::board::printk;

// Becomes 1 at the very start of SDIInit, before the reset and the descriptor table are done, so
// it does not tell that the bus is ready.
std::int32_t sdiconf = 0;

namespace {

// FPGA locations of the sequencer (offsets from the FPGA base).
constexpr std::uint32_t kBusControl = 0x00;  // in FlexSdi
constexpr std::uint32_t kFifoStatus = 0x04;  // in FlexSdi
constexpr std::uint16_t kFifoReady = 0x100;
constexpr std::uint32_t kDescriptors = 0x800;
constexpr std::uint32_t kTwoPortRam = 0xC00;
constexpr int kFifoReads = 11;          // the first read and 10 retries
constexpr int kFifoVerboseRetries = 4;  // retries from which a verbose controller reports
constexpr int kToggleReads = 1000;
constexpr std::uint32_t kDacValues = 256;  // words 256-259: the all-channel values

// CPLD: the I/O bus reset line.
constexpr std::uint32_t kCpldReset = 0x5000;
constexpr std::uint8_t kIoBusReset = 0x02;

// Command numbers.
enum : int {
    kPldRevision = 0,
    kDigi0 = 1,
    kDigi1 = 2,
    kFdigi0 = 3,
    kFdigi1 = 4,
    kDiagDigo = 5,
    kDiag = 6,
    kAlarm0 = 7,
    kAlarm1 = 8,
    kDacA = 10,
    kDacAll = 15,
    kDigo = 17,
    kTrcvr0 = 20,
    kTrcvr1 = 21,
    kFdigicgf0 = 22,
    kFdigicgf1 = 23,
    kFdigocgf = 24,
    kFsynccgf = 25,
    kAdccfg = 28,
    kTestWrite = 29,
    kTestRead = 30,
};
constexpr int kBus1 = 0, kBus2 = 3;  // selectors

// Selectors 0-2 address the first bus and 3 upwards the second; the bank is the bus number less
// one.
int Bank(int selector) {
    return selector >= 3 ? 1 : 0;
}
zmu::board::RegWindow Ram() {
    return FlexBasicIO.at(kTwoPortRam);
}
// Byte offset of the word whose write starts command `c`. Its word index equals the descriptor
// slot: command 1 on bank 1 is word 33, byte 66, and uses slot 33.
std::uint32_t DataWord(int c, int bank) {
    return 2u * static_cast<std::uint32_t>(c + 32 * bank);
}
// Results and toggles are spaced 64 words per bank, the data words 32. Command 1 on bank 1 is
// started at byte 66, leaves its result at byte 130 and its toggle at byte 194. The toggle offsets
// of bank 0 equal the data offsets of bank 1, so one offset means different things for a read and
// a write.
std::uint32_t ResultWord(int c, int bank) {
    return 2u * static_cast<std::uint32_t>(c + 64 * bank);
}
std::uint32_t ToggleWord(int c, int bank) {
    return 2u * static_cast<std::uint32_t>(c + 32 + 64 * bank);
}

// ---------------------------------------------------------------- descriptor table

constexpr std::uint16_t kRead8Words[] = {0x481F, 0x721F};
constexpr std::uint16_t kRead16Words[] = {0x481F, 0x521F, 0x701F};
constexpr std::uint16_t kWrite8Words[] = {0x001F, 0x2180};
constexpr std::uint16_t kWrite16Words[] = {0x001F, 0x0581, 0x2180};
struct Template {
    const std::uint16_t* words;
    int count;
};
constexpr Template kRead8{kRead8Words, 2}, kRead16{kRead16Words, 3}, kWrite8{kWrite8Words, 2},
    kWrite16{kWrite16Words, 3};
// Word 1 carries the converter device, which sdi_write_mcp rewrites; word 2 lacks its channel
// bits, which sdi_tpram_init fills in.
constexpr std::uint16_t kDacSingle[] = {0x400A, 0x4101, 0x4700, 0x4581, 0x4580, 0x6100};
// These 15 words fill slot 15 and seven of the eight words of slot 16, so 16 cannot be used as a
// command number on either bus.
constexpr std::uint16_t kDacAllTemplate[] = {0x400A, 0x4101, 0x4710, 0x4581, 0x4580,
                                             0x4712, 0x4583, 0x4582, 0x4714, 0x4585,
                                             0x4584, 0x4716, 0x4587, 0x4586, 0x6100};

// The read and write commands of each bus and the width of their data (bus 0: both buses).
struct CommandSlot {
    int bus;  // 0 both, 1, 2
    int command;
    Template kind;
};
// A command whose data width differs between the buses has one row for each: kDigo is 8 bits wide
// on bus 1 and 16 bits on bus 2. A command without a row for a bus gets no descriptor there.
constexpr CommandSlot kCommandSlots[] = {
    {0, kPldRevision, kRead16}, {0, kDigi0, kRead16},      {0, kFdigi0, kRead16},
    {0, kAlarm0, kRead16},      {0, kTestRead, kRead16},   {0, kDiag, kRead8},
    {0, kTrcvr0, kWrite16},     {0, kFdigicgf0, kWrite16}, {0, kTestWrite, kWrite16},
    {0, kFsynccgf, kWrite8},    {1, kDiagDigo, kRead8},    {1, kDigo, kWrite8},
    {1, kFdigocgf, kWrite8},    {2, kDiagDigo, kRead16},   {2, kDigo, kWrite16},
    {2, kFdigocgf, kWrite16},   {2, kDigi1, kRead8},       {2, kFdigi1, kRead8},
    {2, kAlarm1, kRead8},       {2, kTrcvr1, kWrite8},     {2, kFdigicgf1, kWrite8},
    {2, kAdccfg, kWrite8},
};

// Writes `words` into the descriptors from slot `slot` on (a template may run into the next
// slot), with the bus number in bits 14-15 of every word and, for commands, the command number
// in the low byte of the first.
void PutDescriptor(int bus, int slot, const std::uint16_t* words, int count, int command) {
    const zmu::board::RegWindow desc =
        FlexBasicIO.at(kDescriptors + 16u * static_cast<std::uint32_t>(slot));
    for (int i = 0; i < count; ++i) {
        // The bus bits in the templates are replaced, not merged. For command 1 on bus 2 the first
        // word 0x481F becomes 0x881F here and 0x8801 after the command number is put in.
        std::uint16_t w = static_cast<std::uint16_t>((words[i] & 0x3FFF) | bus << 14);
        if (i == 0 && command >= 0) w = static_cast<std::uint16_t>((w & 0xFF00) | command);
        desc.write16(2u * static_cast<std::uint32_t>(i), w);
    }
}

// ---------------------------------------------------------------- alarms and inputs

// The I/O-reset detection of one input word: normal (alarm bit 15, the module's "alive", clear)
// or legacy (an alarm bit of the legacy mask), armed by ioflags bit 10.
bool IoResetSeen(std::uint16_t alarm, std::uint16_t io, std::uint16_t normal, std::uint16_t legacy,
                 std::int32_t mask, bool before) {
    // The normal detection wins when both flags are set; with neither flag the previous state is
    // kept. Until ioflags has the started bit, an alarm word cannot report a reset.
    const bool armed = (io & zmu::wire::kIoflagStarted) != 0;
    if (io & normal) return (alarm & 0x8000) == 0 && armed;
    if (io & legacy) return (alarm & static_cast<std::uint32_t>(mask)) != 0 && armed;
    return before;
}

// Every sample sets or clears both reset bits, nearly always to the state they hold: a look
// first, and the locked write only on a change.
inline void SetIfsBit(int bit, bool on) {
    std::atomic_ref<std::uint32_t> ifs(SysGlobal->ifs);
    if (((ifs.load(std::memory_order_relaxed) >> bit & 1u) != 0) == on) return;
    if (on) {
        ifs.fetch_or(1u << bit);
    } else {
        ifs.fetch_and(~(1u << bit));
    }
}
bool IfsBit(int bit) {
    return (std::atomic_ref<std::uint32_t>(SysGlobal->ifs).load() >> bit) & 1u;
}

// Inputs and alarm nibbles of `count` axes from `first` on; EtherCAT axes keep their `digi`, every
// axis keeps its encoder flags.
void StoreInputs(int first, int count, std::uint16_t raw, std::uint16_t alarm) {
    // Each axis of the group gets the whole 16-bit input word, inverted by its own `dinv` mask,
    // but only its own four alarm bits.
    for (int k = 0; k < count; ++k) {
        zmu::wire::GdC& g = GdC[first + k];
        if (g.ecaxis != 0) continue;
        const std::uint32_t nibble = (alarm >> (4 * k)) & 0xFu;
        const std::uint32_t inputs =
            (raw ^ static_cast<std::uint32_t>(SysGlobal->dinv[first + k])) & 0xFFFFu;
        // The alarm nibble lands in bits 20-23 and the inputs in bits 0-15; only bits 16-19, the
        // encoder flags, survive from the old value. With `alarm` 0x0090, the second axis of the
        // group gets 0x900000.
        g.digi = nibble << 20 | inputs | (g.digi & 0xF0000u);
    }
}

// How many of the coming FetchSdiRxData calls still have to fail.
int failing_receives = 0;

// The default outputs of the serial-bus group an axis belongs to.
std::uint32_t DefaultOutputs(int axis) {
    const std::int32_t* d = SysGlobal->defout;
    // The defaults are combined over the group, so the value is the same whichever of its axes is
    // asked for: with d[0] = 1, d[1] = 0 and d[2] = 4, axes 0, 1 and 2 all get 5.
    if (axis < 3) return static_cast<std::uint32_t>(d[0] | d[1] | d[2]);
    if (axis < 6) return static_cast<std::uint32_t>(d[3] | d[4] | d[5]);
    return static_cast<std::uint32_t>(d[6] | d[7]);
}

int PhysicalChannelAxes() {
    const int n = RealAxisCount();
    return n < kFlexChannels ? n : kFlexChannels;
}

std::uint16_t Low16(std::int32_t v) {
    return static_cast<std::uint16_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- command layer

void WaitForFifo() {
    // The wait is bounded: after the eleventh read it returns even if the FIFO is still not ready,
    // and the caller writes its command regardless.
    int reads = 1;
    while (!(FlexSdi.read16(kFifoStatus) & kFifoReady) && reads < kFifoReads) ++reads;
    const int retries = reads - 1;
    if (ZRMOSVerbose && retries >= kFifoVerboseRetries)
        printk(KERN_WARNING "WaitForFifo (%d)!\n", retries);
}

// kSdiFetch returns the result of a read started earlier, without checking that it has finished.
// kSdiStart only starts the read and returns 0. Any other mode starts it and waits for the result.
std::uint16_t read_cmd(int c, int selector, int mode) {
    const int b = Bank(selector);
    const zmu::board::RegWindow ram = Ram();
    if (mode == kSdiFetch) return ram.read16(ResultWord(c, b));
    if (mode == kSdiStart) {
        WaitForFifo();
        ram.write16(DataWord(c, b), 0);
        return 0;
    }
    // The toggle bit has to be sampled before the start: a change from this value is the only sign
    // that the new result has arrived.
    const std::uint16_t before = ram.read16(ToggleWord(c, b)) & 1;
    WaitForFifo();
    ram.write16(DataWord(c, b), 0);
    for (int polls = 1;; ++polls) {
        if ((ram.read16(ToggleWord(c, b)) & 1) != before) break;
        // After 1000 unchanged reads the error is logged and the result word is returned as it
        // stands, so the caller cannot tell a timeout from a good value.
        if (polls >= kToggleReads) {
            printk(KERN_ERR "error in read_cmd (chan=%d, cmd=%d)!\n", selector, c);
            break;
        }
    }
    return ram.read16(ResultWord(c, b));
}

void write_cmd(int c, int selector, std::uint16_t value) {
    WaitForFifo();
    Ram().write16(DataWord(c, Bank(selector)), value);
}

std::uint16_t sdi_read_pld_revision(int s, int mode) {
    return read_cmd(kPldRevision, s, mode);
}
std::uint16_t sdi_read_digi_0(int s, int mode) {
    return read_cmd(kDigi0, s, mode);
}
std::uint16_t sdi_read_digi_1(int s, int mode) {
    return read_cmd(kDigi1, s, mode);
}
std::uint16_t sdi_read_fdigi_0(int s, int mode) {
    return read_cmd(kFdigi0, s, mode);
}
std::uint16_t sdi_read_fdigi_1(int s, int mode) {
    return read_cmd(kFdigi1, s, mode);
}
std::uint16_t sdi_read_diag_digo(int s, int mode) {
    return read_cmd(kDiagDigo, s, mode);
}
std::uint16_t sdi_read_diag(int s, int mode) {
    return read_cmd(kDiag, s, mode);
}
std::uint16_t sdi_read_alarm_0(int s, int mode) {
    return read_cmd(kAlarm0, s, mode);
}
std::uint16_t sdi_read_alarm_1(int s, int mode) {
    return read_cmd(kAlarm1, s, mode);
}
std::uint16_t sdi_read_testport(int s) {
    return read_cmd(kTestRead, s, kSdiBlocking);
}
void sdi_write_digo(int s, std::uint16_t v) {
    write_cmd(kDigo, s, v);
}
void sdi_write_trcvr_0(int s, std::uint16_t v) {
    write_cmd(kTrcvr0, s, v);
}
void sdi_write_trcvr_1(int s, std::uint16_t v) {
    write_cmd(kTrcvr1, s, v);
}
void sdi_write_fdigicgf_0(int s, std::uint16_t v) {
    write_cmd(kFdigicgf0, s, v);
}
void sdi_write_fdigicgf_1(int s, std::uint16_t v) {
    write_cmd(kFdigicgf1, s, v);
}
void sdi_write_fdigocgf(int s, std::uint16_t v) {
    write_cmd(kFdigocgf, s, v);
}
void sdi_write_fsynccgf(int s, std::uint16_t v) {
    write_cmd(kFsynccgf, s, v);
}
void sdi_write_adccfg(int s, std::uint16_t v) {
    write_cmd(kAdccfg, s, v);
}
void sdi_write_testport(int s, std::uint16_t v) {
    write_cmd(kTestWrite, s, v);
}

// Outputs 4-7 and 8-11 are on bus 2 and share the same four descriptors, so the device number is
// patched into the descriptor before each write. Output 8 uses command 10, slot 42, and word
// 0x8102 for device 2. Outputs outside 0-11 are ignored.
void sdi_write_mcp(int output, std::uint16_t value) {
    // Output groups of four: bus, converter device.
    struct DacGroup {
        int bus, device;
    };
    constexpr DacGroup kGroups[] = {{1, 1}, {2, 1}, {2, 2}};
    if (output < 0 || output >= 12) return;
    const DacGroup grp = kGroups[output / 4];
    const int c = kDacA + output % 4;
    const int slot = c + 32 * (grp.bus - 1);
    WaitForFifo();
    FlexBasicIO.at(kDescriptors + 16u * static_cast<std::uint32_t>(slot))
        .write16(2, static_cast<std::uint16_t>(0x100 | grp.device | grp.bus << 14));
    Ram().write16(DataWord(c, grp.bus - 1), value);
}

namespace {

void WriteAllDac(int bank, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    WaitForFifo();
    const zmu::board::RegWindow ram = Ram();
    ram.write16(2 * kDacValues, a);
    ram.write16(2 * (kDacValues + 1), b);
    ram.write16(2 * (kDacValues + 2), c);
    ram.write16(2 * (kDacValues + 3), d);
    // Both banks take their values from the same four words, so these are loaded first and this
    // write, which starts the command, comes last.
    ram.write16(DataWord(kDacAll, bank), a);
}

}  // namespace

void sdi_write_mcp_0_3(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    WriteAllDac(0, a, b, c, d);
}
void sdi_write_mcp_4_7(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    WriteAllDac(1, a, b, c, d);
}

// Rewrites the alarm nibbles of `count` axes from `first` on, where nibble 0 belongs to axis
// `first`. Only axes in the absolute-encoder alarm group are changed, and axis numbers beyond the
// records are skipped.
void KorrSsiAlarmBits(std::uint16_t& alarm, int count, int first) {
    for (int k = 0; k < count; ++k) {
        const int a = first + k;
        if (a >= kMaxAxes || !zmu::motion::InGroup(zmu::motion::MotorTypeOf(GdC[a]),
                                                   zmu::motion::kAbsoluteEncoderAlarm))
            continue;
        const unsigned shift = 4u * static_cast<unsigned>(k);
        const unsigned nibble = (alarm >> shift) & 0xFu;
        // Bits 0 and 1 are kept, bit 2 is dropped, and bit 3 is rebuilt as the sum of the two: 0x6
        // becomes 0xA, and 0xC becomes 0.
        unsigned fixed = nibble & 0x3u;
        if (nibble & 0x3u) fixed |= 0x8u;
        alarm = static_cast<std::uint16_t>((alarm & ~(0xFu << shift)) | fixed << shift);
    }
}

// ---------------------------------------------------------------- start-up

void SDIReset() {
    FlexSdi.write16(kBusControl, 1);
    FlexSdi.write16(kBusControl, 0);
}

// The I/O bus reset line is held for 10 microseconds and the modules get another 10 after its
// release, before the sequencer itself is reset.
void sdi_reset() {
    EpmResetErrorStatus(1);
    EpmChip.set8(kCpldReset, kIoBusReset);
    zmu::board::udelay(10);
    EpmChip.clear8(kCpldReset, kIoBusReset);
    zmu::board::udelay(10);
    SDIReset();
}

void sdi_tpram_init() {
    for (int bus = 1; bus <= 2; ++bus) {
        for (int c = kDacA; c < kDacA + 4; ++c) {
            std::uint16_t words[std::size(kDacSingle)];
            for (std::size_t i = 0; i < std::size(kDacSingle); ++i) words[i] = kDacSingle[i];
            // Channel bits 0x10, 0x12, 0x14 and 0x16 for commands 10 to 13, the same ones the
            // all-channel template holds.
            words[2] = static_cast<std::uint16_t>(words[2] | (0x10 + 2 * (c - kDacA)));
            // The -1 keeps the first word's low byte, which for D/A descriptors is not a command
            // number.
            PutDescriptor(bus, c + 32 * (bus - 1), words, static_cast<int>(std::size(words)), -1);
        }
        PutDescriptor(bus, kDacAll + 32 * (bus - 1), kDacAllTemplate,
                      static_cast<int>(std::size(kDacAllTemplate)), -1);
    }
    for (const CommandSlot& s : kCommandSlots) {
        for (int bus = 1; bus <= 2; ++bus) {
            if (s.bus != 0 && s.bus != bus) continue;
            PutDescriptor(bus, s.command + 32 * (bus - 1), s.kind.words, s.kind.count, s.command);
        }
    }
}

void SDIInit() {
    sdiconf = 1;
    SdiAxisUsed = FullSDI ? 4 : 0;
    sdi_reset();
    sdi_tpram_init();
    // Disarms the I/O-reset detection: while this bit is clear, FetchSdiRxData cannot newly raise
    // ifs bit 22 or 23.
    SysGlobal->ioflags &= ~zmu::wire::kIoflagStarted;
}

// Collects the settings of all physical axes by hardware channel, four transceiver bits and one
// fast-output bit each, then splits them between the buses. The second bus begins at channel 3.
void SendSdiResetData(int) {
    std::uint32_t trcvr = 0, fast = 0;
    const int axes = PhysicalChannelAxes();
    for (int a = 0; a < axes; ++a) {
        const zmu::motion::MotorType& t = zmu::motion::MotorTypeOf(GdC[a]);
        const int ch = ChannelReorder[a];
        trcvr |= static_cast<std::uint32_t>(t.transceiver & 0xF) << (4 * ch);
        if (zmu::motion::InGroup(t, zmu::motion::kFastOutput)) fast |= 1u << ch;
    }
    std::uint32_t sync = 0;
    // Bit 0 goes to the first bus and bit 1 to the second, so at most one of them gets the fast
    // sync.
    if (SysGlobal->ioflags & zmu::wire::kIoflagFastSync) sync = RealAxisCount() >= 4 ? 2 : 1;
    const zmu::wire::SysGlobal& sg = *SysGlobal;
    sdi_write_fdigicgf_0(kBus1, static_cast<std::uint16_t>(sg.fdigicgf0));
    sdi_write_trcvr_0(kBus1, static_cast<std::uint16_t>(trcvr));
    sdi_write_fdigocgf(kBus1, static_cast<std::uint16_t>(fast));
    if (SdiAxisUsed != 4) {
        sdi_write_fsynccgf(kBus1, static_cast<std::uint16_t>(sync & 1));
        return;
    }
    sdi_write_fdigicgf_0(kBus2, static_cast<std::uint16_t>(sg.fdigicgf1));
    sdi_write_fdigicgf_1(kBus2, static_cast<std::uint16_t>(sg.fdigicgf1 >> 16));
    // Shifting by 12 brings channel 3 to the low nibble: a transceiver value of 5 on channel 4 is
    // 0x50000 in `trcvr` and 0x50 here. The fast bits move by 3 for the same reason.
    sdi_write_trcvr_0(kBus2, static_cast<std::uint16_t>(trcvr >> 12));
    sdi_write_trcvr_1(kBus2, static_cast<std::uint16_t>(trcvr >> 24));
    sdi_write_fdigocgf(kBus2, static_cast<std::uint16_t>(fast >> 3));
    sdi_write_fsynccgf(kBus2, static_cast<std::uint16_t>(sync >> 1));
}

void FetchResetData() {
    SysGlobal->pldrev = sdi_read_pld_revision(kBus1, kSdiBlocking);
    SysGlobal->pldrevopt = sdi_read_pld_revision(kBus2, kSdiBlocking);
}

// ---------------------------------------------------------------- every sample

void SendSdiTxData() {
    const zmu::wire::GdC* g = GdC;
    // The fourth converter channel belongs to no axis, so from axis 3 on the output number is one
    // above the axis number: axes 3-6 use outputs 4-7 and axis 7 uses output 8.
    sdi_write_mcp_0_3(Low16(g[0].dacval), Low16(g[1].dacval), Low16(g[2].dacval),
                      static_cast<std::uint16_t>(DAC8555_CH4));
    sdi_write_digo(kBus1, static_cast<std::uint16_t>(g[0].digo));
    const bool both = SdiAxisUsed == 4;
    if (both) {
        sdi_write_mcp_4_7(Low16(g[3].dacval), Low16(g[4].dacval), Low16(g[5].dacval),
                          Low16(g[6].dacval));
        sdi_write_mcp(8, Low16(g[7].dacval));
        // Axis 3 supplies the low byte and axis 6 the high byte: 0x05 and 0x02 give 0x0205.
        sdi_write_digo(kBus2, static_cast<std::uint16_t>((g[6].digo << 8) | g[3].digo));
    }
    // Started last, behind the outputs in the sequencer; FetchSdiRxData takes the results. A read
    // added there in fetch mode needs its start here.
    sdi_read_digi_0(kBus1, kSdiStart);
    sdi_read_alarm_0(kBus1, kSdiStart);
    if (both) {
        sdi_read_digi_0(kBus2, kSdiStart);
        sdi_read_alarm_0(kBus2, kSdiStart);
        sdi_read_digi_1(kBus2, kSdiStart);
        sdi_read_alarm_1(kBus2, kSdiStart);
    }
}

int FetchSdiRxData() {
    // A forced failure returns before anything is read, so `digi` and the reset bits keep their
    // last values.
    if (failing_receives > 0) {
        failing_receives -= 1;
        return -1;
    }
    const zmu::wire::SysGlobal& sg = *SysGlobal;
    const std::uint16_t io = sg.ioflags;
    using namespace zmu::wire;
    const std::uint16_t raw = sdi_read_digi_0(kBus1, kSdiFetch);
    std::uint16_t alarm = sdi_read_alarm_0(kBus1, kSdiFetch);
    // The detection looks at the alarm word as received; KorrSsiAlarmBits comes after it because
    // it changes bits that the legacy mask may test.
    SetIfsBit(22, IoResetSeen(alarm, io, kIoflagBaseReset, kIoflagLegacyBaseReset, sg.alarmmask[0],
                              IfsBit(22)));
    KorrSsiAlarmBits(alarm, 3, 0);
    StoreInputs(0, 3, raw, alarm);
    if (SdiAxisUsed != 4) return 0;

    const std::uint16_t raw2 = sdi_read_digi_0(kBus2, kSdiFetch);
    std::uint16_t alarm2 = sdi_read_alarm_0(kBus2, kSdiFetch);
    bool bit23 = IoResetSeen(alarm2, io, kIoflagOptionReset, kIoflagLegacyOptionReset,
                             sg.alarmmask[1], IfsBit(23));
    KorrSsiAlarmBits(alarm2, 3, 3);
    StoreInputs(3, 3, raw2, alarm2);
    const std::uint16_t raw3 = sdi_read_digi_1(kBus2, kSdiFetch);
    std::uint16_t alarm3 = sdi_read_alarm_1(kBus2, kSdiFetch);
    // In legacy mode the second bus has two alarm words, and a masked bit in either reports the
    // reset. Bit 23 is therefore written only after both have been looked at.
    if (!(io & kIoflagOptionReset) && (io & kIoflagLegacyOptionReset))
        bit23 = (bit23 || (alarm3 & static_cast<std::uint32_t>(sg.alarmmask[2])) != 0) &&
                (io & kIoflagStarted);
    SetIfsBit(23, bit23);
    KorrSsiAlarmBits(alarm3, 2, 6);
    StoreInputs(6, 2, raw3, alarm3);
    return 0;
}

void SdiFailNextReceives(int count) {
    failing_receives = count;
}

// `axis` equal to kMaxAxes means all physical axes; any other number outside the FPGA channels is
// ignored, as is an axis without an output word.
void SdiSetDefOutputs(int axis) {
    auto apply = [](int a) {
        if (std::uint32_t* w = WindowPtr(GdC[a].digoptr)) *w = DefaultOutputs(a);
    };
    if (axis == kMaxAxes) {
        for (int a = 0; a < PhysicalChannelAxes(); ++a) apply(a);
    } else if (axis >= 0 && axis < kFlexChannels) {
        apply(axis);
    }
}

}  // namespace zmu::runtime
