/*
 * Drives the CPLD and the DMA controller through register windows. BoardDevAttach must run first:
 * it stores the services and sets the windows that the other functions use. The CPLD part serves
 * the watchdogs, status bits and LEDs. For DMA, a channel is reset, loaded by SetDMApar, started
 * by StartDMABlockMode and polled by WaitDma; those calls return -1 for a channel outside 0 to 3.
 */
#include "board/boarddev.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace zmu::runtime {

using zmu::board::RegWindow;

zmu::board::RegWindow EpmChip;
zmu::board::RegWindow FlexBasicIO;
zmu::board::RegWindow FlexSdi;
zmu::board::RegWindow FlexUart;
zmu::board::RegWindow FlexTMR_0;
zmu::board::RegWindow FlexAD7606;
zmu::board::RegWindow FlexTMR_1;
zmu::board::RegWindow FlexTMR_2;
zmu::board::RegWindow FlexCTIO;
zmu::board::RegWindow DmaController;

namespace {

// A copy of the caller's structure, so the structure itself may go away after BoardDevAttach, but
// the blocks and `ifs` it points to must stay.
BoardDevEnv g_env;

// CPLD registers.
constexpr uint32_t kLedPort = 0x1000;
constexpr uint32_t kResetPort = 0x5000;
constexpr uint32_t kWdogCtrl = 0x5002;
constexpr uint32_t kWdogKick = 0x5004;
constexpr uint32_t kStatusA = 0x5006;
constexpr uint32_t kStatusB = 0x5008;
constexpr uint32_t kDevParam = 0x6000;
constexpr uint32_t kStatusC = 0x6002;

// DMA channel registers.
constexpr uint32_t kChannelStride = 0x40;
constexpr uint32_t kChain = 0x00, kSource = 0x08, kDest = 0x10, kCount = 0x18;
constexpr uint32_t kSourceInc = 0x20, kDestInc = 0x28, kDmccr = 0x30, kDmcsr = 0x38;
constexpr uint32_t kMasterControl = 0x150;
constexpr uint64_t kDmcsrNormal = 0x20, kDmcsrError = 0x80, kDmcsrActive = 0x100;

RegWindow channel_regs(int channel) {
    // Each channel has the same registers 0x40 bytes apart, so channel 2 starts at 0x80.
    return DmaController.at(kChannelStride * static_cast<uint32_t>(channel));
}
bool bad_channel(int channel) {
    return channel < 0 || channel > 3;
}

void delay_us(uint32_t us) {
    // Without a delay service the wait is skipped and the caller runs on at once.
    if (g_env.udelay) g_env.udelay(us);
}

}  // namespace

void BoardDevAttach(const BoardDevEnv& env) {
    g_env = env;
    EpmChip = RegWindow(env.cpld, 0);
    FlexBasicIO = RegWindow(env.fpga, 0);
    // These windows are offsets into FlexBasicIO, so it has to be set before them.
    FlexSdi = FlexBasicIO.at(0x20);
    FlexUart = FlexBasicIO.at(0x60);
    FlexTMR_0 = FlexBasicIO.at(0xA0);
    FlexAD7606 = FlexBasicIO.at(0xC0);
    FlexTMR_1 = FlexBasicIO.at(0x1A0);
    FlexTMR_2 = FlexBasicIO.at(0x1C0);
    FlexCTIO = FlexBasicIO.at(0x1E0);
    DmaController = RegWindow(env.dma, 0);
}

const BoardDevEnv& BoardDev() {
    return g_env;
}

void BoardLog(int level, const char* fmt, ...) {
    if (!g_env.log) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had. For 600 characters the buffer
    // holds 511 and the final zero, so the length is limited to 511.
    g_env.log(level, std::string_view(
                         text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1));
}

// ---------------------------------------------------------------- CPLD

void EpmInitDeviceParameters() {
    EpmChip.write8(kDevParam, 0);
}

void EpmToggleWdogMIC706() {
    // Inverts bit 2 and writes the other bits back as read, so each call produces one change of
    // level.
    EpmChip.write8(kResetPort, static_cast<uint8_t>(EpmChip.read8(kResetPort) ^ 0x04));
}

void EpmResetWdog() {
    // The kick is written only while bit 1 of the control register is clear.
    if (!(EpmChip.read8(kWdogCtrl) & 0x02)) EpmChip.write8(kWdogKick, 1);
}

void EpmEnableWdog() {
    EpmChip.set8(kWdogCtrl, 0x01);
}

void EpmResetErrorStatus(int clear) {
    EpmResetWdog();
    EpmToggleWdogMIC706();
    if (clear) {
        EpmChip.clear8(kStatusA, 0x01);
        EpmChip.clear8(kStatusB, 0x01);
    }
}

// Gathers bits of three status registers into their places in `ifs` and returns the merged word.
// If status A reads 0x0A, its bits 1 and 3 become bits 16 and 18.
int32_t EpmUpdateIfs() {
    uint8_t a = EpmChip.read8(kStatusA);
    uint8_t b = EpmChip.read8(kStatusB);
    uint8_t c = EpmChip.read8(kStatusC);
    uint32_t bits = (c & 0x01u) << 1 | ((a >> 1) & 1u) << 16 | (b & 0x01u) << 17 |
                    ((a >> 3) & 1u) << 18 | ((b >> 1) & 1u) << 19 | ((a >> 2) & 1u) << 20;
    constexpr uint32_t kMask = 1u << 1 | 1u << 16 | 1u << 17 | 1u << 18 | 1u << 19 | 1u << 20;
    // With no `ifs` word attached, only the gathered bits are returned.
    if (!g_env.ifs) return static_cast<int32_t>(bits);
    std::atomic_ref<int32_t> ifs(*g_env.ifs);
    int32_t old = ifs.load();
    int32_t now;
    do {
        // Replaces just the six status bits. When another thread changes the word in between, the
        // exchange fails, reloads `old` and the merge is repeated, so its change is kept.
        now = static_cast<int32_t>((static_cast<uint32_t>(old) & ~kMask) | bits);
    } while (!ifs.compare_exchange_weak(old, now));
    return now;
}

void EpmSdiReset() {
    EpmChip.set8(kResetPort, 0x02);
}

void Leds_Off_ZMUT5() {
    EpmChip.set8(kLedPort, 0x0F);
}

void Leds_On_ZMUT5() {
    // The LED bits work inverted: set is off, clear is on. Only the lower three are cleared here,
    // so bit 3 stays as Leds_Off_ZMUT5 left it.
    EpmChip.clear8(kLedPort, 0x07);
}

void BlinkingLL_ZMUT5() {
    Leds_Off_ZMUT5();
    for (int i = 0; i < 5; ++i) {
        Leds_On_ZMUT5();
        delay_us(70000);
        Leds_Off_ZMUT5();
        delay_us(70000);
    }
    Leds_On_ZMUT5();
}

// ---------------------------------------------------------------- DMA

void InitDmaArbiter() {
    DmaController.write64(kMasterControl, 0x81);
    DmaController.write64(kMasterControl, 0x7B);
}

int ResetDMA(int channel) {
    if (bad_channel(channel)) return -1;
    RegWindow r = channel_regs(channel);
    r.write64(kChain, 0);
    r.write64(kSource, 0);
    r.write64(kDest, 0);
    r.write64(kCount, 0);
    r.write64(kDmccr, 0x01000000);
    r.write64(kDmccr, 0);
    return 0;
}

int SetDMApar(int channel, const DmaDescriptor& d) {
    if (bad_channel(channel)) return -1;
    RegWindow r = channel_regs(channel);
    // With a following descriptor only the count is zeroed; the registers are then not loaded from
    // `d`, and the chain address goes to StartDMABlockMode instead. A single transfer is written
    // in full.
    if (d.next != 0) {
        r.write64(kCount, 0);
    } else {
        r.write64(kSource, d.source);
        r.write64(kDest, d.dest);
        r.write64(kCount, d.count);
        r.write64(kChain, d.next);
    }
    return 0;
}

// control[0] and control[1] are the address steps of source and destination; control[2] and
// control[3] are merged into the channel control word. Returns 0 when started, or the status word
// on an error.
int64_t StartDMABlockMode(int channel, const uint64_t control[4], uint64_t chain) {
    if (bad_channel(channel)) return -1;
    RegWindow r = channel_regs(channel);
    r.write64(kSourceInc, control[0]);
    r.write64(kDestInc, control[1]);
    r.write64(kDmcsr, 0x27F);
    // The fixed control bits of the two modes differ only in 0x100. In chained mode the chain
    // address is written last, after the control word.
    if (chain != 0) {
        r.write64(kDmccr, control[2] | control[3] | 0x28000020);
        r.write64(kChain, chain);
    } else {
        r.write64(kDmccr, control[2] | control[3] | 0x28000120);
    }
    uint64_t csr = r.read64(kDmcsr);
    if (csr & kDmcsrError) {
        BoardLog(kLogErr, "Error in StartDMABlockMode Chan: %i DMCSR:%llx DMCCR:%llx!\n", channel,
                 static_cast<unsigned long long>(csr),
                 static_cast<unsigned long long>(r.read64(kDmccr)));
        return static_cast<int64_t>(csr);
    }
    return 0;
}

// The busy wait is bounded: a channel still active after kWaitDmaPolls
// status reads is reported and its status word returned (active bit set),
// which the caller treats like any other failure.
int64_t WaitDma(int channel) {
    if (bad_channel(channel)) return -1;
    RegWindow r = channel_regs(channel);
    uint64_t csr = r.read64(kDmcsr);
    // The read above counts as the first poll, so the status is read at most kWaitDmaPolls times.
    for (int polls = 1; (csr & kDmcsrActive) && polls < kWaitDmaPolls; ++polls)
        csr = r.read64(kDmcsr);
    if (csr & kDmcsrActive) {
        BoardLog(kLogErr, "WaitDma: channel %i still active (DMCSR:%llx)!\n", channel,
                 static_cast<unsigned long long>(csr));
        return static_cast<int64_t>(csr);
    }
    // Only a normal end writes the status register back; any other status is returned with the
    // register left untouched.
    if (csr & kDmcsrNormal) {
        r.write64(kDmcsr, 0xFFFFFFFF);
        return 0;
    }
    return static_cast<int64_t>(csr);
}

}  // namespace zmu::runtime
