/*
 * Times each running sample from XcptTimer to CalcTimers and keeps the extremes and the mean in
 * count-register ticks, converting them to microseconds only for publication. The low-speed timer
 * runs beside this and sums the ticks between its own steps; SetupMipsTimer must set its starting
 * point first.
 */
#include "cycle/cycletimes.h"

#include "ground/records.h"
#include "zmu/board/kernel.h"

namespace zmu::runtime {

std::uint32_t XcptTimer;

namespace {

// The last sample time and the mean, in count-register ticks; the count register at the last
// step of the low-speed timer.
std::uint32_t TimerDiffAct, TimerMiddle;
std::uint32_t OldMipsTimer;

}  // namespace

void CycleTimesReset() {
    XcptTimer = 0;
    TimerDiffAct = TimerDiffMax = TimerSum = TimerCounter = TimerMiddle = 0;
    // The largest start value makes the first measured sample the minimum.
    TimerDiffMin = 0x7fffffff;
    OldMipsTimer = 0;
    TimerLowSpeed = 0.0;
}

void SetupMipsTimer() {
    OldMipsTimer = zmu::board::cp0_count();
}

void UpdateLowSpeedTimer() {
    const std::uint32_t now = zmu::board::cp0_count();
    // Unsigned subtraction survives a wrap of the counter: 0x10 - 0xfffffff0 gives 0x20. Steps
    // must be less than 2^31 ticks apart.
    const auto diff = static_cast<std::int32_t>(now - OldMipsTimer);
    const std::uint32_t ticks_per_us = zmu::board::txx9_cpu_clock() / 2000000;
    TimerLowSpeed += static_cast<double>(diff) / ticks_per_us;
    OldMipsTimer = now;
    ZmuStatus->uptime = static_cast<std::uint32_t>(TimerLowSpeed / 1000000.0);
}

void ResetTimer() {
    TimerDiffMin = 0x7fffffff;
    TimerDiffMax = 0;
    TimerSum = 0;
    TimerCounter = 0;
    ZmuStatus->sampleperiodmax = 0;
    ZmuStatus->sampleperiodmin = 0x7fffffff;
    ZmuStatus->timeouts = 0;
}

void CalcTimers() {
    // Drops the start-up samples from the statistics, once per request.
    if (SysGlobal->timerreset && SysGlobal->samplecount == 2000) {
        SysGlobal->timerreset = 0;
        ResetTimer();
    }
    TimerDiffAct = zmu::board::cp0_count() - XcptTimer;
    if (TimerDiffAct > TimerDiffMax) TimerDiffMax = TimerDiffAct;
    if (TimerDiffAct < TimerDiffMin) TimerDiffMin = TimerDiffAct;
    TimerCounter += 1;
    TimerSum += TimerDiffAct;
    TimerMiddle = TimerSum / TimerCounter;
    // Restarts the mean before the 32-bit sum can overflow.
    if (TimerSum > 0x7fff0000u) {
        TimerSum = 0;
        TimerCounter = 0;
    }
    // Ticks per microsecond: at 200 MHz k is 100, so 25000 ticks are published as 250.
    const double k = zmu::board::txx9_cpu_clock() / 2 / 1000000.0;
    ZmuStatus->cycletime = static_cast<std::uint32_t>(TimerDiffAct / k);
    ZmuStatus->cycletimemin = static_cast<std::uint32_t>(TimerDiffMin / k);
    ZmuStatus->cycletimemax = static_cast<std::uint32_t>(TimerDiffMax / k);
    ZmuStatus->cycletimemean = static_cast<std::uint32_t>(TimerMiddle / k);
}

}  // namespace zmu::runtime
