// Inside the task interpreter: the scope of a variable operand, and the handlers of the
// system-variable instructions (interp_sysvar.cpp) for the rows of the dispatch table. Which
// number or offset a name has is the system-variable table's (zmu/wire/sysvars.h); what a read
// or write does is the machine functions'.
#pragma once

#include <cstdint>

#include "ncarea.h"

namespace zmu::tasks {

// Variables of the program's own scope lie at the frame pointer, globals at the global pointer.
enum class Scope { Global, Local };
template <Scope S>
std::uint32_t Base(const NcTask& t) {
    return S == Scope::Global ? t.r.gp.offset() : t.r.fp.offset();
}

namespace sysvars {

// Axis qualifiers: operands the variable code, the address of the axis variable and, for
// booleans, the bit number.
template <Scope S>
void LoadQualBoolean(NcTask& t, const NcOperands& o);
template <Scope S>
void StoreQualBoolean(NcTask& t, const NcOperands& o);
template <Scope S>
void LoadQualInteger(NcTask& t, const NcOperands& o);
template <Scope S>
void StoreQualInteger(NcTask& t, const NcOperands& o);
template <Scope S>
void LoadQualDouble(NcTask& t, const NcOperands& o);
template <Scope S>
void StoreQualDouble(NcTask& t, const NcOperands& o);
// Indexed axis qualifiers: operands the variable code and the address of the axis variable.
template <Scope S>
void LoadQualIntIndexed(NcTask& t, const NcOperands& o);
template <Scope S>
void StoreQualIntIndexed(NcTask& t, const NcOperands& o);
template <Scope S>
void LoadQualDblIndexed(NcTask& t, const NcOperands& o);
template <Scope S>
void StoreQualDblIndexed(NcTask& t, const NcOperands& o);

// `gcncp` by offset.
void LoadSysInteger(NcTask& t, const NcOperands& o);
void StoreSysInteger(NcTask& t, const NcOperands& o);
void LoadSysDouble(NcTask& t, const NcOperands& o);
void StoreSysDouble(NcTask& t, const NcOperands& o);

// `SysVarInt` and `SysVarDbl`.
void LoadSysIntIndexed(NcTask& t, const NcOperands& o);
void StoreSysIntIndexed(NcTask& t, const NcOperands& o);
void LoadSysDblIndexed(NcTask& t, const NcOperands& o);
void StoreSysDblIndexed(NcTask& t, const NcOperands& o);

// The LEDs and the interrupt line to the host.
void LoadLed(NcTask& t, const NcOperands& o);
void StoreLed(NcTask& t, const NcOperands& o);

}  // namespace sysvars
}  // namespace zmu::tasks
