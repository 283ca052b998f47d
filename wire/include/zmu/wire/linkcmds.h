// The command set of the older controllers' byte link: one row per host function, with the
// command byte and the shape of its operands and reply.
//
// The host libraries (ZMUT4, KT4715) frame each export from its row; the simulated older
// controller reads exactly the operand bytes the row's shape gives and answers with the reply the
// host reads. A new command is a new row. Several rows may share a byte (aliases such as
// `wrasmo` for `wrdigo`, and the three readers of command 140); they share its shape too.
//
// Wire encoding: a command byte, then the operands, int32 and doubles little-endian, no gaps. A
// reply begins with one acknowledge byte (the host ignores its value, except for `rs` and
// `rdSampleTime`, see their shapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zmu/wire/commands.h"

namespace zmu::wire::link {

enum class Shape : std::uint8_t {
    AxisWrite,         // int32 an, `size` bytes of the axis record from byte `field`
    AxisRead,          // int32 an -> ack, `size` bytes into the record at byte `field`
    BitWrite,          // int32 axis, int32 bit, int32 value (on the int32 at `field`)
    BitRead,           // int32 axis, int32 bit -> ack, int32 (bit of the int32 at `field`)
    AxisList,          // axis list: int32 count, count int32 axis numbers
    ListPerAxis,       // axis list, then `size` bytes for each listed axis
    ListFixedPerAxis,  // axis list, `size` fixed bytes, then 8 bytes for each listed axis
    ListFixed,         // axis list, then `size` fixed bytes
    Task,              // int32 task -> ack
    TaskStatus,        // int32 task -> ack, `reply` bytes
    CommonRead,        // int32 offset, int32 count -> ack, status byte, count bytes when 0
    CommonWrite,       // int32 offset, int32 count, count bytes -> ack, status byte
    TaskHeader,        // int32 task -> ack, int32 length, that many bytes
    TaskLine,          // int32 task -> ack, int32
    VarRead,           // int32 index -> ack, one `size`-byte element (index < 100) or 100 of them
    VarWrite,          // int32 index, one `size`-byte element
    Store,             // `size` bytes, kept by the controller in value cell `field`
    StoreAck,          // `size` bytes into cell `field` -> ack
    Fetch,             // `size` bytes -> ack, the last `reply` bytes of cell `field`
    Message,           // int32 index -> ack, int32 length, that many bytes
    ResetMotion,       // -> bytes until one equals the command byte (at most 10 read)
    SampleTime,        // -> the command byte as acknowledge, int32 (else one other byte)
    PointTable,        // int32 axis, int32 count, count x `size` bytes
    CamTable,          // int32 axis, `size` bytes (225 doubles)
    Recording,         // int32 axis -> ack, 2 doubles, 2 int32, `reply` bytes
    Block,             // uint16 length (head included), uint16 sub-code `field`, data
    BlockAnswer,       // -> ack, int32 length, that many bytes
    OsInfo,            // -> ack, `reply` bytes (the OS information block)
    Download,          // int32 size, 1024 bytes -> ack, status; after status 0 the rest in 1024s
};

struct Command {
    std::string_view name;
    std::uint8_t byte;
    Shape shape;
    std::uint16_t size;   // operand bytes as the shape says
    std::uint16_t field;  // record byte, value cell or block sub-code
    std::uint16_t reply;  // reply bytes after the acknowledge, as the shape says
};

inline constexpr std::size_t kAxes = 18;        // axis records of an older controller
inline constexpr std::size_t kVariables = 100;  // CI and CD variables
inline constexpr std::size_t kTasks = 4;
inline constexpr std::size_t kMessages = 18;  // message texts, index 0..17
inline constexpr std::size_t kRecordingValues = 1000;
inline constexpr std::size_t kRecordingPiece = 800;  // the recording is read in pieces of this
inline constexpr std::size_t kRecordingRecord = 28;
inline constexpr std::size_t kDownloadBlock = 1024;
inline constexpr std::size_t kBlockPiece = 1000;  // wrBlk sends its block in pieces of this
inline constexpr std::size_t kCamPoints = 225;
inline constexpr std::int32_t kBlockCommand = 113;
inline constexpr std::size_t kBlockLengthBytes = 2;  // the length word the controller always reads
inline constexpr std::size_t kBlockHeadBytes = 4;    // length word and sub-code

// Offsets in the 240-byte axis record (wire/axisrecord.h).
namespace at {
inline constexpr std::uint16_t kp = 4, jac = 52, jvl = 60, jtvl = 68, jovr = 76, hac = 84, hvl = 92,
                               rp = 100, dp = 108, tp = 116, dv = 124, lp = 132, aux = 140,
                               sll = 148, slr = 156, ipw = 164, mpe = 172, sdec = 180, gf = 188,
                               mcp = 196, axst = 200, lsm = 204, epc = 208, digi = 212, digo = 216,
                               ifs = 220, scratch3 = 236;
}

using S = Shape;
inline constexpr Command kCommands[] = {
    // One-axis writes: int32 an, then the field.
    {"uf", 0, S::AxisWrite, 48, at::kp, 0},
    {"wrjac", cmd::wrjac, S::AxisWrite, 8, at::jac, 0},
    {"wrjvl", cmd::wrjvl, S::AxisWrite, 8, at::jvl, 0},
    {"wrjtvl", cmd::wrjtvl, S::AxisWrite, 8, at::jtvl, 0},
    {"wrhac", cmd::wrhac, S::AxisWrite, 8, at::hac, 0},
    {"wrhvl", cmd::wrhvl, S::AxisWrite, 8, at::hvl, 0},
    {"wrrp", cmd::wrrp, S::AxisWrite, 8, at::rp, 0},
    {"wrdp", cmd::wrdp, S::AxisWrite, 8, at::dp, 0},
    {"shp", cmd::shp, S::AxisWrite, 8, at::tp, 0},
    {"wrdigo", cmd::wrdigo, S::AxisWrite, 4, at::digo, 0},
    {"wrasmo", 10, S::AxisWrite, 4, at::digo, 0},
    {"wrmcp", cmd::wrmcp, S::AxisWrite, 4, at::mcp, 0},
    {"wrjovr", cmd::wrjovr, S::AxisWrite, 8, at::jovr, 0},
    {"wrsll", cmd::wrsll, S::AxisWrite, 8, at::sll, 0},
    {"wrslr", cmd::wrslr, S::AxisWrite, 8, at::slr, 0},
    {"wripw", cmd::wripw, S::AxisWrite, 8, at::ipw, 0},
    {"wrmpe", cmd::wrmpe, S::AxisWrite, 8, at::mpe, 0},
    {"wrsdec", cmd::wrsdec, S::AxisWrite, 8, at::sdec, 0},
    {"wrgf", cmd::wrgf, S::AxisWrite, 8, at::gf, 0},
    {"wrlp", cmd::wrlp, S::AxisWrite, 8, at::lp, 0},
    {"wraux", cmd::wraux, S::AxisWrite, 8, at::aux, 0},
    {"rifs", cmd::rifs, S::AxisWrite, 4, at::ifs, 0},
    {"rasms", cmd::rasms, S::AxisWrite, 4, at::ifs, 0},
    {"rdigi", cmd::rdigi, S::AxisWrite, 4, at::digi, 0},
    {"wrlpndx", cmd::wrlpndx, S::AxisWrite, 8, at::lp, 0},
    {"wrtp", cmd::wrtp, S::AxisWrite, 8, at::tp, 0},
    // One-axis reads: int32 an -> ack, the field.
    {"rdrp", cmd::rdrp, S::AxisRead, 8, at::rp, 0},
    {"rddp", cmd::rddp, S::AxisRead, 8, at::dp, 0},
    {"rdtp", cmd::rdtp, S::AxisRead, 8, at::tp, 0},
    {"rddv", cmd::rddv, S::AxisRead, 8, at::dv, 0},
    {"rddigi", cmd::rddigi, S::AxisRead, 4, at::digi, 0},
    {"rdasmi", 16, S::AxisRead, 4, at::digi, 0},
    {"rdifs", cmd::rdifs, S::AxisRead, 4, at::ifs, 0},
    {"rdasms", 18, S::AxisRead, 4, at::ifs, 0},
    {"rdepc", cmd::rdepc, S::AxisRead, 4, at::epc, 0},
    {"rdasmepc", 20, S::AxisRead, 4, at::epc, 0},
    {"rddigo", cmd::rddigo, S::AxisRead, 4, at::digo, 0},
    {"rdasmo", 21, S::AxisRead, 4, at::digo, 0},
    {"rdlsm", cmd::rdlsm, S::AxisRead, 4, at::lsm, 0},
    {"rdaxst", cmd::rdaxst, S::AxisRead, 4, at::axst, 0},
    {"rdjac", cmd::rdjac, S::AxisRead, 8, at::jac, 0},
    {"rdjvl", cmd::rdjvl, S::AxisRead, 8, at::jvl, 0},
    {"rdjtvl", cmd::rdjtvl, S::AxisRead, 8, at::jtvl, 0},
    {"rdhac", cmd::rdhac, S::AxisRead, 8, at::hac, 0},
    {"rdhvl", cmd::rdhvl, S::AxisRead, 8, at::hvl, 0},
    {"rdmcp", cmd::rdmcp, S::AxisRead, 4, at::mcp, 0},
    {"rdjovr", cmd::rdjovr, S::AxisRead, 8, at::jovr, 0},
    {"rdf", cmd::rdf, S::AxisRead, 48, at::kp, 0},
    {"rdap", cmd::rdap, S::AxisRead, 240, 0, 0},
    {"rdsll", cmd::rdsll, S::AxisRead, 8, at::sll, 0},
    {"rdslr", cmd::rdslr, S::AxisRead, 8, at::slr, 0},
    {"rdipw", cmd::rdipw, S::AxisRead, 8, at::ipw, 0},
    {"rdmpe", cmd::rdmpe, S::AxisRead, 8, at::mpe, 0},
    {"rdsdec", cmd::rdsdec, S::AxisRead, 8, at::sdec, 0},
    {"rdgf", cmd::rdgf, S::AxisRead, 8, at::gf, 0},
    {"rdlp", cmd::rdlp, S::AxisRead, 8, at::lp, 0},
    {"rdaux", cmd::rdaux, S::AxisRead, 8, at::aux, 0},
    {"rdlpndx", cmd::rdlpndx, S::AxisRead, 8, at::lp, 0},
    {"rdrpd", cmd::rdrpd, S::AxisRead, 8, at::rp, 0},
    {"rddpd", cmd::rddpd, S::AxisRead, 8, at::dp, 0},
    {"rdtpd", cmd::rdtpd, S::AxisRead, 8, at::tp, 0},
    {"rdasmecs", cmd::rdasmecs, S::AxisRead, 4, at::scratch3, 0},
    // Bit commands: int32 axis, int32 bit.
    {"wrdigob", cmd::wrdigob, S::BitWrite, 12, at::digo, 0},
    {"wrasmob", 11, S::BitWrite, 12, at::digo, 0},
    {"rddigib", cmd::rddigib, S::BitRead, 8, at::digi, 4},
    {"rdasmib", 17, S::BitRead, 8, at::digi, 4},
    {"rdifsb", cmd::rdifsb, S::BitRead, 8, at::ifs, 4},
    {"rdasmsb", 19, S::BitRead, 8, at::ifs, 4},
    {"rddigob", cmd::rddigob, S::BitRead, 8, at::digo, 4},
    {"rdasmob", 22, S::BitRead, 8, at::digo, 4},
    {"rdaxstb", cmd::rdaxstb, S::BitRead, 8, at::axst, 4},
    // Axis-list commands.
    {"cl", cmd::cl, S::AxisList, 0, 0, 0},
    {"ol", cmd::ol, S::AxisList, 0, 0, 0},
    {"ra", cmd::ra, S::AxisList, 0, 0, 0},
    {"jhl", cmd::jhl, S::AxisList, 0, 0, 0},
    {"jhr", cmd::jhr, S::AxisList, 0, 0, 0},
    {"ssms", cmd::ssms, S::AxisList, 0, 0, 0},
    {"sstps", cmd::sstps, S::AxisList, 0, 0, 0},
    {"sdels", cmd::sdels, S::AxisList, 0, 0, 0},
    {"utrovr", cmd::utrovr, S::AxisList, 0, 0, 0},
    {"ms", cmd::ms, S::AxisList, 0, 0, 0},
    {"js", cmd::js, S::AxisList, 0, 0, 0},
    {"jr", cmd::jr, S::ListPerAxis, 8, at::tp, 0},
    {"ja", cmd::ja, S::ListPerAxis, 8, at::tp, 0},
    {"jhi", cmd::jhi, S::ListPerAxis, 8, at::tp, 0},
    {"mlr", cmd::mlr, S::ListFixedPerAxis, 24, 0, 0},
    {"mla", cmd::mla, S::ListFixedPerAxis, 24, 0, 0},
    {"smlr", cmd::smlr, S::ListFixedPerAxis, 24, 0, 0},
    {"smla", cmd::smla, S::ListFixedPerAxis, 24, 0, 0},
    {"mcr", cmd::mcr, S::ListFixed, 48, 0, 0},
    {"mca", cmd::mca, S::ListFixed, 48, 0, 0},
    {"smcr", cmd::smcr, S::ListFixed, 48, 0, 0},
    {"smca", cmd::smca, S::ListFixed, 48, 0, 0},
    {"mhr", cmd::mhr, S::ListFixedPerAxis, 48, 0, 0},
    {"mha", cmd::mha, S::ListFixedPerAxis, 48, 0, 0},
    {"smhr", cmd::smhr, S::ListFixedPerAxis, 48, 0, 0},
    {"smha", cmd::smha, S::ListFixedPerAxis, 48, 0, 0},
    {"lprs", cmd::lprs, S::ListFixed, 28, 0, 0},
    // Program tasks.
    {"startcnct", cmd::startcnct, S::Task, 4, 0, 0},
    {"stopcnct", cmd::stopcnct, S::Task, 4, 0, 0},
    {"contcnct", cmd::contcnct, S::Task, 4, 0, 0},
    {"stepcnct2", 59, S::Task, 4, 0, 0},
    {"stepcnct", cmd::stepcnct, S::Task, 4, 0, 0},
    {"initcnct", 115, S::Task, 4, 0, 0},
    {"rdcncts", cmd::rdcncts, S::TaskStatus, 4, 0, 20},
    {"rdcbcnct", cmd::rdcbcnct, S::CommonRead, 8, 0, 0},
    {"wrcbcnct", cmd::wrcbcnct, S::CommonWrite, 8, 0, 0},
    {"getcnctfh", cmd::getcnctfh, S::TaskHeader, 4, 0, 0},
    {"getcnctsrclinenr", cmd::getcnctsrclinenr, S::TaskLine, 4, 0, 4},
    // Task variables.
    {"rdci", cmd::rdci, S::VarRead, 4, 0, 0},
    {"rdcd", cmd::rdcd, S::VarRead, 8, 0, 0},
    {"wrci", cmd::wrci, S::VarWrite, 4, 0, 0},
    {"wrcd", cmd::wrcd, S::VarWrite, 8, 0, 0},
    // Controller-wide commands; the value cells pair each write with its read.
    {"ctru", cmd::ctru, S::Store, 8, 1, 0},
    {"rs", cmd::rs, S::ResetMotion, 0, 0, 0},
    {"azo", cmd::azo, S::Store, 4, 2, 0},
    {"wrledrd", cmd::wrledrd, S::Store, 4, 3, 0},
    {"wrledyl", cmd::wrledyl, S::Store, 4, 4, 0},
    {"wrledgn", cmd::wrledgn, S::Store, 4, 5, 0},
    {"rdledrd", cmd::rdledrd, S::Fetch, 0, 3, 4},
    {"rdledyl", cmd::rdledyl, S::Fetch, 0, 4, 4},
    {"rdledgn", cmd::rdledgn, S::Fetch, 0, 5, 4},
    {"rdirqpc", cmd::rdirqpc, S::Fetch, 0, 6, 4},
    {"wrtrovr", cmd::wrtrovr, S::Store, 8, 7, 0},
    {"rdtrovr", cmd::rdtrovr, S::Fetch, 0, 7, 8},
    {"burnaplpar", cmd::burnaplpar, S::Store, 4, 8, 0},
    {"gettimers", cmd::gettimers, S::Fetch, 4, 9, 12},
    {"getmsgstr", cmd::getmsgstr, S::Message, 4, 0, 0},
    {"GetScan", 140, S::Message, 4, 0, 0},
    {"gettskstr", 140, S::Message, 4, 0, 0},
    {"wrcv", 247, S::Store, 12, 10, 0},
    {"rdcv", 248, S::Fetch, 4, 10, 8},
    {"cm", cmd::cm, S::Store, 8, 11, 0},
    {"rdSampleTime", cmd::rdSampleTime, S::SampleTime, 0, 0, 4},
    // Tables and parameter records.
    {"spd", cmd::spd, S::PointTable, 8, 0, 0},
    {"spvtd", cmd::spvtd, S::PointTable, 24, 0, 0},
    {"lps", cmd::lps, S::Store, 8, 12, 0},
    {"lpr", cmd::lpr, S::Store, 28, 13, 0},
    {"olsr", cmd::olsr, S::Store, 20, 14, 0},
    {"spd2d", cmd::spd2d, S::StoreAck, 172, 15, 0},
    {"scp", cmd::scp, S::CamTable, 1800, 0, 0},
    // Recording reads.
    {"rdlrpr", cmd::rdlrpr, S::Recording, 4, 0, 8000},
    {"rdldpr", cmd::rdldpr, S::Recording, 4, 0, 8000},
    {"rdlmcpr", 252, S::Recording, 4, 0, 8000},
    // Block command and its answer; `field` is the sub-code, `size` the block length.
    {"wrBlk", cmd::wrBlk, S::Block, 0, 0, 0},
    {"ssf", 113, S::Block, 20, 1, 0},
    {"SetScanMode", 113, S::Block, 20, 1, 0},
    {"ResetScanMode", 113, S::Block, 20, 1, 0},
    {"rdAin", cmd::rdAin, S::Block, 12, 3, 4},
    {"rdopin", 113, S::Block, 8, 4, 4},
    {"rdopout", 113, S::Block, 8, 5, 4},
    {"wropout", 113, S::Block, 12, 6, 0},
    {"wribscs", 113, S::Block, 12, 7, 0},
    {"rdibscs", 113, S::Block, 8, 8, 4},
    {"wribsdata", 113, S::Block, 12, 9, 0},
    {"rdibsdata", 113, S::Block, 8, 10, 4},
    {"szp", 113, S::Block, 16, 11, 0},
    {"rdBlk", cmd::rdBlk, S::BlockAnswer, 0, 0, 0},
    // Start-up and downloads.
    {"zmuinit", 255, S::OsInfo, 0, 0, 48},
    {"txbf", cmd::txbf, S::Download, 1028, 0, 1},
};

// The row of a host function; a name without a row does not compile where a constant is needed.
consteval const Command& Row(std::string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return c;
    throw "no such command";
}

// The first row of a command byte (its shape is every row's of that byte), or null.
constexpr const Command* RowOfByte(std::uint8_t byte) {
    for (const Command& c : kCommands)
        if (c.byte == byte) return &c;
    return nullptr;
}

// Block sub-codes whose block command is answered at once with the acknowledge byte and an int32.
constexpr bool BlockAnswered(std::uint16_t subcode) {
    for (const Command& c : kCommands)
        if (c.shape == Shape::Block && c.field == subcode && c.reply != 0) return true;
    return false;
}

}  // namespace zmu::wire::link
