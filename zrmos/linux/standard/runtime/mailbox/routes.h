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

namespace zmu::runtime {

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

// A value command's row: served by Value, with its kind and answer flags (every other row names
// no kind).
constexpr Route V(std::int32_t number, ValueKind kind, std::uint8_t flags) {
    return {number, Value, kind, flags};
}

// clang-format off
inline constexpr Route kRoutes[] = {
    {cmd::ctru, TaskUnits},
    V(cmd::wrjac, WD, kEcho),
    V(cmd::wrjvl, WD, kEcho),
    V(cmd::wrjtvl, WD, kEcho),
    V(cmd::wrhac, WD, kEcho),
    V(cmd::wrhvl, WD, kEcho),
    V(cmd::wrrp, WD, kEcho),
    V(cmd::wrdp, WD, kEcho),
    {cmd::shp, MachineFunction},
    V(cmd::wrdigo, WI, kEcho),
    V(cmd::wrdigob, WB, 0),
    V(cmd::rdrp, RD, kEcho),
    V(cmd::rddp, RD, kEcho),
    V(cmd::rdtp, RD, kEcho),
    V(cmd::rddv, RD, kEcho),
    V(cmd::rddigi, RI, kEcho),
    V(cmd::rddigib, RB, kEcho),
    V(cmd::rdifs, RI, kEcho),
    V(cmd::rdifsb, RB, kEcho),
    V(cmd::rdepc, RI, kEcho),
    V(cmd::rddigo, RI, kEcho),
    V(cmd::rddigob, RB, kEcho),
    V(cmd::rdlsm, RI, kEcho),
    V(cmd::rdaxst, RI, kEcho),
    V(cmd::rdaxstb, RB, kEcho),
    V(cmd::rdjac, RD, kEcho),
    V(cmd::rdjvl, RD, kEcho),
    V(cmd::rdjtvl, RD, kEcho),
    V(cmd::rdhac, RD, kEcho),
    V(cmd::rdhvl, RD, kEcho),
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
    V(cmd::rdmcp, RI, kEcho),
    V(cmd::wrmcp, WI, kEcho),
    {cmd::wrledrd, LedsAndLine},
    {cmd::wrledyl, LedsAndLine},
    {cmd::wrledgn, LedsAndLine},
    {cmd::rdledrd, LedsAndLine},
    {cmd::rdledyl, LedsAndLine},
    {cmd::rdledgn, LedsAndLine},
    {cmd::rdirqpc, LedsAndLine},
    {cmd::Dummy, Status},
    V(cmd::wrjovr, WD, kEcho),
    V(cmd::rdjovr, RD, kEcho),
    V(cmd::wrtrovr, WS, 0),
    {cmd::rdtrovr, DirectRead},
    {cmd::utrovr, MachineFunction},
    {cmd::rdf, DirectRead},
    {cmd::rdap, Transfer},
    V(cmd::rdsll, RD, kEcho),
    V(cmd::wrsll, WD, kEcho),
    V(cmd::rdslr, RD, kEcho),
    V(cmd::wrslr, WD, kEcho),
    V(cmd::rdipw, RD, kEcho),
    V(cmd::wripw, WD, kEcho),
    V(cmd::rdmpe, RD, kEcho),
    V(cmd::wrmpe, WD, kEcho),
    V(cmd::rdsdec, RD, kEcho),
    V(cmd::wrsdec, WD, kEcho),
    {cmd::spd, Motion},
    V(cmd::wrgf, WD, kEcho),
    V(cmd::rdgf, RD, kEcho),
    {cmd::spvtd, Motion},
    V(cmd::rdlp, RD, kEcho),
    V(cmd::wrlp, WD, kEcho),
    {cmd::ms, Motion},
    {cmd::js, Motion},
    {cmd::lps, MachineFunction},
    V(cmd::rdaux, RD, kEcho),
    V(cmd::wraux, WD, kEcho),
    V(cmd::rifs, WI, kEcho),
    V(cmd::rdigi, WI, kEcho),
    V(cmd::rdlpndx, RD, kEcho),
    V(cmd::wrlpndx, WD, kEcho),
    {cmd::mca3d, Motion},
    {cmd::ssf, Motion},
    {cmd::wrBlk, MachineFunction},
    V(cmd::wrJerkRel, WD, kEcho),
    V(cmd::rdJerkRel, RD, kEcho),
    V(cmd::wrJerk, WD, kEcho),
    V(cmd::rdJerk, RD, kEcho),
    {cmd::spda, Motion},
    {cmd::spdr, Motion},
    {cmd::sstvl, Motion},
    V(cmd::wrtp, WD, kEcho),
    V(cmd::rdrpd, RD, kEcho),
    V(cmd::rddpd, RD, kEcho),
    V(cmd::rdtpd, RD, kEcho),
    {cmd::lpr, MachineFunction},
    {cmd::rdlrpr, MachineFunction},
    {cmd::rdldpr, MachineFunction},
    {cmd::olsr, Motion},
    {cmd::burnaplpar, Transfer},
    {cmd::gettimers, Status},
    {cmd::getcnctfh, Transfer},
    {cmd::getcnctsrclinenr, Transfer},
    {cmd::getmsgstr, Status},
    V(cmd::rdasmecs, RI, kEcho),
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
    V(cmd::szp, WD, kEcho | kWaitForSample),
    {cmd::LdSSplineA, Motion},
    {cmd::LdSSplineR, Motion},
    {cmd::ExeSSpline, Motion},
    {cmd::clv, MachineFunction},
    V(cmd::rdrv, RD, kEcho),
    V(cmd::rdPE, RD, kEcho),
    V(cmd::rdGCR, RI, kEcho),
    V(cmd::wrGCR, WI, kEcho),
    V(cmd::szpa, WD, kEcho | kWaitForSample),
    V(cmd::szpr, WD, kEcho | kWaitForSample),
    {cmd::mcr3d, Motion},
    {cmd::smca3d, Motion},
    {cmd::smcr3d, Motion},
    V(cmd::rdSpecFunc, RI, kEcho),
    V(cmd::wrSpecFunc, WI, kEcho),
    V(cmd::wrModeReg, WI, kEcho | kAxisNotUsed),
    V(cmd::rdModeReg, RI, kEcho | kAxisNotUsed),
    V(cmd::wrMDVel, WD, kEcho),
    V(cmd::rdMDVel, RD, kEcho),
    V(cmd::rdMCiS, RI, kEcho),
    V(cmd::wrMaxVel, WD, kEcho),
    V(cmd::rdMaxVel, RD, kEcho),
    V(cmd::rdPldVersion, RI, kEcho | kWordNotUsed),
    V(cmd::wrdpoffset, WD, kEcho),
    V(cmd::rddpoffset, RD, kEcho),
    V(cmd::wrMaxAcc, WD, kEcho),
    V(cmd::rdMaxAcc, RD, kEcho),
    V(cmd::rdEffRadius, RD, kEcho),
    V(cmd::wrEffRadius, WD, kEcho),
    V(cmd::rdnfrax, RI, kEcho | kAxisNotUsed),
    V(cmd::wrnfrax, WI, kEcho | kAxisNotUsed),
    V(cmd::wrErrorReg, WI, kEcho | kAxisNotUsed),
    V(cmd::rdErrorReg, RI, kEcho | kAxisNotUsed),
    V(cmd::rdOsVersion, RI, kEcho | kWordNotUsed),
    V(cmd::rdControllerFlags, RI, kEcho),
    V(cmd::wrControllerFlags, WI, kEcho),
    {cmd::rdlmcpr, MachineFunction},
    V(cmd::rdZeroOffset, RD, kEcho),
    V(cmd::wrslsp, WD, kEcho),
    V(cmd::rdslsp, RD, kEcho),
    {cmd::accstop, Motion},
    {cmd::getEnvStr, Status},
    {cmd::gettskstr, Transfer},
    {cmd::gettskinfo, Transfer},
    V(cmd::rdNumDigIO, RI, kEcho | kWordNotUsed),
    V(cmd::rdptp, RD, kEcho),
    V(cmd::rdpir, RI, kEcho | kAxisNotUsed),
    {cmd::rddtv, DirectRead},
    V(cmd::rdgfaux, RD, kEcho),
    V(cmd::wrgfaux, WD, kEcho),
    V(cmd::wrSplineBlockSize, WI, kEcho | kAxisNotUsed),
    V(cmd::rdSplineBlockSize, RI, kEcho | kAxisNotUsed),
    V(cmd::rdSampleTimeExpansion, RI, kEcho | kAxisNotUsed),
    V(cmd::wrSampleTimeExpansion, WI, kEcho | kAxisNotUsed),
    {cmd::rdtrovrst, DirectRead},
    V(cmd::wrtrovrst, WS, kEcho),
    V(cmd::rdrpsync, RD, kEcho),
    V(cmd::rdauxsync, RD, kEcho),
    V(cmd::wrdvoffset, WD, kEcho),
    V(cmd::rddvoffset, RD, kEcho),
    {cmd::RPtoDP, MachineFunction},
    {cmd::cbcnctaddr, Transfer},
    {cmd::freeOptionHandle, Transfer},
    {cmd::wrOptionInt, Transfer},
    {cmd::rdOptionInt, Transfer},
    {cmd::wrOptionDbl, Transfer},
    {cmd::rdOptionDbl, Transfer},
    {cmd::wrOptionBuf, Transfer},
    {cmd::rdOptionBuf, Transfer},
    V(cmd::wrVBError, WD, kEcho),
    V(cmd::rdVBError, RD, kEcho),
    V(cmd::wrShortProfile, WS, kEcho),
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
    V(cmd::wrtrac, WS, kEcho),
    {cmd::rdtrac, DirectRead},
    V(cmd::wrtrvl, WS, kEcho),
    {cmd::rdtrvl, DirectRead},
    V(cmd::wrtrtvl, WS, kEcho),
    {cmd::rdtrtvl, DirectRead},
    {cmd::VelToAOut, Transfer},
    {cmd::SelectTable, Transfer},
    V(cmd::rdPcapIndex, RI, kEcho),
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

}  // namespace mxiroute

}  // namespace zmu::runtime
