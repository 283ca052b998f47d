/*
 * Runs the sample cycle as a state machine: every sample interrupt executes one state, which picks
 * the next state and the timer delay. Start-up goes through 1, 2, 3, 4, 12 and 13; from then on
 * ExecuteSpecialCommand names the state that follows each good sample. A running sample reads the
 * inputs, computes the position loops, sends the outputs and only then serves commands and
 * profiles. When samples fail to come, NDXRTimeoutHandler restarts the timer or steps the profiles
 * itself. Both handlers share NdxrStatus, the low-speed timer and the axis records.
 */
#include "cycle/ndxr.h"

#include <atomic>

#include "cycle/axisdevices.h"
#include "cycle/controllerreset.h"
#include "cycle/ioreset.h"
#include "board/boarddev.h"
#include "cycle/cycletimes.h"
#include "drivers/adc.h"
#include "drivers/encoder.h"
#include "drivers/flashblk.h"
#include "drivers/sdi.h"
#include "board/flexboot.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "board/timers.h"
#include "zmu/board/fpu.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/tx49.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/profile.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/objects.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_process_inputs;
using zmu::ecmaster::ec_process_outputs;
using zmu::ecmaster::ec_request_dc_resync;
using zmu::ecmaster::getEL5001Value;

// The low-speed time at which the watchdog began to wait for the cycle to run again; 0.0 means
// that no wait is under way.
double TimerLowSpeed_ = 0.0;
int ndxr_trace = 0;

namespace {

std::uint32_t oldtimer = 0;
std::uint32_t acttimer = 0;

// The last traced (state before, state after, sample-timer setting).
struct TraceKey {
    // Start values that no real step produces, so the first step traced is always logged.
    int from = -1, to = -1;
    std::int64_t setto = -2;
};
TraceKey last_trace;

// Real-time data slots of the absolute encoders and steppers (8 bytes per axis, in the window
// so that the DMA controller can fill them).
std::uint32_t rtdata_ssi = 0;
std::uint32_t rtdata_stepper = 0;
// The slot of axis 2 begins 16 bytes into its block.
constexpr std::uint32_t kRtDataSlot = 8;

// The profiles of the axis controllers, then the run-time's reaction to an I/O reset of the
// serial bus, in the same sample (run with the profiles, where axes are configured).
void AxisControllersSample() {
    zmu::motion::CTRLRProfs();
    if (AxisCount() > 0) IoResetStep();
}

// The sample timer's next setting for this sample: a one-shot delay in µs, or 0 for periodic.
void SampleTimer(int from, std::uint32_t us) {
    // The timer is set before the trace flag is tested, so tracing has no influence on the
    // setting. Repeats of the same step are not logged, which keeps a steady running state from
    // filling the log.
    SetTO(us);
    if ((ndxr_trace & zmu::runtime::kNdxrTraceStates) == 0) return;
    const TraceKey k{from, NdxrStatus, us};
    if (k.from == last_trace.from && k.to == last_trace.to && k.setto == last_trace.setto) return;
    last_trace = k;
    zmu::board::printk(KERN_DEBUG "ndxr: %lld us state %i -> %i SetTO(%u)\n",
                       static_cast<long long>(zmu::board::now_ns() / 1000), from, k.to, us);
}

// The cycle marker on a PCI card: the set mask ORed in before the position loops, the reset
// mask ANDed in after the serial-bus transmission, with the marker's width.
template <class T>
void Mark(bool set) {
    // One volatile read and one volatile write of exactly the marker's width; the bits outside the
    // masks keep their value.
    volatile T* p = static_cast<volatile T*>(tasks::CyclicSampleTick);
    const T v = *p;
    *p = set ? static_cast<T>(v | static_cast<T>(tasks::CyclicSampleSet))
             : static_cast<T>(v & static_cast<T>(tasks::CyclicSampleReset));
}

void CyclicMarker(bool set) {
    // Without a marker address nothing is written. The types 1, 2 and 3 stand for 8, 16 and 32
    // bits, and other types are ignored.
    if (tasks::CyclicSampleTick == nullptr) return;
    switch (tasks::CyclicSampleDataType) {
        case 1:
            Mark<std::uint8_t>(set);
            break;
        case 2:
            Mark<std::uint16_t>(set);
            break;
        case 3:
            Mark<std::uint32_t>(set);
            break;
        default:
            break;
    }
}

// Clears the sample timer's interrupt status (timer 1 of the TX49).
void ClearSampleTimerStatus() {
    if (const auto t1 = Tx49Timer(1)) t1.write32(zmu::board::tx49::TISR, 0);
}

void RunningSample() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    // The SSI transfers start first and proceed while the bus inputs are processed; FetchRTDataRp
    // reads the positions later.
    StartRTDataReadReq();
    ec_process_inputs();
    if (sg.el5001on != 0 && sg.ecdomain) {
        const std::uint32_t v = getEL5001Value();
        sg.el5001val = v;
        // Bit 30 marks a latched value. After the readings 100 and 105, a reading with the bit set
        // goes to el5001latch and el5001before becomes 105; el5001prev stays at 105 until a
        // reading without the bit arrives.
        if (v & 0x40000000u) {
            sg.el5001latch = v;
            sg.el5001before = sg.el5001prev;
        } else {
            sg.el5001prev = v;
        }
    }
    std::atomic_ref<std::int32_t> speccmd(sg.speccmd);
    // Without valid serial-bus data the loops, outputs and commands of this sample are left out,
    // and the cycle goes back through state 12. A posted special command stays posted for the next
    // good sample.
    if (FetchSdiRxData() != 0) {
        NdxrStatus = kNdxrEnter;
        ZmuStatus->rxdataerr += 1;
    } else {
        // Positions and drive inputs must be fresh before CTRLRPids uses them, and the outputs it
        // computes are passed on before the transmissions, so that they go out in the same sample.
        FetchRTDataRp();
        zmu::motion::CTRLRDriveInputs(AxisCount());
        tasks::ResetFastSync();
        CyclicMarker(true);
        zmu::motion::CTRLRPids();
        UpdateRTDataMcp();
        zmu::motion::CTRLRDriveOutputs(RealAxisCount());
        SendSdiTxData();
        CyclicMarker(false);
        ec_process_outputs();
        if (RxOptionData) AD7606Read();
        NdxrStatus = ExecuteSpecialCommand();
        tasks::PerformScanCycle();
        // Cleared only after the command has been executed; until then the mailbox handler holds
        // back host commands.
        if (speccmd.load(std::memory_order_acquire) != 0)
            speccmd.store(0, std::memory_order_release);
    }
    // From here on the steps run after a receive error too, so the profiles advance with every
    // sample.
    UpdateRTDataPAE();
    FetchRTDataLp();
    AxisControllersSample();
}

}  // namespace

bool NdxrIsRunningState(int state) {
    return state >= kNdxrFirstRun && state <= kNdxrRunning15;
}

void NdxrReset() {
    NdxrStatus = kNdxrReset;
    TimerLowSpeed_ = 0.0;
    oldtimer = acttimer = 0;
    last_trace = TraceKey{};
}

void NDXRIrqHandler() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    EpmResetWdog();
    acttimer = zmu::board::cp0_count();
    // Unsigned subtraction copes with a wrap of the counter. At 200 MHz the divisor is 100, so
    // 50000 ticks are a period of 500 µs.
    ZmuStatus->sampleperiod = (acttimer - oldtimer) / (zmu::board::txx9_cpu_clock() / 2000000);
    // CalcTimers can restart the extremes at sample 2000; the periods around that point are left
    // out.
    if (sg.samplecount >= 2003) {
        if (ZmuStatus->sampleperiod > ZmuStatus->sampleperiodmax)
            ZmuStatus->sampleperiodmax = ZmuStatus->sampleperiod;
        if (ZmuStatus->sampleperiod < ZmuStatus->sampleperiodmin)
            ZmuStatus->sampleperiodmin = ZmuStatus->sampleperiod;
    }
    oldtimer = acttimer;
    zmu::board::fpu_kernel_save(0);

    // The state is copied because the step changes NdxrStatus, while the trace needs the state
    // from which it came.
    const int state = NdxrStatus;
    switch (state) {
        case kNdxrLeadIn:
            NdxrStatus = kNdxrEnter;
            SampleTimer(state, 100);
            break;
        // The three reset states are spread over separate interrupts with 500 µs between them.
        case kNdxrReset:
            ControllerReset();
            NdxrStatus = kNdxrReadFlash;
            SampleTimer(state, 500);
            break;
        case kNdxrReadFlash:
            ReadFLASHDATA(1);
            NdxrStatus = kNdxrInitDevices;
            SampleTimer(state, 500);
            break;
        case kNdxrInitDevices:
            CheckConfiguration();
            FlexInitRegisters(0);
            NDXRInitMcpRegs();
            NDXRZeroRpRegs();
            NDXRResetEncoderPosition();
            SDIInit();
            AD7606Init();
            // The default outputs are set before the first transmission, so that it carries them.
            // The reset data is sent last, and its answer is fetched in the next state.
            SdiSetDefOutputs(kMaxAxes);
            SendSdiTxData();
            ec_request_dc_resync(1);
            SendSdiResetData(1);
            NdxrStatus = kNdxrFetchReset;
            SampleTimer(state, 500);
            break;
        // Repeats only the exchange of the reset data, without initialising the devices again.
        case kNdxrSendReset:
            SendSdiResetData(1);
            NdxrStatus = kNdxrFetchReset;
            SampleTimer(state, 500);
            break;
        case kNdxrFetchReset:
            FetchResetData();
            // The encoder flags are reset once the answer has been fetched, just before the cycle
            // is entered.
            NDXRResetEncoderFlags();
            NdxrStatus = kNdxrEnter;
            SampleTimer(state, 100);
            break;
        case kNdxrEnter:
            NdxrStatus = kNdxrFirstRun;
            SampleTimer(state, 100);
            break;
        case kNdxrFirstRun:
        case kNdxrRunning:
        case kNdxrRunning15:
            RunningSample();
            // RunningSample may have left the running states. If not, the timer becomes periodic
            // and the watchdog gets three sample times: 1500 µs for a sample time of 500 µs.
            // Otherwise a single shot of 100 µs leads to the next state.
            if (NdxrIsRunningState(NdxrStatus)) {
                SetTimeoutMipsTimer(static_cast<std::uint32_t>(3 * sg.sampletime));
                SampleTimer(state, 0);
            } else {
                SampleTimer(state, 100);
            }
            UpdateLowSpeedTimer();
            // Counted before CalcTimers, which compares the new number with 2000.
            sg.samplecount += 1;
            ZmuStatus->samples += 1;
            CalcTimers();
            UpdateStepperSign();
            tasks::SetFastSync();
            break;
        default:  // states 6 to 11, 16 and above
            NdxrStatus = kNdxrLeadIn;
            break;
    }

    EpmToggleWdogMIC706();
    zmu::board::fpu_kernel_restore();
    ZmuStatus->ndxrstatus = static_cast<std::uint32_t>(NdxrStatus);
}

void NDXRTimeoutHandler() {
    EpmResetWdog();
    const int state = NdxrStatus;
    // In states 12 to 15 the expected sample did not come: the serial bus is reset and a single
    // shot of 100 µs restarts the cycle in the same state. The old timer status is cleared so that
    // it does not hide the new shot.
    if (state >= kNdxrEnter && state <= kNdxrRunning15) {
        TimerLowSpeed_ = 0.0;
        SDIReset();
        SetTO(100);
        if ((ndxr_trace & zmu::runtime::kNdxrTraceWatchdog) != 0)
            zmu::board::printk(KERN_DEBUG "ndxr: %lld us watchdog in state %i SetTO(100)\n",
                               static_cast<long long>(zmu::board::now_ns() / 1000), state);
        ClearSampleTimerStatus();
    } else {
        zmu::board::fpu_kernel_save(0);
        // The first timeout outside these states notes the time. With a start at 2000000.0, the
        // axes are initialised again once the timer has passed 2100000.0, that is after 0.1 s, and
        // a new wait begins; until then the profiles keep running from here.
        if (TimerLowSpeed_ == 0.0) TimerLowSpeed_ = TimerLowSpeed;
        if (TimerLowSpeed - TimerLowSpeed_ > 100000.0) {
            ControllerInit();
            // No sample will take the command over, and leaving it posted would block the host
            // commands.
            std::atomic_ref<std::int32_t>(SysGlobal->speccmd).store(0, std::memory_order_release);
            TimerLowSpeed_ = 0.0;
            ZmuStatus->watchdogresets += 1;
        } else {
            AxisControllersSample();
        }
        UpdateLowSpeedTimer();
        zmu::board::fpu_kernel_restore();
    }
    // The counter is raised at the end, so the timeouts numbered 0, 10, 20 and so on ask for the
    // resynchronisation.
    if (ZmuStatus->timeouts % 10 == 0) ec_request_dc_resync(2);
    // Pending drive-state requests are withdrawn with those of the single axes; otherwise the
    // mailbox handler would wait for them up to its limit.
    if (std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load() != 0) {
        std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).store(0);
        for (int a = 0; a < AxisCount(); ++a) GdC[a].ecstatereq = 0;
    }
    // One sample time instead of three, so that the profiles are stepped at the sample rate while
    // the cycle is not running.
    SetTimeoutMipsTimer(static_cast<std::uint32_t>(SysGlobal->sampletime));
    ZmuStatus->ndxrstatus = static_cast<std::uint32_t>(NdxrStatus);
    ZmuStatus->timeouts += 1;
}

int RTDataInit() {
    const ZmuBoardExports* ex = zmu_board_exports();
    // A non-zero address means that both blocks exist; a repeated call then only renews the
    // references in the axis records.
    if (rtdata_ssi == 0) {
        const auto ssi = ex->allocator->alloc(kMaxAxes * kRtDataSlot, 8);
        const auto stp = ex->allocator->alloc(kMaxAxes * kRtDataSlot, 8);
        // Both blocks or none: a single success is given back and the addresses stay 0, so a later
        // call can try again.
        if (!ssi || !stp) {
            if (ssi) ex->allocator->free(*ssi);
            if (stp) ex->allocator->free(*stp);
            zmu::board::printk(KERN_ERR "RTDataInit: no window memory for the real-time data\n");
            return -1;
        }
        rtdata_ssi = *ssi;
        rtdata_stepper = *stp;
    }
    for (int a = 0; a < kMaxAxes; ++a) {
        zmu::wire::GdC& g = GdC[a];
        if (a < AxisCount()) {
            const zmu::board::RegWindow enc = FlexChannels[a].encregs;
            g.encreg = zmu::wire::RegRef32(enc ? enc.base() : 0);
            g.incdata = g.encreg;
            g.ssidata = zmu::wire::Ref32<std::uint8_t>(rtdata_ssi + a * kRtDataSlot);
            g.stpdata = zmu::wire::Ref32<std::uint8_t>(rtdata_stepper + a * kRtDataSlot);
        } else {
            // Axes beyond the configured ones get empty references, so that none of them points
            // into the window.
            g.incdata = zmu::wire::RegRef32();
            g.ssidata = zmu::wire::Ref32<std::uint8_t>();
            g.stpdata = zmu::wire::Ref32<std::uint8_t>();
        }
    }
    return 0;
}

void RTDataExit() {
    const ZmuBoardExports* ex = zmu_board_exports();
    if (ex != nullptr) {
        if (rtdata_ssi) ex->allocator->free(rtdata_ssi);
        if (rtdata_stepper) ex->allocator->free(rtdata_stepper);
    }
    // With the addresses at 0, a second call frees nothing and RTDataInit allocates anew.
    rtdata_ssi = rtdata_stepper = 0;
}

void StartRTDataReadReq() {
    StartSsiTransfers(GdC, RealAxisCount());
}

int FetchRTDataRp() {
    std::int32_t scratch[3] = {};
    const int axes = AxisCount();
    for (int a = 0; a < axes; ++a) {
        // The axis names its position source by number. A number outside the table or an empty
        // entry falls back to source 0, and only if that is empty too is the error reported.
        // Virtual axes are included.
        const std::int32_t src = GdC[a].enctab;
        ReadRpFn fn = (src >= 0 && src < kReadRpSources) ? pReadRpCallback[src] : nullptr;
        if (fn == nullptr) fn = pReadRpCallback[0];
        if (fn != nullptr) {
            fn(&GdC[a], scratch);
        } else {
            ReadRpErrorMessage(&GdC[a]);
        }
    }
    return 0;
}

void FetchRTDataLp() {
    ReadLatchedPositions(GdC, RealAxisCount());
}

void UpdateRTDataMcp() {
    UpdateOutputs(GdC, RealAxisCount());
}

void NDXRZeroRpRegs() {
    const int real = RealAxisCount();
    // Axes are numbered with the real ones first, so every index from RealAxisCount() on is a
    // virtual axis.
    for (int a = 0; a < AxisCount(); ++a) ZeroAxis(&GdC[a], a < real);
}

void NDXRInitMcpRegs() {
    for (int a = 0; a < AxisCount(); ++a) InitAxisOutput(&GdC[a]);
}

void NDXRResetEncoderFlagsAxis(int axis) {
    // The limit is the size of the record array, not the number of configured axes; other numbers
    // are ignored.
    if (axis < 0 || axis >= kMaxAxes) return;
    ResetAxisEncoderFlags(&GdC[axis]);
}

void NDXRResetEncoderFlags() {
    for (int a = 0; a < AxisCount(); ++a) NDXRResetEncoderFlagsAxis(a);
}

void NDXRResetEncoderPosition() {
    for (int a = 0; a < AxisCount(); ++a) ResetAxisEncoderPosition(&GdC[a]);
}

// Collects one bit for each real axis with 0x8000 in its flags: axes 0 and 2 give 0x05. With four
// axes on the serial bus ChannelReorder chooses the bit, and the range test keeps the shift
// defined. The register takes the low eight bits.
void UpdateRTDataPAE() {
    std::uint32_t pae = 0;
    const int real = RealAxisCount();
    const zmu::wire::GdC* axes = GdC;
    const bool reordered = SdiAxisUsed == 4;
    for (int a = 0; a < real; ++a) {
        if ((axes[a].ctrlrflags & 0x8000u) == 0) continue;
        const int bit = reordered ? ChannelReorder[a] : a;
        if (bit >= 0 && bit < 32) pae |= 1u << bit;
    }
    if (EpmChip) EpmChip.write8(0x6000, static_cast<std::uint8_t>(pae));
}

// The timeout counter is not touched here; ResetTimer clears it together with the period
// statistics.
void NDXRResetErrors() {
    zmu::wire::ZmuStatus& zs = *ZmuStatus;
    zs.watchdogresets = 0;
    for (auto& w : zs.errwords28) w = 0;
    zs.rxdataerr = 0;
    zs.rxcomerr = 0;
    for (auto& w : zs.errwords72) w = 0;
}

}  // namespace zmu::runtime
