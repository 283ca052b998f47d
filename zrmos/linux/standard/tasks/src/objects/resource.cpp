// Resource objects: see zmu/tasks/resource.h.
#include "zmu/tasks/resource.h"

#include <cstring>
#include <new>

#include "services_internal.h"
#include "zmu/board/iomap.h"
#include "zmu/board/log.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/profile.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/hostmem.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/sync.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks {

namespace motion = ::zmu::motion;

ListResourceObj* ListResourceObjectsQPL = nullptr;
ListResourceObj* ListResourceObjectsPCAP = nullptr;

// Where a resource with a location lies.
enum class Place : std::uint8_t {
    axis,       // axis record I
    axissi,     // axis record I, + stride × SI (SI below `limit`)
    axisquad,   // axis record I / 4 (I below 8), + stride × (I mod 4)
    gear,       // axis record I (below 15), + 120 × SI (below 15) + stride × (DN - first)
    ci,         // CI word I (below 1000)
    cd,         // CD double I (below 1000)
    status,     // ZmuStatus
    cncp,       // gcncp
    sysglobal,  // SysGlobal
    task,       // task record I (below 4)
    text,       // the controller's test text
    hosttable,  // host memory address table, word SI (below `limit`)
    reg,        // the board register at address `offset`
    vel_reduction,
    acc_reduction,  // the look-ahead's reduction words
};

struct ResourceRow {
    std::int32_t first, last;  // resource numbers
    Place place;
    std::uint32_t offset;
    std::uint32_t stride = 0;
    std::int32_t limit = 0;
    bool read_only = false;
};

namespace {

constexpr std::int32_t kUserVariables = wire::kMxiUserVariables;
constexpr char kTestText[] = "ZMU-7100 resource test text";

// Byte offsets of named fields, so that a change of a record's layout moves its resources too.
#define AX(field) static_cast<std::uint32_t>(offsetof(wire::GdC, field))
#define CP(field) static_cast<std::uint32_t>(offsetof(wire::gcncp, field))
#define SG(field) static_cast<std::uint32_t>(offsetof(wire::SysGlobal, field))
#define TK(field) static_cast<std::uint32_t>(offsetof(GdNcRecord, field))

// Board addresses of the register resources.
constexpr std::uint32_t kFlexBasicIOAddress = 0xBBF00000;
constexpr std::uint32_t kEpmChipAddress = 0xBC000000;

// Resources with a location.
constexpr ResourceRow kRows[] = {
    {3, 3, Place::axis, AX(axst)},
    {4, 4, Place::axis, AX(digi)},
    {5, 5, Place::status, static_cast<std::uint32_t>(offsetof(wire::ZmuStatus, samples))},
    {6, 6, Place::axis, AX(digo)},
    {12, 12, Place::ci, 0},
    {13, 13, Place::cd, 0},
    {16, 16, Place::axissi, AX(ecres16), 8, 6},
    {17, 17, Place::axis, AX(posscale)},
    {18, 18, Place::axis, AX(posscalef)},
    {19, 19, Place::cncp, CP(maxspooled)},
    {20, 20, Place::cncp, CP(dtv0)},
    {21, 21, Place::cncp, CP(dtv1)},
    {22, 22, Place::cncp, wire::gcncp::kPirOffset},
    {24, 24, Place::task, TK(tskline)},
    {26, 26, Place::axis, AX(mcp)},
    {28, 28, Place::axis, AX(mcphi)},
    {29, 29, Place::axis, AX(mcplo)},
    {32, 32, Place::axis, AX(pcapndx)},
    {33, 33, Place::axis, AX(encoffs)},
    {43, 43, Place::axis, AX(lsm)},
    {60, 60, Place::cncp, CP(splineblocksize)},
    {61, 61, Place::cncp, CP(EXPANDSAMPLETIME)},
    {62, 62, Place::sysglobal, SG(pldrev)},
    {63, 63, Place::sysglobal, SG(pldrevopt)},
    {64, 64, Place::reg, kFlexBasicIOAddress + 2},
    {68, 68, Place::axis, AX(sptask)},
    {69, 69, Place::axis, AX(resword69)},
    {70, 70, Place::task, TK(tskinfo)},
    {71, 71, Place::axis, AX(profstate)},
    {72, 72, Place::axis, AX(isumprev)},
    {76, 76, Place::axis, AX(resword76)},
    {77, 77, Place::axis, AX(resword77)},
    {92, 92, Place::cncp, CP(IPOLMODE), 0, 0, true},
    {93, 93, Place::vel_reduction, 0},
    {94, 94, Place::acc_reduction, 0},
    {95, 95, Place::axis, AX(mpestopcnt)},
    {96, 96, Place::axis, AX(cornerdist)},
    {97, 97, Place::cncp, CP(pathunit)},
    {98, 98, Place::cncp, CP(TU)},
    {99, 99, Place::cncp, CP(lahdepth)},
    {100, 100, Place::axisquad, AX(ain), 4},
    {106, 106, Place::axis, AX(recsrc1)},
    {107, 107, Place::axis, AX(recsrc2)},
    {119, 119, Place::axis, AX(resword119)},
    {122, 122, Place::reg, kEpmChipAddress},
    {123, 123, Place::reg, kEpmChipAddress + 2},
    {124, 124, Place::cncp, CP(ERRORREG)},
    {125, 125, Place::cncp, CP(MODEREG)},
    {133, 133, Place::axis, AX(servoword)},
    {134, 134, Place::sysglobal, SG(stallmpe)},
    {200, 214, Place::gear, AX(gearratio), 8, 15},
    {7001, 7001, Place::sysglobal, SG(el5001prev)},
    {7002, 7002, Place::sysglobal, SG(el5001latch)},
    {7003, 7003, Place::sysglobal, SG(el5001before)},
    {300, 300, Place::hosttable, 0, 4, kHostMemTableEntries},
    {13000, 13000, Place::text, 0},
};

const ResourceRow* RowOf(std::int32_t dn) {
    for (const ResourceRow& r : kRows)
        if (dn >= r.first && dn <= r.last) return &r;
    return nullptr;
}

// ---- Indirect resources ---------------------------------------------------------------------

// How an indirect resource is read or written.
enum class Via : std::uint8_t {
    sysvar_double,  // system-variable function `number`, row I, a double
    sysvar_bool,    // system-variable bit function `number`, row I
    sys_word,       // SysGlobal word at offset + 4 × I
    axis_word,      // word at offset of axis record I
    sync,           // the synchronisation parameter I of axis SI
    zero,           // the value 0
    new_value,      // DN 101: a word that is taken once
    list_append,    // DN 89: list of up to 8 values in axis record I
    small_word,     // DN 91: word at offset, -3 < value < 3
    clear_axst,     // DN 103, 104: word at offset, and an axst bit cleared
    board_config,   // DN 120: the board configuration display into CI
    host_value,     // DN 301..308: `number` bytes at host table word SI + I
    host_block,     // DN 81: the scanner buffer to host address I, SI bytes at most
    host_scandata,  // DN 82: the scanner's unread data likewise
    dac_channel4,   // DN 83: the low 16 bits to D/A channel 4
    motor_command,  // DN 87: a motor command value by I
    ao_table,       // DN 108: the index of analog-output table I
    cam_driver,     // DN 135: the cam that drives axis I, -1 when none does
};

struct IndirectRow {
    std::int32_t dn;
    Via via;
    std::int32_t number = 0;  // system variable, or offset
    std::uint32_t bit = 0;    // axst bit of clear_axst
};

constexpr IndirectRow kReads[] = {
    {1, Via::sysvar_double, 13},
    {2, Via::sysvar_double, 12},
    {7, Via::sysvar_double, 2006},
    {8, Via::sysvar_double, 2011},
    {9, Via::sysvar_double, 15},
    {10, Via::sysvar_double, 2005},
    {11, Via::sysvar_double, 105},
    {14, Via::sysvar_double, 100},
    {15, Via::sysvar_double, 109},
    {23, Via::sysvar_double, 2063},
    {25, Via::sysvar_double, 2076},
    {27, Via::sysvar_double, 2079},
    {30, Via::sysvar_double, 2081},
    {31, Via::sysvar_double, 2083},
    {36, Via::sysvar_double, 2049},
    {37, Via::sysvar_double, 2031},
    {38, Via::sysvar_double, 2093},
    {39, Via::sysvar_double, 2094},
    {40, Via::sysvar_double, 2096},
    {41, Via::sysvar_double, 2099},
    {42, Via::sysvar_double, 2602},
    {73, Via::sysvar_double, 2091},
    {102, Via::sysvar_double, 3000},
    {112, Via::sysvar_double, 3016},
    {130, Via::sysvar_double, 2610},
    {131, Via::sysvar_double, 2612},
    {132, Via::sysvar_double, 2614},
    {105, Via::sysvar_bool, 3002},
    {111, Via::sysvar_bool, 3014},
    {121, Via::sysvar_bool, 3018},
    {79, Via::sys_word, SG(dinv)},
    {88, Via::axis_word, AX(ngeo)},
    {103, Via::axis_word, AX(lastpcap)},
    {104, Via::axis_word, AX(pcapout)},
    {108, Via::axis_word, AX(aoindex)},
    {109, Via::axis_word, AX(aoflags)},
    {110, Via::axis_word, AX(bissflags)},
    {118, Via::axis_word, AX(aocount)},
    {101, Via::new_value, AX(digi), 0x80000},
    {120, Via::board_config},
    {135, Via::cam_driver},
    {7000, Via::sync},
    {11000, Via::zero},
    {301, Via::host_value, 1},
    {302, Via::host_value, 2},
    {304, Via::host_value, 4},
    {305, Via::host_value, 4},
    {308, Via::host_value, 8},
    {81, Via::host_block},
    {82, Via::host_scandata},
};

constexpr IndirectRow kWrites[] = {
    {27, Via::sysvar_double, 2078},
    {38, Via::sysvar_double, 2093},
    {39, Via::sysvar_double, 2094},
    {40, Via::sysvar_double, 2095},
    {41, Via::sysvar_double, 2098},
    {42, Via::sysvar_double, 2601},
    {130, Via::sysvar_double, 2609},
    {131, Via::sysvar_double, 2611},
    {132, Via::sysvar_double, 2613},
    {73, Via::sysvar_double, 2092},
    {105, Via::sysvar_bool, 3001},
    {111, Via::sysvar_bool, 3015},
    {89, Via::list_append, AX(ngeo)},
    {91, Via::small_word, AX(pathcomp)},
    {103, Via::clear_axst, AX(lastpcap), 0x100000},
    {104, Via::clear_axst, AX(pcapout), 0x200000},
    {301, Via::host_value, 1},
    {302, Via::host_value, 2},
    {304, Via::host_value, 4},
    {305, Via::host_value, 4},
    {308, Via::host_value, 8},
    {7000, Via::sync},
    {83, Via::dac_channel4},
    {87, Via::motor_command},
    {108, Via::ao_table},
};

// Writes whose index I names an axis: I is checked against the number of axes before an object
// is made (2048), whatever the resource then does with the value (those without a write
// refuse it with 1 only after this check).
constexpr struct {
    std::int32_t first, last;
} kAxisIndexedWrites[] = {
    {16, 18}, {27, 29},   {38, 42},     {73, 73},       {91, 91},
    {95, 95}, {133, 133}, {4000, 4001}, {11000, 11005},
};

bool AxisIndexedWrite(std::int32_t dn) {
    for (const auto& r : kAxisIndexedWrites)
        if (dn >= r.first && dn <= r.last) return true;
    return false;
}

#undef AX
#undef CP
#undef SG
#undef TK

static_assert(offsetof(wire::GdC, geoaxes) == offsetof(wire::GdC, ngeo) + 4,
              "the value list follows its count");

template <std::size_t N>
const IndirectRow* Find(const IndirectRow (&rows)[N], std::int32_t dn) {
    for (const IndirectRow& r : rows)
        if (r.dn == dn) return &r;
    return nullptr;
}

// ---- Locations ------------------------------------------------------------------------------

struct Span {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;    // bytes of the record
    std::size_t offset = 0;  // of the resource inside it
    std::int32_t answer = kResDone;
};

std::int32_t Axes() {
    return detail::AxisCount();
}

Span AxisSpan(std::int32_t axis, std::size_t offset) {
    wire::GdC* g = detail::AxisRecord(axis);
    if (g == nullptr) return {nullptr, 0, 0, kResAxisIndex};
    return {reinterpret_cast<std::uint8_t*>(g), sizeof(wire::GdC), offset};
}

// The location of a resource with a row, with its index and sub-index checked.
Span Locate(const ResourceRow& r, std::int32_t dn, std::int32_t i, std::int32_t si) {
    const motion::CtrlrRecords& rec = motion::CtrlrRecordsOf();
    switch (r.place) {
        case Place::axis:
            return AxisSpan(i, r.offset);
        case Place::axissi:
            if (si < 0 || si >= r.limit) return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i, r.offset + r.stride * static_cast<std::uint32_t>(si));
        case Place::axisquad:
            if (i < 0 || i >= 8) return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i / 4, r.offset + r.stride * static_cast<std::uint32_t>(i % 4));
        case Place::gear:
            if (i < 0 || i >= r.limit || si < 0 || si >= r.limit)
                return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i, r.offset + 120u * static_cast<std::uint32_t>(si) +
                                   r.stride * static_cast<std::uint32_t>(dn - r.first));
        case Place::ci:
        case Place::cd: {
            if (i < 0 || i >= kUserVariables) return {nullptr, 0, 0, kResOutOfRange};
            auto* m = reinterpret_cast<std::uint8_t*>(&detail::Mailbox());
            const bool cd = r.place == Place::cd;
            const std::size_t at = cd ? offsetof(wire::MxiDev, CD) : offsetof(wire::MxiDev, CI);
            return {m + at, kUserVariables * (cd ? 8u : 4u),
                    static_cast<std::size_t>(i) * (cd ? 8 : 4)};
        }
        case Place::status:
            return {reinterpret_cast<std::uint8_t*>(rec.status), sizeof(wire::ZmuStatus), r.offset};
        case Place::cncp:
            return {reinterpret_cast<std::uint8_t*>(rec.cncp), sizeof(wire::gcncp), r.offset};
        case Place::sysglobal:
            if (rec.sysglobal == nullptr) return {nullptr, 0, 0, kResRefused};
            return {reinterpret_cast<std::uint8_t*>(rec.sysglobal), sizeof(wire::SysGlobal),
                    r.offset};
        case Place::task:
            if (i < 0 || i >= kTasks) return {nullptr, 0, 0, kResOutOfRange};
            if (GdNcs == nullptr) return {nullptr, 0, 0, kResRefused};
            return {reinterpret_cast<std::uint8_t*>(&GdNcs[i]), sizeof(GdNcRecord), r.offset};
        case Place::text:
            return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(kTestText)),
                    sizeof kTestText, 0};
        case Place::hosttable:
            if (si < 0 || si >= r.limit) return {nullptr, 0, 0, kResOutOfRange};
            return {reinterpret_cast<std::uint8_t*>(HostMemPhysAdr), sizeof HostMemPhysAdr,
                    r.stride * static_cast<std::uint32_t>(si)};
        case Place::vel_reduction:
        case Place::acc_reduction: {
            motion::ProfileGlobals& g = motion::ProfileGlobalsOf();
            std::uint32_t* w = r.place == Place::vel_reduction ? &g.velReduction : &g.accReduction;
            return {reinterpret_cast<std::uint8_t*>(w), sizeof *w, 0};
        }
        case Place::reg:
            return {};  // reached through the register window (below)
    }
    return {nullptr, 0, 0, kResRefused};
}

// Bytes of a value of data type `dt` (SI for blocks); 0 for a type that is not supported.
std::size_t WidthOf(std::int32_t dt, std::int32_t si, bool write) {
    switch (dt) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
        case 5:
            return 4;
        case 6:
            return write ? 0 : 4;
        case 4:
            return 8;
        case 9:
            return write ? 0 : 8;
        case 8:
            return si > 0 ? static_cast<std::size_t>(si) : 0;
        default:
            return 0;
    }
}

// The value `width` bytes at `from` into the caller's buffer: 8- and 16-bit values as int32.
std::int32_t CopyOut(const std::uint8_t* from, std::size_t width, std::int32_t dt, void* data,
                     std::size_t capacity) {
    if (dt == 1 || dt == 2) {
        std::uint32_t v = 0;
        std::memcpy(&v, from, width);
        if (capacity < 4) return kResOutOfRange;
        std::memcpy(data, &v, 4);
        return kResDone;
    }
    if (capacity < width) return kResOutOfRange;
    std::memcpy(data, from, width);
    return kResDone;
}

// A board register: single 8-, 16- or 32-bit accesses only.
std::int32_t ReadRegister(std::uint32_t address, std::size_t width, void* data,
                          std::size_t capacity) {
    const zmu::board::RegWindow w = zmu::board::ioremap(address);
    if (!w) return kResRefused;
    if (capacity < 4) return kResOutOfRange;
    const std::uint32_t v = width == 1 ? w.read8(0) : width == 2 ? w.read16(0) : w.read32(0);
    std::memcpy(data, &v, 4);
    return kResDone;
}

std::int32_t WriteRegister(std::uint32_t address, std::size_t width, const void* data,
                           std::size_t capacity) {
    const zmu::board::RegWindow w = zmu::board::ioremap(address);
    if (!w) return kResRefused;
    if (capacity < 4) return kResOutOfRange;
    std::uint32_t v = 0;
    std::memcpy(&v, data, 4);
    if (width == 1)
        w.write8(0, static_cast<std::uint8_t>(v));
    else if (width == 2)
        w.write16(0, static_cast<std::uint16_t>(v));
    else
        w.write32(0, v);
    return kResDone;
}

bool RegisterWidth(std::size_t width) {
    return width == 1 || width == 2 || width == 4;
}

std::int32_t ReadDirect(const ResourceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    const std::size_t width = WidthOf(dt, o.subindex, false);
    const bool reg = o.row->place == Place::reg;
    if (width == 0 || (reg && !RegisterWidth(width))) {
        if (capacity >= 4) std::memset(data, 0, 4);
        return kResBadType;
    }
    if (reg) return ReadRegister(o.row->offset, width, data, capacity);
    const Span s = Locate(*o.row, o.dn, o.index, o.subindex);
    if (s.answer != kResDone) return s.answer;
    if (s.offset + width > s.size) return kResOutOfRange;
    return CopyOut(s.base + s.offset, width, dt, data, capacity);
}

std::int32_t WriteDirect(const ResourceObj& o, std::int32_t dt, const void* data,
                         std::size_t capacity) {
    const std::size_t width = WidthOf(dt, o.subindex, true);
    if (width == 0) return kResBadType;
    if (o.row->read_only || o.row->place == Place::text) return kResRefused;
    if (o.row->place == Place::reg) {
        if (!RegisterWidth(width)) return kResBadType;
        return WriteRegister(o.row->offset, width, data, capacity);
    }
    const Span s = Locate(*o.row, o.dn, o.index, o.subindex);
    if (s.answer != kResDone) return s.answer;
    if (s.offset + width > s.size || capacity < (dt == 1 || dt == 2 ? 4 : width))
        return kResOutOfRange;
    std::memcpy(s.base + s.offset, data, width);  // the low bytes of an int32 for DT 1 and 2
    return kResDone;
}

// ---- Indirect handling ----------------------------------------------------------------------

std::int32_t* AxisWord(std::int32_t axis, std::int32_t offset) {
    wire::GdC* g = detail::AxisRecord(axis);
    if (g == nullptr || offset < 0 || static_cast<std::size_t>(offset) + 4 > sizeof(wire::GdC))
        return nullptr;
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<std::uint8_t*>(g) + offset);
}

// The word at byte 6 of the axis's motor-output registers (the FPGA channel its record points
// at) is cleared when the new value of resource 101 is taken.
void ClearMotorOutputWord(const wire::GdC& g) {
    if (g.encreg.offset() == 0) return;
    const zmu::board::RegWindow fpga = zmu::board::ioremap(kFlexBasicIOAddress);
    if (fpga) fpga.at(g.encreg.offset()).write16(6, 0);
}

// The board configuration display: which CI word shows which register of the processor's PCI
// controller.
constexpr std::uint32_t kPciControllerAddress = 0xFF1FD000;
constexpr struct {
    std::int32_t ci;
    std::uint32_t reg;
} kPciControllerWords[] = {
    {302, 0x170}, {307, 0x14C}, {313, 0x140}, {304, 0x13C}, {305, 0x138}, {308, 0x16C},
    {309, 0x168}, {310, 0x124}, {311, 0x120}, {314, 0x154}, {315, 0x150},
};

void ShowBoardConfiguration(wire::MxiDev& m) {
    m.CI[300] = m.pcicfgpos;
    m.CI[301] = m.pcicfgsize;
    const zmu::board::RegWindow pcic = zmu::board::ioremap(kPciControllerAddress);
    for (const auto& w : kPciControllerWords)
        m.CI[w.ci] = pcic ? static_cast<std::int32_t>(pcic.read32(w.reg)) : 0;
}

// The value of an indirect read, as 8 bytes (a double, or an int32 in the low word).
std::int32_t IndirectValue(const IndirectRow& r, const ResourceObj& o, std::uint8_t (&v)[8]) {
    std::memset(v, 0, sizeof v);
    auto word = [&v](std::int32_t w) { std::memcpy(v, &w, 4); };
    switch (r.via) {
        case Via::sysvar_double: {
            const double d = detail::MFaqrDouble(r.number, o.index);
            std::memcpy(v, &d, 8);
            return kResDone;
        }
        case Via::sysvar_bool:
            word(detail::MFaqrBool(r.number, o.index, o.subindex));
            return kResDone;
        case Via::sys_word: {
            const wire::SysGlobal* sg = detail::SysGlobalRecord();
            const std::int64_t at = r.number + 4 * static_cast<std::int64_t>(o.index);
            if (sg == nullptr || o.index < 0 || at + 4 > static_cast<std::int64_t>(sizeof *sg))
                return kResOutOfRange;
            std::memcpy(v, reinterpret_cast<const std::uint8_t*>(sg) + at, 4);
            return kResDone;
        }
        case Via::axis_word: {
            const std::int32_t* w = AxisWord(o.index, r.number);
            if (w == nullptr) return kResAxisIndex;
            word(*w);
            return kResDone;
        }
        case Via::new_value: {
            std::int32_t* w = AxisWord(o.index, r.number);
            if (w == nullptr) return kResAxisIndex;
            if (!(*w & static_cast<std::int32_t>(r.bit))) return kResNotReady;
            word(*w);
            *w &= ~static_cast<std::int32_t>(r.bit);
            ClearMotorOutputWord(*detail::AxisRecord(o.index));
            return kResDone;
        }
        case Via::board_config: {
            if (o.index != 0) {
                word(-1);
                return kResDone;
            }
            if (o.subindex != 0) {
                word(-2);
                return kResDone;
            }
            ShowBoardConfiguration(detail::Mailbox());
            return kResDone;
        }
        case Via::zero:
            return kResDone;
        case Via::cam_driver: {
            if (o.index < 0 || o.index >= Axes()) return kResAxisIndex;
            word(zmu::motion::CouplingDriving(o.index, nullptr));
            return kResDone;
        }
        case Via::host_value:
            return HostMemValueRead(o.index, o.subindex, static_cast<std::uint32_t>(r.number), v);
        case Via::host_block:
        case Via::host_scandata: {
            const auto at = static_cast<std::uint32_t>(o.index);
            const std::int32_t n = r.via == Via::host_block ? HostMemWriteBlock(at, o.subindex)
                                                            : HostMemWriteScanData(at, o.subindex);
            if (n < 0) return kResRefused;
            word(n);
            return kResDone;
        }
        default:
            return kResRefused;
    }
}

std::int32_t ReadIndirect(const ResourceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    const IndirectRow* r = Find(kReads, o.dn);
    if (r == nullptr) return kResRefused;
    if (r->via == Via::sync) return SYNCReadResource({o.index, o.subindex}, data, capacity);
    const std::size_t width = WidthOf(dt, o.subindex, false);
    if (width == 0 || width > 8) {
        if (capacity >= 4) std::memset(data, 0, 4);
        return kResBadType;
    }
    std::uint8_t v[8];
    const std::int32_t answer = IndirectValue(*r, o, v);
    if (answer != kResDone) return answer;
    return CopyOut(v, width, dt, data, capacity);
}

// D/A channel 4 of the board's converter (resource 83, and 87 with I 3).
std::int32_t WriteDacChannel4(std::int32_t value) {
    std::int16_t* ch = detail::g_env.rec.dac_channel4;
    if (ch == nullptr) return kResRefused;
    *ch = static_cast<std::int16_t>(value & 0xFFFF);
    return kResDone;
}

// Resource 87: the motor command value of output I. Outputs 0-2 and (with enough axes) 4-8
// are the axis's D/A word, 3 the converter's channel 4, 9-11 serial-bus outputs; others nothing.
std::int32_t WriteMotorCommand(std::int32_t i, std::int32_t value) {
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    const std::int32_t axes = Axes();
    const bool axis_word =
        (i >= 0 && i <= 2) || (i >= 4 && i <= 7 && axes >= 4) || (i == 8 && axes >= 8);
    if (i == 3) {
        WriteDacChannel4(value);
    } else if (axis_word) {
        if (wire::GdC* g = detail::AxisRecord(i)) g->dacval = low;
    } else if (i >= 9 && i <= 11) {
        const TaskServices& svc = detail::g_env.svc;
        if (svc.sdi_write_mcp == nullptr) return kResRefused;
        zmu::board::Mutex* m = detail::RtMutex();
        if (m != nullptr) m->lock();
        svc.sdi_write_mcp(i, low);  // the signed low half as the bus sends it
        if (m != nullptr) m->unlock();
    }
    return kResDone;
}

std::int32_t WriteBoardOutput(const IndirectRow& r, std::int32_t i, std::int32_t value) {
    switch (r.via) {
        case Via::dac_channel4:
            return WriteDacChannel4(value);
        case Via::motor_command:
            return WriteMotorCommand(i, value);
        case Via::ao_table: {
            const TaskServices& svc = detail::g_env.svc;
            if (svc.SetTableIndexToAoTables == nullptr) return kResRefused;
            svc.SetTableIndexToAoTables(i, value);
            return kResDone;
        }
        default:
            return kResRefused;
    }
}

std::int32_t WriteIndirect(const ResourceObj& o, const void* data, std::size_t capacity) {
    const IndirectRow* r = Find(kWrites, o.dn);
    if (r == nullptr) return kResRefused;
    if (r->via == Via::sync) return SYNCWriteResource({o.index, o.subindex}, data, capacity);
    if (r->via == Via::sysvar_double) {
        double d = 0;
        if (capacity < 8) return kResOutOfRange;
        std::memcpy(&d, data, 8);
        if (r->number == 2092 && GetElCamSpindleCompMode()) return kResOutOfRange;
        detail::MFaqwDouble(r->number, o.index, d);
        return kResDone;
    }
    if (r->via == Via::host_value) {
        const auto bytes = static_cast<std::uint32_t>(r->number);
        if (capacity < bytes) return kResOutOfRange;
        return HostMemValueWrite(o.index, o.subindex, bytes, data);
    }
    std::int32_t value = 0;
    if (capacity < 4) return kResOutOfRange;
    std::memcpy(&value, data, 4);
    if (r->via == Via::sysvar_bool) {
        detail::MFaqwBool(r->number, o.index, o.subindex, value);
        return kResDone;
    }
    if (r->via == Via::dac_channel4 || r->via == Via::motor_command || r->via == Via::ao_table)
        return WriteBoardOutput(*r, o.index, value);
    std::int32_t* w = AxisWord(o.index, r->number);
    if (w == nullptr) return kResAxisIndex;
    switch (r->via) {
        case Via::list_append: {
            if (value < 0) {
                *w = 0;
                return kResDone;
            }
            const std::int32_t c = *w;
            if (c < 0 || c >= 8) return kResOutOfRange;
            w[1 + c] = value;
            *w = c + 1;
            return kResDone;
        }
        case Via::small_word:
            if (!(value > -3 && value < 3)) return kResOutOfRange;
            *w = value;
            return kResDone;
        case Via::clear_axst:
            *w = value;
            detail::AxisRecord(o.index)->axst &= ~r->bit;
            return kResDone;
        default:
            return kResRefused;
    }
}

// ---- Objects --------------------------------------------------------------------------------

ListResourceObj* ListOf(std::int32_t caller) {
    return caller == kAtObjTask   ? ListResourceObjectsQPL
           : caller == kAtObjHost ? ListResourceObjectsPCAP
                                  : nullptr;
}

// The parameters a resource needs before an object is made for it.
std::int32_t CheckParameters(const ATDescriptor& d, bool write) {
    if (write && AxisIndexedWrite(d.DN) && (d.I < 0 || d.I >= Axes())) return kResAxisIndex;
    if (const ResourceRow* r = RowOf(d.DN)) {
        const Span s = Locate(*r, d.DN, d.I, d.SI);
        return s.answer;
    }
    const IndirectRow* r = write ? Find(kWrites, d.DN) : Find(kReads, d.DN);
    if (r == nullptr) return kResDone;  // refused when accessed
    if (r->via == Via::sync) return d.SI >= 0 && d.SI < Axes() ? kResDone : kResAxisIndex;
    const bool axis_index = r->via == Via::axis_word || r->via == Via::new_value ||
                            r->via == Via::list_append || r->via == Via::clear_axst ||
                            r->via == Via::cam_driver;
    if (axis_index && (d.I < 0 || d.I >= Axes())) return kResAxisIndex;
    return kResDone;
}

ResourceObj* Allocate(ListResourceObj& l, ATDescriptor& d, std::int32_t caller) {
    ResourceObj* o = nullptr;
    if (ListDeviceObj::Node* n = l.FindValid(d)) {
        // The object that serves this descriptor keeps its handle.
        d.handle = n->obj->Handle();
        return static_cast<ResourceObj*>(n->obj);
    }
    if (ListDeviceObj::Node* free = l.FindInvalidTop()) {
        o = static_cast<ResourceObj*>(free->obj);
    } else {
        o = new (std::nothrow) ResourceObj;
        if (o == nullptr || l.Add(o) == nullptr) return nullptr;
    }
    if (!l.Validate(*o, d, caller)) return nullptr;
    o->row = RowOf(d.DN);
    o->dn = d.DN;
    o->index = d.I;
    o->subindex = d.SI;
    o->state = static_cast<std::uint8_t>(o->row == nullptr ? (o->state | kObjFlag2)
                                                           : (o->state & ~kObjFlag2));
    return o;
}

// The object of an access: through its handle, or made for the descriptor.
ResourceObj* ObjectOf(ATDescriptor& d, std::int32_t caller, bool write, std::int32_t& answer) {
    ListResourceObj* l = ListOf(caller);
    if (d.handle != 0) {
        DeviceObj* any = HandleTableFind(d.handle);
        if (any == nullptr ||
            (any->Owner() != ListResourceObjectsQPL && any->Owner() != ListResourceObjectsPCAP)) {
            printk(KERN_ERR "No valid Handle (0x%lx) found at ObjectInterfaceCall (%s)",
                   static_cast<unsigned long>(static_cast<std::uint32_t>(d.handle)),
                   write ? "ResourceWriteIO" : "ResourceReadIO");
            detail::Cncp().ERRORREG |= wire::kErrorregCommand;
            answer = kResNoHandle;
            return nullptr;
        }
        if (l == nullptr) {
            answer = kResRefused;
            return nullptr;
        }
        if (l->CheckValid(d) != kHandleOk) {
            answer = kResNoHandle;
            return nullptr;
        }
        return static_cast<ResourceObj*>(any);
    }
    answer = CheckParameters(d, write);
    if (answer != kResDone) return nullptr;
    answer = kResRefused;
    if (l == nullptr) return nullptr;
    return Allocate(*l, d, caller);
}

std::int32_t WriteFunction(const ATDescriptor& d, const void* data, std::size_t capacity,
                           std::int32_t caller) {
    ListResourceObj* l = ListOf(caller);
    if (d.I != 1 || l == nullptr) return kResRefused;
    std::int32_t v = 0;
    if (capacity < 4) return kResOutOfRange;
    std::memcpy(&v, data, 4);
    if (v != 1) return kResOutOfRange;
    l->Clean();
    return kResDone;
}

}  // namespace

// ---- Accesses -------------------------------------------------------------------------------

std::int32_t hResourceReadIO(const ResourceObj& o, std::int32_t dt, void* data,
                             std::size_t capacity) {
    if (!o.Valid()) return kResRefused;
    return o.row != nullptr ? ReadDirect(o, dt, data, capacity)
                            : ReadIndirect(o, dt, data, capacity);
}

std::int32_t hResourceWriteIO(const ResourceObj& o, std::int32_t dt, const void* data,
                              std::size_t capacity) {
    if (!o.Valid()) return kResRefused;
    return o.row != nullptr ? WriteDirect(o, dt, data, capacity) : WriteIndirect(o, data, capacity);
}

const ResourceObj* ResourceByHandle(std::int32_t handle) {
    DeviceObj* o = HandleTableFind(handle);
    if (o == nullptr || !o->Valid()) return nullptr;
    if (o->Owner() != ListResourceObjectsQPL && o->Owner() != ListResourceObjectsPCAP)
        return nullptr;
    return static_cast<const ResourceObj*>(o);
}

std::int32_t hResourceWriteIOByHandle(std::int32_t handle, std::int32_t* value) {
    const ResourceObj* o = ResourceByHandle(handle);
    if (o == nullptr || value == nullptr) return kResNoHandle;
    return hResourceWriteIO(*o, 3, value, sizeof *value);
}

namespace {

class HandleTableObjects final : public motion::ObjectHandles {
  public:
    bool Valid(std::int32_t handle) const override {
        const DeviceObj* o = HandleTableFind(handle);
        return o != nullptr && o->Valid();
    }
    std::int32_t WriteIO(std::int32_t handle, std::int32_t* value) override {
        return hResourceWriteIOByHandle(handle, value);
    }
};

}  // namespace

motion::ObjectHandles& ObjectHandleTable() {
    static HandleTableObjects table;
    return table;
}

std::int32_t HandleATResource(ATDescriptor* d, void* data, std::size_t capacity,
                              std::int32_t caller) {
    if (d == nullptr) return kResRefused;
    if (data == nullptr) capacity = 0;
    const bool read = d->AT == wire::kAtRead, write = d->AT == wire::kAtWrite;
    if (!read && !write) return kResRefused;
    if (d->DN == 0) {
        if (write) return WriteFunction(*d, data, capacity, caller);
        if (capacity >= 4) std::memset(data, 0, 4);
        return kResRefused;
    }
    std::int32_t answer = kResRefused;
    ResourceObj* o = ObjectOf(*d, caller, write, answer);
    if (o == nullptr) {
        if (read && capacity >= 4) std::memset(data, 0, 4);
        return answer;
    }
    return read ? hResourceReadIO(*o, d->DT, data, capacity)
                : hResourceWriteIO(*o, d->DT, data, capacity);
}

void ResourceObjListInit() {
    RenewListPair(ListResourceObjectsQPL, ListResourceObjectsPCAP);
    // The spoolers' handles and the sample's resource writes reach the objects from now on.
    zmu::motion::ObjectHandlesBind(&ObjectHandleTable());
}

void ResourceObjListExit() {
    DropListPair(ListResourceObjectsQPL, ListResourceObjectsPCAP);
}

}  // namespace zmu::tasks
