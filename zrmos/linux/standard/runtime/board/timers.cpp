/*
 * Programs the TX49 processor timers and the FPGA timers through their register windows. The TX49
 * calls fetch their window from Tx49Timer, which prefers an attached window and otherwise maps the
 * address again, so they work before the attach and after the detach too. SetTO moves timer 1
 * between one-shot and periodic operation by way of TX49_SetTO, and tmrmode holds the last mode so
 * that a running pulse generator is left alone.
 */
#include "board/timers.h"

#include "board/boarddev.h"
#include "ground/records.h"
#include "zmu/board/iomap.h"
#include "zmu/board/kernel.h"
#include "zmu/board/tx49.h"

namespace zmu::runtime {

using namespace zmu::board::tx49;
using zmu::board::RegWindow;

int tmrmode[3];

namespace {

std::uint32_t Tx49TimerAddress(int t) {
    return zmu::board::kTx49TimerBase +
           static_cast<std::uint32_t>(t) * zmu::board::kTx49TimerStride;
}

// Set by Tx49WindowsAttach; null windows until then.
RegWindow attached_timers[3];
RegWindow attached_pio;

bool ValidTimer(int t) {
    return t >= 0 && t <= 2;
}

// A bit named in both masks ends up set, because the OR comes after the clearing. Read and write
// are two separate accesses.
void Modify(const RegWindow& w, std::uint32_t reg, std::uint32_t clear, std::uint32_t set) {
    w.write32(reg, (w.read32(reg) & ~clear) | set);
}

void SetMode(const RegWindow& w, std::uint32_t mode) {
    Modify(w, TCR, TCR_MODE, mode);
}

RegWindow FlexTimer(int t) {
    if (t == 1) return FlexTMR_1;
    if (t == 2) return FlexTMR_2;
    return FlexTMR_0;
}

}  // namespace

void Tx49WindowsAttach() {
    for (int t = 0; t < 3; ++t) attached_timers[t] = zmu::board::ioremap(Tx49TimerAddress(t));
    attached_pio = zmu::board::ioremap(kTx49PioFlags);
}

void Tx49WindowsDetach() {
    for (RegWindow& w : attached_timers) w = RegWindow();
    attached_pio = RegWindow();
}

RegWindow Tx49Timer(int t) {
    if (t >= 0 && t <= 2 && attached_timers[t]) return attached_timers[t];
    return zmu::board::ioremap(Tx49TimerAddress(t));
}

RegWindow Tx49PioFlags() {
    if (attached_pio) return attached_pio;
    return zmu::board::ioremap(kTx49PioFlags);
}

// At a bus clock of 100 MHz, per_ms is 50000, so 50 µs give 50 * 50000 / 1000 = 2500 counts. The
// product is formed in 64 bits, so it does not overflow before the division.
std::uint32_t TX49_Counts(int us) {
    const std::int64_t per_ms = zmu::board::txx9_imbus_clock() / 2000;
    return static_cast<std::uint32_t>(us * per_ms / 1000);
}

int TX49_StopTimer(int t) {
    if (!ValidTimer(t)) return -1;
    RegWindow w = Tx49Timer(t);
    Modify(w, TCR, TCR_TCE, TCR_CRE);
    Modify(w, ITMR, ITMR_TZCE, 0);
    return 0;
}

int TX49_RestartStartTimer(int t) {
    if (!ValidTimer(t)) return -1;
    TX49_StopTimer(t);
    RegWindow w = Tx49Timer(t);
    Modify(w, TCR, 0, TCR_TCE | TCR_CRE);
    Modify(w, ITMR, ITMR_TZCE, 0);
    return 0;
}

int TX49_StartTimer(int t) {
    if (!ValidTimer(t)) return -1;
    RegWindow w = Tx49Timer(t);
    Modify(w, TCR, 0, TCR_TCE | TCR_CRE);
    Modify(w, ITMR, 0, ITMR_TZCE);
    return 0;
}

int TX49_SetTO(int timer, int mode, int enable, int us) {
    if (mode == 1) {
        if (!ValidTimer(timer)) return -1;
        RegWindow w = Tx49Timer(timer);
        SetMode(w, MODE_INTERVAL);
        w.write32(CPRA, TX49_Counts(us));
        w.write32(ITMR, enable ? ITMR_TIIE : 0);
        w.write32(CCDR, 0);
        w.write32(PGMR, 0);
        TX49_RestartStartTimer(timer);  // a one-shot: zero-clear stays off
        w.write32(TISR, 0);
        tmrmode[timer] = 1;
        return 0;
    }
    if (mode == 2) {
        if (timer != 0 && timer != 1) return -1;
        // A new period is ignored while mode 2 runs: after 1000, a call with 2000 keeps 1000 until
        // mode 1 has been programmed in between.
        if (tmrmode[timer] == 2) return 0;
        RegWindow w = Tx49Timer(timer);
        SetMode(w, MODE_PULSE);
        w.write32(CCDR, 0);
        if (timer == 0) {
            w.write32(CPRA, TX49_Counts(us));
            w.write32(PGMR, PGMR_FFI | (enable ? PGMR_TPIBE : 0));
        } else {
            // The interrupt comes at compare A, 50 µs before the end of the period.
            w.write32(CPRA, TX49_Counts(us - 50));
            // Compare B holds the full period: with us = 1000, compare A matches at 950 µs and
            // compare B at 1000 µs.
            w.write32(CPRB, TX49_Counts(us));
            w.write32(PGMR, PGMR_FFI | (enable ? PGMR_TPIAE : 0));
        }
        // Drops the interrupt enable that an earlier mode 1 may have left in this register.
        w.write32(ITMR, 0);
        TX49_RestartStartTimer(timer);
        tmrmode[timer] = 2;
        return 0;
    }
    return 0;
}

void TX49_SetupTimer1() {
    RegWindow irc = zmu::board::ioremap(zmu::board::kTx49IrcBase);
    Modify(irc, IRC_TIMER1_WORD, 0, IRC_TIMER1_LEVEL);
}

int InterruptActive() {
    return (Tx49Timer(1).read32(TISR) & TISR_TPIAS) ? 1 : 0;
}

void SetTO(int us) {
    if (us != 0) {
        TX49_SetTO(1, 1, 1, us);
    } else {
        TX49_SetTO(1, 2, 1, SysGlobal->sampletime);
    }
}

void SetTimeoutMipsTimer(int n) {
    OPTC_TimerStart(0, n);
}

// Only the low 16 bits of n reach the count register, so n has to stay within 0 to 65535; 65536
// would write 0, just as OPTC_TimerStop does.
void OPTC_TimerStart(int t, int n) {
    RegWindow w = FlexTimer(t);
    w.write16(2, static_cast<std::uint16_t>(n));
    w.clear8(6, 1);
}

void OPTC_TimerStop(int t) {
    OPTC_TimerStart(t, 0);
}

}  // namespace zmu::runtime
