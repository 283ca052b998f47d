// Limit switches and emergency stops while their handling is not built: see
// zmu/motion/limits.h.
#include "zmu/motion/limits.h"

#include "ctrlr_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// Called every sample while the limit is reached: one line per function.
struct Refusal {
    const char* what;
    bool reported = false;
};

void Refuse(Refusal& r, const GdC& g) {
    if (r.reported) return;
    r.reported = true;
    board::printk(KERN_ERR "%s of axis %i refused: no limit-switch handling\n", r.what,
                  AxisOf(g) + 1);
}

Refusal ls_hw{"CtrlrEmerg_LsHw"};
Refusal ls_sw{"CtrlrEmerg_LsSw"};
Refusal ls_clr{"CtrlrEmerg_LsClr"};
Refusal ls_sma{"CtrlrEmerg_LsSma"};
Refusal ls_tom_hw{"CtrlrEmerg_LsTomHw"};
Refusal ls_tom_sw{"CtrlrEmerg_LsTomSw"};
Refusal ref_sw{"CtrlrEmerg_RefSw"};
Refusal ls_smd{"CtrlrEmerg_LsSmd"};

}  // namespace

void CtrlrEmerg_LsHw(GdC& g) {
    Refuse(ls_hw, g);
}
void CtrlrEmerg_LsSw(GdC& g) {
    Refuse(ls_sw, g);
}
void CtrlrEmerg_LsClr(GdC& g) {
    Refuse(ls_clr, g);
}
void CtrlrEmerg_LsSma(GdC& g) {
    Refuse(ls_sma, g);
}
void CtrlrEmerg_LsTomHw(GdC& g) {
    Refuse(ls_tom_hw, g);
}
void CtrlrEmerg_LsTomSw(GdC& g) {
    Refuse(ls_tom_sw, g);
}
void CtrlrEmerg_RefSw(GdC& g, AXISCOM&) {
    // Without the stop at the reference input the search runs on: the input mask is dropped so
    // that the search is not refused again every sample.
    Refuse(ref_sw, g);
    g.refmask = 0;
}
void CtrlrEmerg_LsSmd(GdC& g, AXISCOM&) {
    Refuse(ls_smd, g);
}

}  // namespace zmu::motion
