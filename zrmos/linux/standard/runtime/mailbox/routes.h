// The dispatcher's routing table: one row per number of the command index (wire/commands.h), in
// its order, naming the function that serves it. A value command's row also says how its number
// reaches the system variables (`ValueKind`, the functions of sysvar.h) and how it is answered,
// so a number is looked up once; the system variables check at compile time that every value
// row has its row there. A number without a route is an unknown command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "zmu/wire/commands.h"

namespace mxiroute {

// How a host command reaches its system variable: the value commands' route rows name one, and
// every number they name has its row among the system variables of that kind.
enum class ValueKind : std::uint8_t {
    None,               // not a value command
    WriteDouble,        // ax, d: MFaqwDouble
    WriteInt,           // ax, i: MFaqwInt
    WriteBool,          // ax, i bit, i value: MFaqwBool
    ReadDouble,         // ax: MFaqrDouble, reply d
    ReadInt,            // ax: MFaqrInt, reply i
    ReadBool,           // ax, i bit: MFaqrBool, reply i
    WriteSystemDouble,  // d: MFaqwDouble (number, 0, d)
};

enum ValueFlags : std::uint8_t {
    kEcho = 0x1,           // answer: echo (else none)
    kAxisNotUsed = 0x2,    // the axis word is sent but ignored (not checked, 0 passed on)
    kWordNotUsed = 0x4,    // a word is read and ignored instead of an axis
    kWaitForSample = 0x8,  // WaitForSample after the write
};

struct Route;
// Serves the command of its route; false sends the number on to the unknown command (a family
// whose part is not there).
using Serve = bool (*)(const Route& route, int path);

struct Route {
    std::int32_t number;
    Serve serve;
    ValueKind kind = ValueKind::None;  // value commands only
    std::uint8_t flags = 0;            // ValueFlags of a value command
};

// The serving functions (dispatcher.cpp).
bool Value(const Route& route, int path);
bool IndexedVariable(const Route& route, int path);
bool DirectRead(const Route& route, int path);
bool LedsAndLine(const Route& route, int path);
bool Status(const Route& route, int path);
bool MachineFunction(const Route& route, int path);
bool TaskUnits(const Route& route, int path);
bool FilterParameters(const Route& route, int path);
bool ReadCI(const Route& route, int path);
bool ReadCD(const Route& route, int path);
bool WriteCI(const Route& route, int path);
bool WriteCD(const Route& route, int path);
bool Motion(const Route& route, int path);
bool Files(const Route& route, int path);
bool Transfer(const Route& route, int path);

namespace rows {
namespace cmd = zmu::wire::cmd;
constexpr ValueKind WD = ValueKind::WriteDouble;
constexpr ValueKind WI = ValueKind::WriteInt;
constexpr ValueKind WB = ValueKind::WriteBool;
constexpr ValueKind RD = ValueKind::ReadDouble;
constexpr ValueKind RI = ValueKind::ReadInt;
constexpr ValueKind RB = ValueKind::ReadBool;
constexpr ValueKind WS = ValueKind::WriteSystemDouble;

// clang-format off
inline constexpr Route kRoutes[] = {
    {cmd::ctru, TaskUnits},
    {cmd::wrjac, Value, WD, kEcho},
    {cmd::wrjvl, Value, WD, kEcho},
    {cmd::wrjtvl, Value, WD, kEcho},
    {cmd::wrhac, Value, WD, kEcho},
    {cmd::wrhvl, Value, WD, kEcho},
    {cmd::wrrp, Value, WD, kEcho},
    {cmd::wrdp, Value, WD, kEcho},
    {cmd::shp, MachineFunction},
    {cmd::wrdigo, Value, WI, kEcho},
    {cmd::wrdigob, Value, WB, 0},
    {cmd::rdrp, Value, RD, kEcho},
    {cmd::rddp, Value, RD, kEcho},
    {cmd::rdtp, Value, RD, kEcho},
    {cmd::rddv, Value, RD, kEcho},
    {cmd::rddigi, Value, RI, kEcho},
    {cmd::rddigib, Value, RB, kEcho},
    {cmd::rdifs, Value, RI, kEcho},
    {cmd::rdifsb, Value, RB, kEcho},
    {cmd::rdepc, Value, RI, kEcho},
    {cmd::rddigo, Value, RI, kEcho},
    {cmd::rddigob, Value, RB, kEcho},
    {cmd::rdlsm, Value, RI, kEcho},
    {cmd::rdaxst, Value, RI, kEcho},
    {cmd::rdaxstb, Value, RB, kEcho},
    {cmd::rdjac, Value, RD, kEcho},
    {cmd::rdjvl, Value, RD, kEcho},
    {cmd::rdjtvl, Value, RD, kEcho},
    {cmd::rdhac, Value, RD, kEcho},
    {cmd::rdhvl, Value, RD, kEcho},
    {cmd::cl, MachineFunction},
    {cmd::ol, MachineFunction},
    {cmd::ra, MachineFunction},
    {cmd::rs, MachineFunction},
    {cmd::azo, MachineFunction},
    {cmd::jr, Motion},
    {cmd::ja, Motion},
    {cmd::jhi, Motion},
    {cmd::jhl, Motion},
    {cmd::jhr, Motion},
    {cmd::mlr, Motion},
    {cmd::mla, Motion},
    {cmd::mcr, Motion},
    {cmd::mca, Motion},
    {cmd::mhr, Motion},
    {cmd::mha, Motion},
    {cmd::smlr, Motion},
    {cmd::smla, Motion},
    {cmd::smcr, Motion},
    {cmd::smca, Motion},
    {cmd::smhr, Motion},
    {cmd::smha, Motion},
    {cmd::ssms, Motion},
    {cmd::sstps, Motion},
    {cmd::sdels, Motion},
    {cmd::txbf, Transfer},
    {cmd::startcnct, Transfer},
    {cmd::stopcnct, Transfer},
    {cmd::contcnct, Transfer},
    {cmd::stepcnct, Transfer},
    {cmd::rdcncts, Transfer},
    {cmd::rdcbcnct, Transfer},
    {cmd::wrcbcnct, Transfer},
    {cmd::rdci, ReadCI},
    {cmd::rdcd, ReadCD},
    {cmd::wrci, WriteCI},
    {cmd::wrcd, WriteCD},
    {cmd::rdmcp, Value, RI, kEcho},
    {cmd::wrmcp, Value, WI, kEcho},
    {cmd::wrledrd, LedsAndLine},
    {cmd::wrledyl, LedsAndLine},
    {cmd::wrledgn, LedsAndLine},
    {cmd::rdledrd, LedsAndLine},
    {cmd::rdledyl, LedsAndLine},
    {cmd::rdledgn, LedsAndLine},
    {cmd::rdirqpc, LedsAndLine},
    {cmd::Dummy, Status},
    {cmd::wrjovr, Value, WD, kEcho},
    {cmd::rdjovr, Value, RD, kEcho},
    {cmd::wrtrovr, Value, WS, 0},
    {cmd::rdtrovr, DirectRead},
    {cmd::utrovr, MachineFunction},
    {cmd::rdf, DirectRead},
    {cmd::rdap, Transfer},
    {cmd::rdsll, Value, RD, kEcho},
    {cmd::wrsll, Value, WD, kEcho},
    {cmd::rdslr, Value, RD, kEcho},
    {cmd::wrslr, Value, WD, kEcho},
    {cmd::rdipw, Value, RD, kEcho},
    {cmd::wripw, Value, WD, kEcho},
    {cmd::rdmpe, Value, RD, kEcho},
    {cmd::wrmpe, Value, WD, kEcho},
    {cmd::rdsdec, Value, RD, kEcho},
    {cmd::wrsdec, Value, WD, kEcho},
    {cmd::spd, Motion},
    {cmd::wrgf, Value, WD, kEcho},
    {cmd::rdgf, Value, RD, kEcho},
    {cmd::spvtd, Motion},
    {cmd::rdlp, Value, RD, kEcho},
    {cmd::wrlp, Value, WD, kEcho},
    {cmd::ms, Motion},
    {cmd::js, Motion},
    {cmd::lps, MachineFunction},
    {cmd::rdaux, Value, RD, kEcho},
    {cmd::wraux, Value, WD, kEcho},
    {cmd::rifs, Value, WI, kEcho},
    {cmd::rdigi, Value, WI, kEcho},
    {cmd::rdlpndx, Value, RD, kEcho},
    {cmd::wrlpndx, Value, WD, kEcho},
    {cmd::mca3d, Motion},
    {cmd::ssf, Motion},
    {cmd::wrBlk, MachineFunction},
    {cmd::wrJerkRel, Value, WD, kEcho},
    {cmd::rdJerkRel, Value, RD, kEcho},
    {cmd::wrJerk, Value, WD, kEcho},
    {cmd::rdJerk, Value, RD, kEcho},
    {cmd::spda, Motion},
    {cmd::spdr, Motion},
    {cmd::sstvl, Motion},
    {cmd::wrtp, Value, WD, kEcho},
    {cmd::rdrpd, Value, RD, kEcho},
    {cmd::rddpd, Value, RD, kEcho},
    {cmd::rdtpd, Value, RD, kEcho},
    {cmd::lpr, MachineFunction},
    {cmd::rdlrpr, MachineFunction},
    {cmd::rdldpr, MachineFunction},
    {cmd::olsr, Motion},
    {cmd::burnaplpar, Transfer},
    {cmd::gettimers, Status},
    {cmd::getcnctfh, Transfer},
    {cmd::getcnctsrclinenr, Transfer},
    {cmd::getmsgstr, Status},
    {cmd::rdasmecs, Value, RI, kEcho},
    {cmd::lprs, MachineFunction},
    {cmd::wrirqpc, LedsAndLine},
    {cmd::spd2d, Motion},
    {cmd::cm, Status},
    {cmd::rdSampleTime, Status},
    {cmd::scp, MachineFunction},
    {cmd::zmuinit2, Status},
    {cmd::TerminateZrmos, Status},
    {cmd::rdZmuStatus, Status},
    {cmd::resettimers, Status},
    {cmd::reseterrors, Status},
    {cmd::rdAsmSecureParams, Transfer},
    {cmd::wrAsmSecureParams, Transfer},
    {cmd::uf, FilterParameters},
    {cmd::haltforreset, Status},
    {cmd::szp, Value, WD, kEcho | kWaitForSample},
    {cmd::LdSSplineA, Motion},
    {cmd::LdSSplineR, Motion},
    {cmd::ExeSSpline, Motion},
    {cmd::clv, MachineFunction},
    {cmd::rdrv, Value, RD, kEcho},
    {cmd::rdPE, Value, RD, kEcho},
    {cmd::rdGCR, Value, RI, kEcho},
    {cmd::wrGCR, Value, WI, kEcho},
    {cmd::szpa, Value, WD, kEcho | kWaitForSample},
    {cmd::szpr, Value, WD, kEcho | kWaitForSample},
    {cmd::mcr3d, Motion},
    {cmd::smca3d, Motion},
    {cmd::smcr3d, Motion},
    {cmd::rdSpecFunc, Value, RI, kEcho},
    {cmd::wrSpecFunc, Value, WI, kEcho},
    {cmd::wrModeReg, Value, WI, kEcho | kAxisNotUsed},
    {cmd::rdModeReg, Value, RI, kEcho | kAxisNotUsed},
    {cmd::wrMDVel, Value, WD, kEcho},
    {cmd::rdMDVel, Value, RD, kEcho},
    {cmd::rdMCiS, Value, RI, kEcho},
    {cmd::wrMaxVel, Value, WD, kEcho},
    {cmd::rdMaxVel, Value, RD, kEcho},
    {cmd::rdPldVersion, Value, RI, kEcho | kWordNotUsed},
    {cmd::wrdpoffset, Value, WD, kEcho},
    {cmd::rddpoffset, Value, RD, kEcho},
    {cmd::wrMaxAcc, Value, WD, kEcho},
    {cmd::rdMaxAcc, Value, RD, kEcho},
    {cmd::rdEffRadius, Value, RD, kEcho},
    {cmd::wrEffRadius, Value, WD, kEcho},
    {cmd::rdnfrax, Value, RI, kEcho | kAxisNotUsed},
    {cmd::wrnfrax, Value, WI, kEcho | kAxisNotUsed},
    {cmd::wrErrorReg, Value, WI, kEcho | kAxisNotUsed},
    {cmd::rdErrorReg, Value, RI, kEcho | kAxisNotUsed},
    {cmd::rdOsVersion, Value, RI, kEcho | kWordNotUsed},
    {cmd::rdControllerFlags, Value, RI, kEcho},
    {cmd::wrControllerFlags, Value, WI, kEcho},
    {cmd::rdlmcpr, MachineFunction},
    {cmd::rdZeroOffset, Value, RD, kEcho},
    {cmd::wrslsp, Value, WD, kEcho},
    {cmd::rdslsp, Value, RD, kEcho},
    {cmd::accstop, Motion},
    {cmd::getEnvStr, Status},
    {cmd::gettskstr, Transfer},
    {cmd::gettskinfo, Transfer},
    {cmd::rdNumDigIO, Value, RI, kEcho | kWordNotUsed},
    {cmd::rdptp, Value, RD, kEcho},
    {cmd::rdpir, Value, RI, kEcho | kAxisNotUsed},
    {cmd::rddtv, DirectRead},
    {cmd::rdgfaux, Value, RD, kEcho},
    {cmd::wrgfaux, Value, WD, kEcho},
    {cmd::wrSplineBlockSize, Value, WI, kEcho | kAxisNotUsed},
    {cmd::rdSplineBlockSize, Value, RI, kEcho | kAxisNotUsed},
    {cmd::rdSampleTimeExpansion, Value, RI, kEcho | kAxisNotUsed},
    {cmd::wrSampleTimeExpansion, Value, WI, kEcho | kAxisNotUsed},
    {cmd::rdtrovrst, DirectRead},
    {cmd::wrtrovrst, Value, WS, kEcho},
    {cmd::rdrpsync, Value, RD, kEcho},
    {cmd::rdauxsync, Value, RD, kEcho},
    {cmd::wrdvoffset, Value, WD, kEcho},
    {cmd::rddvoffset, Value, RD, kEcho},
    {cmd::RPtoDP, MachineFunction},
    {cmd::cbcnctaddr, Transfer},
    {cmd::freeOptionHandle, Transfer},
    {cmd::wrOptionInt, Transfer},
    {cmd::rdOptionInt, Transfer},
    {cmd::wrOptionDbl, Transfer},
    {cmd::rdOptionDbl, Transfer},
    {cmd::wrOptionBuf, Transfer},
    {cmd::rdOptionBuf, Transfer},
    {cmd::wrVBError, Value, WD, kEcho},
    {cmd::rdVBError, Value, RD, kEcho},
    {cmd::wrShortProfile, Value, WS, kEcho},
    {cmd::rdShortProfile, DirectRead},
    {cmd::chkIbsOption, Transfer},
    {cmd::rdIbsActCfg, Transfer},
    {cmd::rdIbsActDiag, Transfer},
    {cmd::ec_chk_option, Transfer},
    {cmd::ec_mxi_attach_master, Transfer},
    {cmd::ec_mxi_ioctl_master, Transfer},
    {cmd::ec_mxi_ioctl_slave, Transfer},
    {cmd::ec_mxi_ioctl_slave_sync, Transfer},
    {cmd::ec_mxi_ioctl_slave_sync_pdo, Transfer},
    {cmd::ec_mxi_ioctl_slave_sync_pdo_entry, Transfer},
    {cmd::ec_mxi_ioctl_domain, Transfer},
    {cmd::ec_mxi_ioctl_domain_fmmu, Transfer},
    {cmd::ec_mxi_ioctl_domain_data, Transfer},
    {cmd::ec_mxi_ioctl_slave_state, Transfer},
    {cmd::wrtrac, Value, WS, kEcho},
    {cmd::rdtrac, DirectRead},
    {cmd::wrtrvl, Value, WS, kEcho},
    {cmd::rdtrvl, DirectRead},
    {cmd::wrtrtvl, Value, WS, kEcho},
    {cmd::rdtrtvl, DirectRead},
    {cmd::VelToAOut, Transfer},
    {cmd::SelectTable, Transfer},
    {cmd::rdPcapIndex, Value, RI, kEcho},
    {cmd::rdAxVarInt, IndexedVariable},
    {cmd::wrAxVarInt, IndexedVariable},
    {cmd::rdAxVarDbl, IndexedVariable},
    {cmd::wrAxVarDbl, IndexedVariable},
    {cmd::rdSysVarInt, IndexedVariable},
    {cmd::wrSysVarInt, IndexedVariable},
    {cmd::rdSysVarDbl, IndexedVariable},
    {cmd::wrSysVarDbl, IndexedVariable},
    {cmd::HeaderToAOut, Transfer},
    {cmd::wrFilename, Files},
    {cmd::wrFileFirst, Files},
    {cmd::wrCmdLine, Files},
    {cmd::wrFile, Files},
    {cmd::ecFileToRead, Files},
    {cmd::ReqSendFileBlock, Files},
};
// clang-format on
}  // namespace rows

using rows::kRoutes;

constexpr bool RoutesFollowTheIndex() {
    if (std::size(kRoutes) != zmu::wire::kCommandIndex.size()) return false;
    for (std::size_t i = 0; i < std::size(kRoutes); ++i)
        if (kRoutes[i].number != zmu::wire::kCommandIndex[i].number) return false;
    return true;
}
static_assert(RoutesFollowTheIndex(), "one route per number of the command index, in its order");

// A value command's row names a value kind, every other row none.
constexpr bool ValueRowsNameTheirKind() {
    for (const Route& r : kRoutes)
        if ((r.serve == Value) != (r.kind != ValueKind::None)) return false;
    return true;
}
static_assert(ValueRowsNameTheirKind(), "a value route names its kind, no other route does");

}  // namespace mxiroute
