// The tree of runs as the host reads it: who began each task's run, and whose motion each axis
// executes now (GdC::runtree, published with the owners of the queued elements in runend.cpp).
//
// A run begins at a start of its task (a host's, another task's STARTCNCT, the kernel's start-up
// program), at a continue where the program stands at its first instruction, or at a single
// step; its starter is the task whose instruction gave the command, in that task's current run,
// or the host and the kernel (-1). A tool that started a program follows the runs it started from
// here, and the runs those started, to stop and judge everything its program set going.

#include "profile_internal.h"
#include "zmu/motion/runend.h"

namespace zmu::motion {

using namespace detail;

namespace {

constexpr std::int32_t kTasks = 4;

std::array<wire::RunStarter, kTasks> g_starters = [] {
    std::array<wire::RunStarter, kTasks> s{};
    for (wire::RunStarter& r : s) r = {-1, 0, 0};
    return s;
}();

bool KnownTask(std::int32_t task) {
    return task >= 0 && task < kTasks;
}

}  // namespace

void RunBegins(std::int32_t task, std::int32_t starter) {
    if (!KnownTask(task)) return;
    RtLock lock;
    const bool known = KnownTask(starter);
    g_starters[static_cast<std::size_t>(task)] = {
        known ? starter : -1, known ? RunQueuingFor(starter) : 0, RunQueuingFor(task)};
    RunTreeChanged();
}

namespace detail {

const std::array<wire::RunStarter, 4>& RunStarters() {
    return g_starters;
}

// The element the decoder took last is in work while the axis moves or its profile runs; a cam
// drives its slave as its own owner.
wire::QueuedOwner MotionOwner(const GdC& g) {
    const ProfileAxis& p = PAxis(g);
    const auto axis = static_cast<std::size_t>(AxisOf(g));
    const bool coupled = axis < PGlobals().camdriver.size() && PGlobals().camdriver[axis].drives;
    if (coupled || (g.profstate == kProfIdle && g.dv == 0)) return {wire::kNoMotionOwner, 0};
    const bool task = KnownTask(p.readowner.task);
    return {task ? p.readowner.task : -1, task ? p.readowner.run : 0};
}

}  // namespace detail

}  // namespace zmu::motion
