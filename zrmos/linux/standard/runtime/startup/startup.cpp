/*
 * Loads, starts and stops the run-time as a kernel module. init_module calls `main`, which binds
 * the board's records and devices, reads the boot configuration, builds the object lists, boots
 * the hardware, resets the controller and then lets interrupts run; the EtherCAT master follows
 * after that. `MainStatus` gains a bit for each stage reached. TerminateSequence, registered as
 * the stop sequence behind ZRMOSTerminate, takes things down on a fatal start error as well as at
 * unload, so it has to cope with a start that got only part of the way.
 */
#include "startup/startup.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "config/axisenv.h"
#include "startup/bind.h"
#include "board/boarddev.h"
#include "startup/bootcfg.h"
#include "cycle/controllerreset.h"
#include "cycle/cycletimes.h"
#include "cycle/ioreset.h"
#include "drivers/adc.h"
#include "drivers/chardev.h"
#include "drivers/encoder.h"
#include "drivers/sdi.h"
#include "board/flexboot.h"
#include "cycle/interrupts.h"
#include "startup/llcnc.h"
#include "config/peers.h"
#include "link/mxi.h"
#include "mailbox/dispatcher.h"
#include "machine/mf.h"
#include "module.h"
#include "transfer/mxi_files.h"
#include "cycle/ndxr.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "cycle/tasktimer.h"
#include "board/timers.h"
#include "ground/version.h"
#include "zmu/board/fpu.h"
#include "zmu/board/iomap.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/pci.h"
#include "zmu/tasks/sync.h"
#include "zmu/wire/mxidev.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_master_start;
using zmu::ecmaster::ec_master_stop;
using zmu::ecmaster::ec_option_present;
using zmu::tasks::ECWriteControl;

using zmu::board::printk;

int MainStatus = 0;
// 1 only between a successful ec_master_start and the matching stop; it decides whether unload has
// a master to stop.
int ec_master_started = 0;

namespace {

constexpr std::uint32_t kCpldAddress = 0xBC000000;
constexpr std::uint32_t kFpgaAddress = 0xBBF00000;
constexpr std::uint32_t kDmaAddress = 0xFF1FB000;

// Handed to the board devices as `init_op`, so that they can request an encoder or stepper routine
// without knowing the `GdC` records. The axis is not range-checked here and must index an existing
// record; an operation without a case does nothing.
void RunInitOp(int axis, FlexInitOp op) {
    AxisRecord* g = &GdC[axis];
    switch (op) {
        case FlexInitOp::InitIncEncoder:
            InitIncEncoder(g);
            break;
        case FlexInitOp::InitStepper:
            InitStepper(g);
            break;
        case FlexInitOp::InitSSIEncoder:
            InitSSIEncoder(g);
            break;
        case FlexInitOp::InitBISSCEncoder:
            InitBISSCEncoder(g);
            break;
        case FlexInitOp::InitAnalogEncoder:
            InitAnalogEncoder(g);
            break;
        case FlexInitOp::InitCiEncoder:
            InitCiEncoder(g);
            break;
        case FlexInitOp::InitCdEncoder:
            InitCdEncoder(g);
            break;
        case FlexInitOp::ResetEncoderFlags:
            ResetEncoderFlags(g);
            break;
        case FlexInitOp::ResetStepperFlags:
            ResetStepperFlags(g);
            break;
        case FlexInitOp::ResetSSIFlags:
            ResetSSIFlags(g);
            break;
        case FlexInitOp::ResetBISSCFlags:
            ResetBISSCFlags(g);
            break;
    }
}

// Binds the board devices to the drivers, with the current verbose flag.
void AttachBoardDevices() {
    BoardDevEnv env;
    env.cpld = zmu::board::ioremap(kCpldAddress).block();
    env.fpga = zmu::board::ioremap(kFpgaAddress).block();
    env.dma = zmu::board::ioremap(kDmaAddress).block();
    env.udelay = [](std::uint32_t us) { zmu::board::udelay(us); };
    env.log = [](int lvl, std::string_view text) {
        // The length is passed explicitly because a string_view need not end in a zero.
        printk("<%d>%.*s", lvl, static_cast<int>(text.size()), text.data());
    };
    // Copied by value, so a later change of the flag reaches the devices only through another
    // attach. The axis count and motor type below are callbacks instead and read the current
    // records on each call.
    env.verbose = ZRMOSVerbose != 0;
    // Takes an address inside `SysGlobal`, so RecordsAttach must have succeeded before.
    env.ifs = reinterpret_cast<std::int32_t*>(&SysGlobal->ifs);
    env.axis_count = [] { return AxisCount(); };
    env.motor_type = [](int axis) { return GdC[axis].motortype; };
    env.init_op = RunInitOp;
    BoardDevAttach(env);
    Tx49WindowsAttach();
}

// Clears what one load of the module keeps in its statics, so that a new load starts as the
// first one did.
void ModuleStatics() {
    ZRMOSVerbose = 0;
    MainStatus = 0;
    ec_master_started = 0;
    StopReset();
    DummyChecksReset();
    NdxrReset();
    IoResetReset();
    CycleTimesReset();
    TaskTimerReset();
    AxisEnvReset();
    ReadRpErrorMessageReset();
    SampleIrqNesting = 0;
    PCAPCommand = 0;
    MxiFileCommandsReset();
    ZrmosProgStatusHigh = ZrmosProgStatusLow = 0;
}

// The stop sequence itself.
void TerminateSequence(int reason) {
    // The periodic timer goes first; `main` starts it as its last step. The tests on `EpmChip`,
    // `DmaController`, `MxiDev` and `SysGlobal` skip the steps whose target is not bound.
    zmu_nc_hrtimer_stop();
    if (EpmChip) EpmSdiReset();
    // The sample cycle and the host commands use the object lists: their interrupts go first
    // (free_irq waits for a handler still running), so that no handler meets a freed list.
    ClearHwInterrupt();
    tasks::ScannerObjListExit();
    tasks::ElCamObjListExit();
    tasks::ResourceObjListExit();
    ecmaster::SdoFromFileRemove();
    tasks::ECObjListExit();
    if (DmaController)
        for (int c = 0; c < 4; ++c) ResetDMA(c);
    tasks::NCFreeMemory();
    zmu::motion::CTRLRFreeMemory();
    RTDataExit();
    tasks::PCIExit();
    MxiFileCommandsReset();
    if (EpmChip) BlinkingLL_ZMUT5();
    // The release order makes what this thread wrote before visible to a reader that sees the 0
    // with an acquire load.
    if (MxiDev) std::atomic_ref<std::int32_t>(MxiDev->command).store(0, std::memory_order_release);
    DeinstallZrMosExceptionHandlers();
    zmu::board::fpu_kernel_exit();
    // `SysGlobal` outlives the module, so its reference to the message buffer is cleared before
    // RecordsDetach gives the buffer back.
    if (SysGlobal) SysGlobal->msgstr = zmu::wire::Ref32<char>();
    RecordsDetach();
    Tx49WindowsDetach();
    if (reason != 0) {
        printk(KERN_ERR "zrMOS terminated because of error %-i.\n", reason);
    } else {
        printk(KERN_INFO "zrMOS terminated by user request.\n");
    }
}

// Leaves `main` after a fatal start-up error: gives the floating-point unit and mxi_mutex back.
int AbortStart(int err) {
    // Valid only while `main` holds mxi_mutex and the saved floating-point state. It does not run
    // the stop sequence, and it passes `err` through so that callers can return it directly.
    Tx49WindowsDetach();
    zmu::board::fpu_kernel_restore();
    mxi_mutex.unlock();
    return err;
}

void ClockLine(const char* whole_fmt, const char* frac_fmt, std::uint32_t hz) {
    // Adding 5000 rounds to the nearest hundredth of a MHz. 66666666 becomes 66671666, which gives
    // 66 and 67, printed as 66.67; 50000000 becomes 50005000, which gives 50 and 0 and takes the
    // format without a fraction.
    const std::uint32_t v = hz + 5000;
    const unsigned whole = v / 1000000;
    const unsigned hundredths = (v % 1000000) / 10000;
    if (hundredths != 0) {
        // The 2 is the field width for `%0*u`, so 5 hundredths print as 05.
        printk(frac_fmt, whole, 2, hundredths);
    } else {
        printk(whole_fmt, whole);
    }
}

void StartProgramInTask0() {
    std::int32_t size = 0;
    std::uint8_t* code = tasks::NCTaskCode(0, &size);
    const auto& program = LLCncBuffer();
    // Needs 1872 bytes. Too little memory is logged but not fatal: start-up goes on without the
    // program.
    if (code == nullptr || size < static_cast<std::int32_t>(program.size())) {
        printk(KERN_ERR "ZrMos: task 0 code memory (%i bytes) too small for the start-up program\n",
               size);
        return;
    }
    // The code must be complete in task 0 before the control call below acts on that task.
    std::memcpy(code, program.data(), program.size());
    MFCncTaskControl(57, 0);
}

// The stop request (shared.h) runs the stop sequence above.
[[maybe_unused]] const bool kStopSequenceSet = (SetStopSequence(TerminateSequence), true);

}  // namespace

int CheckTargetBoard() {
    // The low four bits carry the board type and the high four the revision that ShowMisc prints:
    // 0x23 is type 3, revision 2. Without a chip the type is -1, which is refused.
    const int type = EpmChip ? (EpmChip.read8(0) & 0x0F) : -1;
    if (type == 3) return 0;
    printk(KERN_ERR "ZrMos compiled for ZMU-7100 / QLX-5108 can not be run on this target (%i)!\n",
           type);
    return 1;
}

void OptionsInit() {
    // PCI objects reach the board's PCI bus (none: they are refused).
    const ZmuBoardExports* ex = zmu_board_exports();
    // The bus is attached before PCIInit; a null bus is passed on when the board exports nothing.
    zmu::tasks::PciAttach(ex != nullptr ? ex->pci_bus : nullptr);
    tasks::PCIInit();
    tasks::ScannerObjListInit();
    tasks::ElCamObjListInit();
    tasks::TcObjListInit();
    tasks::CornerGeoObjListInit();
    tasks::ResourceObjListInit();
    // No coupling to a master outlives a restart of the controller.
    zmu::tasks::SyncReset();
    ecmaster::SdoInitFromFile();
    tasks::ECObjListInit();
}

void ShowVersionId(int verbose) {
    printk(KERN_INFO "Info: running \xc2\xbb %s \xc2\xab zrMOS-code.\n", VersionGetName());
    printk(KERN_INFO "Build: %s, Timestamp: %s .\n", VersionGetBuild(), VersionGetTimeStamp());
    // The addresses below are printed in verbose mode only; `MxiDev` and `GdC` must be bound by
    // then.
    if (!verbose) return;
    printk(KERN_INFO "MxiDev @ %p (size=0x%x)\n", static_cast<void*>(MxiDev),
           static_cast<unsigned>(sizeof(zmu::wire::MxiDev)));
    printk(KERN_INFO "SysGlobal @ %p (size=0x%x)\n", static_cast<void*>(SysGlobal),
           static_cast<unsigned>(sizeof(zmu::wire::SysGlobal)));
    printk(KERN_INFO "ZmuStatus @ %p (size=0x%x)\n", static_cast<void*>(ZmuStatus),
           static_cast<unsigned>(sizeof(zmu::wire::ZmuStatus)));
    printk(KERN_INFO "GdC[] @ %p (size [single/complete]=0x%x/0x%x)\n", static_cast<void*>(GdC),
           static_cast<unsigned>(sizeof(zmu::wire::GdC)),
           static_cast<unsigned>(kMaxAxes * sizeof(zmu::wire::GdC)));
    printk(KERN_INFO "MsgStr @ %p\n", static_cast<void*>(MsgStr));
    printk(KERN_INFO "GdC[0].rp @ %p, GdC[0].dp @ %p \n", static_cast<void*>(&GdC[0].rp),
           static_cast<void*>(&GdC[0].dp));
    printk(KERN_INFO "GdC[1].rp @ %p, GdC[1].dp @ %p \n", static_cast<void*>(&GdC[1].rp),
           static_cast<void*>(&GdC[1].dp));
    printk(KERN_INFO "MxiDev.CmnUsrDbls.cdvals @ %p \n", static_cast<void*>(MxiDev->CD));
}

void ShowMisc() {
    if (ZRMOSVerbose) {
        printk(KERN_INFO "ZRMOS build: %s %s\n\n", CompileDate(), CompileTime());
        const int rev = EpmChip ? (EpmChip.read8(0) >> 4) & 0x0F : 0;
        static const char* const kLetters[] = {"A", "B", "C"};
        // Revisions 0 to 2 index the letters A to C; the test keeps higher values out of the
        // three-entry table.
        printk(KERN_INFO "Board Revision #%i: %s\n", rev, rev <= 2 ? kLetters[rev] : "unkn.");
        const ZmuBoardExports* ex = zmu_board_exports();
        const unsigned long pages = ex ? ex->window.size() / 4096 : 0;
        printk(KERN_INFO "Memory Size: ~ %luMb\n", (pages >> 6) & 0xFFF);
        ClockLine(KERN_INFO "PClock.....: %3u MHz\n", KERN_INFO "PClock.....: %3u.%0*u MHz\n",
                  zmu::board::txx9_cpu_clock());
        ClockLine(KERN_INFO "Bus Clock..: %3u MHz\n", KERN_INFO "Bus Clock:.: %3u.%0*u MHz\n",
                  zmu::board::txx9_sys_clock());
        printk(KERN_INFO "\n");
    }
    // Set whether or not the verbose output ran.
    ZmuStatus->statusword160 = -1;
    ZmuStatus->zero164[0] = 0;
    ZmuStatus->zero164[1] = 0;
}

// Chooses between legacy and normal IO reset detection, separately for the base board and the
// option board, from their PLD revisions. Revision 0x301 keeps the legacy bit that ZrMosInit may
// have set and clears the normal one; 0x302 does the opposite. It must therefore run after
// ZrMosInit, and once the revisions are known, since a revision still at 0 counts as old.
void ApplyIoResetHandling() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    std::uint16_t io = sg.ioflags;
    if (sg.pldrev < 0x302) {
        io &= ~zmu::wire::kIoflagBaseReset;
    } else {
        io &= ~zmu::wire::kIoflagLegacyBaseReset;
        io |= zmu::wire::kIoflagBaseReset;
        if (ZRMOSVerbose) printk(KERN_INFO "Normal Base IO Reset Handling active!\n");
    }
    if (sg.pldrevopt < 0x302) {
        io &= ~zmu::wire::kIoflagOptionReset;
    } else {
        io &= ~zmu::wire::kIoflagLegacyOptionReset;
        io |= zmu::wire::kIoflagOptionReset;
        if (ZRMOSVerbose) printk(KERN_INFO "Normal Xobr IO Reset Handling active!\n");
    }
    const std::uint16_t legacy =
        zmu::wire::kIoflagLegacyBaseReset | zmu::wire::kIoflagLegacyOptionReset;
    const std::uint16_t both = zmu::wire::kIoflagREINITatIOReset | zmu::wire::kIoflagRSatIOReset;
    // When both reactions are requested and no legacy bit is left, RSatIOReset wins. With a legacy
    // bit still set on either board, both reactions stay.
    if ((io & legacy) == 0 && (io & both) == both) io &= ~zmu::wire::kIoflagREINITatIOReset;
    io |= zmu::wire::kIoflagStarted;
    sg.ioflags = io;
}

// Returns the result of ECWriteControl, which cleanup_module logs with 4 meaning success. The
// master must still be running, so the call comes before ec_master_stop.
int SetAllToPreop() {
    zmu::wire::ATDescriptor control{};
    control.AT = zmu::wire::kAtWrite;
    control.BN = zmu::wire::kBnEtherCAT;
    control.DN = 768;  // the control object
    control.I = 5;     // all slaves
    std::int32_t value = 2;
    return ECWriteControl(&control, &value);
}

void mwMessage(int kind, std::int32_t vendor, std::int32_t product, std::int32_t value,
               const char* text1, const char* text2, const char* text3) {
    // Only kind 1 has its own format, and it ignores `text2` and `text3`. Null texts are replaced
    // by empty strings before they reach `%s`.
    if (kind == 1) {
        printk(KERN_INFO "%s VendorId: %X hex ProductCode: %X hex : %i (%X hex)\n",
               text1 ? text1 : "", vendor, product, value, value);
    } else {
        printk(KERN_INFO "unknown mwMessage %i: %i %i %i %s %s %s\n", kind, vendor, product, value,
               text1 ? text1 : "", text2 ? text2 : "", text3 ? text3 : "");
    }
}

int zrmos::main(int argc, const char* const* argv, const char* const*) {
    // Comes before the devices are attached, because AttachBoardDevices copies the verbose flag
    // that is reset here.
    ModuleStatics();
    if (!RecordsAttach()) return -ENODEV;
    AttachBoardDevices();
    BindSubsystems();
    MxiSetCommandEntries({PerformMxiCommand, zrmos_mxi_command});

    CheckTargetBoard();
    MainStatus = kMainStatusBoardChecked;
    // Starts at 1 because argv[0] is the program name. The option is applied before ZrMosInit, so
    // a ZRMOSVerbose boot key overrides it.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], "-ZRMOSVerbose") == 0) ZRMOSVerbose = 1;

    // Held until the end of the controller start; from here on, early exits go through AbortStart,
    // which unlocks it.
    mxi_mutex.lock();
    zmu::board::fpu_kernel_init();
    zmu::board::fpu_kernel_save(1);

    // The board's records survive a module unload, so values of an earlier run are wiped here.
    // This must come before ZrMosInit, which writes its settings into them.
    std::memset(SysGlobal, 0, sizeof(zmu::wire::SysGlobal));
    std::memset(GdC, 0, kMaxAxes * sizeof(zmu::wire::GdC));
    std::memset(ZmuStatus, 0, sizeof(zmu::wire::ZmuStatus));

    std::atomic_thread_fence(std::memory_order_seq_cst);
    InstallZrMosExceptionHandlers();
    EpmInitDeviceParameters();
    FlexInitDeviceParameters();
    MainStatus |= kMainStatusDevices;

    if (ZrMosInit() != 0) return AbortStart(-EINVAL);
    AttachBoardDevices();  // the boot keys may have switched the verbose flag on

    // RecordsAttach has already found the board window, so `ex` is used without a null test.
    const ZmuBoardExports* ex = zmu_board_exports();
    const zmu::wire::MxiDirectory directory{zmu::board::txx9_sys_clock(), ex->zmustatus, ex->gdc,
                                            ex->sysglobal};
    if (zmu::wire::InitMxiDev(ex->window, directory) != 0) {
        printk(KERN_ERR "ZrMos: the mailbox directory cannot describe the shared records\n");
        ZRMOSTerminate(1);
        return AbortStart(-EINVAL);
    }
    FlexReset();
    MainStatus |= kMainStatusMailbox;

    OptionsInit();
    OptionPeersInit();
    MainStatus |= kMainStatusObjects;

    if (ZRMOSVerbose) printk(KERN_INFO "Start of Program ...\n");
    ShowVersionId(ZRMOSVerbose);
    ShowMisc();
    MainStatus |= kMainStatusVersion;

    if (const int r = FlexBoot(); r != 0) {
        printk(KERN_ERR "Flex-Boot-Error (%i)!\n", r);
        ZRMOSTerminate(1);
        return AbortStart(-EIO);
    }

    InitDmaArbiter();
    for (int c = 0; c < 4; ++c) ResetDMA(c);
    if (tasks::NCInit() != 0) return AbortStart(-ENOMEM);
    if (RTDataInit() != 0) {
        ZRMOSTerminate(1);
        return AbortStart(-ENOMEM);
    }
    EpmResetErrorStatus(1);
    EpmEnableWdog();
    AD7606SetupEnvironment();
    MainStatus |= kMainStatusRtData;

    // Completes before the timers and interrupts below are set up, so the sample cycle starts on
    // records that have been reset.
    if (!ControllerReset()) return AbortStart(-ENOMEM);

    SetupMipsTimer();
    TX49_SetupTimer1();
    SetupHwInterrupt();
    SetTO(10);
    MainStatus |= kMainStatusSampleRunning;

    StartProgramInTask0();
    MainStatus |= kMainStatusStartProgram;

    if (NdxrWaitForStateComCycl() != 0) {
        ZRMOSTerminate(1);
        return AbortStart(-ETIMEDOUT);
    }
    if (ZRMOSVerbose) printk(KERN_INFO "PLD OPTOIO ZMU-7100  Rev.: 0x%x\n", SysGlobal->pldrev);
    ApplyIoResetHandling();
    sdi_reset();
    SendSdiResetData(1);
    FetchResetData();
    DummyChecks();

    // The floating-point state and the mutex are given back before the mailbox interrupt is set
    // up. For that reason the failure below returns `err` directly; AbortStart would release both
    // a second time.
    zmu::board::fpu_kernel_restore();
    mxi_mutex.unlock();

    if (const int err = SetupHwInterruptMxi(); err != 0) {
        ZRMOSTerminate(1);
        return err;
    }
    zmu_nc_hrtimer_setup();
    zmu_nc_hrtimer_start(kTaskTimerPeriodUs);
    return 0;
}

extern "C" int init_module() {
    // argc is 1, so the option loop in `main` finds nothing, and on a module load verbose mode
    // comes from the boot key.
    static const char* const argv[] = {"zrmoslkm", nullptr};
    if (const int err = zrmos::main(1, argv, nullptr); err != 0) return err;
    // A board without the EtherCAT option runs no master: no start, no failure to report.
    if (ec_option_present() && ec_master_start() == 0) ec_master_started = 1;
    const int result = axrt_init_module();
    if (result != 0) {
        // A refused load leaves nothing running: the controller stops as at an unload.
        if (ec_master_started) {
            // Linux does not call cleanup_module after a failed init_module, so the undo happens
            // here, in the unload's order: the master first, then the controller.
            ec_master_stop();
            ec_master_started = 0;
        }
        ZRMOSTerminate(1);
        return result;
    }
    // Registered last, so the refused load above has no sysctl entry to remove.
    zrmos_register_sysctl();
    return result;
}

extern "C" void cleanup_module() {
    // The slaves are switched while the master can still carry the request.
    if (ec_master_started)
        printk(KERN_INFO "Slaves set to Preop (4=Success): %i\n", SetAllToPreop());
    zrmos_unregister_sysctl();
    if (ec_master_started) {
        ec_master_stop();
        ec_master_started = 0;
    }
    // Reason 0 makes the stop sequence log a user request instead of an error.
    ZRMOSTerminate(0);
    axrt_cleanup_module();
}

}  // namespace zmu::runtime
