#include "mxi_motion.h"

#include <array>

#include "module.h"
#include "mxi.h"
#include "records.h"
#include "zmu/board/log.h"
#include "zmu/motion/jog.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/commands.h"

namespace {

namespace cmd = zmu::wire::cmd;
using zmu::board::printk;

// A command that fails a check: nothing done, result -1, command-error bit, a message.
void Refuse(std::int32_t command, const char* what, std::int64_t value) {
    printk(KERN_ERR "mxi: command %i refused: %s %lli\n", command, what,
           static_cast<long long>(value));
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// The axis list of a jog command and, for the jogs that take them, one double per listed axis
// from the next multiple of 8.
struct JogList {
    std::int32_t n = 0;
    std::array<std::int32_t, zmu::wire::kMaxAxes> axes{};
    std::array<double, zmu::wire::kMaxAxes> values{};
};

bool ReadJogList(std::int32_t command, bool with_values, JogList& list) {
    const auto decoded = MXI_AxisListFromLink();
    if (!decoded) {
        Refuse(command, "axis list, count word", MXI_IntFromLink());
        return false;
    }
    for (const zmu::wire::AxisEntry& e : decoded->axes()) {
        if (e.axis >= AxisCount()) {
            Refuse(command, "axis-list entry", e.axis);
            return false;
        }
        list.axes[static_cast<std::size_t>(list.n++)] = e.axis;
    }
    if (!with_values) return true;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(list.n);
    if (!MxiReadable(bytes, 8)) {
        Refuse(command, "values beyond the command data, axes", list.n);
        return false;
    }
    MXI_ReadLink(list.values.data(), bytes, 8);
    return true;
}

// The jog commands: one row each, with the machine function that takes a value per axis or
// the one that takes the list alone. They write no result word.
struct JogCommand {
    std::int32_t command;
    std::int32_t (*with_values)(std::int32_t, const std::int32_t*, const double*);
    std::int32_t (*list_only)(std::int32_t, const std::int32_t*);
};

constexpr JogCommand kJogCommands[] = {
    {cmd::jr, zmu::motion::MFjr, nullptr},   {cmd::ja, zmu::motion::MFja, nullptr},
    {cmd::jhi, zmu::motion::MFjhi, nullptr}, {cmd::jhl, nullptr, zmu::motion::MFjhl},
    {cmd::jhr, nullptr, zmu::motion::MFjhr}, {cmd::js, nullptr, zmu::motion::MFjs},
};

void Jog(const JogCommand& j) {
    JogList list;
    if (!ReadJogList(j.command, j.with_values != nullptr, list)) return;
    if (j.with_values != nullptr)
        j.with_values(list.n, list.axes.data(), list.values.data());
    else
        j.list_only(list.n, list.axes.data());
}

// 2056: the sync bits of the axes whose acceleration could not be cut, or the command number.
void AccelerationStop() {
    JogList list;
    if (!ReadJogList(cmd::accstop, false, list)) return;
    const std::uint32_t uncut = zmu::motion::MFaccstop(list.n, list.axes.data());
    MXI_ResultToLink(uncut != 0 ? static_cast<std::int32_t>(uncut) : cmd::accstop);
}

}  // namespace

bool MxiMotionCommand(std::int32_t command) {
    if (command == cmd::accstop) {
        AccelerationStop();
        return true;
    }
    for (const JogCommand& j : kJogCommands) {
        if (j.command != command) continue;
        Jog(j);
        return true;
    }
    return false;
}
