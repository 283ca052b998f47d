// The profile generator while no profile is built: see zmu/motion/profile.h.
#include "zmu/motion/profile.h"

#include <atomic>
#include <cstdint>

#include "ctrlr_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {
std::int32_t spline_state[2];

// A command posted with the axis's sync bit: the start of a listed recording is taken, any
// other command refused.
void TakePosted(GdC& g, int axis) {
    if (g.axcmd == 142)
        SetBits(g.ctrlrflags, kCfRecording);
    else
        board::printk(KERN_ERR "axis command %i of axis %i refused: no profile generator\n",
                      g.axcmd, axis + 1);
    g.axcmd = 0;
}

}  // namespace

void CTRLRProfs() {
    if (g_env.rec.sysglobal == nullptr) return;
    std::atomic_ref<std::uint32_t> sync(SG().syncbits);
    const std::uint32_t posted = sync.load(std::memory_order_acquire);
    for (int a = 0; a < kAxisRecords; ++a) {
        GdC& g = Axis(a);
        if ((g.syncbit & posted) != 0 && g.axcmd != 0) TakePosted(g, a);
    }
    if (posted != 0) sync.store(0, std::memory_order_release);
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) RecordSample(Axis(a));
}

void SplineClearState() {
    spline_state[0] = spline_state[1] = 0;
}

}  // namespace zmu::motion
