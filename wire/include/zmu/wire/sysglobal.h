// SysGlobal: the system-wide shared record (912 bytes).
//
// The board kernel owns it and it outlives module reloads; the module clears it at every load.
// The host reads it by byte offset through the mailbox directory, so every offset below is part
// of the interface. Natural alignment: every double lies on an 8-byte boundary.
//
// Bytes 184 to 747 hold the in-memory image of the flash parameter block (FlashParamBlock):
// the sample cycle loads it from flash, the configuration check compares it with the system data
// and the flash writer stores it back, each as one 564-byte copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/ref32.h"

namespace zmu::wire {

// The host parameter area of the flash parameter block ("protected parameter block"): read whole
// by host command 1006 and written whole by command 1007 before the flash write.
struct HostParamArea {
    std::int32_t head[4];            // words 0-3
    std::int32_t outoffs[kMaxAxes];  // words 4-29: output offset per axis (D/A and PWM command)
    std::int32_t tail[30];           // words 30-59
};
static_assert(sizeof(HostParamArea) == 240);
static_assert(offsetof(HostParamArea, head) == 0);
static_assert(offsetof(HostParamArea, outoffs) == 16);
static_assert(offsetof(HostParamArea, tail) == 120);

// The flash parameter block as stored at the start of the flash data area (564 bytes).
struct FlashParamBlock {
    std::uint32_t flashcrc;         // 0: CRC-32 (zlib) of the 560 bytes that follow
    std::int32_t axcfg[kMaxAxes];   // 4: axis configuration word (system-data word at 516)
    std::int32_t defout[kMaxAxes];  // 108: default digital outputs (system-data word at 524)
    std::int32_t dinv[kMaxAxes];    // 212: digital-input inversion mask (system-data word at 520)
    std::int32_t flashcpu;          // 316: cpunr when the block was written
    std::int32_t flashcount;        // 320: write counter
    HostParamArea hostparams;       // 324: host parameter area
};
inline constexpr std::size_t kFlashParamCrcBytes = 560;  // bytes covered by flashcrc
static_assert(sizeof(FlashParamBlock) == 564);
static_assert(offsetof(FlashParamBlock, flashcrc) == 0);
static_assert(offsetof(FlashParamBlock, axcfg) == 4);
static_assert(offsetof(FlashParamBlock, defout) == 108);
static_assert(offsetof(FlashParamBlock, dinv) == 212);
static_assert(offsetof(FlashParamBlock, flashcpu) == 316);
static_assert(offsetof(FlashParamBlock, flashcount) == 320);
static_assert(offsetof(FlashParamBlock, hostparams) == 324);
static_assert(sizeof(FlashParamBlock) - offsetof(FlashParamBlock, axcfg) == kFlashParamCrcBytes);

struct SysGlobal {
    std::int32_t cpunr;         // 0: CPU number, 1
    std::int32_t sampletime;    // 4: sample time in µs (100 to 5000, default 1000)
    std::uint32_t samplecount;  // 8: running samples since start-up
    Ref32<char> msgstr;         // 12: the message buffer MsgStr
    // 16: axis sync bits, one per axis: set by command senders, cleared by the sample cycle when
    // it has taken over the axis's new command (atomic read-modify-write)
    std::uint32_t syncbits;
    std::int32_t speccmd;   // 20: special-command code, 0 = none
    std::int32_t specaxis;  // 24: special-command integer parameter, as a rule the axis
    std::uint8_t rsv28[4];
    double specval;  // 32: special-command value
    // 40: slit multipliers then length and angle factors, by unit index:
    // 4.0, 1.0, 0.001, 0.0254, 1.0, 1.0, 1/360, 1/(2 pi), 1.0, 1.0
    double unitfactor[10];
    // 120: time-unit factors: sample time in seconds, sample time in minutes, 1.0 (per sample)
    double timefactor[3];
    double timefactor2[3];  // 144: squares of timefactor
    std::uint8_t rsv168[4];
    std::int32_t sdiboards;  // 172: number of serial-bus boards
    std::int32_t epc;        // 176: the word the host sees as the axis record's epc
    // 180: interface status: the CPLD interface-status register as last read, bit 21 replaced by
    // a flag that is set when ecstate of gcncp is non-zero
    std::uint32_t ifs;

    // 184 to 747: image of the flash parameter block (FlashParamBlock).
    std::uint32_t flashcrc;         // 184: CRC-32 of the 560 bytes that follow
    std::int32_t axcfg[kMaxAxes];   // 188: per-axis configuration words
    std::int32_t defout[kMaxAxes];  // 292: digital-output reset value per axis
    std::int32_t dinv[kMaxAxes];    // 396: input polarity (inversion) mask per axis
    std::int32_t flashcpu;          // 500: cpunr when the block was written
    std::int32_t flashcount;        // 504: write counter of the block
    HostParamArea hostparams;       // 508: protected parameter block; outoffs at 524

    std::uint32_t axmask;     // 748: mask of the configured axes
    double timefactor3[3];    // 752: cubes of timefactor
    std::uint32_t fdigicgf0;  // 776: fast-input configuration word of serial-bus word 0
    std::uint32_t fdigicgf1;  // 780: second fast-input configuration word
    std::int32_t pldrev;      // 784: revision of the base I/O PLD
    std::int32_t pldrevopt;   // 788: revision of the option I/O board PLD
    std::int16_t numdiginp;   // 792: boot key NumDigInp
    std::int16_t numdigoutp;  // 794: boot key NumDigOutp
    std::uint16_t ioflags;    // 796: I/O and cycle flags (kIoflag...)
    std::uint8_t rsv798[2];
    std::int32_t virtualaxes;   // 800: number of virtual axes (always 0)
    std::int32_t alarmmask[5];  // 804: serial-bus alarm-mask words, cleared at axis reset
    // 824: axis bits whose backward look-ahead ran through the whole chain without converging
    std::uint32_t lahoverrun;
    std::uint8_t rsv828[4];
    // 832: 1 after start-up: the cycle-time statistics are reset once at sample 2000
    std::int32_t timerreset;
    std::uint8_t rsv836[4];
    double theta;  // 840: boot key Theta (0 to 10, default 1.0)
    // 848: process image of the EtherCAT input domain; non-null while EtherCAT runs
    Ref32<std::uint8_t> ecdomain;
    Ref32<std::uint8_t> ecdomainout;  // 852: process image of the EtherCAT output domain
    // 856: pending EtherCAT drive-state requests, one bit per axis; non-zero holds back host
    // commands and task steps
    std::uint32_t ecaxisreq;
    std::int32_t ecfaultresetlimit;  // 860: fault-reset limit of the drive layer (10)
    std::uint8_t rsv864[4];
    // 868: non-zero when an EL5001 terminal is configured: the offset of its value in the input
    // process image
    std::int32_t el5001on;
    std::uint32_t el5001val;     // 872: last EL5001 value read by the sample cycle
    std::uint32_t el5001prev;    // 876: last EL5001 value without the latch bit 0x40000000
    std::uint32_t el5001before;  // 880: el5001prev when a value with the latch bit arrived
    std::uint32_t el5001latch;   // 884: the value that carried the latch bit
    std::int32_t spoolinfo0;     // 888: kept by the spooler element reader and the task step
    std::int32_t spoolinfo1;     // 892: kept by the spooler element reader; cleared by OtherInit
    std::int32_t ainbitred;      // 896: analog-input bit reduction kept for the host
    std::int32_t sampledelay;    // 900: integer system variable 1 (sample delay)
    // 904: bit 0 makes a stall count as a following error; cleared by SysGlobalInit
    std::int32_t stallmpe;
    std::uint8_t rsv908[4];
};

inline constexpr std::size_t kSysGlobalSize = 912;
inline constexpr std::size_t kFlashParamBlockOffset = 184;  // where SysGlobal holds the block

// Bits of `ioflags`.
enum : std::uint16_t {
    kIoflagFastSync = 1u << 0,           // boot key FastSync
    kIoflagCycleRunning = 1u << 1,       // set by the sample interrupt around the sample cycle
    kIoflagRSatIOReset = 1u << 2,        // reset at I/O reset
    kIoflagClearedAtStart3 = 1u << 3,    // always cleared at start-up
    kIoflagREINITatIOReset = 1u << 4,    // re-initialise at I/O reset
    kIoflagClearedAtStart5 = 1u << 5,    // always cleared at start-up
    kIoflagLegacyBaseReset = 1u << 6,    // legacy base I/O reset detection
    kIoflagLegacyOptionReset = 1u << 7,  // legacy option I/O reset detection
    kIoflagBaseReset = 1u << 8,          // normal base I/O reset handling (PLD revision >= 0x302)
    kIoflagOptionReset = 1u << 9,        // normal option I/O reset handling
    kIoflagStarted = 1u << 10,           // set at the end of start-up
    kIoflagEC60B1FF = 1u << 11,          // boot key EC60B1FF equal to 1
};

static_assert(sizeof(SysGlobal) == kSysGlobalSize);
static_assert(alignof(SysGlobal) == 8);
static_assert(std::is_standard_layout_v<SysGlobal> && std::is_trivial_v<SysGlobal>);
static_assert(offsetof(SysGlobal, cpunr) == 0);
static_assert(offsetof(SysGlobal, sampletime) == 4);
static_assert(offsetof(SysGlobal, samplecount) == 8);
static_assert(offsetof(SysGlobal, msgstr) == 12);
static_assert(offsetof(SysGlobal, syncbits) == 16);
static_assert(offsetof(SysGlobal, speccmd) == 20);
static_assert(offsetof(SysGlobal, specaxis) == 24);
static_assert(offsetof(SysGlobal, specval) == 32);
static_assert(offsetof(SysGlobal, unitfactor) == 40);
static_assert(offsetof(SysGlobal, timefactor) == 120);
static_assert(offsetof(SysGlobal, timefactor2) == 144);
static_assert(offsetof(SysGlobal, sdiboards) == 172);
static_assert(offsetof(SysGlobal, epc) == 176);
static_assert(offsetof(SysGlobal, ifs) == 180);
static_assert(offsetof(SysGlobal, flashcrc) == 184);
static_assert(offsetof(SysGlobal, axcfg) == 188);
static_assert(offsetof(SysGlobal, defout) == 292);
static_assert(offsetof(SysGlobal, dinv) == 396);
static_assert(offsetof(SysGlobal, flashcpu) == 500);
static_assert(offsetof(SysGlobal, flashcount) == 504);
static_assert(offsetof(SysGlobal, hostparams) == 508);
static_assert(offsetof(SysGlobal, hostparams.outoffs) == 524);
static_assert(offsetof(SysGlobal, axmask) == 748);
static_assert(offsetof(SysGlobal, timefactor3) == 752);
static_assert(offsetof(SysGlobal, fdigicgf0) == 776);
static_assert(offsetof(SysGlobal, fdigicgf1) == 780);
static_assert(offsetof(SysGlobal, pldrev) == 784);
static_assert(offsetof(SysGlobal, pldrevopt) == 788);
static_assert(offsetof(SysGlobal, numdiginp) == 792);
static_assert(offsetof(SysGlobal, numdigoutp) == 794);
static_assert(offsetof(SysGlobal, ioflags) == 796);
static_assert(offsetof(SysGlobal, virtualaxes) == 800);
static_assert(offsetof(SysGlobal, alarmmask) == 804);
static_assert(offsetof(SysGlobal, lahoverrun) == 824);
static_assert(offsetof(SysGlobal, timerreset) == 832);
static_assert(offsetof(SysGlobal, theta) == 840);
static_assert(offsetof(SysGlobal, ecdomain) == 848);
static_assert(offsetof(SysGlobal, ecdomainout) == 852);
static_assert(offsetof(SysGlobal, ecaxisreq) == 856);
static_assert(offsetof(SysGlobal, ecfaultresetlimit) == 860);
static_assert(offsetof(SysGlobal, el5001on) == 868);
static_assert(offsetof(SysGlobal, el5001val) == 872);
static_assert(offsetof(SysGlobal, el5001prev) == 876);
static_assert(offsetof(SysGlobal, el5001before) == 880);
static_assert(offsetof(SysGlobal, el5001latch) == 884);
static_assert(offsetof(SysGlobal, spoolinfo0) == 888);
static_assert(offsetof(SysGlobal, spoolinfo1) == 892);
static_assert(offsetof(SysGlobal, ainbitred) == 896);
static_assert(offsetof(SysGlobal, sampledelay) == 900);
static_assert(offsetof(SysGlobal, stallmpe) == 904);

// The block image inside SysGlobal has the flash layout field for field.
static_assert(offsetof(SysGlobal, flashcrc) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, flashcrc));
static_assert(offsetof(SysGlobal, axcfg) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, axcfg));
static_assert(offsetof(SysGlobal, defout) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, defout));
static_assert(offsetof(SysGlobal, dinv) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, dinv));
static_assert(offsetof(SysGlobal, flashcpu) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, flashcpu));
static_assert(offsetof(SysGlobal, flashcount) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, flashcount));
static_assert(offsetof(SysGlobal, hostparams) ==
              kFlashParamBlockOffset + offsetof(FlashParamBlock, hostparams));
static_assert(offsetof(SysGlobal, axmask) == kFlashParamBlockOffset + sizeof(FlashParamBlock));

// The flash parameter block held in `sg`, as one copy.
inline FlashParamBlock LoadFlashParamBlock(const SysGlobal& sg) noexcept {
    return load<FlashParamBlock>(&sg, kFlashParamBlockOffset);
}
inline void StoreFlashParamBlock(SysGlobal& sg, const FlashParamBlock& block) noexcept {
    store(&sg, kFlashParamBlockOffset, block);
}

}  // namespace zmu::wire
