// The host calls of the online windows, the motion tools and the graphic analysis, by entry
// name: the program calls the bound library's slots (local argument list, or the web one with
// the connection handle first), tests supply their own.
#pragma once

#include <cstdint>
#include <memory>

#include "zmu/wire/axisrecord.h"

namespace zmu::ide {

class ZmuLibraryBinding;
struct LatchParams;
struct OpenLoopStepRecord;

inline constexpr int kSecureParamsSize = 96;

class AxisCalls {
  public:
    virtual ~AxisCalls() = default;
    // One-record commands: rddpd, rdrpd, rdaxst, rdlsm, rddigo, wrdigo, rddigi, rdepc, rdifs,
    // rdasmecs, rddp, wrdp, wrrp, wrjac, wrjvl, wrjtvl, uf.
    virtual std::int32_t record(const char* name, void* handle, wire::AxisRecord* r) = 0;
    // Axis-list commands: ol, cl, js, ra (count, then the axes).
    virtual std::int32_t list(const char* name, void* handle, std::int32_t* axes) = 0;
    // Jogs with the record array: jr, ja.
    virtual std::int32_t jog(const char* name, void* handle, std::int32_t* axes,
                             wire::AxisRecord* records) = 0;
    virtual std::int32_t rs(void* handle) = 0;
    virtual std::int32_t olsr(void* handle, const OpenLoopStepRecord* record) = 0;
    virtual std::int32_t lpr(void* handle, LatchParams* params) = 0;
    // Recorded tables: rdlrpr, rdldpr, rdlmcpr (1000 doubles).
    virtual std::int32_t table(const char* name, void* handle, LatchParams* header,
                               double* values) = 0;
    virtual std::int32_t rdSampleTime(void* handle, std::int32_t* us) = 0;
    // `block`: kSecureParamsSize bytes.
    virtual std::int32_t rdAsmSecureParams(void* handle, std::int32_t module, void* block) = 0;
};

std::unique_ptr<AxisCalls> MakeBoundAxisCalls(const ZmuLibraryBinding& binding);

}  // namespace zmu::ide
