// Resource objects: see zmu/tasks/resource.h.
#include "zmu/tasks/resource.h"

#include <cstring>
#include <new>

#include "services_internal.h"
#include "zmu/board/log.h"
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

ListResourceObj* ListResourceObjectsQPL = nullptr;
ListResourceObj* ListResourceObjectsPCAP = nullptr;

// Where a resource with a location lies.
enum class Place : std::uint8_t {
    axis,      // axis record I
    axissi,    // axis record I, + stride × SI (SI below `limit`)
    axisquad,  // axis record I / 4 (I below 8), + stride × (I mod 4)
    gear,      // axis record I (below 15), + 120 × SI (below 15) + stride × (DN - first)
    ci,        // CI word I (below 1000)
    cd,        // CD double I (below 1000)
    status,    // ZmuStatus
    cncp,      // gcncp
    sysglobal, // SysGlobal
    task,      // task record I (below 4)
    text,      // the controller's test text
    hosttable, // host memory address table, word SI (below `limit`)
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

// Resources with a location; the numbers are byte offsets.
constexpr ResourceRow kRows[] = {
    {3, 3, Place::axis, 36},          {4, 4, Place::axis, 12},
    {5, 5, Place::status, 20},        {6, 6, Place::axis, 4},
    {12, 12, Place::ci, 0},           {13, 13, Place::cd, 0},
    {16, 16, Place::axissi, 4088, 8, 6},
    {17, 17, Place::axis, 1392},      {18, 18, Place::axis, 1400},
    {19, 19, Place::cncp, 336},       {20, 20, Place::cncp, 376},
    {21, 21, Place::cncp, 384},       {22, 22, Place::cncp, 372},
    {24, 24, Place::task, 76},        {26, 26, Place::axis, 0},
    {28, 28, Place::axis, 276},       {29, 29, Place::axis, 272},
    {32, 32, Place::axis, 1560},      {33, 33, Place::axis, 312},
    {43, 43, Place::axis, 8},         {60, 60, Place::cncp, 340},
    {61, 61, Place::cncp, 344},       {62, 62, Place::sysglobal, 784},
    {63, 63, Place::sysglobal, 788},  {68, 68, Place::axis, 1524},
    {69, 69, Place::axis, 1484},      {70, 70, Place::task, 10332},
    {71, 71, Place::axis, 116},       {72, 72, Place::axis, 236},
    {76, 76, Place::axis, 1912},      {77, 77, Place::axis, 1916},
    {92, 92, Place::cncp, 404, 0, 0, true},
    {95, 95, Place::axis, 1956},      {96, 96, Place::axis, 2640},
    {97, 97, Place::cncp, 288},       {98, 98, Place::cncp, 296},
    {99, 99, Place::cncp, 348},
    {100, 100, Place::axisquad, 3720, 4},
    {106, 106, Place::axis, 4024},    {107, 107, Place::axis, 4028},
    {119, 119, Place::axis, 3384},    {124, 124, Place::cncp, 332},
    {125, 125, Place::cncp, 320},     {133, 133, Place::axis, 2912},
    {134, 134, Place::sysglobal, 904},
    {200, 214, Place::gear, 4136, 8, 15},
    {7001, 7001, Place::sysglobal, 876}, {7002, 7002, Place::sysglobal, 884},
    {7003, 7003, Place::sysglobal, 880},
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
};

struct IndirectRow {
    std::int32_t dn;
    Via via;
    std::int32_t number = 0;  // system variable, or offset
    std::uint32_t bit = 0;    // axst bit of clear_axst
    bool axis_index = false;  // I must be below the number of axes
};

constexpr IndirectRow kReads[] = {
    {1, Via::sysvar_double, 13},     {2, Via::sysvar_double, 12},
    {7, Via::sysvar_double, 2006},   {8, Via::sysvar_double, 2011},
    {9, Via::sysvar_double, 15},     {10, Via::sysvar_double, 2005},
    {11, Via::sysvar_double, 105},   {14, Via::sysvar_double, 100},
    {15, Via::sysvar_double, 109},   {23, Via::sysvar_double, 2063},
    {25, Via::sysvar_double, 2076},  {27, Via::sysvar_double, 2079},
    {30, Via::sysvar_double, 2081},  {31, Via::sysvar_double, 2083},
    {36, Via::sysvar_double, 2049},  {37, Via::sysvar_double, 2031},
    {38, Via::sysvar_double, 2093},  {39, Via::sysvar_double, 2094},
    {40, Via::sysvar_double, 2096},  {41, Via::sysvar_double, 2099},
    {42, Via::sysvar_double, 2602},  {73, Via::sysvar_double, 2091},
    {102, Via::sysvar_double, 3000}, {112, Via::sysvar_double, 3016},
    {130, Via::sysvar_double, 2610}, {131, Via::sysvar_double, 2612},
    {132, Via::sysvar_double, 2614},
    {105, Via::sysvar_bool, 3002},   {111, Via::sysvar_bool, 3014},
    {121, Via::sysvar_bool, 3018},
    {79, Via::sys_word, 396},
    {88, Via::axis_word, 2948},      {103, Via::axis_word, 1968},
    {104, Via::axis_word, 1972},     {108, Via::axis_word, 2568},
    {109, Via::axis_word, 1976},     {110, Via::axis_word, 2864},
    {118, Via::axis_word, 2560},
    {101, Via::new_value, 12, 0x80000},
    {120, Via::board_config},
    {7000, Via::sync},
    {11000, Via::zero},
    {301, Via::host_value, 1},       {302, Via::host_value, 2},
    {304, Via::host_value, 4},       {305, Via::host_value, 4},
    {308, Via::host_value, 8},
    {81, Via::host_block},           {82, Via::host_scandata},
};

constexpr IndirectRow kWrites[] = {
    {27, Via::sysvar_double, 2078, 0, true},  {38, Via::sysvar_double, 2093, 0, true},
    {39, Via::sysvar_double, 2094, 0, true},  {40, Via::sysvar_double, 2095, 0, true},
    {41, Via::sysvar_double, 2098, 0, true},  {42, Via::sysvar_double, 2601, 0, true},
    {130, Via::sysvar_double, 2609},          {131, Via::sysvar_double, 2611},
    {132, Via::sysvar_double, 2613},
    {73, Via::sysvar_double, 2092, 0, true},
    {105, Via::sysvar_bool, 3001},            {111, Via::sysvar_bool, 3015},
    {89, Via::list_append, 2948},
    {91, Via::small_word, 1948, 0, true},
    {103, Via::clear_axst, 1968, 0x100000},   {104, Via::clear_axst, 1972, 0x200000},
    {301, Via::host_value, 1},                {302, Via::host_value, 2},
    {304, Via::host_value, 4},                {305, Via::host_value, 4},
    {308, Via::host_value, 8},
    {7000, Via::sync},
};

template <std::size_t N>
const IndirectRow* Find(const IndirectRow (&rows)[N], std::int32_t dn) {
    for (const IndirectRow& r : rows)
        if (r.dn == dn) return &r;
    return nullptr;
}

// ---- Locations ------------------------------------------------------------------------------

struct Span {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;     // bytes of the record
    std::size_t offset = 0;   // of the resource inside it
    std::int32_t answer = kResDone;
};

std::int32_t Axes() { return detail::AxisCount(); }

Span AxisSpan(std::int32_t axis, std::size_t offset) {
    wire::GdC* g = detail::AxisRecord(axis);
    if (g == nullptr) return {nullptr, 0, 0, kResAxisIndex};
    return {reinterpret_cast<std::uint8_t*>(g), sizeof(wire::GdC), offset};
}

// The location of a resource with a row, with its index and sub-index checked.
Span Locate(const ResourceRow& r, std::int32_t dn, std::int32_t i, std::int32_t si) {
    const TaskRecords& rec = detail::g_env.rec;
    switch (r.place) {
        case Place::axis: return AxisSpan(i, r.offset);
        case Place::axissi:
            if (si < 0 || si >= r.limit) return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i, r.offset + r.stride * static_cast<std::uint32_t>(si));
        case Place::axisquad:
            if (i < 0 || i >= 8) return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i / 4, r.offset + r.stride * static_cast<std::uint32_t>(i % 4));
        case Place::gear:
            if (i < 0 || i >= r.limit || si < 0 || si >= r.limit) return {nullptr, 0, 0, kResOutOfRange};
            return AxisSpan(i, r.offset + 120u * static_cast<std::uint32_t>(si) +
                                   r.stride * static_cast<std::uint32_t>(dn - r.first));
        case Place::ci:
        case Place::cd: {
            if (i < 0 || i >= kUserVariables) return {nullptr, 0, 0, kResOutOfRange};
            auto* m = reinterpret_cast<std::uint8_t*>(&detail::Mailbox());
            const bool cd = r.place == Place::cd;
            const std::size_t at = cd ? offsetof(wire::MxiDev, CD) : offsetof(wire::MxiDev, CI);
            return {m + at, kUserVariables * (cd ? 8u : 4u), static_cast<std::size_t>(i) * (cd ? 8 : 4)};
        }
        case Place::status:
            return {reinterpret_cast<std::uint8_t*>(rec.status), sizeof(wire::ZmuStatus), r.offset};
        case Place::cncp:
            return {reinterpret_cast<std::uint8_t*>(rec.cncp), sizeof(wire::gcncp), r.offset};
        case Place::sysglobal:
            if (rec.sysglobal == nullptr) return {nullptr, 0, 0, kResRefused};
            return {reinterpret_cast<std::uint8_t*>(rec.sysglobal), sizeof(wire::SysGlobal), r.offset};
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
    }
    return {nullptr, 0, 0, kResRefused};
}

// Bytes of a value of data type `dt` (SI for blocks); 0 for a type that is not supported.
std::size_t WidthOf(std::int32_t dt, std::int32_t si, bool write) {
    switch (dt) {
        case 1: return 1;
        case 2: return 2;
        case 3: case 5: return 4;
        case 6: return write ? 0 : 4;
        case 4: return 8;
        case 9: return write ? 0 : 8;
        case 8: return si > 0 ? static_cast<std::size_t>(si) : 0;
        default: return 0;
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

std::int32_t ReadDirect(const ResourceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    const std::size_t width = WidthOf(dt, o.subindex, false);
    if (width == 0) {
        if (capacity >= 4) std::memset(data, 0, 4);
        return kResBadType;
    }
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
    const Span s = Locate(*o.row, o.dn, o.index, o.subindex);
    if (s.answer != kResDone) return s.answer;
    if (s.offset + width > s.size || capacity < (dt == 1 || dt == 2 ? 4 : width)) return kResOutOfRange;
    std::memcpy(s.base + s.offset, data, width);  // the low bytes of an int32 for DT 1 and 2
    return kResDone;
}

// ---- Indirect handling ----------------------------------------------------------------------

std::int32_t* AxisWord(std::int32_t axis, std::int32_t offset) {
    wire::GdC* g = detail::AxisRecord(axis);
    if (g == nullptr || offset < 0 || static_cast<std::size_t>(offset) + 4 > sizeof(wire::GdC)) return nullptr;
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<std::uint8_t*>(g) + offset);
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
        case Via::sysvar_bool: word(detail::MFaqrBool(r.number, o.index, o.subindex)); return kResDone;
        case Via::sys_word: {
            const wire::SysGlobal* sg = detail::g_env.rec.sysglobal;
            const std::int64_t at = r.number + 4 * static_cast<std::int64_t>(o.index);
            if (sg == nullptr || o.index < 0 || at + 4 > static_cast<std::int64_t>(sizeof *sg)) return kResOutOfRange;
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
            return kResDone;
        }
        case Via::board_config: {
            if (o.index != 0) { word(-1); return kResDone; }
            if (o.subindex != 0) { word(-2); return kResDone; }
            wire::MxiDev& m = detail::Mailbox();
            m.CI[300] = m.pcicfgpos;
            m.CI[301] = m.pcicfgsize;
            // The simulated board has no processor PCI controller registers: they read 0.
            for (int k : {302, 304, 305, 307, 308, 309, 310, 311, 313, 314, 315}) m.CI[k] = 0;
            return kResDone;
        }
        case Via::zero: return kResDone;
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
        default: return kResRefused;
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
    std::int32_t* w = AxisWord(o.index, r->number);
    if (w == nullptr) return kResAxisIndex;
    switch (r->via) {
        case Via::list_append: {
            if (value < 0) { *w = 0; return kResDone; }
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
        default: return kResRefused;
    }
}

// ---- Objects --------------------------------------------------------------------------------

ListResourceObj* ListOf(std::int32_t caller) {
    return caller == kAtObjTask ? ListResourceObjectsQPL
           : caller == kAtObjHost ? ListResourceObjectsPCAP : nullptr;
}

// The parameters a resource needs before an object is made for it.
std::int32_t CheckParameters(const ATDescriptor& d, bool write) {
    if (const ResourceRow* r = RowOf(d.DN)) {
        const Span s = Locate(*r, d.DN, d.I, d.SI);
        return s.answer;
    }
    const IndirectRow* r = write ? Find(kWrites, d.DN) : Find(kReads, d.DN);
    if (r == nullptr) return kResDone;  // refused when accessed
    if (r->via == Via::sync) return d.SI >= 0 && d.SI < Axes() ? kResDone : kResAxisIndex;
    const bool axis_index = r->axis_index || r->via == Via::axis_word || r->via == Via::new_value ||
                            r->via == Via::list_append || r->via == Via::clear_axst;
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
    o->state = static_cast<std::uint8_t>(o->row == nullptr ? (o->state | kObjFlag2) : (o->state & ~kObjFlag2));
    return o;
}

// The object of an access: through its handle, or made for the descriptor.
ResourceObj* ObjectOf(ATDescriptor& d, std::int32_t caller, bool write, std::int32_t& answer) {
    ListResourceObj* l = ListOf(caller);
    if (d.handle != 0) {
        DeviceObj* any = HandleTableFind(d.handle);
        if (any == nullptr || (any->Owner() != ListResourceObjectsQPL && any->Owner() != ListResourceObjectsPCAP)) {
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

std::int32_t hResourceReadIO(const ResourceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    if (!o.Valid()) return kResRefused;
    return o.row != nullptr ? ReadDirect(o, dt, data, capacity) : ReadIndirect(o, dt, data, capacity);
}

std::int32_t hResourceWriteIO(const ResourceObj& o, std::int32_t dt, const void* data,
                              std::size_t capacity) {
    if (!o.Valid()) return kResRefused;
    return o.row != nullptr ? WriteDirect(o, dt, data, capacity) : WriteIndirect(o, data, capacity);
}

const ResourceObj* ResourceByHandle(std::int32_t handle) {
    DeviceObj* o = HandleTableFind(handle);
    if (o == nullptr || !o->Valid()) return nullptr;
    if (o->Owner() != ListResourceObjectsQPL && o->Owner() != ListResourceObjectsPCAP) return nullptr;
    return static_cast<const ResourceObj*>(o);
}

std::int32_t hResourceWriteIOByHandle(std::int32_t handle, std::int32_t* value) {
    const ResourceObj* o = ResourceByHandle(handle);
    if (o == nullptr || value == nullptr) return kResNoHandle;
    return hResourceWriteIO(*o, 3, value, sizeof *value);
}

std::int32_t HandleATResource(ATDescriptor* d, void* data, std::size_t capacity, std::int32_t caller) {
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

}  // namespace zmu::tasks

void ResourceObjListInit() {
    using namespace zmu::tasks;
    delete ListResourceObjectsQPL;
    delete ListResourceObjectsPCAP;
    ListResourceObjectsQPL = new (std::nothrow) ListResourceObj;
    ListResourceObjectsPCAP = new (std::nothrow) ListResourceObj;
}

void ResourceObjListExit() {
    using namespace zmu::tasks;
    delete ListResourceObjectsQPL;
    delete ListResourceObjectsPCAP;
    ListResourceObjectsQPL = ListResourceObjectsPCAP = nullptr;
}
