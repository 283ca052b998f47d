// Spooler memory of every axis: its size from the boot keys, the blocks in the board window,
// and emptying a spooler.
#include <cinttypes>

#include "profile_internal.h"
#include "zmu/board/bootenv.h"
#include "zmu/board/log.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/spooler.h"
#include "zmu/motion/transformation.h"

namespace zmu::motion {

using namespace detail;

// Ring bytes per axis, indexed from zero and without the tail: AllocateSpooler adds kSpoolerTail
// to it, and ClearSpooler hands it out as the free byte count.
std::array<std::int32_t, kAxisRecords> DefaultMSM;

namespace {

// A spooler size from a boot value: sizes that are not positive, or that leave no room for the
// block's tail in 32 bits, are refused.
bool ParseSpoolerSize(const char* key, const char* text, std::int32_t* size) {
    const auto v = static_cast<std::int32_t>(board::simple_strtoul(text, nullptr, 0));
    // The upper bound keeps the sum of size and tail in AllocateSpooler from overflowing. A
    // refusal leaves *size untouched, so the caller's earlier value stands.
    if (v <= 0 || v > INT32_MAX - kSpoolerTail) {
        board::printk(KERN_WARNING "%s = %s is no spooler size; ignored\n", key, text);
        return false;
    }
    *size = v;
    return true;
}

}  // namespace

// The later source wins: built-in default, then MSM for all axes, then MSM with the axis index.
// With MSM=65536 and MSM2=0, index 2 keeps 65536 because zero is refused. The key takes the
// zero-based index, while log messages print index plus one.
void ReadDefaultMSM(int axis) {
    std::int32_t size = kDefaultSpoolerSize;
    if (const char* v = board::zmu_prom_getenv("MSM")) ParseSpoolerSize("MSM", v, &size);
    char key[16];
    std::snprintf(key, sizeof key, "MSM%i", axis);
    if (const char* v = board::zmu_prom_getenv(key)) ParseSpoolerSize(key, v, &size);
    DefaultMSM[static_cast<std::size_t>(axis)] = size;
}

namespace detail {

bool AllocateSpooler(GdC& g) {
    const int axis = AxisOf(g);
    // Elements are copied in one piece and SpoolerPut caps them at the tail's length, so one
    // starting just before the ring's end still fits.
    const std::int32_t size = DefaultMSM[static_cast<std::size_t>(axis)] + kSpoolerTail;
    board::WindowAllocator* window = board::board_window();
    const std::optional<std::uint32_t> offset =
        (window != nullptr && size > 0) ? window->alloc(static_cast<std::uint32_t>(size), 8)
                                        : std::nullopt;
    if (!offset) {
        board::printk(KERN_ERR "Error at Allocation Spooler Memory (%i bytes) for axis %i\n", size,
                      axis + 1);
        board::printk(KERN_ERR "  malloc(%i)!\n", size);
        return false;
    }
    // Only the base is set here; the read and write pointers and the free count become valid in
    // ClearSpooler, which must follow before anything is written.
    g.spbase = wire::Ref32<std::uint8_t>(*offset);
    ReserveQueueOwners(g);
    if (*Svc().verbose != 0)
        board::printk(KERN_INFO
                      "Spooler Memory (%i bytes) for Axis %i (MT=%i) successfully allocated: %p\n",
                      size, axis + 1, g.motortype, window->ptr(*offset));
    return true;
}

}  // namespace detail

void CTRLRFreeMemory() {
    board::WindowAllocator* window = board::board_window();
    for (int axis = 0; axis < kAxisRecords; ++axis) {
        GdC& g = Axis(axis);
        // Freed axes have a null base, so a repeated call does not free a block twice.
        if (g.spbase.is_null()) continue;
        if (window != nullptr) window->free(g.spbase.offset());
        g.spbase = g.spwr = g.sprd = {};
    }
}

void ClearSpooler(GdC& g, int mode) {
    CtrlrAxis& x = Ext(g);
    const int axis = AxisOf(g);
    ClearBits(g.ctrlrflags, kCfSpoolRepeat);
    g.spwait = 0;
    g.spwaitin = 0;
    g.spwaitz = {};
    g.spwaitb = {};
    g.syncmask = 0;

    switch (mode) {
        case 1:
            g.profstate = 1;
            SetBits(g.axst, wire::kAxstPe);
            SpoolerSyncRemoveEntry(g);
            g.pcapndx = 0;
            ClearBits(g.axst, wire::kAxstSaf);
            g.spmop = 167;
            break;
        case 0:
            // Unlike modes 1 and 2, this keeps a profile state that is not negative.
            if (g.profstate < 0) g.profstate = 1;
            SpoolerSyncRemoveEntry(g);
            break;
        case 2: {
            g.profstate = 1;
            ClearBits(g.axst, wire::kAxstPe | wire::kAxstIp);
            const bool in_sample_cycle = (SG().ioflags & wire::kIoflagCycleRunning) != 0;
            if (!in_sample_cycle) ClearBits(g.axst, wire::kAxstSaf);
            break;
        }
        default:
            break;
    }

    // Emptying erases no ring bytes: both pointers return to the base and the free count to full
    // size. With 4096 bytes, a 64-byte element then leaves lsm at 4032.
    const std::int32_t msm = DefaultMSM[static_cast<std::size_t>(axis)];
    x.spoolused = 0;
    x.spoolsize = msm;
    g.lsm = msm;
    g.nspooled = 0;
    g.marknspooled = 0;
    ForgetQueueOwners(g);
    g.marklsm = msm;
    g.spwr = g.sprd = g.spbase;
    ClearBits(g.ctrlrflags, kCfSpoolSeq);
    g.spflags &= ~0x200u;
    // The word is shared, one bit per axis, so only this axis's bit may change.
    ClearBits(SG().lahoverrun, 1u << axis);
    g.npathseg = 0;
    g.marknpathseg = 0;
    g.lastseg = {};
    g.lastvep = {};
    g.vjbudget = 0.0;
    ProfileAxisOf(axis).splrecords = 0;
    if (Transformation* t = TransformationOn(g.syncbit)) t->SpoolerCleared();
}

}  // namespace zmu::motion
