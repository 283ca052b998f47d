/*
 * Connects the hardware interrupts to the sample cycle, its watchdog and the host commands. Each
 * handler first clears or acknowledges its source and then does its work, the sample and mailbox
 * handlers under a mutex of their own. A host command waits until the sample cycle has taken over
 * what was posted before it. The installation flags tell ClearHwInterrupt which lines to release,
 * and the exception report at the end prints the command, status words and task lines that were
 * current.
 */
#include "cycle/interrupts.h"

#include <atomic>

#include "board/boarddev.h"
#include "cycle/cycletimes.h"
#include "link/mxi.h"
#include "module.h"
#include "cycle/ndxr.h"
#include "ground/records.h"
#include "board/timers.h"
#include "zmu/board/die.h"
#include "zmu/board/fpu.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/tx49.h"
#include "zmu/tasks/nc.h"

namespace zmu::runtime {

using zmu::board::printk;

namespace {

// Bit 0 of this word is 0 while a host command waits; the controller acknowledges by writing 1.
constexpr std::uint32_t kDoorbellFlagWord = 0x14;
constexpr const char kHwfuncPath[] = "zrmos/linux/standard/runtime/hwfunc";

// Set only after a successful request, so that ClearHwInterrupt never frees a line that was not
// obtained.
bool sample_irq = false, watchdog_irq = false, mailbox_irq = false;

void ClearFlexTimer0Pending() {
    if (FlexTMR_0) FlexTMR_0.clear8(6, 0x01);
}

void ReportInstallError(int irq, int err) {
    printk(KERN_ERR "%s: intrupt(%i, ...) errno = %i\n", kHwfuncPath, irq, err);
}

// The die notifier of a floating-point exception in controller code. The board kernel runs it
// in an ordinary context (never inside the signal handler), so it may log and read the records;
// afterwards the exception goes on to the kernel's own handling.
int fpu_kdb_entry(int event, const zmu::board::DieArgs& args) {
    if (event != zmu::board::kDieFpe) return 0;
    printk(KERN_EMERG "FP exception in kernel code (FCR31 = %08x)\n",
           static_cast<unsigned>(args.trapnr));
    zrmosExcpetionHandler(args.err);
    return 0;
}

}  // namespace

// Without the register window the answer is false, the same as for an idle doorbell.
bool HostCommandWaiting() {
    const zmu::board::RegWindow pio = Tx49PioFlags();
    return pio && (pio.read32(kDoorbellFlagWord) & 1u) == 0;
}

zmu::board::IrqReturn IrqT1Handler(int, void*) {
    // Taken before anything else, so that the measured cycle time includes the wait for the mutex.
    XcptTimer = zmu::board::cp0_count();
    SampleIrqNesting += 1;
    // A depth of 2 means that the handler was entered again before the previous sample had
    // finished.
    if (SampleIrqNesting >= 2) {
        printk(KERN_EMERG "PANIC: level !!\n");
        ZRMOSTerminate(1);
    }
    // Cleared before the cycle runs, because NDXRIrqHandler sets the timer anew; clearing
    // afterwards could wipe out the next expiry. The fence keeps the register write ahead of the
    // cycle.
    if (const auto t1 = Tx49Timer(1)) t1.write32(zmu::board::tx49::TISR, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    zrmos_rt_mutex.lock();
    SysGlobal->ioflags |= zmu::wire::kIoflagCycleRunning;
    // Bit 31 marks a cycle in progress, so a report printed meanwhile shows it under Prg.Status.
    ZrmosProgStatusHigh |= 0x80000000u;
    NDXRIrqHandler();
    SysGlobal->ioflags &= ~zmu::wire::kIoflagCycleRunning;
    zrmos_rt_mutex.unlock();
    ZrmosProgStatusHigh = 0;
    SampleIrqNesting -= 1;
    return zmu::board::IRQ_HANDLED;
}

zmu::board::IrqReturn IrqOptcTmrHandler(int, void*) {
    ClearFlexTimer0Pending();
    NDXRTimeoutHandler();
    return zmu::board::IRQ_HANDLED;
}

zmu::board::IrqReturn zqn_zmu_mxi_handle_interrupt(int, void*) {
    const zmu::board::RegWindow pio = Tx49PioFlags();
    // The line is shared: IRQ_NONE tells the kernel that the doorbell was not the source.
    if (!pio || (pio.read32(kDoorbellFlagWord) & 1u) != 0) return zmu::board::IRQ_NONE;
    // Acknowledged before the command is read, so a later ring is not erased by a late
    // acknowledgement.
    pio.write32(kDoorbellFlagWord, 1);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    mxi_mutex.lock();
    // The sample cycle takes over a posted special command or drive-state request first; a
    // command that still finds one after the hold-off limit is refused.
    const std::int64_t give_up = zmu::board::now_ns() + kCommandHoldOffLimitNs;
    // The mutex is given up in each round and both words are tested again with it held, so the
    // loop ends with the lock held and nothing pending.
    while (SysGlobal->speccmd != 0 ||
           std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load() != 0) {
        mxi_mutex.unlock();
        zmu::board::cond_resched();
        mxi_mutex.lock();
        if (zmu::board::now_ns() > give_up) {
            const std::int32_t cmd = std::atomic_ref<std::int32_t>(MxiDev->command).load();
            printk(KERN_ERR "mxi: command %i refused, special command %i not taken over\n", cmd,
                   SysGlobal->speccmd);
            // The result is stored before the command word returns to 0, both with release order,
            // so whoever sees the 0 also finds the -1.
            std::atomic_ref<std::int32_t>(MxiDev->result).store(-1, std::memory_order_release);
            std::atomic_ref<std::int32_t>(MxiDev->command).store(0, std::memory_order_release);
            mxi_mutex.unlock();
            return zmu::board::IRQ_HANDLED;
        }
    }
    zmu::board::fpu_kernel_save(0);
    // Kept in a record of the run-time so that the exception report can print it; a value of 0
    // means a ring without a command and nothing is performed.
    PCAPCommand = std::atomic_ref<std::int32_t>(MxiDev->command).load(std::memory_order_acquire);
    if (PCAPCommand != 0) MxiPerformCommand(PCAPCommand, kMxiPathMailbox);
    zmu::board::fpu_kernel_restore();
    mxi_mutex.unlock();
    return zmu::board::IRQ_HANDLED;
}

void SetupHwInterrupt() {
    // The last argument is the identity of the handler, and free_irq must be given the same
    // pointer. A failure is logged and the watchdog is still installed.
    int err = zmu::board::request_irq(zmu::board::kIrqSample, IrqT1Handler, 0, "zrmosisr",
                                      reinterpret_cast<void*>(&IrqT1Handler));
    if (err) ReportInstallError(zmu::board::kIrqSample, err);
    sample_irq = err == 0;
    SetTimeoutMipsTimer(5000);
    err = zmu::board::request_irq(zmu::board::kIrqWatchdog, IrqOptcTmrHandler, 0, "zrmosto",
                                  reinterpret_cast<void*>(&IrqOptcTmrHandler));
    if (err) ReportInstallError(zmu::board::kIrqWatchdog, err);
    watchdog_irq = err == 0;
}

int SetupHwInterruptMxi() {
    // A shared interrupt needs a non-null identity of its own; here it is the address of this
    // function, used again in ClearHwInterrupt.
    const int err = zmu::board::request_irq(zmu::board::kIrqMailbox, zqn_zmu_mxi_handle_interrupt,
                                            zmu::board::IRQF_SHARED, "mxi",
                                            reinterpret_cast<void*>(&SetupHwInterruptMxi));
    if (err) {
        ReportInstallError(zmu::board::kIrqMailbox, err);
        return err;
    }
    mailbox_irq = true;
    // Enabled only when the handler is in place; the removal goes the other way, disabling the
    // line before freeing it.
    zmu::board::zmu_ircir_enable_irq(1);
    return 0;
}

// The timers stop before their handlers are removed, and the pending status is cleared last, so
// that no old expiry is left for a later installation. Calling it twice is harmless to the
// interrupt lines, since the flags are reset.
void ClearHwInterrupt() {
    TX49_StopTimer(1);
    TX49_StopTimer(2);
    OPTC_TimerStop(0);
    if (sample_irq)
        zmu::board::free_irq(zmu::board::kIrqSample, reinterpret_cast<void*>(&IrqT1Handler));
    if (watchdog_irq)
        zmu::board::free_irq(zmu::board::kIrqWatchdog, reinterpret_cast<void*>(&IrqOptcTmrHandler));
    sample_irq = watchdog_irq = false;
    if (mailbox_irq) {
        zmu::board::zmu_ircir_disable_irq(1);
        zmu::board::free_irq(zmu::board::kIrqMailbox,
                             reinterpret_cast<void*>(&SetupHwInterruptMxi));
        mailbox_irq = false;
    }
    for (int t = 0; t < 3; ++t)
        if (const auto w = Tx49Timer(t)) w.write32(zmu::board::tx49::TISR, 0);
    ClearFlexTimer0Pending();
}

int zrmosExcpetionHandler(int code) {
    EpmUpdateIfs();
    printk(KERN_EMERG "\n!! Fatal error: zrMOS has got an unexpected exception (code = 0x%x)!!\n",
           static_cast<unsigned>(code));
    printk(KERN_EMERG "PCAP Command History:\n");
    printk(KERN_EMERG "command = %i\n", PCAPCommand);
    // The records may not exist yet when an exception strikes, in which case the interface status
    // prints as 0.
    printk(KERN_EMERG "IFS-Reg: %X Error-Reg: %X\n", SysGlobal ? SysGlobal->ifs : 0u,
           gcncp.ERRORREG);
    printk(KERN_EMERG "Prg.Status: %X : %X\n", ZrmosProgStatusHigh, ZrmosProgStatusLow);
    printk(KERN_EMERG "CNC Task History:\n");
    for (int t = 0; t < tasks::kTasks; ++t) {
        std::int32_t lines[3];
        tasks::NCTaskLines(t, lines);
        printk(KERN_EMERG
               "Task [%s] %i Source Line [current / previous / pre.prev.] = [%i / %i / %i]\n",
               tasks::NCActiveTask() == t ? "active " : "waiting", t, lines[0], lines[1], lines[2]);
    }
    return code;
}

void InstallZrMosExceptionHandlers() {
    // A failed registration costs only the report; the start goes on.
    if (const int err = zmu::board::register_die_notifier(fpu_kdb_entry); err != 0)
        printk(KERN_ERR "zrmos: floating-point exceptions will not be reported (error %i)\n", err);
}

void DeinstallZrMosExceptionHandlers() {
    zmu::board::unregister_die_notifier();
}

}  // namespace zmu::runtime
