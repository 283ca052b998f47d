/*
 * Turns the boot keys into the run-time's start configuration: flags and limits in `SysGlobal`,
 * axis count and OS text in `tosinfos`, and module variables such as the verbose flag. Axis count,
 * motor types, sample time and bus clock are checked in that order, and a failed check runs
 * ZRMOSTerminate(1) and returns -1, so values stored earlier stay behind. `SysGlobal` and `GdC`
 * must be bound and cleared first, because a missing key mostly leaves its field as it was.
 */
#include "startup/bootcfg.h"

#include <algorithm>
#include <cstring>

#include "config/axisenv.h"
#include "config/bootkeys.h"
#include "drivers/encoder.h"
#include "board/flexboot.h"
#include "module.h"
#include "ground/records.h"
#include "ground/version.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"

namespace zmu::runtime {

using zmu::board::printk;

std::int32_t DelayBeforeOLSR = 0;

namespace {

constexpr const char kOsId[] = "OS ZMU-7100 V2.60";

// A key whose value is exactly 1.
bool KeyIsOne(const char* name) {
    // A missing key counts as "not 1", so the flags asked through here stay off by default.
    const char* v = BootKey(name);
    return v != nullptr && BootKeyNumber(v) == 1;
}

// The operators work on promoted `int` values; the cast brings the result back to the 16-bit flag
// word.
void SetFlag(std::uint16_t& flags, std::uint16_t bit, bool on) {
    flags = static_cast<std::uint16_t>(on ? (flags | bit) : (flags & ~bit));
}

}  // namespace

int ZrMosInit() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    const char* v;

    if ((v = BootKey("ZRMOSVerbose"))) ZRMOSVerbose = static_cast<int>(BootKeyNumber(v));
    if ((v = BootKey("DelayBeforeOLSR")))
        DelayBeforeOLSR = static_cast<std::int32_t>(BootKeyNumber(v) * 1000u);
    // Any non-zero number switches this bit on, while the next key needs exactly 1. A missing key
    // leaves its bit untouched.
    if ((v = BootKey("FastSync")))
        SetFlag(sg.ioflags, zmu::wire::kIoflagFastSync, BootKeyNumber(v) != 0);
    if ((v = BootKey("EC60B1FF")))
        SetFlag(sg.ioflags, zmu::wire::kIoflagEC60B1FF, BootKeyNumber(v) == 1);

    std::int32_t real_axes = static_cast<std::int32_t>(BootKeyNumber(BootKey("NumberAxis")));
    if (real_axes == 0) real_axes = kDefaultAxes;
    // Only 0 is replaced by the default here; the range 100 to 5000 is checked further down, after
    // the axes have been set up.
    std::int32_t sampletime = static_cast<std::int32_t>(BootKeyNumber(BootKey("SampleTime")));
    if (sampletime == 0) sampletime = kDefaultSampleTime;
    if ((v = BootKey("NumDigInp"))) sg.numdiginp = static_cast<std::int16_t>(BootKeyNumber(v));
    if ((v = BootKey("NumDigOutp"))) sg.numdigoutp = static_cast<std::int16_t>(BootKeyNumber(v));
    // Virtual axes are read and bounded to 0..0: this build has none.
    const std::int32_t virtual_axes = std::clamp<std::int32_t>(
        static_cast<std::int32_t>(BootKeyNumber(BootKey("VirtualAxis"))), 0, 0);
    sg.virtualaxes = virtual_axes;

    FlexChannelSwap();
    // Counted in 64 bits so that no key value can wrap into the valid range.
    const std::int64_t count = std::int64_t{real_axes} + virtual_axes;
    // Stored before the check so that the message can print the refused number.
    tosinfos.count = static_cast<std::int32_t>(count);
    if (count < 1 || count > kMaxAxes) {
        printk(KERN_ERR "ZrMos invalid number of axis -%i-!\n", tosinfos.count);
        tosinfos.count = 0;  // no axis record beyond the 26 that exist is ever touched
        ZRMOSTerminate(1);
        return -1;
    }
    for (int i = 0; i < tosinfos.count; ++i) {
        GdC[i].an = i;
        UpdateMotorType(&GdC[i], 0);
        RdAxisEnvVars(&GdC[i]);
    }
    // The first reset gives every one of the 26 records a spooler block, configured or not, so
    // the spooler sizes of the records beyond the axis count come from the same keys.
    for (int i = tosinfos.count; i < kMaxAxes; ++i) RdAxisSpoolerSize(i);
    // Has to follow the loop above, which updates the motor type of each configured axis.
    if (!AxisTypesFitTheBoard(tosinfos.count)) {
        ZRMOSTerminate(1);
        return -1;
    }

    v = BootKey("FullSDI");
    // Compared as text and case-sensitive: "yes" switches it on, while "1" or "YES" gives 0.
    FullSDI = (v != nullptr && std::strcmp(v, "yes") == 0) ? 1 : 0;

    // The reset bits are collected in a local copy and stored once. Order matters, since later
    // keys override earlier ones: with RSatIOReset and LegacyREINITatIOReset both 1, the REINIT
    // bit is cleared and then set again, so both bits remain and ApplyIoResetHandling decides
    // later.
    std::uint16_t io = sg.ioflags;
    SetFlag(io, zmu::wire::kIoflagClearedAtStart3 | zmu::wire::kIoflagClearedAtStart5, false);
    if (KeyIsOne("REINITatIOReset")) io |= zmu::wire::kIoflagREINITatIOReset;
    if (KeyIsOne("RSatIOReset")) {
        io |= zmu::wire::kIoflagRSatIOReset;
        io &= ~zmu::wire::kIoflagREINITatIOReset;
    }
    if (KeyIsOne("LegacyIOReset")) {
        io |= zmu::wire::kIoflagLegacyBaseReset | zmu::wire::kIoflagLegacyOptionReset;
        if (ZRMOSVerbose) printk(KERN_INFO "Legacy IO Reset Detection active!\n");
    }
    if (KeyIsOne("LegacyREINITatIOReset"))
        io |= zmu::wire::kIoflagREINITatIOReset | zmu::wire::kIoflagLegacyBaseReset |
              zmu::wire::kIoflagLegacyOptionReset;
    if (KeyIsOne("LegacyRSatIOReset")) {
        io |= zmu::wire::kIoflagRSatIOReset | zmu::wire::kIoflagLegacyBaseReset |
              zmu::wire::kIoflagLegacyOptionReset;
        io &= ~zmu::wire::kIoflagREINITatIOReset;
    }
    sg.ioflags = io;
    std::memset(tosinfos.osid, 0, sizeof tosinfos.osid);
    // `sizeof kOsId` includes the terminating zero, so `osid` must hold at least 18 bytes.
    std::memcpy(tosinfos.osid, kOsId, sizeof kOsId);

    // Theta: a decimal number from 0 to 10; anything else (or a value that is not a finite
    // number) gives 1.0.
    double theta = 1.0;
    if ((v = BootKey("Theta"))) {
        const auto t = BootKeyDecimal(v);
        theta = (t && *t >= 0.0 && *t <= 10.0) ? *t : 1.0;
    }
    sg.theta = theta;

    sg.sampletime = sampletime;
    sg.timerreset = 1;
    if (sampletime < kMinSampleTime || sampletime > kMaxSampleTime) {
        printk(KERN_ERR "ZrMos invalid sample time -%i-", sampletime);
        ZRMOSTerminate(1);
        return -1;
    }

    gcncp.BOARDTYPE = 32;
    const std::uint32_t sysclock = zmu::board::txx9_sys_clock();
    // Exact match, without tolerance: 66666666 passes, 66000000 is refused.
    if (sysclock != kSysClock50MHz && sysclock != kSysClock66MHz) {
        printk(KERN_ERR "Fatal: Unexpected Sysclock frequency %lu\n",
               static_cast<unsigned long>(sysclock));
        printk(KERN_ERR "ZrMos \xc2\xbb %s \xc2\xab can not be run on this target!\n",
               VersionGetName());
        printk(KERN_ERR "Build: %s, Timestamp: %s .\n", VersionGetBuild(), VersionGetTimeStamp());
        ZRMOSTerminate(1);
        return -1;
    }
    return 0;
}

}  // namespace zmu::runtime
