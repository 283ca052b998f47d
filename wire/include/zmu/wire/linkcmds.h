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
    {"wrjac", 2, S::AxisWrite, 8, at::jac, 0},
    {"wrjvl", 3, S::AxisWrite, 8, at::jvl, 0},
    {"wrjtvl", 4, S::AxisWrite, 8, at::jtvl, 0},
    {"wrhac", 5, S::AxisWrite, 8, at::hac, 0},
    {"wrhvl", 6, S::AxisWrite, 8, at::hvl, 0},
    {"wrrp", 7, S::AxisWrite, 8, at::rp, 0},
    {"wrdp", 8, S::AxisWrite, 8, at::dp, 0},
    {"shp", 9, S::AxisWrite, 8, at::tp, 0},
    {"wrdigo", 10, S::AxisWrite, 4, at::digo, 0},
    {"wrasmo", 10, S::AxisWrite, 4, at::digo, 0},
    {"wrmcp", 69, S::AxisWrite, 4, at::mcp, 0},
    {"wrjovr", 79, S::AxisWrite, 8, at::jovr, 0},
    {"wrsll", 87, S::AxisWrite, 8, at::sll, 0},
    {"wrslr", 89, S::AxisWrite, 8, at::slr, 0},
    {"wripw", 91, S::AxisWrite, 8, at::ipw, 0},
    {"wrmpe", 93, S::AxisWrite, 8, at::mpe, 0},
    {"wrsdec", 95, S::AxisWrite, 8, at::sdec, 0},
    {"wrgf", 97, S::AxisWrite, 8, at::gf, 0},
    {"wrlp", 101, S::AxisWrite, 8, at::lp, 0},
    {"wraux", 106, S::AxisWrite, 8, at::aux, 0},
    {"rifs", 107, S::AxisWrite, 4, at::ifs, 0},
    {"rasms", 107, S::AxisWrite, 4, at::ifs, 0},
    {"rdigi", 108, S::AxisWrite, 4, at::digi, 0},
    {"wrlpndx", 110, S::AxisWrite, 8, at::lp, 0},
    {"wrtp", 128, S::AxisWrite, 8, at::tp, 0},
    // One-axis reads: int32 an -> ack, the field.
    {"rdrp", 12, S::AxisRead, 8, at::rp, 0},
    {"rddp", 13, S::AxisRead, 8, at::dp, 0},
    {"rdtp", 14, S::AxisRead, 8, at::tp, 0},
    {"rddv", 15, S::AxisRead, 8, at::dv, 0},
    {"rddigi", 16, S::AxisRead, 4, at::digi, 0},
    {"rdasmi", 16, S::AxisRead, 4, at::digi, 0},
    {"rdifs", 18, S::AxisRead, 4, at::ifs, 0},
    {"rdasms", 18, S::AxisRead, 4, at::ifs, 0},
    {"rdepc", 20, S::AxisRead, 4, at::epc, 0},
    {"rdasmepc", 20, S::AxisRead, 4, at::epc, 0},
    {"rddigo", 21, S::AxisRead, 4, at::digo, 0},
    {"rdasmo", 21, S::AxisRead, 4, at::digo, 0},
    {"rdlsm", 23, S::AxisRead, 4, at::lsm, 0},
    {"rdaxst", 24, S::AxisRead, 4, at::axst, 0},
    {"rdjac", 26, S::AxisRead, 8, at::jac, 0},
    {"rdjvl", 27, S::AxisRead, 8, at::jvl, 0},
    {"rdjtvl", 28, S::AxisRead, 8, at::jtvl, 0},
    {"rdhac", 29, S::AxisRead, 8, at::hac, 0},
    {"rdhvl", 30, S::AxisRead, 8, at::hvl, 0},
    {"rdmcp", 68, S::AxisRead, 4, at::mcp, 0},
    {"rdjovr", 80, S::AxisRead, 8, at::jovr, 0},
    {"rdf", 84, S::AxisRead, 48, at::kp, 0},
    {"rdap", 85, S::AxisRead, 240, 0, 0},
    {"rdsll", 86, S::AxisRead, 8, at::sll, 0},
    {"rdslr", 88, S::AxisRead, 8, at::slr, 0},
    {"rdipw", 90, S::AxisRead, 8, at::ipw, 0},
    {"rdmpe", 92, S::AxisRead, 8, at::mpe, 0},
    {"rdsdec", 94, S::AxisRead, 8, at::sdec, 0},
    {"rdgf", 98, S::AxisRead, 8, at::gf, 0},
    {"rdlp", 100, S::AxisRead, 8, at::lp, 0},
    {"rdaux", 105, S::AxisRead, 8, at::aux, 0},
    {"rdlpndx", 109, S::AxisRead, 8, at::lp, 0},
    {"rdrpd", 129, S::AxisRead, 8, at::rp, 0},
    {"rddpd", 130, S::AxisRead, 8, at::dp, 0},
    {"rdtpd", 131, S::AxisRead, 8, at::tp, 0},
    {"rdasmecs", 141, S::AxisRead, 4, at::scratch3, 0},
    // Bit commands: int32 axis, int32 bit.
    {"wrdigob", 11, S::BitWrite, 12, at::digo, 0},
    {"wrasmob", 11, S::BitWrite, 12, at::digo, 0},
    {"rddigib", 17, S::BitRead, 8, at::digi, 4},
    {"rdasmib", 17, S::BitRead, 8, at::digi, 4},
    {"rdifsb", 19, S::BitRead, 8, at::ifs, 4},
    {"rdasmsb", 19, S::BitRead, 8, at::ifs, 4},
    {"rddigob", 22, S::BitRead, 8, at::digo, 4},
    {"rdasmob", 22, S::BitRead, 8, at::digo, 4},
    {"rdaxstb", 25, S::BitRead, 8, at::axst, 4},
    // Axis-list commands.
    {"cl", 31, S::AxisList, 0, 0, 0},
    {"ol", 32, S::AxisList, 0, 0, 0},
    {"ra", 33, S::AxisList, 0, 0, 0},
    {"jhl", 39, S::AxisList, 0, 0, 0},
    {"jhr", 40, S::AxisList, 0, 0, 0},
    {"ssms", 53, S::AxisList, 0, 0, 0},
    {"sstps", 54, S::AxisList, 0, 0, 0},
    {"sdels", 55, S::AxisList, 0, 0, 0},
    {"utrovr", 83, S::AxisList, 0, 0, 0},
    {"ms", 102, S::AxisList, 0, 0, 0},
    {"js", 103, S::AxisList, 0, 0, 0},
    {"jr", 36, S::ListPerAxis, 8, at::tp, 0},
    {"ja", 37, S::ListPerAxis, 8, at::tp, 0},
    {"jhi", 38, S::ListPerAxis, 8, at::tp, 0},
    {"mlr", 41, S::ListFixedPerAxis, 24, 0, 0},
    {"mla", 42, S::ListFixedPerAxis, 24, 0, 0},
    {"smlr", 47, S::ListFixedPerAxis, 24, 0, 0},
    {"smla", 48, S::ListFixedPerAxis, 24, 0, 0},
    {"mcr", 43, S::ListFixed, 48, 0, 0},
    {"mca", 44, S::ListFixed, 48, 0, 0},
    {"smcr", 49, S::ListFixed, 48, 0, 0},
    {"smca", 50, S::ListFixed, 48, 0, 0},
    {"mhr", 45, S::ListFixedPerAxis, 48, 0, 0},
    {"mha", 46, S::ListFixedPerAxis, 48, 0, 0},
    {"smhr", 51, S::ListFixedPerAxis, 48, 0, 0},
    {"smha", 52, S::ListFixedPerAxis, 48, 0, 0},
    {"lprs", 142, S::ListFixed, 28, 0, 0},
    // Program tasks.
    {"startcnct", 57, S::Task, 4, 0, 0},
    {"stopcnct", 58, S::Task, 4, 0, 0},
    {"contcnct", 59, S::Task, 4, 0, 0},
    {"stepcnct2", 59, S::Task, 4, 0, 0},
    {"stepcnct", 60, S::Task, 4, 0, 0},
    {"initcnct", 115, S::Task, 4, 0, 0},
    {"rdcncts", 61, S::TaskStatus, 4, 0, 20},
    {"rdcbcnct", 62, S::CommonRead, 8, 0, 0},
    {"wrcbcnct", 63, S::CommonWrite, 8, 0, 0},
    {"getcnctfh", 138, S::TaskHeader, 4, 0, 0},
    {"getcnctsrclinenr", 139, S::TaskLine, 4, 0, 4},
    // Task variables.
    {"rdci", 64, S::VarRead, 4, 0, 0},
    {"rdcd", 65, S::VarRead, 8, 0, 0},
    {"wrci", 66, S::VarWrite, 4, 0, 0},
    {"wrcd", 67, S::VarWrite, 8, 0, 0},
    // Controller-wide commands; the value cells pair each write with its read.
    {"ctru", 1, S::Store, 8, 1, 0},
    {"rs", 34, S::ResetMotion, 0, 0, 0},
    {"azo", 35, S::Store, 4, 2, 0},
    {"wrledrd", 70, S::Store, 4, 3, 0},
    {"wrledyl", 71, S::Store, 4, 4, 0},
    {"wrledgn", 72, S::Store, 4, 5, 0},
    {"rdledrd", 73, S::Fetch, 0, 3, 4},
    {"rdledyl", 74, S::Fetch, 0, 4, 4},
    {"rdledgn", 75, S::Fetch, 0, 5, 4},
    {"rdirqpc", 76, S::Fetch, 0, 6, 4},
    {"wrtrovr", 81, S::Store, 8, 7, 0},
    {"rdtrovr", 82, S::Fetch, 0, 7, 8},
    {"burnaplpar", 136, S::Store, 4, 8, 0},
    {"gettimers", 137, S::Fetch, 4, 9, 12},
    {"getmsgstr", 140, S::Message, 4, 0, 0},
    {"GetScan", 140, S::Message, 4, 0, 0},
    {"gettskstr", 140, S::Message, 4, 0, 0},
    {"wrcv", 247, S::Store, 12, 10, 0},
    {"rdcv", 248, S::Fetch, 4, 10, 8},
    {"cm", 250, S::Store, 8, 11, 0},
    {"rdSampleTime", 251, S::SampleTime, 0, 0, 4},
    // Tables and parameter records.
    {"spd", 96, S::PointTable, 8, 0, 0},
    {"spvtd", 99, S::PointTable, 24, 0, 0},
    {"lps", 104, S::Store, 8, 12, 0},
    {"lpr", 132, S::Store, 28, 13, 0},
    {"olsr", 135, S::Store, 20, 14, 0},
    {"spd2d", 246, S::StoreAck, 172, 15, 0},
    {"scp", 254, S::CamTable, 1800, 0, 0},
    // Recording reads.
    {"rdlrpr", 133, S::Recording, 4, 0, 8000},
    {"rdldpr", 134, S::Recording, 4, 0, 8000},
    {"rdlmcpr", 252, S::Recording, 4, 0, 8000},
    // Block command and its answer; `field` is the sub-code, `size` the block length.
    {"wrBlk", 113, S::Block, 0, 0, 0},
    {"ssf", 113, S::Block, 20, 1, 0},
    {"SetScanMode", 113, S::Block, 20, 1, 0},
    {"ResetScanMode", 113, S::Block, 20, 1, 0},
    {"rdAin", 113, S::Block, 12, 3, 4},
    {"rdopin", 113, S::Block, 8, 4, 4},
    {"rdopout", 113, S::Block, 8, 5, 4},
    {"wropout", 113, S::Block, 12, 6, 0},
    {"wribscs", 113, S::Block, 12, 7, 0},
    {"rdibscs", 113, S::Block, 8, 8, 4},
    {"wribsdata", 113, S::Block, 12, 9, 0},
    {"rdibsdata", 113, S::Block, 8, 10, 4},
    {"szp", 113, S::Block, 16, 11, 0},
    {"rdBlk", 114, S::BlockAnswer, 0, 0, 0},
    // Start-up and downloads.
    {"zmuinit", 255, S::OsInfo, 0, 0, 48},
    {"txbf", 56, S::Download, 1028, 0, 1},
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
