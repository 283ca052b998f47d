// The axis values of the system data by number (axisvalues.h).
#include "zmu/motion/axisvalues.h"

#include <cmath>

#include "ctrlr_internal.h"

namespace zmu::motion {

using namespace detail;

// A negative value changes only the deceleration: after 500 both are 500, and a following -200
// leaves the acceleration at 500 and sets the deceleration to 200.
void detail::StoreJogAcceleration(wire::GdC& g, wire::AXISCOM& a, double v) {
    if (v >= 0) a.jac.val = v;
    g.jdec.val = std::fabs(v);
}

namespace {

bool Bound(std::int32_t axis) {
    return axis >= 0 && axis < kAxisRecords && g_env.rec.gdc != nullptr &&
           g_env.rec.axiscom != nullptr;
}

}  // namespace

// On false the caller's value is left untouched.
bool ReadAxisValue(std::int32_t number, std::int32_t axis, double& value) {
    const AxisValue* row = FindAxisValue(number, false);
    if (row == nullptr || !Bound(axis)) return false;
    value = (SysData(axis).*(row->field)).val;
    return true;
}

// Null means nothing was stored. NaN and infinity are refused here, before they can reach the
// factor calculations. A plain store changes only val; the matching axis command brings incr up to
// date.
const AxisValue* StoreAxisValue(std::int32_t number, std::int32_t axis, double value) {
    const AxisValue* row = FindAxisValue(number, true);
    if (row == nullptr || !std::isfinite(value) || !Bound(axis)) return nullptr;
    if (row->store != nullptr) {
        row->store(Axis(axis), SysData(axis), value);
    } else {
        (SysData(axis).*(row->field)).val = value;
    }
    return row;
}

}  // namespace zmu::motion
