// The simulated devices, one per row of the device table. Terminals carry the mapping that the
// controller's configuration of them expects as their default; drives carry a CiA 402 default
// mapping and accept PDO configuration.
#include "zmu/ethercat/catalogue.h"

#include <algorithm>
#include <cstdio>

namespace zmu::ethercat {

namespace {

// Start addresses by sync manager number. They lie 0x80 apart, so the 128-byte mailboxes set by
// WithMailbox fill the first two slots exactly and the process data of mailbox devices begins at
// 0x1100.
constexpr std::uint16_t kSm[4] = {0x1000, 0x1080, 0x1100, 0x1180};

// One PDO per entry: PDO indices pdo, pdo + 1, ...; entries (index + step × i):sub / bits.
std::vector<Pdo> OnePerEntry(std::uint16_t pdo, int n, std::uint16_t index, std::uint16_t step,
                             std::uint8_t sub, std::uint8_t bits) {
    // For example pdo 0x1608, n 4, index 0x7080, step 0x10 gives PDOs 0x1608 to 0x160B holding
    // 0x7080, 0x7090, 0x70A0 and 0x70B0. A step of 0 repeats one index and sub-index in every PDO,
    // and the caller then has to set the sub-indices itself.
    std::vector<Pdo> v;
    for (int i = 0; i < n; ++i)
        v.push_back({static_cast<std::uint16_t>(pdo + i),
                     {{static_cast<std::uint16_t>(index + step * i), sub, bits}}});
    return v;
}
// n consecutive sub-indices of one object.
std::vector<PdoEntry> Subs(std::uint16_t index, std::uint8_t first, int n, std::uint8_t bits) {
    // All entries share the same width: first 1, n 4, bits 1 gives sub-indices 1 to 4, four bits
    // in total. The entries stay in one list, so they end up in one PDO, unlike those of
    // OnePerEntry.
    std::vector<PdoEntry> v;
    for (int i = 0; i < n; ++i) v.push_back({index, static_cast<std::uint8_t>(first + i), bits});
    return v;
}
// Builds sync manager i, which must be 0 to 3 because it indexes kSm. Direction 1 is output, 2 is
// input, and anything else takes the mailbox control byte.
SyncManager Sm(int i, std::uint8_t dir, std::vector<Pdo> pdos, bool watchdog = false) {
    SyncManager s;
    s.start = kSm[i];
    s.dir = dir;
    s.control = dir == 1 ? 0x64 : dir == 2 ? 0x20 : 0x26;
    s.watchdog = watchdog;
    s.pdos = std::move(pdos);
    // Measured from s.pdos because the parameter has just been moved from. The size is fixed at
    // this point: code that later replaces the PDOs of a sync manager has to compute it again, as
    // AddDrives does.
    s.size = static_cast<std::uint16_t>(PdoBytes(s.pdos));
    return s;
}
// Sync managers 0..3: mailbox pair for CoE devices, then process data.
std::vector<SyncManager> WithMailbox(SyncManager out, SyncManager in) {
    SyncManager m0 = Sm(0, 0, {}), m1 = Sm(1, 0, {});
    // Mailboxes carry no PDOs, so their size can't come from the mapping and is set by hand.
    m0.size = m1.size = 128;
    // The position in the vector is the sync manager number, so a device without outputs or inputs
    // still passes an empty one to keep its process data at positions 2 and 3.
    return {m0, m1, std::move(out), std::move(in)};
}

// An analog channel of the EL30xx kind: status bits, pad and the 16-bit value.
std::vector<PdoEntry> AnalogChannel(std::uint16_t index, bool long_status) {
    std::vector<PdoEntry> v = {{index, 1, 1}, {index, 2, 1}, {index, 3, 2}, {index, 5, 2},
                               {index, 7, 1}, {0, 0, 1},     {0, 0, 6}};
    // The pad shrinks from 6 to 5 bits to make room for the extra status bit, so both forms have
    // 16 status bits and the value starts at bit 16. The pad must be changed before the push,
    // while it is still the last entry.
    if (long_status) v.back().bits = 5, v.push_back({index, 0x0E, 1});
    v.push_back({index, 0x0F, 1});
    v.push_back({index, 0x10, 1});
    v.push_back({index, 0x11, 16});
    return v;
}

// E-Bus current of terminals by the start of their short name; the first row that fits.
struct EbusRow {
    std::string_view prefix;
    std::int16_t current;
};
// Order matters: the bare "EL" row matches each name that the longer EL rows match, so it has to
// stay last. A negative figure marks a device that supplies current, as with the -2000 of the 2A
// coupler in AddTerminals.
constexpr EbusRow kEbusCurrents[] = {{"EK1814", -1000}, {"EL7", 120}, {"EL3", 130},
                                     {"EL4", 150},      {"EL5", 130}, {"EL", 90}};

// Common form of the terminals with vendor id 2. The coe argument fills two neighbouring flags,
// while the one after them starts as false; callers adjust such details through c.back() after
// adding the device.
Device Terminal(std::string name, std::string long_name, std::uint32_t product,
                std::vector<SyncManager> syncs, std::uint32_t revision = 0x00100000,
                bool coe = false) {
    Device d{std::move(name), std::move(long_name), 2,   product,
             revision,        DeviceKind::Terminal, coe, coe,
             false,           std::move(syncs),     {}};
    // The search reads d.name since the name parameter was moved into d. A name that fits no row,
    // such as one starting with "EP", keeps the default current of Device.
    for (const EbusRow& r : kEbusCurrents)
        if (d.name.starts_with(r.prefix)) {
            d.ebus_current = r.current;
            break;
        }
    return d;
}

// Start contents of the object dictionary shared by the drives: index, sub-index, bits, writable
// and start value. Some values must agree with other code: 0x1600:00 is 8 and 0x1A00:00 is 12, the
// entry counts of the default mapping in Drive, pads included. The interpolation time 0x60C2 is 1
// × 10^-3 s, matching the 1000000 ns cycle times in 0x1C32:02 and 0x1C33:02. Its exponent -3 is
// masked to 0xFD so that it fits the 8-bit object.
std::vector<Object> DriveObjects() {
    return {{0x6040, 0, 16, true, 0},
            {0x6041, 0, 16, false, 0},
            {0x6060, 0, 8, true, 0},
            {0x6061, 0, 8, false, 0},
            {0x607A, 0, 32, true, 0},
            {0x60FF, 0, 32, true, 0},
            {0x6071, 0, 16, true, 0},
            {0x6064, 0, 32, false, 0},
            {0x606C, 0, 32, false, 0},
            {0x6077, 0, 16, false, 0},
            {0x603F, 0, 16, false, 0},
            {0x6065, 0, 32, true, 100000},
            {0x60F4, 0, 32, false, 0},
            {0x60FD, 0, 32, false, 0},
            {0x60FE, 1, 32, true, 0},
            {0x60FE, 2, 32, true, 0},
            {0x60B8, 0, 16, true, 0},
            {0x60B9, 0, 16, false, 0},
            {0x60BA, 0, 32, false, 0},
            {0x60BB, 0, 32, false, 0},
            {0x60BC, 0, 32, false, 0},
            {0x60BD, 0, 32, false, 0},
            {0x605A, 0, 16, true, 2},
            {0x6085, 0, 32, true, 10000},
            {0x6502, 0, 32, false, 0x380},
            {0x6091, 1, 32, true, 1},
            {0x6091, 2, 32, true, 1},
            {0x608F, 1, 32, true, 0x100000},
            {0x60C2, 1, 8, true, 1},
            {0x60C2, 2, 8, true, -3 & 0xFF},
            {0x1C32, 1, 16, true, 2},
            {0x1C33, 1, 16, true, 2},
            // Further CiA 402 and communication objects the drive configurations touch.
            {0x607F, 0, 32, true, 0x7FFFFFFF},
            {0x60B1, 0, 32, true, 0},
            {0x605E, 0, 16, true, 2},
            {0x6092, 1, 32, true, 1},
            {0x6092, 2, 32, true, 1},
            {0x1001, 0, 8, false, 0},
            {0x1002, 0, 32, false, 0},
            {0x1006, 0, 32, true, 0},
            {0x1C32, 2, 32, true, 1000000},
            {0x1C33, 2, 32, true, 1000000},
            {0x1C12, 0, 8, true, 1},
            {0x1C13, 0, 8, true, 1},
            {0x1600, 0, 8, true, 8},
            {0x1601, 0, 8, true, 0},
            {0x1602, 0, 8, true, 0},
            {0x1603, 0, 8, true, 0},
            {0x1A00, 0, 8, true, 12},
            {0x1A01, 0, 8, true, 0},
            {0x1A02, 0, 8, true, 0},
            {0x1A03, 0, 8, true, 0}};
}

// Objects of the makers that their drive configurations read or write, by vendor id.
std::vector<Object> VendorObjects(std::uint32_t vendor) {
    // Only Drive calls this, so the case for vendor 2 affects the one device of that vendor built
    // as a drive and none of its I/O terminals.
    switch (vendor) {
        case 0xAB:  // Copley: control word of the input/output mapping, outputs, inputs, status
            return {{0x2300, 0, 16, true, 0},
                    {0x2600, 1, 32, true, 0},
                    {0x2190, 0, 32, false, 0},
                    {0x2183, 0, 32, false, 0}};
        case 0x16:  // LTi: actual value
            return {{0x2079, 0, 32, false, 0}};
        case 0x83:  // Omron: encoder kind (non-zero: incremental)
            return {{0x3015, 0, 16, false, 1}};
        case 0xA1E:  // Mitsubishi: vendor outputs and inputs
            return {{0x2D01, 0, 16, true, 0},  {0x2D02, 0, 16, true, 0},
                    {0x2D03, 0, 16, true, 0},  {0x2D11, 0, 16, false, 0},
                    {0x2D12, 0, 16, false, 0}, {0x2D13, 0, 16, false, 0}};
        case 0x2:  // EL7211: the terminal's own drive objects
            return {{0x7010, 1, 16, true, 0},  {0x7010, 3, 8, true, 0},
                    {0x7010, 5, 32, true, 0},  {0x7010, 6, 32, true, 0},
                    {0x7010, 9, 32, true, 0},  {0x6000, 0x11, 32, false, 0},
                    {0x6010, 1, 16, false, 0}, {0x6010, 6, 32, false, 0},
                    {0x6010, 7, 32, false, 0}, {0x6010, 8, 16, false, 0}};
        // Other vendors add nothing, and their drives have just the common objects.
        default:
            return {};
    }
}

// Builds a drive with mailbox, the default mapping and revision 1. Devices with another mapping
// are built here too and then have their PDOs replaced by AddDrives.
Device Drive(std::string name, std::string long_name, std::uint32_t vendor, std::uint32_t product) {
    // The 8-bit pad after 0x6060 brings 0x60B8 to an even offset, byte 14. The PDO adds up to 160
    // bits, 20 bytes. Adding or removing an entry also changes the count that DriveObjects gives
    // for 0x1600:00.
    std::vector<Pdo> rx = {{0x1600,
                            {{0x6040, 0, 16},
                             {0x607A, 0, 32},
                             {0x60FF, 0, 32},
                             {0x6071, 0, 16},
                             {0x6060, 0, 8},
                             {0, 0, 8},
                             {0x60B8, 0, 16},
                             {0x60FE, 1, 32}}}};
    // Laid out like the outputs, with a pad after the 8-bit mode, so 0x603F sits at byte 14. The
    // total is 272 bits, 34 bytes, and the count in 0x1A00:00 has to follow any change.
    std::vector<Pdo> tx = {{0x1A00,
                            {{0x6041, 0, 16},
                             {0x6064, 0, 32},
                             {0x606C, 0, 32},
                             {0x6077, 0, 16},
                             {0x6061, 0, 8},
                             {0, 0, 8},
                             {0x603F, 0, 16},
                             {0x60FD, 0, 32},
                             {0x60B9, 0, 16},
                             {0x60BA, 0, 32},
                             {0x60BC, 0, 32},
                             {0x60F4, 0, 32}}}};
    std::vector<Object> objects = DriveObjects();
    // The vendor's objects go after the common ones, so the common list keeps its order for every
    // drive.
    for (const Object& o : VendorObjects(vendor)) objects.push_back(o);
    return Device{std::move(name),
                  std::move(long_name),
                  vendor,
                  product,
                  1,
                  DeviceKind::Drive,
                  true,
                  true,
                  true,
                  WithMailbox(Sm(2, 1, std::move(rx), true), Sm(3, 2, std::move(tx), true)),
                  std::move(objects)};
}

// Adds the couplers and terminals. The c.back() lines patch the device pushed just before them, so
// nothing may be inserted between a push and its patches.
void AddTerminals(std::vector<Device>& c) {
    // Written out in full because Terminal would mark it as a terminal. The last two values are
    // the port count and the E-Bus current, and the empty lists mean it has neither sync managers
    // nor objects.
    c.push_back({"EK1100",
                 "EK1100 EtherCAT-Koppler (2A E-Bus)",
                 2,
                 0x044C2C52,
                 0x00110000,
                 DeviceKind::Coupler,
                 false,
                 false,
                 false,
                 {},
                 {},
                 3,
                 -2000});
    c.push_back({"EK1122",
                 "EK1122 2 Port EtherCAT-Abzweig",
                 2,
                 0x04622C52,
                 0x00100000,
                 DeviceKind::Coupler,
                 false,
                 false,
                 true,
                 {},
                 {},
                 4,
                 220});
    // A coupler with its own I/O, built as a terminal so that it gets process data. Without a
    // mailbox, outputs use sync manager 0 at 0x1000 and inputs sync manager 1 at 0x1080.
    c.push_back(Terminal("EK1814", "EK1814 EtherCAT-Koppler (4 DI, 4 DO)", 0x07162C52,
                         {Sm(0, 1, OnePerEntry(0x1608, 4, 0x7080, 0x10, 1, 1), true),
                          Sm(1, 2, OnePerEntry(0x1A00, 4, 0x6000, 0x10, 1, 1), true)}));
    // Replaces the default port count, which Terminal has no argument for.
    c.back().ports = 3;
    // The step of 0 leaves all four entries at 0x3101:01 until the loop below numbers them. That
    // loop changes no bit widths, so the size computed by Sm stays right.
    c.push_back(Terminal("EL1014", "EL1014 4K. Dig. Eingang 24V, 10us", 0x03F63052,
                         {Sm(0, 2, OnePerEntry(0x1A00, 4, 0x3101, 0, 1, 1))}));
    // The four entries of the EL1014 are 0x3101:01 .. :04.
    for (int i = 0; i < 4; ++i)
        c.back().syncs[0].pdos[i].entries[0].subindex = static_cast<std::uint8_t>(1 + i);
    c.push_back(Terminal("EL1804", "EL1804 4K. Dig. Eingang 24V, 3ms, Sensorversorgung", 0x070C3052,
                         {Sm(0, 2, OnePerEntry(0x1A00, 4, 0x6000, 0x10, 1, 1))}));
    c.push_back(Terminal("EL1809", "EL1809 16K. Dig. Eingang 24V, 3ms", 0x07113052,
                         {Sm(0, 2, OnePerEntry(0x1A00, 16, 0x6000, 0x10, 1, 1))}));
    c.push_back(Terminal("EL1819", "EL1819 16K. Dig. Eingang 24V, 10us", 0x071B3052,
                         {Sm(0, 2, OnePerEntry(0x1A00, 16, 0x6000, 0x10, 1, 1))}));
    c.push_back(Terminal("EL2004", "EL2004 4K. Dig. Ausgang 24V, 0.5A", 0x07D43052,
                         {Sm(0, 1, OnePerEntry(0x1600, 4, 0x3001, 0, 1, 1), true)}));
    // Same renumbering as for the inputs at 0x3101: the outputs become 0x3001:01 to 0x3001:04.
    for (int i = 0; i < 4; ++i)
        c.back().syncs[0].pdos[i].entries[0].subindex = static_cast<std::uint8_t>(1 + i);
    c.push_back(Terminal("EL2008", "EL2008 8K. Dig. Ausgang 24V, 0.5A", 0x07D83052,
                         {Sm(0, 1, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), true)}));
    // Two bits per channel in one PDO each, so the two channels take four bits: 0x7000:01 and :02,
    // then 0x7010:01 and :02.
    c.push_back(Terminal(
        "EL2202", "EL2202 2K. Dig. Ausgang 24V, 0.5A, Tristate", 0x089A3052,
        {Sm(0, 1, {{0x1600, Subs(0x7000, 1, 2, 1)}, {0x1601, Subs(0x7010, 1, 2, 1)}}, true)}));
    c.push_back(Terminal("EL2808", "EL2808 8K. Dig. Ausgang 24V, 2A", 0x0AF83052,
                         {Sm(0, 1, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), true)}));
    // The sixteen outputs are split over two sync managers, 0x7000 to 0x7070 in the first and
    // 0x7080 to 0x70F0 in the second. PdoNameOf therefore has to count channels across sync
    // managers.
    c.push_back(Terminal("EL2809", "EL2809 16K. Dig. Ausgang 24V, 0.5A", 0x0AF93052,
                         {Sm(0, 1, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), true),
                          Sm(1, 1, OnePerEntry(0x1608, 8, 0x7080, 0x10, 1, 1), true)}));
    {
        // Four diagnosis bits for each of 16 channels, from 0x6001:01 to 0x60F1:04, packed into
        // one PDO of 64 bits.
        std::vector<PdoEntry> diag;
        for (int ch = 0; ch < 16; ++ch) {
            auto s = Subs(static_cast<std::uint16_t>(0x6001 + 0x10 * ch), 1, 4, 1);
            diag.insert(diag.end(), s.begin(), s.end());
        }
        // The outputs also share a single PDO, 16 bits with one object per channel, so PdoNameOf
        // gives it the plain name "Outputs" and no channel number.
        std::vector<PdoEntry> out;
        for (int ch = 0; ch < 16; ++ch)
            out.push_back({static_cast<std::uint16_t>(0x7000 + 0x10 * ch), 1, 1});
        c.push_back(
            Terminal("EL2819", "EL2819 16K. Dig. Ausgang 24V, 0.5A, Diagnose", 0x0B033052,
                     WithMailbox(Sm(2, 1, {{0x1600, out}}, true), Sm(3, 2, {{0x1A00, diag}}, true)),
                     0x00100000, true));
    }
    c.push_back(Terminal("EL2828", "EL2828 8K. Dig. Ausgang 24V, 2A", 0x0B0C3052,
                         {Sm(0, 1, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), true)}));
    {
        // Each channel takes 32 bits: 1+1+2+2+1 status bits, 7 of pad, 2 more status bits, then
        // the 16-bit value. Eight channels make 32 bytes.
        std::vector<Pdo> in;
        for (int n = 0; n < 8; ++n) {
            const auto idx = static_cast<std::uint16_t>(0x6000 + 0x10 * n);
            // State and toggle come from a communication object per PDO, 0x1800 for 0x1A00, 0x1802
            // for 0x1A02 and so on, instead of from the channel object. That is why AnalogChannel
            // isn't used here.
            const auto m = static_cast<std::uint16_t>(0x1800 + 2 * n);
            in.push_back({static_cast<std::uint16_t>(0x1A00 + 2 * n),
                          {{idx, 1, 1},
                           {idx, 2, 1},
                           {idx, 3, 2},
                           {idx, 5, 2},
                           {idx, 7, 1},
                           {0, 0, 7},
                           {m, 7, 1},
                           {m, 9, 1},
                           {idx, 0x11, 16}}});
        }
        // The output sync manager is empty but must be present, or the inputs would move to
        // position 2.
        c.push_back(Terminal("EL3008", "EL3008 8K.Ana. Eingang +/-10V", 0x0BC03052,
                             WithMailbox(Sm(2, 1, {}), Sm(3, 2, std::move(in), true)), 0x00140000,
                             true));
    }
    {
        // PDO indices advance by 2 per channel and objects by 0x10: channel 3 is PDO 0x1A04 with
        // object 0x6020. Four channels of 32 bits give 16 bytes.
        std::vector<Pdo> in;
        for (int n = 0; n < 4; ++n)
            in.push_back({static_cast<std::uint16_t>(0x1A00 + 2 * n),
                          AnalogChannel(static_cast<std::uint16_t>(0x6000 + 0x10 * n), false)});
        c.push_back(Terminal("EL3064", "EL3064 4K.Ana. Eingang 0-10V", 0x0BF83052,
                             WithMailbox(Sm(2, 1, {}), Sm(3, 2, std::move(in))), 0x00140000, true));
    }
    // An 8-bit status followed directly by a 16-bit value, with no pad: each channel takes 3
    // bytes, so the value of the second one starts at byte 4.
    c.push_back(
        Terminal("EL3102", "EL3102 2K.Ana. Eingang +/-10V, DIFF", 0x0C1E3052,
                 WithMailbox(Sm(2, 1, {}), Sm(3, 2,
                                              {{0x1A00, {{0x3101, 1, 8}, {0x3101, 2, 16}}},
                                               {0x1A01, {{0x3102, 1, 8}, {0x3102, 2, 16}}}})),
                 0x00100000, true));
    {
        // Uses the longer status form. The channel is still 32 bits wide, so five of them take 20
        // bytes.
        std::vector<Pdo> in;
        for (int n = 0; n < 5; ++n)
            in.push_back({static_cast<std::uint16_t>(0x1A00 + 2 * n),
                          AnalogChannel(static_cast<std::uint16_t>(0x6000 + 0x10 * n), true)});
        c.push_back(Terminal("EL3255", "EL3255 5K. Potentiometermessung", 0x0CB73052,
                             WithMailbox(Sm(2, 1, {}), Sm(3, 2, std::move(in))), 0x00100000, true));
    }
    // Output only, so here the input sync manager is the empty one that completes the set of four.
    c.push_back(
        Terminal("EL4002", "EL4002 2K. Ana. Ausgang 0-10V, 12bit", 0x0FA23052,
                 WithMailbox(Sm(2, 1, {{0x1600, {{0x7000, 1, 16}}}, {0x1601, {{0x7010, 1, 16}}}}),
                             Sm(3, 2, {})),
                 0x00100000, true));
    c.back().dc = true;
    c.push_back(
        Terminal("EL4132", "EL4132 2K. Ana. Ausgang +/-10V", 0x10243052,
                 WithMailbox(Sm(2, 1, {{0x1600, {{0x3001, 1, 16}}}, {0x1601, {{0x3002, 1, 16}}}}),
                             Sm(3, 2, {})),
                 0x00100000, true));
    // Status byte and 32-bit value make 5 bytes of input, with the value at byte 1.
    c.push_back(Terminal(
        "EL5001", "EL5001 1K. SSI Encoder", 0x13893052,
        WithMailbox(Sm(2, 1, {}), Sm(3, 2, {{0x1A00, {{0x3101, 1, 8}, {0x3101, 2, 32}}}}, true)),
        0x03FD0000, true));
    // Readable objects beside the mapped 0x3101 entries, with the same widths of 8 and 32 bits.
    // Terminal leaves the object list empty, so assigning it loses nothing.
    c.back().objects = {{0x6000, 1, 8, false, 0}, {0x6000, 2, 32, false, 0}};
    c.back().dc = true;
    // Outputs are four control bits, 12 bits of pad and a 32-bit set value, 6 bytes in all. The
    // lambda lets the input entries be assembled in place from Subs and single pushes.
    c.push_back(Terminal("EL5101", "EL5101 1K. Inc. Encoder 5V", 0x13ED3052,
                         WithMailbox(Sm(2, 1,
                                        {{0x1603,
                                          {{0x7010, 1, 1},
                                           {0x7010, 2, 1},
                                           {0x7010, 3, 1},
                                           {0x7010, 4, 1},
                                           {0, 0, 4},
                                           {0, 0, 8},
                                           {0x7010, 0x11, 32}}}}),
                                     Sm(3, 2,
                                        {{0x1A04,
                                          [] {
                                              // Thirteen status bits from 0x6010 and three from
                                              // communication objects fill exactly 16 bits, so the
                                              // two 32-bit values start at bytes 2 and 6 and the
                                              // PDO takes 10 bytes.
                                              auto v = Subs(0x6010, 1, 13, 1);
                                              v.push_back({0x1C32, 0x20, 1});
                                              v.push_back({0x1804, 7, 1});
                                              v.push_back({0x1804, 9, 1});
                                              v.push_back({0x6010, 0x11, 32});
                                              v.push_back({0x6010, 0x12, 32});
                                              return v;
                                          }()}},
                                        true)),
                         0x03FD0000, true));
    c.back().dc = true;
    // These objects at 0x7000 and 0x6000 are separate from the mapped ones, which sit at 0x7010
    // and 0x6010.
    c.back().objects = {{0x7000, 1, 8, true, 0},
                        {0x7000, 2, 16, true, 0},
                        {0x6000, 1, 8, false, 0},
                        {0x6000, 2, 16, false, 0},
                        {0x6000, 3, 16, false, 0}};
    {
        // One encoder channel: the status bits and pads add up to 16 bits, followed by a 64-bit
        // value, 10 bytes per channel and 20 for both.
        auto ch = [](std::uint16_t i) {
            return std::vector<PdoEntry>{{i, 1, 1},    {i, 2, 1},    {i, 3, 1},
                                         {0, 0, 5},    {0, 0, 4},    {i, 0x0D, 1},
                                         {i, 0x0E, 1}, {i, 0x0F, 2}, {i, 0x11, 64}};
        };
        c.push_back(Terminal(
            "EL5032", "EL5032 2K. EnDat 2.2 Encoder", 0x13A83052,
            WithMailbox(Sm(2, 1, {}), Sm(3, 2, {{0x1A00, ch(0x6000)}, {0x1A01, ch(0x6010)}}, true)),
            0x00100000, true));
        c.back().dc = true;
    }
    {
        // Each of the five PDOs is padded to 16 bits: 8+8 and 1+1+14 for the outputs, 8+5+1+2, 8+8
        // and 3+10+1+1+1 for the inputs. That makes 4 bytes out and 6 bytes in.
        auto out0 = Subs(0x7000, 1, 8, 1);
        out0.push_back({0, 0, 8});
        std::vector<PdoEntry> out1 = {{0xF700, 1, 1}, {0xF700, 2, 1}, {0, 0, 14}};
        auto in0 = Subs(0x6000, 1, 8, 1);
        in0.insert(in0.end(), {{0, 0, 5}, {0x1C32, 0x20, 1}, {0, 0, 2}});
        auto in1 = Subs(0x6001, 1, 8, 1);
        in1.push_back({0, 0, 8});
        auto in2 = Subs(0xF600, 1, 3, 1);
        in2.insert(in2.end(), {{0, 0, 10}, {0x1C32, 0x20, 1}, {0, 0, 1}, {0x1800, 9, 1}});
        // The first two sync managers are built by hand with directions 1 and 2 and no PDOs,
        // instead of the mailbox pair with direction 0 that WithMailbox would put there.
        c.push_back(Terminal("EP2316", "EP2316-0003 8K. Dig. Ein-/Ausgang 24V", 0x090C4052,
                             {Sm(0, 1, {}, true), Sm(1, 2, {}, true),
                              Sm(2, 1, {{0x1600, out0}, {0x1601, out1}}, true),
                              Sm(3, 2, {{0x1A00, in0}, {0x1A01, in1}, {0x1A02, in2}}, true)},
                             0x00110003, true));
        c.back().syncs[0].start = 0x1000, c.back().syncs[1].start = 0x1080;
    }
}

// The partner's I/O modules: sub-index 0 entries, SM3 input (and SM2 output).
std::vector<PdoEntry> PartnerInputs(int analog, bool extra8, bool counter8) {
    // Every variant starts with a 64-bit entry and the 16-bit analog values from 0x2002 up. With
    // 16 of them the last is 0x2011, below the next object used, 0x2021.
    std::vector<PdoEntry> v = {{0x2001, 0, 64}};
    for (int i = 0; i < analog; ++i) v.push_back({static_cast<std::uint16_t>(0x2002 + i), 0, 16});
    // This variant ends after one 8-bit entry and returns early, so extra8 has no effect on it.
    // With 16 analog values it takes 8 + 32 + 1 = 41 bytes.
    if (counter8) {
        v.push_back({0x2021, 0, 8});
        return v;
    }
    // Four more 64-bit entries bring the 16-channel form to 72 bytes; the four 8-bit entries of
    // extra8 make it 76, and the 8-channel form with them takes 60.
    for (int i = 0; i < 4; ++i) v.push_back({static_cast<std::uint16_t>(0x2051 + i), 0, 64});
    if (extra8)
        for (int i = 0; i < 4; ++i) v.push_back({static_cast<std::uint16_t>(0x2061 + i), 0, 8});
    return v;
}

void AddPartnerModules(std::vector<Device>& c) {
    // Captures the list by reference and fills in what the modules share, leaving the name,
    // product, revision and sync managers to each call.
    auto module = [&](std::string name, std::uint32_t product, std::uint32_t rev,
                      std::vector<SyncManager> syncs) {
        c.push_back(Device{std::move(name),
                           "QL I/O module",
                           0x51D4A0C3,
                           product,
                           rev,
                           DeviceKind::Terminal,
                           true,
                           true,
                           false,
                           std::move(syncs),
                           {}});
    };
    module("QLDX4410R3", 0x44101600, 0x53030003,
           WithMailbox(Sm(2, 1, {}), Sm(3, 2, {{0x1A00, PartnerInputs(16, false, false)}}, true)));
    // Has the same vendor and product as the module before it and differs in revision and mapping.
    // Lookup by vendor and product returns the earlier entry, so this one is found by its name.
    module("QLDX4410R4", 0x44101600, 0x53030004,
           WithMailbox(Sm(2, 1, {}), Sm(3, 2, {{0x1A00, PartnerInputs(16, true, false)}}, true)));
    module("QLDX4410-8", 0x44100800, 0x53030004,
           WithMailbox(Sm(2, 1, {}), Sm(3, 2, {{0x1A00, PartnerInputs(8, true, false)}}, true)));
    module("QLM5501", 0x55011600, 0x53030001,
           WithMailbox(Sm(2, 1, {{0x1600, {{0x2041, 0, 8}}}}, true),
                       Sm(3, 2, {{0x1A00, PartnerInputs(16, false, true)}}, true)));
}

// Eight upper-case digits with leading zeros, so 0x5B becomes "0000005B". Callers rely on the
// fixed length when they cut digits off the front.
std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Adds the drives and one I/O unit. Drives that don't use the default mapping are patched through
// c.back() right after being pushed, and their sync manager sizes are then computed again.
void AddDrives(std::vector<Device>& c) {
    c.push_back(Drive("AEP", "Copley Accelnet Plus EtherCAT", 0xAB, 0x00000380));
    c.push_back(Drive("XEL", "Copley Xenus Plus EtherCAT", 0xAB, 0x00001000));
    c.push_back(Drive("AKD", "Kollmorgen AKD EtherCAT Drive (CoE)", 0x6A, 0x00414B44));
    c.push_back(Drive("D1N", "HIWIN D1-N EtherCAT Drive", 0xAAAA, 0x00000001));
    c.push_back(Drive("ServoOne", "LTi ServoOne", 0x16, 0x00020004));
    // Omron: the fixed mapping 0x1702/0x1B04 as delivered; revisions from 0x00020001 on take a
    // configured one in 0x1600/0x1A00.
    for (std::uint32_t p : {0x05u, 0x07u, 0x08u, 0x0Du, 0x5Bu, 0x5Cu, 0xAEu}) {
        // Keeps the last two of the eight digits, so product 0x5B is named "R88D-5B". Products
        // above 0xFF would lose digits and could end up with equal names.
        c.push_back(Drive("R88D-" + Hex(p).substr(6), "OMRON R88D-KN/1S EtherCAT", 0x83, p));
        // No pad follows the 8-bit mode here, so 0x60B8 starts at the odd byte 13 and the PDO
        // takes 19 bytes, against 20 in the default mapping.
        c.back().syncs[2].pdos = {{0x1702,
                                   {{0x6040, 0, 16},
                                    {0x607A, 0, 32},
                                    {0x60FF, 0, 32},
                                    {0x6071, 0, 16},
                                    {0x6060, 0, 8},
                                    {0x60B8, 0, 16},
                                    {0x607F, 0, 32}}}};
        // Also packed without a pad: 0x60B9 starts at byte 11, and the PDO takes 29 bytes instead
        // of 34.
        c.back().syncs[3].pdos = {{0x1B04,
                                   {{0x603F, 0, 16},
                                    {0x6041, 0, 16},
                                    {0x6064, 0, 32},
                                    {0x6077, 0, 16},
                                    {0x6061, 0, 8},
                                    {0x60B9, 0, 16},
                                    {0x60BA, 0, 32},
                                    {0x60BC, 0, 32},
                                    {0x60FD, 0, 32},
                                    {0x606C, 0, 32}}}};
        // Sm measured the default mapping, and replacing the PDOs doesn't update the size. Without
        // this step the sync managers would still announce 20 and 34 bytes.
        for (int sm : {2, 3})
            c.back().syncs[sm].size = static_cast<std::uint16_t>(PdoBytes(c.back().syncs[sm].pdos));
        // Drive switches the watchdog on for both directions; here only the outputs keep it.
        c.back().syncs[3].watchdog = false;
    }
    // IndraDrive: its own parameters fix the mapping (cyclic synchronous position).
    c.push_back(Drive("HSC01", "IndraDrive CS HSC01", 0x24, 0x00242C04));
    // Drive sets this flag for every drive, so a device with a fixed mapping has to clear it.
    c.back().pdo_config = false;
    // Control word and target position only, 6 bytes; the inputs mirror this with status word and
    // actual position, also 6 bytes.
    c.back().syncs[2].pdos = {{0x1600, {{0x6040, 0, 16}, {0x607A, 0, 32}}}};
    c.back().syncs[3].pdos = {{0x1A00, {{0x6041, 0, 16}, {0x6064, 0, 32}}}};
    c.back().syncs[3].watchdog = false;
    for (int sm : {2, 3})
        c.back().syncs[sm].size = static_cast<std::uint16_t>(PdoBytes(c.back().syncs[sm].pdos));
    // Built as a drive although its vendor id is that of the terminals, so it gets the CiA 402
    // objects, the vendor 2 objects and PDO names in the drive form.
    c.push_back(Drive("EL7211", "EL7211 Servomotorklemme 50V DC, 4.5A", 2, 0x1C2B3052));
    // The full product code goes into each name, which keeps the names distinct for the lookup by
    // name.
    for (std::uint32_t p :
         {0x51505001u, 0x52510001u, 0x51507001u, 0x515050A1u, 0x525100A1u, 0x515070A1u})
        c.push_back(Drive("MINAS-A5B-" + Hex(p), "Panasonic MINAS-A5B", 0x66F, p));
    for (std::uint32_t p :
         {0x613C0001u, 0x613C0002u, 0x613C0003u, 0x60380001u, 0x60380002u, 0x60380003u, 0x60380004u,
          0x60380005u, 0x60380006u, 0x613C0004u, 0x613C0005u, 0x613C0006u, 0x613C0007u})
        c.push_back(Drive("MINAS-A6B-" + Hex(p), "Panasonic MINAS-A6B", 0x66F, p));
    c.push_back(Drive("TMCM1310", "Trinamic TMCM-1310", 0x286, 0x0000051E));
    c.push_back(Drive("ASDA-B3", "Delta ASDA-B3-E", 0x1DD, 0x00006080));
    c.push_back(Drive("MR-J5", "Mitsubishi MELSERVO MR-J5-G-RJ", 0xA1E, 0x00000304));
    // An I/O unit with the same vendor id as the R88D drives above; its product code 0x60 isn't
    // among theirs, so the lookup by ids stays unambiguous. It has 2 bytes of output and 4 of
    // input.
    c.push_back(Device{"OmronIO",
                       "Omron NX-ECC I/O unit",
                       0x83,
                       0x00000060,
                       1,
                       DeviceKind::Terminal,
                       true,
                       false,
                       false,
                       WithMailbox(Sm(2, 1, {{0x1600, {{0x7000, 1, 16}}}}),
                                   Sm(3, 2, {{0x1A00, {{0xF100, 1, 16}, {0x6010, 1, 16}}}})),
                       {}});
    c.push_back(Drive("KX5512", "Veltrona KX-5512", 0x5A52, 0x00005512));
}

// The order of these calls is the order of the table, and both FindDevice functions return the
// first match, so a device added earlier hides a later one with equal ids.
std::vector<Device> Build() {
    std::vector<Device> c;
    AddTerminals(c);
    AddPartnerModules(c);
    AddDrives(c);
    return c;
}

}  // namespace

// ---- Names of the process data ------------------------------------------------------------

constexpr ObjectText kObjectTexts[] = {
    {0x603F, "Error code", "UINT"},
    {0x6040, "Controlword", "UINT"},
    {0x6041, "Statusword", "UINT"},
    {0x6060, "Modes of operation", "SINT"},
    {0x6061, "Modes of operation display", "SINT"},
    {0x6064, "Position actual value", "DINT"},
    {0x606C, "Velocity actual value", "DINT"},
    {0x6071, "Target torque", "INT"},
    {0x6077, "Torque actual value", "INT"},
    {0x607A, "Target position", "DINT"},
    {0x607F, "Max profile velocity", "UDINT"},
    {0x60B8, "Touch probe function", "UINT"},
    {0x60B9, "Touch probe status", "UINT"},
    {0x60BA, "Touch probe pos1 pos value", "DINT"},
    {0x60BC, "Touch probe pos2 pos value", "DINT"},
    {0x60F4, "Following error actual value", "DINT"},
    {0x60FD, "Digital inputs", "UDINT"},
    {0x60FE, "Digital outputs", "UDINT"},
    {0x60FF, "Target velocity", "DINT"},
};

// Returns a pointer into the constant table, valid for the whole run, or null for an index that
// isn't listed. The sub-index plays no part, so 0x60FE:01 and 0x60FE:02 share one text.
const ObjectText* FindObjectText(std::uint16_t index) {
    for (const ObjectText& o : kObjectTexts)
        if (o.index == index) return &o;
    return nullptr;
}

namespace {

// Stands for every sub-index in a row of kEntryNames, so a real sub-index 0xFF can't be given a
// row of its own.
constexpr std::uint8_t kAnySubindex = 0xFF;

// Entries named by sub-index within a group of objects (index & mask == value); the first
// matching row wins.
struct EntryNameRow {
    // The mask picks which index digits count. With 0xF00F and 0x6000, the channel objects 0x6000,
    // 0x6010 and 0x6020 match, but 0x6001 doesn't; with 0xF000 it would match too.
    std::uint16_t mask, value;
    std::uint8_t subindex;
    const char* name;
};
constexpr EntryNameRow kEntryNames[] = {
    {0xFFFF, 0x1C32, 0x20, "SyncError"},
    {0xFF00, 0x1800, 0x07, "TxPDO State"},
    {0xFF00, 0x1800, 0x09, "TxPDO Toggle"},
    {0xF00F, 0x6000, 0x01, "Underrange"},
    {0xF00F, 0x6000, 0x02, "Overrange"},
    {0xF00F, 0x6000, 0x03, "Limit 1"},
    {0xF00F, 0x6000, 0x05, "Limit 2"},
    {0xF00F, 0x6000, 0x07, "Error"},
    {0xF00F, 0x6000, 0x0E, "Sync error"},
    {0xF00F, 0x6000, 0x0F, "TxPDO State"},
    {0xF00F, 0x6000, 0x10, "TxPDO Toggle"},
    {0xF000, 0x6000, 0x11, "Value"},
    {0xF000, 0x6000, 0x12, "Latch value"},
    {0xF000, 0x7000, 0x11, "Set value"},
    {0xF000, 0x3000, 0x01, "Status"},
    {0xF000, 0x3000, 0x02, "Value"},
    {0xF000, 0x2000, 0x00, "Value"},
    {0xFF00, 0xF600, kAnySubindex, "Module status"},
    {0xFF00, 0xF700, kAnySubindex, "Module control"},
};

}  // namespace

// Picks a name by falling through from the specific to the general: object text, plain signal,
// table row, then direction with the object's address.
std::string EntryNameOf(const Pdo& pdo, std::size_t entry, std::uint8_t dir) {
    // Pads have index 0 and get an empty name, as does an entry number past the end of the PDO.
    if (entry >= pdo.entries.size() || pdo.entries[entry].index == 0) return {};
    const PdoEntry& e = pdo.entries[entry];
    // Comes before the table since CiA 402 objects lie in the 0x6000 range that its broad masks
    // also cover.
    if (const ObjectText* o = FindObjectText(e.index)) return o->name;
    const char* io = dir == 1 ? "Output" : "Input";
    // In a PDO that carries a value, single bits are its status; otherwise they are the signal.
    const bool with_value = std::any_of(pdo.entries.begin(), pdo.entries.end(),
                                        [](const PdoEntry& x) { return x.bits >= 16; });
    // A lone 0x7000:01 bit in a digital output PDO is thus "Output", while 0x6000:01 beside a
    // 16-bit value goes on to the table and becomes "Underrange".
    if (e.bits == 1 && !with_value) return io;
    for (const EntryNameRow& r : kEntryNames)
        if ((e.index & r.mask) == r.value &&
            (r.subindex == kAnySubindex || r.subindex == e.subindex))
            return r.name;
    // Last resort for entries no row describes: the 16-bit output 0x7000:01 becomes "Output
    // 7000:01". The direction prefix keeps the text short enough for the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%s %04X:%02X", io, e.index, e.subindex);
    return text;
}

// The mapping comes in separately and d is used just for its kind, so the names follow the sync
// managers passed in, whatever d.syncs holds.
std::string PdoNameOf(const Device& d, const std::vector<SyncManager>& syncs, std::size_t sync,
                      std::size_t pdo) {
    // Out-of-range positions give an empty name; the first test must come first because the second
    // one indexes syncs.
    if (sync >= syncs.size() || pdo >= syncs[sync].pdos.size()) return {};
    const SyncManager& sm = syncs[sync];
    const char* io = sm.dir == 1 ? "Outputs" : "Inputs";
    // Drives are named by PDO index, for example "Inputs (Tx PDO 1A00)", since their PDOs don't
    // stand for channels.
    if (d.kind == DeviceKind::Drive) {
        char text[48];
        std::snprintf(text, sizeof text, "%s (%s PDO %04X)", io, sm.dir == 1 ? "Rx" : "Tx",
                      sm.pdos[pdo].index);
        return text;
    }
    // Terminals name their PDOs by channel, counted over every PDO of their direction.
    std::size_t channel = 1;
    // With eight output PDOs in each of two sync managers, the first PDO of the second gets 1 + 8
    // + 0, "Channel 9".
    for (std::size_t k = 0; k < sync; ++k)
        if (syncs[k].dir == sm.dir) channel += syncs[k].pdos.size();
    // A direction with a single PDO needs no number and is called "Inputs" or "Outputs". Mailbox
    // sync managers have direction 0, so they don't enter the count.
    std::size_t count = 0;
    for (const SyncManager& s : syncs)
        if (s.dir == sm.dir) count += s.pdos.size();
    if (count == 1) return io;
    return "Channel " + std::to_string(channel + pdo);
}

// The table is built on the first call, and the language makes that initialization thread-safe. It
// is const and never resized afterwards, so pointers and references to its devices stay valid
// while the program runs.
const std::vector<Device>& Catalogue() {
    static const std::vector<Device> catalogue = Build();
    return catalogue;
}

// Null means that no device has this pair of ids. The revision isn't compared, so for entries that
// differ only in revision the first one in the table is returned.
const Device* FindDevice(std::uint32_t vendor, std::uint32_t product) {
    for (const Device& d : Catalogue())
        if (d.vendor == vendor && d.product == product) return &d;
    return nullptr;
}

// Needs the exact short name, including case; the long name isn't searched. Returns null if
// nothing matches.
const Device* FindDevice(std::string_view name) {
    for (const Device& d : Catalogue())
        if (d.name == name) return &d;
    return nullptr;
}

}  // namespace zmu::ethercat
