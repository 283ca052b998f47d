// The indexed system variables: the axis variables `varint` and `vardbl` and the system
// variables `SysVarInt` and `SysVarDbl`, each index a value of its own.
#include <atomic>
#include <cstdint>

#include "ground/records.h"
#include "machine/sysvar.h"
#include "machine/sysvar_rows.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::runtime {

using sysvarrows::AxisInRange;
using zmu::board::printk;
using zmu::ecmaster::getECErrorCode;
using zmu::ecmaster::getSlaveAL;
using zmu::ecmaster::setDebugLevel;

// Writing `SysVarInt` index 0 lands here, but reading `SysVarInt` index 0 gives `gcncp.OSVERSION`,
// so a program cannot read this value back through `MFaqrIntNdx`. `SysTagDbl` is symmetric: index
// 0 both writes and reads it.
std::int32_t SysTagInt = 0;
double SysTagDbl = 0.0;

namespace {

namespace sv = zmu::wire::sysvar;

// These are compile-time constants so that their `.read` and `.write` numbers can serve as case
// labels below. Two variables sharing a number within one switch would then stop the build instead
// of shadowing each other.
constexpr const sv::Var& kSysVarInt = sv::Named("SysVarInt");
constexpr const sv::Var& kSysVarDbl = sv::Named("SysVarDbl");
constexpr const sv::Var& kVarInt = sv::Named("varint");
constexpr const sv::Var& kVarDbl = sv::Named("vardbl");

// Gives atomic access to a plain word of a shared record without changing the record's layout. It
// protects a read-modify-write only against other accesses that are atomic too.
std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word);
}

// ---- Indexed variables ------------------------------------------------------------------------

// SysVarInt index 1: waits until the sample counter has moved on by the delay set with write
// index 1 and returns the counter. The wait holds mxi_mutex, so it ends after
// kSampleDelayLimitNs whatever the delay (and also when the sample cycle stands still).
std::int32_t WaitSampleDelay() {
    // Each call loads the counter afresh, so the loop below sees it move while the sample cycle
    // runs; a plain read could be hoisted out of the loop.
    const auto count = [] {
        return std::atomic_ref<std::uint32_t>(SysGlobal->samplecount)
            .load(std::memory_order_acquire);
    };
    const std::uint32_t start = count();
    const std::uint32_t delay = SysGlobal->sampledelay > 0 ? SysGlobal->sampledelay : 0;
    const std::int64_t give_up = zmu::board::now_ns() + kSampleDelayLimitNs;
    // The unsigned difference stays right when the counter wraps: with start 0xFFFFFFFE and a
    // count of 3, 5 samples have passed. A delay of 0 ends the loop at once.
    while (count() - start < delay) {
        // Running into the limit is only logged. The caller still gets the current counter and
        // `kNdxOk`, so the status does not tell a full wait from one cut short.
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "SYSVARINT[1]: %u samples not reached within the wait limit\n", delay);
            break;
        }
        zmu::board::cpu_relax();
    }
    // The counter is read once more, so the result can be later than start plus delay. From 2^31
    // on it appears as a negative number.
    return static_cast<std::int32_t>(count());
}

}  // namespace

// The number picks the variable, then the index picks the value. `result` is cleared before any
// check, so it must point to valid memory, and every failing path leaves 0 in it.
std::int32_t MFaqrIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t* result) {
    *result = 0;
    switch (number) {
        case kSysVarInt.read:
            switch (index) {
                case 0:
                    *result = gcncp.OSVERSION;
                    return kNdxOk;
                case 1:
                    *result = WaitSampleDelay();
                    return kNdxOk;
                case 2:
                    *result = static_cast<std::int32_t>(ZmuStatus->sampleperiodmax);
                    return kNdxOk;
                // Only the two lowest bits are passed on: an `ecstate` of 6 reads as 2.
                case 601:
                    *result = gcncp.ecstate & 3;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        case kVarInt.read:
            // The axis is checked only here, since `SysVarInt` does not use it. The check comes
            // before the index switch, so a bad axis returns `kNdxUnknownNumber` whatever the
            // index.
            if (!AxisInRange("MFaqrIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    *result = GdC[axis].varint;
                    return kNdxOk;
                case 1:
                    *result = (GdC[axis].mcpmode & 0x2u) != 0 ? 1 : 0;
                    return kNdxOk;
                // AL state 8 is Operational in EtherCAT. In any other state the value is -1, still
                // with `kNdxOk`, so callers must look at the value itself.
                case 602:
                    // The axis's drive is the slave of the same number.
                    *result = getSlaveAL(axis) == 8 ? getECErrorCode(axis) : -1;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Error MFaqrIntNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

// An index need not mean the same here as in `MFaqrIntNdx`: index 2 of `SysVarInt` reads
// `sampleperiodmax` but writes the debug level.
std::int32_t MFaqwIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t value) {
    switch (number) {
        case kSysVarInt.write:
            switch (index) {
                case 0:
                    SysTagInt = value;
                    return kNdxOk;
                case 1:
                    // Nothing waits here. The delay is picked up when a later read of index 1
                    // starts its wait.
                    SysGlobal->sampledelay = value;
                    return kNdxOk;
                case 2:
                case 3:
                    setDebugLevel(value);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        case kVarInt.write:
            if (!AxisInRange("MFaqwIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    GdC[axis].varint = value;
                    return kNdxOk;
                case 1:
                    // Any nonzero value, negative ones included, sets the bit. The update is
                    // atomic so that a concurrent atomic change to another bit of `mcpmode` is not
                    // lost: setting turns 0x5 into 0x7, clearing turns it back.
                    if (value != 0)
                        Atomic(GdC[axis].mcpmode).fetch_or(0x2u);
                    else
                        Atomic(GdC[axis].mcpmode).fetch_and(~0x2u);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Unknown opcode in MFaqwIntNdx: %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

// Works like `MFaqrIntNdx`, but both variables have index 0 only.
std::int32_t MFaqrDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double* result) {
    *result = 0.0;
    switch (number) {
        case kSysVarDbl.read:
            if (index == 0) {
                *result = SysTagDbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        case kVarDbl.read:
            if (!AxisInRange("MFaqrDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                *result = GdC[axis].vardbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqrDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

// The value is stored as given, with no scaling or range check. On any failure nothing is written.
std::int32_t MFaqwDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double value) {
    switch (number) {
        case kSysVarDbl.write:
            if (index == 0) {
                SysTagDbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        case kVarDbl.write:
            if (!AxisInRange("MFaqwDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                GdC[axis].vardbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqwDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

}  // namespace zmu::runtime
