// The controller pages' ports over diagtool's host library (zmu/diag/host_api.h): the object
// interface, the protected parameter block, the status record, the CI area and the Interbus
// blocks, each through the library's export of that name (a missing export answers as a board
// that is not there).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zmu/diag/host_api.h"
#include "zmu/diagctrl/interbus.h"
#include "zmu/diagctrl/optionport.h"
#include "zmu/diagctrl/setupblock.h"

namespace zmu::diagctrl {

class HostOptionPort : public OptionPort {
  public:
    explicit HostOptionPort(diag::HostApi& api) : api_(api) {}
    std::int32_t rdOptionInt(ATDescriptor* d, std::int32_t* value) override;
    std::int32_t wrOptionInt(ATDescriptor* d, std::int32_t* value) override;
    void WaitMs(int ms) override;

  private:
    diag::HostApi& api_;
};

class HostSetupPort : public SetupPort {
  public:
    explicit HostSetupPort(diag::HostApi& api) : api_(api) {}
    std::int32_t rdAsmSecureParams(std::int32_t axis, void* block) override;
    std::int32_t wrAsmSecureParams(std::int32_t axis, const void* block) override;

  private:
    diag::HostApi& api_;
};

// rdZmuStatus into `words` (at most 60); false without the export.
bool ReadStatus(diag::HostApi& api, std::span<std::int32_t> words);
// rdci(1000, values).
bool ReadCi(diag::HostApi& api, std::span<std::int32_t, 1000> values);
// Host command 1002 or 1003 (zrMXI_OpCodeToLinkMTX).
void SendOpCode(diag::HostApi& api, std::int32_t card, std::int32_t op);
// rdIbsActCfg or rdIbsActDiag through a buffer of the library's reply size; the bytes taken into
// `block` (at most 2056; 0 when the controller delivers none).
std::size_t ReadIbsBlock(diag::HostApi& api, bool diagnostic, ibs::Block& block);
// rdasmecs: the checksum word of an axis module.
std::int32_t ReadAsmChecksum(diag::HostApi& api, std::int32_t axis);

}  // namespace zmu::diagctrl
