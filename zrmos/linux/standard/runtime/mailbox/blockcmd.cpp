/*
 * Serves the block command: it reads the length and the sub-code, then branches to an analog input
 * read or a spooler function. Both handlers go on reading where SFwrblk stopped, so the head must
 * be taken first. Axis and channel numbers are range-checked before they are used, and a failed
 * check ends in Refuse, which logs the value and answers -1.
 */
#include "mailbox/blockcmd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/mxi.h"
#include "mailbox/mxi_motion.h"
#include "ground/records.h"
#include "zmu/board/log.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/status.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

constexpr std::uint16_t kSubcodeSpoolerFunction = 1;
constexpr std::uint16_t kSubcodeAnalogInput = 3;
constexpr std::int32_t kBlockHead = 4;
constexpr std::int32_t kBlockMax = 8196;  // head and the spooler function's 8192 bytes

void Refuse(const char* what, std::int32_t value) {
    printk(KERN_ERR "mxi: command 113 refused: %s %i\n", what, value);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

void AnalogInput() {
    std::int32_t axis = 0, channel = 0;
    MXI_ReadLink(&axis, sizeof axis, 2);
    MXI_ReadLink(&channel, sizeof channel, 2);
    if (axis < 0 || axis >= AxisCount()) return Refuse("axis", axis);
    const auto& ain = GdC[axis].ain;
    if (channel < 0 || channel >= static_cast<std::int32_t>(std::size(ain)))
        return Refuse("analog channel", channel);
    MXI_IntToLink(ain[channel]);
    MXI_ResultToLink(cmd::wrBlk);
}

// Sub-code 1: the spooler function of one axis. The block after the head holds the axis, the
// function code and its value (the layout of a one-entry axis list, the code, the data).
void SpoolerFunction(std::int32_t length) {
    // Static storage keeps the 8 KB off the stack, but all calls share it, so they must not
    // overlap.
    alignas(8) static std::byte TempBuffer[kBlockMax];
    const auto bytes = static_cast<std::size_t>(length - kBlockHead);
    // Axis (4 bytes), code (4) and value (8) make 16 bytes; with the head, the shortest accepted
    // length is 20.
    if (bytes < 16) return Refuse("block length", length);
    MXI_ReadLink(TempBuffer, bytes, 2);
    std::int32_t axis = 0, code = 0;
    double value = 0.0;
    std::memcpy(&axis, TempBuffer, sizeof axis);
    std::memcpy(&code, TempBuffer + 4, sizeof code);
    std::memcpy(&value, TempBuffer + 8, sizeof value);
    if (axis < 0 || axis >= AxisCount()) return Refuse("axis", axis);
    MxiSpoolerFunction(1, &axis, code, value, static_cast<std::int32_t>(SysGlobal->samplecount));
}

}  // namespace

void SFwrblk() {
    std::uint16_t length = 0, subcode = 0;
    MXI_ReadLink(&length, sizeof length, 2);
    MXI_ReadLink(&subcode, sizeof subcode, 2);
    switch (subcode) {
        case kSubcodeAnalogInput:
            return AnalogInput();
        case kSubcodeSpoolerFunction:
            // This must come before the subtraction: a length of 2 would give -2, a huge number as
            // size_t. The upper limit keeps the data within TempBuffer, as 8196 leaves 8192 bytes.
            if (length < kBlockHead || length > kBlockMax) return Refuse("block length", length);
            if (!MxiReadable(static_cast<std::size_t>(length - kBlockHead), 2))
                return Refuse("block beyond the command data, length", length);
            return SpoolerFunction(length);
        default:
            return;
    }
}

}  // namespace zmu::runtime
