// The EtherCAT use of the controller besides the master cycle, the slave configuration and the
// DS402 drive layer: the SSI encoder terminal's value.
#include "zmu/ecmaster/ethercat.h"

#include <cstring>

#include "ecslave_internal.h"

namespace zmu::ecmaster {

// ---- Process data -------------------------------------------------------------------------------

// The 32-bit value at the SSI terminal's offset in the input image (the offset its configure
// function stored in SysGlobal); 0 while no terminal is configured, the cycle does not run or the
// offset does not lie in the image.
std::uint32_t getEL5001Value() {
    const zmu::wire::SysGlobal* sg = zmu::ecmaster::Globals();
    if (sg == nullptr || sg->el5001on <= 0) return 0;
    const EcImage in = ec_process_image(0);
    const auto at = static_cast<std::uint32_t>(sg->el5001on);
    if (in.data == nullptr || in.size < 4 || at > in.size - 4) return 0;
    std::uint32_t v = 0;
    std::memcpy(&v, in.data + at, sizeof v);
    return v;
}

}  // namespace zmu::ecmaster
