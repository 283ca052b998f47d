// The records of the system-data file SYSTEM.DAT, in the current format V2.60 and in the older
// formats that the converter reads and writes.
//
// A file is a header area followed by five blocks, back to back: the per-axis parameter records,
// the per-axis name and type records, one board record, the per-axis digital-input entries and
// the per-axis digital-output entries. SystemImage holds one file of a given format; Encode and
// Decode turn it into bytes and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "zmu/sysdata/fileheader.h"
#include "zmu/wire/axiscom.h"

namespace zmu::sysdata {

using wire::AXISCOM;
using wire::unitval;

// ---------------------------------------------------------------------------------------------
// V2.60 records (AXISCOM lives in wire/: the controller keeps the same record per axis)

inline constexpr std::size_t kAxisNameSize = 12;  // at most 11 characters and a NUL

struct AXIS {
    char sn[kAxisNameSize];  // axis name; the compiler declares it as the axis's symbol
    std::int32_t mt;         // motor type, see kMotorType...
    std::int32_t at;         // axis type: 0 translatoric, 1 rotatoric
    std::int32_t dispprec;   // decimals shown for positions, 0..9
    std::int32_t invmotcom;  // 1: invert the motor command output
    std::int32_t invcntdir;  // 1: invert the encoder count direction
    std::int32_t ndxpol;     // bit 0: index pulse polarity "-"; bit 1: hardware latch inverted
    std::int32_t useenc;     // 1: a stepper axis uses its encoder for position feedback
};
static_assert(sizeof(AXIS) == 40);
static_assert(offsetof(AXIS, sn) == 0);
static_assert(offsetof(AXIS, mt) == 12);
static_assert(offsetof(AXIS, at) == 16);
static_assert(offsetof(AXIS, dispprec) == 20);
static_assert(offsetof(AXIS, invmotcom) == 24);
static_assert(offsetof(AXIS, invcntdir) == 28);
static_assert(offsetof(AXIS, ndxpol) == 32);
static_assert(offsetof(AXIS, useenc) == 36);

inline constexpr std::int32_t kNdxpolIndexNegative = 1;
inline constexpr std::int32_t kNdxpolLatchInverted = 2;  // `INVHWL`

// Motor types (`mt`).
enum : std::int32_t {
    kMotorTypeServo = 0,
    kMotorTypeStepper = 1,
    kMotorTypeEcCsp = 100,
    kMotorTypeEcCsv = 101,
    kMotorTypeEcCst = 102,
    kMotorTypeEcSimCsp = 110,
    kMotorTypeEcSimCsv = 111,
    kMotorTypeEcSimCst = 112,
};

struct BOARD {
    char name[12];           // board name, "ZMUTSR" from the generator
    std::int32_t notMaster;  // 0: master board with the PC link; 1: not the master
    std::int32_t ioBase;     // I/O base address 0x200..0x3E0 in steps of 0x20
    std::int32_t interrupt;  // hardware interrupt 2..7
    std::int32_t value;      // written as 96 by the generator; no host tool reads it
};
static_assert(sizeof(BOARD) == 28);
static_assert(offsetof(BOARD, name) == 0);
static_assert(offsetof(BOARD, notMaster) == 12);
static_assert(offsetof(BOARD, ioBase) == 16);
static_assert(offsetof(BOARD, interrupt) == 20);
static_assert(offsetof(BOARD, value) == 24);

// Entry n = 1 when digital input n is inverted (inputs 16.. by model in entries 20..31).
using DIGINPUTS = std::array<std::int32_t, 32>;
// Entries 0..15: special function of output k; entries 16..31: 1 when output k is set at reset.
using DIGOUTPUTS = std::array<std::int32_t, 32>;
static_assert(sizeof(DIGINPUTS) == 128);
static_assert(sizeof(DIGOUTPUTS) == 128);

inline constexpr int kOutputResetEntry = 16;  // DIGOUTPUTS[16 + k]: output k set at reset

// Special functions of a digital output.
enum : std::int32_t {
    kDoNofunc = 0,
    kDoPae = 1,
    kDoIp = 2,
    kDoMpe = 3,
    kDoSignSpec = 4,
};

// ---------------------------------------------------------------------------------------------
// Records of the older formats

// Header of the versions up to V2.10: 128 bytes.
#pragma pack(push, 1)
struct ShortFileHeader {
    std::int32_t taskNumber;
    char firstName[13];
    char secondName[13];
    char identification[25];  // e.g. "SYSFILE ZMU-9 V2.00"
    char dateText[73];
};
#pragma pack(pop)
static_assert(sizeof(ShortFileHeader) == 128);
static_assert(offsetof(ShortFileHeader, firstName) == 4);
static_assert(offsetof(ShortFileHeader, secondName) == 17);
static_assert(offsetof(ShortFileHeader, identification) == 30);
static_assert(offsetof(ShortFileHeader, dateText) == 55);

// Per-axis parameters of V2.00 and V2.10: the AXISCOM fields in another order, with the
// display-unit word right after the gains and without `dosignbits`. Doubles from offset 52 on
// lie on 4-byte boundaries, so the value groups there are PackedUnitval, a unitval of alignment
// 4 that may be referenced where it lies.
#pragma pack(push, 4)
struct PackedUnitval {
    double val;
    double incr;
    std::int32_t uden;
    std::int32_t unum;
};

struct AxisParamsV200 {
    double kp, ki, kd, kpl, kfca, kfcv;
    std::int16_t prdu;  // the 4-byte field that AXISCOM keeps at 512
    std::uint8_t norangelimit;
    std::uint8_t reserved51;
    PackedUnitval gf, slsp, jac, jvl, jtvl, hac, hvl, mpe, sdec, sll, slr, ipw, ssvl;
    PackedUnitval zo0, zo1, zo2, zo3, zo4;
    double mcpmax, mcpmin, mcpcp, mcpcn;
    std::uint8_t axflags;
    std::uint8_t reserved517;
    std::int16_t mtcopy;
    std::uint32_t dinvbits, doinitbits, dopaebits, doipbits, dompebits;
    std::int32_t sfi[32];
    std::int32_t sll_swt;
    std::int32_t slr_swt;
};

// Per-axis parameters of V1.71: as V2.00 up to byte 539, then only nine input functions.
struct AxisParamsV171 {
    double kp, ki, kd, kpl, kfca, kfcv;
    std::int16_t prdu;
    std::uint8_t norangelimit;
    std::uint8_t reserved51;
    PackedUnitval gf, slsp, jac, jvl, jtvl, hac, hvl, mpe, sdec, sll, slr, ipw, ssvl;
    PackedUnitval zo0, zo1, zo2, zo3, zo4;
    double mcpmax, mcpmin, mcpcp, mcpcn;
    std::uint8_t axflags;
    std::uint8_t reserved517;
    std::int16_t mtcopy;
    std::uint32_t dinvbits, doinitbits, dopaebits, doipbits, dompebits;
    std::int32_t sfi[9];
    std::int32_t sll_swt;
    std::int32_t slr_swt;
};
#pragma pack(pop)

static_assert(sizeof(PackedUnitval) == 24 && alignof(PackedUnitval) == 4);
static_assert(offsetof(PackedUnitval, uden) == 16);
static_assert(offsetof(PackedUnitval, unum) == 20);
static_assert(sizeof(AxisParamsV200) == 676);
static_assert(offsetof(AxisParamsV200, kfcv) == 40);
static_assert(offsetof(AxisParamsV200, prdu) == 48);
static_assert(offsetof(AxisParamsV200, norangelimit) == 50);
static_assert(offsetof(AxisParamsV200, gf) == 52);
static_assert(offsetof(AxisParamsV200, ssvl) == 340);
static_assert(offsetof(AxisParamsV200, zo0) == 364);
static_assert(offsetof(AxisParamsV200, zo4) == 460);
static_assert(offsetof(AxisParamsV200, mcpmax) == 484);
static_assert(offsetof(AxisParamsV200, mcpcn) == 508);
static_assert(offsetof(AxisParamsV200, axflags) == 516);
static_assert(offsetof(AxisParamsV200, mtcopy) == 518);
static_assert(offsetof(AxisParamsV200, dinvbits) == 520);
static_assert(offsetof(AxisParamsV200, dompebits) == 536);
static_assert(offsetof(AxisParamsV200, sfi) == 540);
static_assert(offsetof(AxisParamsV200, sll_swt) == 668);
static_assert(offsetof(AxisParamsV200, slr_swt) == 672);

static_assert(sizeof(AxisParamsV171) == 584);
static_assert(offsetof(AxisParamsV171, prdu) == 48);
static_assert(offsetof(AxisParamsV171, gf) == 52);
static_assert(offsetof(AxisParamsV171, zo0) == 364);
static_assert(offsetof(AxisParamsV171, mcpmax) == 484);
static_assert(offsetof(AxisParamsV171, axflags) == 516);
static_assert(offsetof(AxisParamsV171, sfi) == 540);
static_assert(offsetof(AxisParamsV171, sll_swt) == 576);
static_assert(offsetof(AxisParamsV171, slr_swt) == 580);

// Axis name and type record of V1.71 and V2.00: 39 bytes without gaps.
#pragma pack(push, 1)
struct AxisNamesV200 {
    char name[11];
    std::int32_t mt, at, dispprec, invmotcom, invcntdir, ndxpol, useenc;
};
// Board record of V1.71 and V2.00: 25 bytes.
struct BoardV200 {
    char name[9];
    std::int32_t notMaster, ioBase, interrupt, value;
};
#pragma pack(pop)
static_assert(sizeof(AxisNamesV200) == 39);
static_assert(offsetof(AxisNamesV200, mt) == 11);
static_assert(offsetof(AxisNamesV200, useenc) == 35);
static_assert(sizeof(BoardV200) == 25);
static_assert(offsetof(BoardV200, notMaster) == 9);
static_assert(offsetof(BoardV200, value) == 21);

using DigInputsV171 = std::array<std::int32_t, 14>;
// V1.71 and V2.00: entries 0..8 output functions, entries 9..17 the reset-state flags.
using DigOutputsV200 = std::array<std::int32_t, 18>;
inline constexpr int kOutputResetEntryV200 = 9;

// ---------------------------------------------------------------------------------------------
// One file of a format

template <class Header>
inline constexpr std::size_t kHeaderAreaSize = kFileHeaderArea;
template <>
inline constexpr std::size_t kHeaderAreaSize<ShortFileHeader> = sizeof(ShortFileHeader);

template <class Header, class Params, class Names, class Board, class Inputs, class Outputs,
          std::size_t Axes>
struct SystemImage {
    static constexpr std::size_t kAxes = Axes;
    static constexpr std::size_t kHeaderArea = kHeaderAreaSize<Header>;
    static constexpr std::size_t kAxiscomOffset = kHeaderArea;
    static constexpr std::size_t kAxisOffset = kAxiscomOffset + Axes * sizeof(Params);
    static constexpr std::size_t kBoardOffset = kAxisOffset + Axes * sizeof(Names);
    static constexpr std::size_t kDigInputsOffset = kBoardOffset + sizeof(Board);
    static constexpr std::size_t kDigOutputsOffset = kDigInputsOffset + Axes * sizeof(Inputs);
    static constexpr std::size_t kFileSize = kDigOutputsOffset + Axes * sizeof(Outputs);

    Header header;
    std::array<Params, Axes> axiscom;
    std::array<Names, Axes> axis;
    Board board;
    std::array<Inputs, Axes> diginputs;
    std::array<Outputs, Axes> digoutputs;
};

inline constexpr std::size_t kAxesV260 = 26;
inline constexpr std::size_t kAxesBeforeV260 = 18;

// V2.60, the current format.
using SystemData = SystemImage<FileHeader, AXISCOM, AXIS, BOARD, DIGINPUTS, DIGOUTPUTS, kAxesV260>;
using SystemDataV250 =
    SystemImage<FileHeader, AXISCOM, AXIS, BOARD, DIGINPUTS, DIGOUTPUTS, kAxesBeforeV260>;
using SystemDataV210 = SystemImage<ShortFileHeader, AxisParamsV200, AXIS, BOARD, DIGINPUTS,
                                   DIGOUTPUTS, kAxesBeforeV260>;
using SystemDataV200 = SystemImage<ShortFileHeader, AxisParamsV200, AxisNamesV200, BoardV200,
                                   DIGINPUTS, DigOutputsV200, kAxesBeforeV260>;
using SystemDataV171 = SystemImage<ShortFileHeader, AxisParamsV171, AxisNamesV200, BoardV200,
                                   DigInputsV171, DigOutputsV200, kAxesBeforeV260>;

static_assert(SystemData::kAxiscomOffset == 1024);
static_assert(SystemData::kAxisOffset == 18704);
static_assert(SystemData::kBoardOffset == 19744);
static_assert(SystemData::kDigInputsOffset == 19772);
static_assert(SystemData::kDigOutputsOffset == 23100);
static_assert(SystemData::kFileSize == 26428);
static_assert(SystemDataV250::kFileSize == 1024 + 18 * (680 + 40 + 128 + 128) + 28);
static_assert(SystemDataV210::kFileSize == 128 + 18 * (676 + 40 + 128 + 128) + 28);
static_assert(SystemDataV200::kFileSize == 128 + 18 * (676 + 39 + 128 + 72) + 25);
static_assert(SystemDataV171::kFileSize == 128 + 18 * (584 + 39 + 56 + 72) + 25);

// The blocks of a file in their order.
enum class Block { Header, Axiscom, Axis, Board, DigInputs, DigOutputs };

namespace detail {

template <class T>
void Put(std::vector<std::uint8_t>& out, const T& value, std::size_t areaSize = sizeof(T)) {
    const std::size_t at = out.size();
    out.resize(at + areaSize, 0);
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <class T>
bool Take(std::span<const std::uint8_t>& in, T& value, std::size_t areaSize = sizeof(T)) {
    if (in.size() < areaSize) return false;
    std::memcpy(&value, in.data(), sizeof(T));
    in = in.subspan(areaSize);
    return true;
}

template <class T, std::size_t N>
bool TakeAll(std::span<const std::uint8_t>& in, std::array<T, N>& values) {
    for (T& v : values)
        if (!Take(in, v)) return false;
    return true;
}

}  // namespace detail

// The bytes of a file: header area (the header followed by zeros), then the five blocks.
template <class H, class P, class N, class B, class I, class O, std::size_t A>
std::vector<std::uint8_t> Encode(const SystemImage<H, P, N, B, I, O, A>& image) {
    using Image = SystemImage<H, P, N, B, I, O, A>;
    std::vector<std::uint8_t> out;
    out.reserve(Image::kFileSize);
    detail::Put(out, image.header, Image::kHeaderArea);
    for (const auto& r : image.axiscom) detail::Put(out, r);
    for (const auto& r : image.axis) detail::Put(out, r);
    detail::Put(out, image.board);
    for (const auto& r : image.diginputs) detail::Put(out, r);
    for (const auto& r : image.digoutputs) detail::Put(out, r);
    return out;
}

// Reads the header area and the five blocks from the start of `bytes`; bytes beyond the layout
// are ignored. Returns the first block that is not there whole, nothing when all are. Blocks
// before the short one are filled, the rest of `image` is left as it was.
template <class H, class P, class N, class B, class I, class O, std::size_t A>
std::optional<Block> Decode(std::span<const std::uint8_t> bytes,
                            SystemImage<H, P, N, B, I, O, A>& image) {
    using Image = SystemImage<H, P, N, B, I, O, A>;
    if (!detail::Take(bytes, image.header, Image::kHeaderArea)) return Block::Header;
    if (!detail::TakeAll(bytes, image.axiscom)) return Block::Axiscom;
    if (!detail::TakeAll(bytes, image.axis)) return Block::Axis;
    if (!detail::Take(bytes, image.board)) return Block::Board;
    if (!detail::TakeAll(bytes, image.diginputs)) return Block::DigInputs;
    if (!detail::TakeAll(bytes, image.digoutputs)) return Block::DigOutputs;
    return std::nullopt;
}

}  // namespace zmu::sysdata
