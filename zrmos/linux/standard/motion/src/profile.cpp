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
}

void CTRLRProfs() {
    if (g_env.rec.sysglobal == nullptr) return;
    std::atomic_ref<std::uint32_t> sync(SG().syncbits);
    const std::uint32_t posted = sync.load(std::memory_order_acquire);
    if (posted == 0) return;
    for (int a = 0; a < kAxisRecords; ++a) {
        GdC& g = Axis(a);
        if ((g.syncbit & posted) == 0 || g.axcmd == 0) continue;
        board::printk(KERN_ERR "axis command %i of axis %i refused: no profile generator\n",
                      g.axcmd, a + 1);
        g.axcmd = 0;
    }
    sync.store(0, std::memory_order_release);
}

void SplineClearState() {
    spline_state[0] = spline_state[1] = 0;
}

}  // namespace zmu::motion
