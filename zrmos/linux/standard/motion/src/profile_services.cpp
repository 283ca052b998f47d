// The services of the profile generator, its per-axis state, and the small steps shared by the
// decoder, the profile phases and the denormalisation.
#include <algorithm>

#include "profile_internal.h"
#include "zmu/motion/couplings.h"
#include "zmu/board/log.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace detail {
// Outgoing calls of the motion code go through a table of function pointers that starts with
// functions which only log a warning. ProfileAttach replaces the table and resets the per-axis and
// global state. The helpers below work on an axis's GdC record together with the ProfileAxis that
// PAxis finds for it.
ProfileServices g_services = ProfileDefaultServices();
ProfileGlobals g_globals;
}  // namespace detail

namespace {

void RefuseSpecialCommand(std::int32_t code) {
    board::printk(KERN_WARNING "special command %i cannot be posted\n", code);
}
void RefuseIrq(std::int32_t) {
    board::printk(KERN_WARNING "interrupt to the host is not available\n");
}
}  // namespace

ProfileServices ProfileDefaultServices() {
    ProfileServices s;
    s.PostSpecialCommand = &RefuseSpecialCommand;
    s.MFWrIrqPc = &RefuseIrq;
    return s;
}

void ProfileAttach(const ProfileServices& services) {
    g_services = services;
    const ProfileServices defaults = ProfileDefaultServices();
    // Entries left null take their default, so that no call site needs a null check.
    auto fill = [](auto& entry, auto fallback) {
        if (entry == nullptr) entry = fallback;
    };
    fill(g_services.PostSpecialCommand, defaults.PostSpecialCommand);
    fill(g_services.MFWrIrqPc, defaults.MFWrIrqPc);
    // Attaching also drops couplings and spooler marks, and lets the warnings of RefuseOnce appear
    // again.
    g_paxes.fill(ProfileAxis{});
    g_globals = ProfileGlobals{};
}

const ProfileServices& ProfileServicesOf() {
    return g_services;
}

// The index is not checked and must lie in 0 to kAxisRecords - 1.
ProfileAxis& ProfileAxisOf(int axis) {
    return g_paxes[static_cast<std::size_t>(axis)];
}
ProfileGlobals& ProfileGlobalsOf() {
    return g_globals;
}

void SplineClearState() {
    Spl().count = 0;
    Spl().blocksize = 0;
}

double SegmentOverride(const GdC& g) {
    return Override(g);
}

namespace detail {

std::array<ProfileAxis, kAxisRecords> g_paxes;

// Returns true when a cam drives the axis, and the caller must then not start the move.
bool CamRefuses(int axis, const char* move) {
    std::int32_t master = -1;
    const std::int32_t cam = CouplingDriving(axis, &master);
    if (cam < 0) return false;
    board::printk(KERN_ERR "A%i: %s refused: cam %i drives the axis (master A%i)\n", axis + 1, move,
                  cam, master + 1);
    RaiseError(wire::kErrorregCommand);
    // A caller waiting for the move's end sees it finished.
    SetBits(Axis(axis).axst, wire::kAxstPe);
    return true;
}

void RefuseOnce(GdC& g, std::uint32_t which, const char* what) {
    ProfileAxis& p = PAxis(g);
    // One bit already set in `which` is enough to suppress the warning for this axis.
    if (p.refusals & which) return;
    p.refusals |= which;
    board::printk(KERN_WARNING "A%i: %s is not available\n", AxisOf(g) + 1, what);
}

void UseJogOverride(GdC& g) {
    g.tsptr = wire::Ref32<double>::To(Window(), &g.jovr).value_or(wire::Ref32<double>{});
}
void UsePathOverride(GdC& g) {
    g.tsptr = wire::Ref32<double>::To(Window(), &g.povr).value_or(wire::Ref32<double>{});
}

// Solves CoupledTime for the start offset, so that a running coupling goes on from profile time t
// at the master's present position. With position 500, offs2 20, t 10, scale 4 and ratio 2,
// startoffs becomes 460, and (500 - 460 - 20) * 2 / 4 gives 10 again.
void CoupleTime(GdC& g, double t) {
    if (!(g.syncflags & 0x2)) return;
    MasterCoupling& c = PAxis(g).coupling;
    if (c.master < 0 || c.master >= kAxisRecords || c.ratio == 0.0) return;
    c.startoffs = MasterPosition(c) - c.offs2 - t * c.scale / c.ratio;
}

double MasterPosition(const MasterCoupling& c) {
    // The pointer takes precedence over the axis number and is read on each call, so its target
    // must outlive the coupling.
    if (c.value != nullptr) return *c.value;
    return Axis(std::clamp(c.master, 0, kAxisRecords - 1)).dp;
}

double MasterOverride(const GdC& g) {
    const std::int32_t m = PAxis(g).coupling.master;
    // A master outside the axis records has no override to read, so the neutral factor 1.0 is
    // used.
    return (m >= 0 && m < kAxisRecords) ? Override(Axis(m)) : 1.0;
}

void PostReset(GdC& g) {
    (void)g;
    PSvc().PostSpecialCommand(kSpecialCommandReset);
}

}  // namespace detail

}  // namespace zmu::motion
