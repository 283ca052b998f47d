// The servo drive configurations by vendor: per drive one profile (allowed motor types,
// start-up SDOs before and after the process data, one layout per motor type with its PDO table
// and registrations, distributed clock, touch probes) and one common sequence that runs it.
// The few things a drive does besides (SII flags, revision-dependent PDOs, an SDO upload, a
// conditional SDO) are hooks of its profile.
#include <cstdio>
#include <optional>

#include "ecslave_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ecdevices.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::ecmaster {

namespace ec = zmu::ecmaster;
namespace wire = zmu::wire;
using ec::E;
using ec::PdoDef;
using ec::Reg;
using ec::SmDef;
using ec::SyncTable;
using zmu::board::printk;

namespace {

// Every process data sync manager gets one of these two explicitly, through Table, so the watchdog
// setting never falls back to the default from the slave's SII.
constexpr ec_watchdog_mode_t kWd = EC_WD_ENABLE;
constexpr ec_watchdog_mode_t kNoWd = EC_WD_DISABLE;
constexpr std::uint16_t kVelocityPreControl = 1u << 11;  // SysGlobal option word at 796

// The drive record's field of a CiA 402 object (-1 for others).
int FieldOf(std::uint16_t index, std::uint8_t sub) {
    // index and sub must both match. 0x60FE is listed with sub-index 1 only, so a lookup of
    // 0x60FE:00 yields -1.
    struct Row {
        std::uint16_t index;
        std::uint8_t sub;
        int field;
    };
    static constexpr Row kFields[] = {
        {0x6040, 0, kPdoControlword},         {0x6060, 0, kPdoModesOfOperation},
        {0x6071, 0, kPdoTargetTorque},        {0x607A, 0, kPdoTargetPosition},
        {0x607F, 0, kPdoMaxProfileVelocity},  {0x60B8, 0, kPdoTouchProbeFunction},
        {0x60FE, 1, kPdoDigitalOutputs},      {0x60FF, 0, kPdoTargetVelocity},
        {0x60B1, 0, kPdoVelocityOffset},      {0x603F, 0, kPdoErrorCode},
        {0x6041, 0, kPdoStatusword},          {0x6061, 0, kPdoModesOfOperationDisplay},
        {0x6064, 0, kPdoPositionActual},      {0x606C, 0, kPdoVelocityActual},
        {0x6077, 0, kPdoTorqueActual},        {0x60B9, 0, kPdoTouchProbeStatus},
        {0x60BA, 0, kPdoTouchProbe1Positive}, {0x60BC, 0, kPdoTouchProbe2Positive},
        {0x60BB, 0, kPdoTouchProbe1Negative}, {0x60BD, 0, kPdoTouchProbe2Negative},
        {0x60FD, 0, kPdoDigitalInputs},
    };
    for (const Row& r : kFields)
        if (r.index == index && r.sub == sub) return r.field;
    return -1;
}

// Registrations of CiA 402 objects (sub-index 0 unless 0x60FE:01), direction by their field.
std::vector<Reg> Regs(std::initializer_list<std::uint16_t> objects) {
    std::vector<Reg> v;
    for (std::uint16_t i : objects) {
        const std::uint8_t sub = i == 0x60FE ? 1 : 0;
        const int field = FieldOf(i, sub);
        // The direction follows from the field numbering: the fields numbered below kPdoErrorCode
        // are those the master writes, from there on those it reads. A new output field must
        // therefore be numbered below kPdoErrorCode. An object without a row gets field -1 and
        // counts as an input, so a vendor object to be written needs a Reg spelled out by hand, as
        // Copley does with 0x2600:01.
        v.push_back({i, sub, field >= 0 && field < kPdoErrorCode, field});
    }
    return v;
}
// Takes the left side by value and appends to that copy, so shared lists such as `status` or
// `csp_regs` stay unchanged. The order is kept, which matters because RegisterLayout fills the
// offset array in list order.
std::vector<Reg> operator+(std::vector<Reg> a, const std::vector<Reg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A PDO of CiA 402 objects: 16 bits unless listed in `wide` (32) or 0x6060/0x6061 (8).
PdoDef Pdo(std::uint16_t index, std::initializer_list<std::uint16_t> objects) {
    PdoDef p{index, {}};
    for (std::uint16_t i : objects) {
        // An object missing from the switch silently becomes 16 bits wide, which is right for
        // 0x6040, 0x6041 or 0x6071. A new object of 8 or 32 bits must be added here, or its own
        // entry has the wrong length and the entries behind it shift.
        std::uint8_t bits = 16;
        switch (i) {
            case 0x607A:
            case 0x60FF:
            case 0x6064:
            case 0x606C:
            case 0x60BA:
            case 0x60BB:
            case 0x60BC:
            case 0x60BD:
            case 0x60FD:
            case 0x60FE:
            case 0x607F:
            case 0x60B1:
                bits = 32;
                break;
            case 0x6060:
            case 0x6061:
                bits = 8;
                break;
            default:
                break;
        }
        // The profiles also call Pdo(0, {x}) just to take its entry, so that the width and the
        // sub-index of an object are decided here alone. The PDO index 0 is then thrown away.
        p.entries.push_back(E(i, i == 0x60FE ? 1 : 0, bits));
    }
    return p;
}
SyncTable Table(std::vector<PdoDef> out, std::vector<PdoDef> in, ec_watchdog_mode_t out_wd = kWd,
                ec_watchdog_mode_t in_wd = kWd) {
    // Sync managers 0 and 1 belong to the mailbox and carry no PDOs. Process data goes out over 2
    // and comes in over 3, each with its own watchdog mode.
    return SyncTable({{0, EC_DIR_OUTPUT, {}},
                      {1, EC_DIR_INPUT, {}},
                      {2, EC_DIR_OUTPUT, std::move(out), out_wd},
                      {3, EC_DIR_INPUT, std::move(in), in_wd}});
}

struct Sdo {
    std::uint16_t index;
    std::uint8_t sub;
    // 8 and 16 select the matching download; other values are sent as 32 bits.
    std::uint8_t bits;
    std::uint32_t value;
    // Profiles are built once and then kept, so a cycle time stored in `value` would be frozen at
    // the first use. With this flag WriteSdo ignores `value` and asks for the cycle time at each
    // configuration.
    bool sample_us = false;  // the value is the sample time in µs
};

// The members stand in the order in which RunDrive hands them to probe_configure.
struct Probe {
    int probe, mode, source, edge;
};

// What the hooks get to see. RunDrive fills it only after the axis index has passed its range
// check and the axis record was found, so a hook may use `g` and index per-axis arrays with `axis`
// without checking again.
struct Ctx {
    ec_slave_config_t* sc;
    int position;
    int axis;
    wire::GdC* g;
    int drive_type;
    std::uint32_t revision;
};

// One layout: the motor types it serves, an optional further condition, its PDO table and
// registrations, the Modes of operation value written by SDO (0 none) and SDOs of its own.
struct Layout {
    // Layouts are filled by position in the profiles below, so a new member belongs at the end
    // with a default. Inserted in the middle, it would shift the initializers behind it.
    std::vector<int> motor_types;
    // Called at each configuration, not when the profile is built, so it can depend on the slave's
    // revision or on the current option word.
    bool (*applies)(const Ctx&) = nullptr;
    SyncTable pdos;
    std::vector<Reg> regs;
    std::uint8_t mode = 0;
    std::vector<Sdo> sdos = {};
    const char* refused = nullptr;  // message with the axis index when the PDOs are refused
    bool skip_unmapped = false;     // registrations the table does not map stay -1
};

struct DriveProfile {
    // Motor types for which an axis is looked up at all. A type listed here without a matching
    // layout passes the axis search and then ends in RunDrive with -4.
    std::vector<int> allowed;
    std::vector<Sdo> first;  // before the SDO file
    std::vector<Layout> layouts;
    std::vector<Sdo> after;  // after the binding
    ec::DcSetup dc;
    std::vector<Probe> probes;
    const char* unsupported = nullptr;  // message for a motor type without layout
    // Where Layout::mode is written. The default is the CiA 402 object; El7211 redirects it to an
    // object of its own.
    std::uint16_t mode_object = 0x6060;
    std::uint8_t mode_subindex = 0;
    void (*on_axis)(const Ctx&) = nullptr;      // once the axis is found
    void (*before_pdos)(const Ctx&) = nullptr;  // before the PDO configuration
    void (*after_regs)(const Ctx&) = nullptr;   // after the registrations
    void (*finish)(const Ctx&) = nullptr;       // after the remaining SDOs
};

std::uint32_t SampleUs() {
    // Integer division, so fractions of a microsecond are dropped: 1000000 ns gives 1000, 62500 ns
    // gives 62.
    return ec::CycleNs() / 1000u;
}

void WriteSdo(ec_slave_config_t* sc, const Sdo& s) {
    const std::uint32_t v = s.sample_us ? SampleUs() : s.value;
    switch (s.bits) {
        case 8:
            // The ecrt_slave_config_sdo calls do not talk to the slave here. They add the value to
            // the slave configuration, and the master downloads the list in this order when it
            // configures the slave. The order of the calls in RunDrive is thus the order on the
            // bus.
            ecrt_slave_config_sdo8(sc, s.index, s.sub, static_cast<std::uint8_t>(v));
            break;
        case 16:
            ecrt_slave_config_sdo16(sc, s.index, s.sub, static_cast<std::uint16_t>(v));
            break;
        default:
            ecrt_slave_config_sdo32(sc, s.index, s.sub, v);
            break;
    }
}
void WriteSdos(ec_slave_config_t* sc, const std::vector<Sdo>& list) {
    for (const Sdo& s : list) WriteSdo(sc, s);
}

bool Option(std::uint16_t bit) {
    const wire::SysGlobal* g = ec::Globals();
    // Without the global record each option counts as off, so WithoutPreControl then holds and
    // WithPreControl does not.
    return g != nullptr && (g->ioflags & bit) != 0;
}

const Layout* ChooseLayout(const DriveProfile& d, const Ctx& c) {
    // The first match wins, so a layout with a condition must stand before the unconditional one
    // for the same motor type, as in Omron. The returned pointer refers into the profile, which is
    // never freed or changed after it is built.
    for (const Layout& l : d.layouts)
        for (int t : l.motor_types)
            if (t == c.g->motortype && (l.applies == nullptr || l.applies(c))) return &l;
    return nullptr;
}

// Registers the layout's entries in order; -3 at the first failure.
int RegisterLayout(const Layout& l, const Ctx& c, ec_domain_t* in, ec_domain_t* out,
                   std::int32_t* offsets) {
    int word = 0;
    for (const Reg& r : l.regs) {
        // A skipped entry takes no place in `offsets`, so the ones after it move up. Its field in
        // the drive record is not touched.
        if (l.skip_unmapped && !l.pdos.Maps(r.index, r.subindex)) continue;
        const int offset = ec::Register(c.sc, r, in, out);
        if (offset < 0) return -3;
        // `offsets` holds at most kEcOffsetWords values. Entries beyond that are still registered
        // and still reach the drive record, they are just not listed here.
        if (word < kEcOffsetWords) offsets[word++] = offset;
        // This table is indexed by meaning, not by position, so an object has the same slot
        // whatever the layout. That is also how vendor objects can stand in for CiA 402 ones:
        // their Reg names the slot to fill. On a later failure the offsets already stored remain.
        if (r.field >= 0) ec_ds402_drive_pdo_offset[c.axis][r.field] = offset;
    }
    return 0;
}

int RunDrive(const DriveProfile& d, ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
             std::int32_t* offsets, int drive_type) {
    std::vector<int> types = d.allowed;
    // The axis search gets a bare pointer, so -1 ends the list. It is appended here so that the
    // profiles need not carry it.
    types.push_back(-1);
    const int position = ec_slave_config_position(sc);
    const int axis = ec_slave_get_axis_assignment(position, types.data());
    // Must precede everything below: `axis` indexes the per-axis arrays, and ChooseLayout reads
    // the motor type through the record. Nothing has been written to the slave configuration at
    // this point.
    if (axis < 0 || axis >= kEcAxes || ec::Axis(axis) == nullptr) return kEcNoAxisForDrive;
    // Zeroed first, so a revision that is not filled in reads as 0. For Omron that selects the
    // layout for old revisions.
    ec_slave_info_t info{};
    ec::SlaveInfo(sc, &info);
    const Ctx c{sc, position, axis, ec::Axis(axis), drive_type, info.revision_number};
    if (d.on_axis != nullptr) d.on_axis(c);
    // The SDOs of `first` and those of the file are queued before a layout is chosen, so they
    // remain in the slave configuration even when the function returns with an error further down.
    WriteSdos(sc, d.first);
    ec::ApplySdoFile(sc);
    const Layout* l = ChooseLayout(d, c);
    if (l == nullptr) {
        if (d.unsupported != nullptr) printk(KERN_ERR "%s", d.unsupported);
        return -4;
    }
    // Last chance to change the SII flags before the PDO configuration is set up.
    if (d.before_pdos != nullptr) d.before_pdos(c);
    if (!ec::ConfigurePdos(sc, l->pdos)) {
        if (l->refused != nullptr)
            printk(KERN_ERR "AX[%i]: Error at configuring %s\n", axis, l->refused);
        return -2;
    }
    if (const int r = RegisterLayout(*l, c, in, out, offsets); r != 0) return r;
    if (d.after_regs != nullptr) d.after_regs(c);
    // Mode 0 means that no mode is written by SDO, either because it travels in the process data
    // (Omron) or because the drive is not run in a CiA 402 mode here (Copley type 121).
    if (l->mode != 0) WriteSdo(sc, {d.mode_object, d.mode_subindex, 8, l->mode});
    // Reached only when all registrations succeeded. After an error the axis therefore gets
    // neither its drive type nor its slave from this call.
    ec_ds402_drivetype[axis] = drive_type;
    ec_slave_set_axis_assignment(axis, sc);
    WriteSdos(sc, l->sdos);
    WriteSdos(sc, d.after);
    if (d.finish != nullptr) d.finish(c);
    ec::ApplyDc(sc, d.dc);
    for (const Probe& p : d.probes) ec::probe_configure(c.g, p.probe, p.mode, p.source, p.edge);
    return 0;
}

// ---- SII flags of the master's slave information ----------------------------------------------

void AllowPdoAssignment(const Ctx& c) {
    ec_master_set_slave_pdo_assignable(ec::Master(), static_cast<std::uint16_t>(c.position), 1);
}
// Clears the flag when it is set, with the drive family's message.
void PreventPdoAssignment(const Ctx& c, const char* family) {
    // Returning early when the flag is not set keeps the message to the cases where something
    // really changes, so a second configuration of the same slave stays quiet unless the flag was
    // set again.
    if (ec_master_slave_pdo_assignable(ec::Master(), static_cast<std::uint16_t>(c.position)) != 1)
        return;
    ec_master_set_slave_pdo_assignable(ec::Master(), static_cast<std::uint16_t>(c.position), 0);
    ec_slave_info_t info{};
    ec::SlaveInfo(c.sc, &info);
    printk(KERN_INFO "%s: %s prevent changing pdo mapping.\n", family, info.name);
}

// ---- Copley Controls --------------------------------------------------------------------------

const DriveProfile& Copley() {
    // All profiles follow this pattern: the lambda runs once, at the first call, and C++ guards
    // that initialization against concurrent callers. The object is deliberately held by pointer
    // and never deleted, so references to it and to its layouts stay valid until the process ends.
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 121}, {}, {}, {}, {0x0330, 1, 1, -125000}, {}};
        const PdoDef in = Pdo(0x1A00, {0x6041, 0x6064, 0x6077});
        // The controlword comes last here although it is an output. Thus the first four offsets
        // are the same for types 100 and 101, and the setpoint follows as the fifth.
        const auto status = Regs({0x6041, 0x6064, 0x6077, 0x6040});
        s->layouts.push_back({{100},
                              nullptr,
                              Table({Pdo(0x1600, {0x6040, 0x607A})}, {in}, kNoWd, kNoWd),
                              status + Regs({0x607A}),
                              8,
                              {{0x2300, 0, 16, 30}}});
        s->layouts.push_back({{101},
                              nullptr,
                              Table({Pdo(0x1601, {0x6040, 0x60FF})}, {in}, kNoWd, kNoWd),
                              status + Regs({0x60FF}),
                              9,
                              {{0x2300, 0, 16, 30}}});
        // This type works without controlword and statusword. Vendor and general objects fill the
        // usual slots instead: 0x2600:01 the controlword, 0x2190 the digital inputs and 0x1001 the
        // error code. 0x1002 and 0x2183 are mapped but not registered, so their offsets are not
        // available to the program.
        s->layouts.push_back(
            {{121},
             nullptr,
             Table({{0x1602, {E(0x2600, 1, 32)}}},
                   {{0x1A01, {E(0x6064, 0, 32), E(0x2190, 0)}},
                    {0x1A02, {E(0x1002, 0, 32), E(0x2183, 0, 32)}},
                    {0x1A03, {E(0x1001, 0, 8)}}},
                   kNoWd, kNoWd),
             Regs({0x6064}) + std::vector<Reg>{{0x2190, 0, false, kPdoDigitalInputs},
                                               {0x1001, 0, false, kPdoErrorCode},
                                               {0x2600, 1, true, kPdoControlword}},
             0,
             {{0x2300, 0, 16, 21}}});
        // The AEP (drive type 1) also gets its cycle time.
        s->finish = [](const Ctx& c) {
            // The 0 is a placeholder; the last member makes WriteSdo send the cycle time in
            // microseconds. It runs in `finish`, so it comes after the SDOs of the layout.
            if (c.drive_type == 1) WriteSdo(c.sc, {0x1006, 0, 32, 0, true});
        };
        return s;
    }();
    return *d;
}

// ---- Kollmorgen -------------------------------------------------------------------------------

const DriveProfile& Kollmorgen() {
    static const DriveProfile* d = [] {
        auto* s =
            new DriveProfile{{100}, {}, {}, {}, {0x0300, 1, 0, 0}, {{1, 0, 0, 1}, {2, 0, 1, 2}}};
        // Sub-index 0 holds the number of entries. Setting it to 0 empties the assignment objects
        // 0x1C12 and 0x1C13 and the mappings below them, since a mapping may not be altered while
        // it is active. 0x1603 and 0x1A03 are emptied too although the layout does not use them.
        for (std::uint16_t i :
             {0x1C12, 0x1600, 0x1601, 0x1602, 0x1603, 0x1C13, 0x1A00, 0x1A01, 0x1A02, 0x1A03})
            s->first.push_back({i, 0, 8, 0});
        s->layouts.push_back({{100},
                              nullptr,
                              Table({Pdo(0x1600, {0x6040, 0x60B8, 0x60FE}), Pdo(0x1601, {0x607A})},
                                    {Pdo(0x1A00, {0x6041, 0x60B9, 0x60FD}),
                                     Pdo(0x1A01, {0x6064, 0x6077}), Pdo(0x1A02, {0x60BA, 0x60BD})},
                                    kNoWd, kNoWd),
                              Regs({0x6041, 0x60B9, 0x60FD, 0x6064, 0x6077, 0x60BA, 0x60BD, 0x6040,
                                    0x60B8, 0x60FE, 0x607A}),
                              8});
        // The feed constant 0x6092 becomes 0x100000 / 1, that is 1048576 units per shaft
        // revolution. 0x60FE:02 is the mask that enables bits of the digital outputs in 0x60FE:01;
        // 0x00030001 enables bits 0, 16 and 17. Outputs outside the mask do not follow the process
        // data.
        s->after = {{0x6092, 1, 32, 0x100000}, {0x6092, 2, 32, 1}, {0x60FE, 2, 32, 0x00030001}};
        // As `on_axis` it runs before the PDO configuration, so the master already regards the
        // assignment as changeable when ConfigurePdos is called.
        s->on_axis = AllowPdoAssignment;
        return s;
    }();
    return *d;
}

// ---- HIWIN ------------------------------------------------------------------------------------

const DriveProfile& Hiwin() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{
            {100, 101, 102}, {}, {}, {{0x60FE, 2, 32, 0x00FF0000}}, {0x0300, 1, 1, -62500},
            {{0, 0, 0, 2}}};
        // Position and velocity mode share this PDO, so both setpoints and the torque are mapped
        // and registered in either mode. Only the mode value, 8 or 9, tells the drive which one to
        // follow. Torque mode has a shorter output PDO and adds the actual torque to the inputs.
        const auto csp_out = Pdo(0x1600, {0x6040, 0x607A, 0x60FF, 0x6071, 0x60B8, 0x60FE});
        const auto csp_in = Pdo(0x1A00, {0x603F, 0x6041, 0x6064, 0x60B9, 0x60BB, 0x60FD});
        const auto csp_regs = Regs({0x603F, 0x6041, 0x6064, 0x60B9, 0x60BB, 0x60FD, 0x6040, 0x607A,
                                    0x60FF, 0x6071, 0x60B8, 0x60FE});
        s->layouts.push_back({{100}, nullptr, Table({csp_out}, {csp_in}), csp_regs, 8});
        s->layouts.push_back({{101}, nullptr, Table({csp_out}, {csp_in}), csp_regs, 9});
        s->layouts.push_back(
            {{102},
             nullptr,
             Table({Pdo(0x1600, {0x6040, 0x6071, 0x60B8, 0x60FE})},
                   {Pdo(0x1A00, {0x603F, 0x6041, 0x6064, 0x6077, 0x60B9, 0x60BB, 0x60FD})}),
             Regs({0x603F, 0x6041, 0x6064, 0x6077, 0x60B9, 0x60BB, 0x60FD, 0x6040, 0x6071, 0x60B8,
                   0x60FE}),
             10});
        return s;
    }();
    return *d;
}

// ---- LTi ServoOne -----------------------------------------------------------------------------

const DriveProfile& Lti() {
    static const DriveProfile* d = [] {
        // The mode-independent SDO 0x1006 sits in `after` with sample_us set, so it carries the
        // cycle time valid at the time of each configuration: 1000 for a cycle of 1 ms.
        auto* s = new DriveProfile{
            {100, 101, 102}, {}, {}, {{0x1006, 0, 32, 0, true}}, {0x0300, 1, 1, -125000},
            {{1, 0, 0, 1}}};
        const struct {
            int type;
            std::uint16_t setpoint;
            std::uint16_t actual;  // 0 none
            std::uint8_t mode;
        } modes[] = {{100, 0x607A, 0, 8}, {101, 0x60FF, 0x606C, 9}, {102, 0x6071, 0x6077, 10}};
        for (const auto& m : modes) {
            std::vector<PdoDef> in = {Pdo(0x1A00, {0x6041, 0x6064, 0x60B9}),
                                      Pdo(0x1A01, {0x60BA, 0x60BB}),
                                      Pdo(0x1A02, {0x60BC, 0x60BD}),
                                      {0x1A03, {E(0x2079, 0, 32)}}};
            std::vector<Reg> regs = Regs({0x6041, 0x6064});
            if (m.actual != 0) {
                // in.back() is PDO 0x1A03. The actual value goes in front of 0x2079, so for type
                // 101 the PDO holds 0x606C and then 0x2079, 64 bits together, and for type 102
                // 0x6077 and 0x2079, 48 bits. Type 100 leaves 0x2079 alone in it.
                in.back().entries.insert(in.back().entries.begin(),
                                         Pdo(0, {m.actual}).entries.front());
                regs = regs + Regs({m.actual});
            }
            // 0x2079 is no CiA 402 object and FieldOf does not know it, so its registration is
            // written out and fills the digital inputs slot.
            regs = regs + Regs({0x60B9, 0x60BA, 0x60BB, 0x60BC, 0x60BD}) +
                   std::vector<Reg>{{0x2079, 0, false, kPdoDigitalInputs}} +
                   Regs({0x6040, m.setpoint, 0x60B8, 0x60FE});
            s->layouts.push_back(
                {{m.type},
                 nullptr,
                 Table({Pdo(0x1600, {0x6040, m.setpoint, 0x60B8}), Pdo(0x1601, {0x60FE})},
                       std::move(in), kNoWd, kNoWd),
                 std::move(regs),
                 m.mode});
        }
        return s;
    }();
    return *d;
}

// ---- Omron R88D -------------------------------------------------------------------------------

constexpr std::uint32_t kOmronConfigurable = 0x00020001;

void OmronAbsoluteEncoder(const Ctx& c) {
    // Starts as non-zero so that a buffer the upload leaves alone cannot pass for the value 0 that
    // is looked for below.
    std::uint8_t value[2] = {0xFF, 0xFF};
    std::size_t size = 0;
    std::uint32_t abort = 0;
    // Unlike the queued configuration SDOs this asks the slave at once and blocks until the answer
    // or an error arrives. It therefore needs a slave that answers on its mailbox.
    const int r = ecrt_master_sdo_upload(ec::Master(), static_cast<std::uint16_t>(c.position),
                                         0x3015, 0, value, sizeof value, &size, &abort);
    // Only a clean two-byte answer of 0 switches to absolute mode. A failed upload, an abort code,
    // another size or another value leaves the encoder mode as it is, and the configuration goes
    // on regardless.
    if (r != 0 || abort != 0 || size != 2 || value[0] != 0 || value[1] != 0) return;
    ec_ds402_set_encoder_mode(c.axis, 1);
    printk(KERN_INFO "Setting absolute encoder mode for axis %u.\n", static_cast<unsigned>(c.axis));
}

const DriveProfile& Omron() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 102},
                                   {},
                                   {},
                                   {{0x6065, 0, 32, 0xFFFFFFFF}},
                                   {0x0300, 1, 1, -250000},
                                   {{1, 0, 0, 0}, {2, 0, 1, 0}}};
        const auto regs =
            Regs({0x603F, 0x6041, 0x6064, 0x6077, 0x6061, 0x60B9, 0x60BA, 0x60BC, 0x60FD, 0x606C,
                  0x6040, 0x607A, 0x60FF, 0x6071, 0x6060, 0x60B8, 0x607F});
        // Old and new revisions carry the same objects in the same order and differ only in the
        // PDO indices, so one registration list serves both. The outputs come to 152 bits (19
        // bytes), the inputs to 232 bits (29 bytes). 0x6060 is among the outputs, which is why the
        // layouts give no mode for an SDO.
        const auto table = [](std::uint16_t out, std::uint16_t in) {
            return Table({Pdo(out, {0x6040, 0x607A, 0x60FF, 0x6071, 0x6060, 0x60B8, 0x607F})},
                         {Pdo(in, {0x603F, 0x6041, 0x6064, 0x6077, 0x6061, 0x60B9, 0x60BA, 0x60BC,
                                   0x60FD, 0x606C})},
                         kWd, kNoWd);
        };
        s->layouts.push_back({{100, 101, 102},
                              [](const Ctx& c) { return c.revision < kOmronConfigurable; },
                              table(0x1702, 0x1B04),
                              regs});
        // Has no condition and catches what the layout above declines, so it must stay second.
        s->layouts.push_back({{100, 101, 102}, nullptr, table(0x1600, 0x1A00), regs});
        s->before_pdos = [](const Ctx& c) {
            if (c.revision < kOmronConfigurable) PreventPdoAssignment(c, "ec_omron_drives");
        };
        s->finish = OmronAbsoluteEncoder;
        return s;
    }();
    return *d;
}

// ---- Bosch Rexroth IndraDrive CS --------------------------------------------------------------

void ec_indradrivecs_hsc01_quirks(const Ctx& c) {
    PreventPdoAssignment(c, "ec_indradrivecs_drives");
}

const DriveProfile& IndraDrive() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 102}, {}, {}, {}, {0x2500, 1, 1, -1000000}, {}};
        const struct {
            int type;
            std::uint16_t setpoint;
            std::vector<std::uint16_t> actual;
            std::uint8_t mode;
        } modes[] = {{100, 0x607A, {0x6064}, 8},
                     {101, 0x60FF, {0x606C, 0x6064}, 9},
                     {102, 0x6071, {0x6077, 0x6064}, 10}};
        for (const auto& m : modes) {
            PdoDef in = Pdo(0x1A00, {0x6041});
            std::vector<Reg> regs = Regs({0x6041});
            for (std::uint16_t a : m.actual) {
                // The list of actual values is walked once for both the PDO and the registrations,
                // so the two cannot drift apart. Type 101 gets 0x6041, 0x606C, 0x6064, which is 80
                // bits; type 100 gets 48 bits.
                in.entries.push_back(Pdo(0, {a}).entries.front());
                regs = regs + Regs({a});
            }
            s->layouts.push_back({{m.type},
                                  nullptr,
                                  Table({Pdo(0x1600, {0x6040, m.setpoint})}, {in}, kWd, kNoWd),
                                  regs + Regs({0x6040, m.setpoint}),
                                  m.mode});
        }
        s->before_pdos = ec_indradrivecs_hsc01_quirks;
        // RunDrive returns before this hook if the PDOs or a registration fail, so the message
        // appears only after both succeeded.
        s->after_regs = [](const Ctx&) { printk(KERN_INFO "PDOs ohne Fehler konfiguriert!\n"); };
        return s;
    }();
    return *d;
}

// ---- Beckhoff EL7211 --------------------------------------------------------------------------

const DriveProfile& El7211() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 102},
                                   {{0x1C32, 2, 32, 1000000},
                                    {0x1C33, 2, 32, 1000000},
                                    {0x1C32, 1, 16, 3},
                                    {0x1C33, 1, 16, 3}},
                                   {},
                                   {},
                                   {0x0700, 1, 1, -150000},
                                   {}};
        s->mode_object = 0x7010;
        s->mode_subindex = 3;
        const struct {
            int type;
            std::uint16_t out_pdo, in_pdo;
            // This terminal uses its own objects in 0x6000 and 0x7010, outside the tables of
            // FieldOf and Pdo. So each row gives the entry with its width and the drive record
            // field it fills.
            ec_pdo_entry_info_t setpoint, actual;
            int setpoint_field, actual_field;
            std::uint8_t mode;
        } modes[] = {
            {100, 0x1606, 0x1A06, E(0x7010, 5, 32), E(0x6010, 6, 32), kPdoTargetPosition,
             kPdoEl7211Entry, 8},
            {101, 0x1601, 0x1A02, E(0x7010, 6, 32), E(0x6010, 7, 32), kPdoTargetVelocity,
             kPdoVelocityActual, 9},
            {102, 0x1602, 0x1A03, E(0x7010, 9), E(0x6010, 8), kPdoTargetTorque, kPdoTorqueActual,
             10},
        };
        for (const auto& m : modes)
            s->layouts.push_back({{m.type},
                                  nullptr,
                                  Table({{0x1600, {E(0x7010, 1)}}, {m.out_pdo, {m.setpoint}}},
                                        {{0x1A00, {E(0x6000, 0x11, 32)}},
                                         {0x1A01, {E(0x6010, 1)}},
                                         {m.in_pdo, {m.actual}}}),
                                  {{0x6000, 0x11, false, kPdoPositionActual},
                                   {0x6010, 1, false, kPdoStatusword},
                                   {m.actual.index, m.actual.subindex, false, m.actual_field},
                                   {0x7010, 1, true, kPdoControlword},
                                   {m.setpoint.index, m.setpoint.subindex, true, m.setpoint_field}},
                                  m.mode});
        return s;
    }();
    return *d;
}

// ---- Panasonic MINAS A5B / A6B ----------------------------------------------------------------

bool WithPreControl(const Ctx&) {
    // Exact opposite of WithoutPreControl, so exactly one of the two layouts for type 100 applies
    // and their order does not matter. Both read the option word anew at each configuration.
    return Option(kVelocityPreControl);
}
bool WithoutPreControl(const Ctx&) {
    return !Option(kVelocityPreControl);
}

const DriveProfile& Panasonic() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 102},
                                   {{0x60FE, 2, 32, 0x00010000}, {0x605E, 0, 16, 0}},
                                   {},
                                   {},
                                   {0x0300, 1, 1, -250000},
                                   {{1, 1, 0, 1}, {2, 0, 1, 1}}};
        s->on_axis = [](const Ctx& c) {
            // Only the message. The value itself is the second SDO of `first`, 0x605E = 0, which
            // RunDrive writes right after this hook.
            printk(KERN_INFO "Setting Fault Reaction at Slave %i to OpCode 0!\n", c.position);
        };
        const auto inputs = [](bool torque) {
            PdoDef p = Pdo(0x1A00, {0x603F, 0x6041, 0x6061, 0x6064});
            // The actual torque goes between 0x6064 and 0x60B9. The registrations in `layout` put
            // it at the same place for type 102, and the other types have it in neither list.
            if (torque) p.entries.push_back(E(0x6077, 0));
            for (const auto& e : Pdo(0, {0x60B9, 0x60BA, 0x60BC, 0x60FD}).entries)
                p.entries.push_back(e);
            return p;
        };
        const auto layout = [&](int type, std::uint16_t setpoint, bool pre,
                                bool (*when)(const Ctx&), std::uint8_t mode) {
            PdoDef out = Pdo(0x1600, {0x6040, 0x6060, setpoint, 0x60B8, 0x60FE});
            // The velocity offset is appended at the end, so the entries before it keep their
            // positions with and without pre-control. For 0x607A the PDO has 104 bits (13 bytes),
            // with the offset 136 bits (17 bytes).
            if (pre) out.entries.push_back(E(0x60B1, 0, 32));
            std::vector<Reg> regs = Regs({0x603F, 0x6041, 0x6064});
            if (type == 102) regs = regs + Regs({0x6077});
            regs = regs + Regs({0x60B9, 0x60BA, 0x60BC, 0x60FD, 0x6040});
            if (type == 101) regs = regs + Regs({0x6060});
            regs = regs + Regs({setpoint, 0x60B8, 0x60FE});
            if (pre) regs = regs + Regs({0x60B1});
            return Layout{{type}, when, Table({out}, {inputs(type == 102)}), regs, mode};
        };
        s->layouts.push_back(layout(100, 0x607A, true, WithPreControl, 8));
        s->layouts.push_back(layout(100, 0x607A, false, WithoutPreControl, 8));
        s->layouts.push_back(layout(101, 0x60FF, false, nullptr, 9));
        s->layouts.push_back(layout(102, 0x6071, false, nullptr, 10));
        return s;
    }();
    return *d;
}

// ---- Trinamic TMCM-1310 -----------------------------------------------------------------------

const DriveProfile& Trinamic() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{{100, 101, 102}, {}, {}, {}, {0x0300, 4, 0, 500000}, {}};
        // Type 101 is allowed but has no layout. Such an axis is found, no layout matches, this
        // message is printed and the result is -4.
        s->unsupported = "Error: Not allowed mode detected for Trinamic TMCM1310 module!\n";
        const auto in = Pdo(0x1A00, {0x6041, 0x6061, 0x6064, 0x6077, 0x606C, 0x60FD});
        const auto regs =
            Regs({0x6041, 0x6061, 0x6064, 0x6077, 0x606C, 0x60FD, 0x6040, 0x6071, 0x607A, 0x60FF});
        s->layouts.push_back({{100},
                              nullptr,
                              Table({Pdo(0x1600, {0x6040, 0x6071, 0x607A, 0x60FF})}, {in}),
                              regs,
                              8,
                              {},
                              "CSP PDOs Trinamic"});
        s->layouts.push_back(
            {{102},
             nullptr,
             Table({Pdo(0x1600, {0x6040, 0x6071, 0x60B8, 0x60FE})}, {in}, kNoWd, kNoWd),
             regs,
             10,
             {},
             nullptr,
             true});
        return s;
    }();
    return *d;
}

// ---- Delta ASDA-B3 and Mitsubishi MELSERVO J5 -------------------------------------------------

const DriveProfile& Delta() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{
            {100, 101, 102}, {}, {}, {}, {0x0300, 1, 1, -100000}, {{1, 0, 1, 1}, {2, 0, 0, 1}}};
        s->unsupported = "Error: Not allowed mode detected for DELTA ASD-B3 module!\n";
        const struct {
            int type;
            std::vector<std::uint16_t> out;
            std::uint16_t actual;
            std::vector<std::uint16_t> setpoints;
            std::uint8_t mode;
            const char* refused;
        } modes[] = {
            {100, {0x607A, 0x60B1}, 0x606C, {0x607A, 0x60B1}, 8, "CSP PDOs DELTA"},
            {101, {0x60FF}, 0x606C, {0x60FF}, 9, "CSV PDOs DELTA"},
            {102, {0x6071}, 0x6077, {0x6071}, 10, "CST PDOs DELTA"},
        };
        for (const auto& m : modes) {
            PdoDef out = Pdo(0x1601, {0x6040, 0x60B8});
            std::vector<Reg> tail = Regs({0x6040, 0x60B8});
            for (std::uint16_t o : m.out) out.entries.push_back(Pdo(0, {o}).entries.front());
            for (std::uint16_t o : m.setpoints) tail = tail + Regs({o});
            PdoDef in =
                Pdo(0x1A01, {0x6041, 0x6064, m.actual, 0x60B9, 0x60BA, 0x60BC, 0x603F, 0x60FD});
            s->layouts.push_back(
                {{m.type},
                 nullptr,
                 Table({out}, {in}),
                 Regs({0x6041, 0x6064, m.actual, 0x60B9, 0x60BA, 0x60BC, 0x603F, 0x60FD}) + tail,
                 m.mode,
                 {},
                 m.refused});
        }
        return s;
    }();
    return *d;
}

const DriveProfile& Mitsubishi() {
    static const DriveProfile* d = [] {
        auto* s = new DriveProfile{
            {100, 101, 102}, {}, {}, {}, {0x0300, 1, 1, -100000}, {{1, 0, 1, 1}, {2, 0, 0, 1}}};
        s->unsupported = "Error: Not allowed mode detected for MITSUBISHI ASD-B3 module!\n";
        // Appends three consecutive vendor objects: `first` 0x2D01 gives 0x2D01, 0x2D02 and
        // 0x2D03. They only occupy their place in the PDO; no layout registers them.
        const auto vendor = [](PdoDef p, std::uint16_t first) {
            for (int i = 0; i < 3; ++i)
                p.entries.push_back(E(static_cast<std::uint16_t>(first + i), 0));
            return p;
        };
        const auto inputs = [&](std::uint16_t actual) {
            PdoDef p = Pdo(0x1A00, {0x6041, 0x603F, 0x6064});
            // 0 means no additional actual value, as in position mode. Otherwise it stands between
            // 0x6064 and 0x60B9.
            if (actual != 0) p.entries.push_back(Pdo(0, {actual}).entries.front());
            for (const auto& e : Pdo(0, {0x60B9, 0x60BA, 0x60BC, 0x60FD}).entries)
                p.entries.push_back(e);
            return vendor(p, 0x2D11);
        };
        // Both layouts for type 100 use this table, so 0x60B1 is mapped with and without
        // pre-control. The option only decides whether it is registered and thus gets an offset in
        // the drive record.
        const auto csp = [&] {
            return Table({vendor(Pdo(0x1600, {0x6040, 0x60B8, 0x607A, 0x60B1}), 0x2D01)},
                         {inputs(0)});
        };
        const auto csp_regs =
            Regs({0x6041, 0x6064, 0x60B9, 0x60BA, 0x60BC, 0x603F, 0x60FD, 0x6040, 0x60B8, 0x607A});
        s->layouts.push_back({{100},
                              WithPreControl,
                              csp(),
                              csp_regs + Regs({0x60B1}),
                              8,
                              {},
                              "CSP PDOs MITSUBISHI"});
        s->layouts.push_back(
            {{100}, WithoutPreControl, csp(), csp_regs, 8, {}, "CSP PDOs MITSUBISHI"});
        s->layouts.push_back(
            {{101},
             nullptr,
             Table({vendor(Pdo(0x1600, {0x6040, 0x60B8, 0x60FF}), 0x2D01)}, {inputs(0x606C)}),
             Regs({0x6041, 0x6064, 0x606C, 0x60B9, 0x60BA, 0x60BC, 0x603F, 0x6040, 0x60B8, 0x60FF,
                   0x60FE}),
             9,
             {},
             "CSV PDOs MITSUBISHI",
             true});
        s->layouts.push_back(
            {{102},
             nullptr,
             Table({vendor(Pdo(0x1600, {0x6040, 0x60B8, 0x6071}), 0x2D01)}, {inputs(0x6077)}),
             Regs({0x6041, 0x6064, 0x6077, 0x60B9, 0x60BA, 0x60BC, 0x603F, 0x6040, 0x60B8, 0x6071,
                   0x60FE}),
             10,
             {},
             "CST PDOs MITSUBISHI",
             true});
        return s;
    }();
    return *d;
}

// ---- Veltrona KX-5512 -------------------------------------------------------------------------

const DriveProfile& Kx5512() {
    static const DriveProfile* d = [] {
        // Type 102 is allowed but has no layout, and no `unsupported` text is set, so RunDrive
        // returns -4 for it without a message.
        auto* s = new DriveProfile{{100, 101, 102}, {}, {}, {}, {0x0300, 1, 1, -400000}, {}};
        // ds402_syncs_kx5512_map1 and map2.
        s->layouts.push_back(
            {{100},
             nullptr,
             Table({Pdo(0x1601, {0x6040, 0x607A})}, {Pdo(0x1A01, {0x6041, 0x6064})}, kWd, kNoWd),
             Regs({0x6041, 0x6064, 0x6040, 0x607A}),
             8});
        // Each mode has its own PDO pair, 0x1601 with 0x1A01 for position and 0x1602 with 0x1A02
        // for velocity. The inputs are the same in both; only the setpoint differs.
        s->layouts.push_back(
            {{101},
             nullptr,
             Table({Pdo(0x1602, {0x6040, 0x60FF})}, {Pdo(0x1A02, {0x6041, 0x6064})}, kWd, kNoWd),
             Regs({0x6041, 0x6064, 0x6040, 0x60FF}),
             9});
        return s;
    }();
    return *d;
}

}  // namespace

// Defines one entry point per drive, all with the same signature. They stand outside the unnamed
// namespace and so can be linked from elsewhere, while the profile functions cannot. The profile
// is built at the first call; `drive_type` is passed through to the hooks and stored for the axis.
#define ZMU_EC_DRIVE(name, drive)                                                             \
    int name(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out, std::int32_t* offsets, \
             int drive_type) {                                                                \
        return RunDrive(drive(), sc, in, out, offsets, drive_type);                           \
    }

ZMU_EC_DRIVE(ec_copleycontrols_configure, Copley)
ZMU_EC_DRIVE(ec_kollmorgen_configure, Kollmorgen)
ZMU_EC_DRIVE(ec_hiwin_configure, Hiwin)
ZMU_EC_DRIVE(ec_lti_servoj_configure, Lti)
ZMU_EC_DRIVE(ec_omron_r88d_configure, Omron)
ZMU_EC_DRIVE(ec_indradrivecs_hsc01_configure, IndraDrive)
ZMU_EC_DRIVE(ec_beckhoff_el7211_configure, El7211)
ZMU_EC_DRIVE(ec_panasonic_minas_a5b_configure, Panasonic)
ZMU_EC_DRIVE(ec_trinamic_tmcm1310_configure, Trinamic)
ZMU_EC_DRIVE(ec_delta_asda_b3_configure, Delta)
ZMU_EC_DRIVE(ec_mitsubishi_melservo_j5g_rj_configure, Mitsubishi)
ZMU_EC_DRIVE(ec_zqn_kx5512_configure, Kx5512)

}  // namespace zmu::ecmaster
