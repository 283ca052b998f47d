// The device table and the configure functions of the couplers, I/O terminals, encoder
// terminals and I/O modules: each terminal is one profile (PDO table, registrations in
// offset-list order, SDO file, distributed clock, failure rule) run by one function.
#include <array>
#include <optional>

#include "ecslave_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/ecmaster/ecdevices.h"

namespace zmu::ecmaster {

namespace ec = zmu::ecmaster;
using ec::E;
using ec::Pad;
using ec::PdoDef;
using ec::Reg;
using ec::SmDef;
using ec::Subs;
using ec::SyncTable;
using zmu::board::printk;

namespace {

// The rule covers registrations only: a PDO table that can't be configured ends RunTerminal with
// -2 whatever is chosen here. Terminals with several independent offsets mostly use All, so that
// one bad entry doesn't keep the others out of the offset list.
enum class OnFail {
    First,   // the first failed registration ends the function with -3
    All,     // every registration is attempted; -3 when any failed
    Ignore,  // failures are ignored; always 0
};

// Profiles are filled by position in the Add functions, so the field order is part of their
// syntax. A profile that sets fail without a clock must still write std::nullopt for dc. A new
// field belongs at the end and needs a default, or the existing initialisers change meaning.
struct TerminalProfile {
    std::optional<SyncTable> pdos;  // none: the slave keeps its mapping
    // The position here is the word in the caller's offset list. Inserting or reordering an entry
    // moves the words after it, and code that reads fixed words, such as RunEl5001 and
    // ec_beckhoff_el3064_configure, must move with it.
    std::vector<Reg> regs;          // in offset-list order
    bool sdo_file;
    std::optional<ec::DcSetup> dc = std::nullopt;
    OnFail fail = OnFail::First;
};

constexpr ec_watchdog_mode_t kWd = EC_WD_ENABLE;

// One PDO per entry: PDOs pdo, pdo + 1, ... with entry (index + step × i):sub / bits.
std::vector<PdoDef> OnePerEntry(std::uint16_t pdo, int n, std::uint16_t index, std::uint16_t step,
                                std::uint8_t sub, std::uint8_t bits) {
    // With (0x1600, 8, 0x7000, 0x10, 1, 1) the result runs from PDO 0x1600 holding 0x7000:01 to
    // PDO 0x1607 holding 0x7070:01. The casts are needed because the sums are int and braces don't
    // allow narrowing.
    std::vector<PdoDef> v;
    for (int i = 0; i < n; ++i)
        v.push_back({static_cast<std::uint16_t>(pdo + i),
                     {E(static_cast<std::uint16_t>(index + step * i), sub, bits)}});
    return v;
}
// PDOs pdo .. pdo + n - 1, each one sub-index (first + i) of one object.
std::vector<PdoDef> OnePerSub(std::uint16_t pdo, int n, std::uint16_t index, std::uint8_t first) {
    // With (0x1A00, 4, 0x3101, 1) PDO 0x1A00 holds 0x3101:01 and PDO 0x1A03 holds 0x3101:04. The
    // object stays the same and only the sub-index moves, unlike in OnePerEntry. Entries are one
    // bit wide.
    std::vector<PdoDef> v;
    for (int i = 0; i < n; ++i)
        v.push_back({static_cast<std::uint16_t>(pdo + i),
                     {E(index, static_cast<std::uint8_t>(first + i), 1)}});
    return v;
}
// The false in each Reg marks an input, the true in Out an output. RunTerminal hands both domains
// to every registration, so this flag is what tells the two directions apart.
std::vector<Reg> In(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> l) {
    std::vector<Reg> v;
    for (auto [i, s] : l) v.push_back({i, s, false});
    return v;
}
std::vector<Reg> Out(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> l) {
    std::vector<Reg> v;
    for (auto [i, s] : l) v.push_back({i, s, true});
    return v;
}
// The right-hand list goes after the left one, so the order of the operands fixes the offset
// words. The left operand is taken by value, which lets a chain of + extend a temporary instead of
// changing a caller's list.
std::vector<Reg> operator+(std::vector<Reg> a, const std::vector<Reg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Sub-indices :01 and :11 of each channel object (index + 0x10 × channel).
std::vector<Reg> ChannelRegs(int channels) {
    // Channel n, counted from 0, takes words 2n and 2n + 1. For n = 1 these are 0x6010:01 in word
    // 2 and 0x6010:11 in word 3, the two words the EL3064 function copies for an axis.
    std::vector<Reg> v;
    for (int n = 0; n < channels; ++n) {
        const auto i = static_cast<std::uint16_t>(0x6000 + 0x10 * n);
        v.push_back({i, 0x01, false});
        v.push_back({i, 0x11, false});
    }
    return v;
}
// Sub-index 0 of the objects first .. last.
std::vector<Reg> Range(std::uint16_t first, std::uint16_t last, bool output = false) {
    std::vector<Reg> v;
    // Both ends are included: 0x2001 to 0x2011 gives 17 registrations, not 16. The counter is an
    // int, so a last index of 0xFFFF would still end the loop, where a 16-bit counter would wrap
    // to 0.
    for (int i = first; i <= last; ++i) v.push_back({static_cast<std::uint16_t>(i), 0, output});
    return v;
}

// An analog input channel of the EL30xx kind (EL3064 short status, EL3255 long status).
std::vector<ec_pdo_entry_info_t> AnalogChannel(std::uint16_t i, bool long_status) {
    // These six entries fill the first status byte: 1 + 1 + 2 + 2 + 1 + 1 = 8 bits.
    std::vector<ec_pdo_entry_info_t> v = {E(i, 1, 1), E(i, 2, 1), E(i, 3, 2),
                                          E(i, 5, 2), E(i, 7, 1), Pad(1)};
    // Both forms must add six bits, 5 + 1 or 6, so that 0x0F and 0x10 land in the last two bits of
    // the status word and the 16-bit value starts at bit 16. A channel is then 32 bits in either
    // form.
    if (long_status)
        v.insert(v.end(), {Pad(5), E(i, 0x0E, 1)});
    else
        v.push_back(Pad(6));
    v.insert(v.end(), {E(i, 0x0F, 1), E(i, 0x10, 1), E(i, 0x11, 16)});
    return v;
}
std::vector<PdoDef> AnalogPdos(int channels, bool long_status) {
    // PDO numbers advance by two while objects advance by 0x10: channel index 3 is PDO 0x1A06 with
    // object 0x6030. The odd PDO numbers in between aren't used.
    std::vector<PdoDef> v;
    for (int n = 0; n < channels; ++n)
        v.push_back({static_cast<std::uint16_t>(0x1A00 + 2 * n),
                     AnalogChannel(static_cast<std::uint16_t>(0x6000 + 0x10 * n), long_status)});
    return v;
}
// The status word takes two of its bits from a second object, 0x1800 + 2n, which has the same
// distance from 0x1800 as the PDO has from 0x1A00. Channel index 3 uses PDO 0x1A06, object 0x6030
// and object 0x1806. The bits add up to 1 + 1 + 2 + 2 + 1 + 7 + 1 + 1 = 16 before the 16-bit
// value.
std::vector<PdoDef> El3008Pdos() {
    std::vector<PdoDef> v;
    for (int n = 0; n < 8; ++n) {
        const auto i = static_cast<std::uint16_t>(0x6000 + 0x10 * n);
        const auto m = static_cast<std::uint16_t>(0x1800 + 2 * n);
        v.push_back({static_cast<std::uint16_t>(0x1A00 + 2 * n),
                     {E(i, 1, 1), E(i, 2, 1), E(i, 3, 2), E(i, 5, 2), E(i, 7, 1), Pad(7),
                      E(m, 7, 1), E(m, 9, 1), E(i, 0x11, 16)}});
    }
    return v;
}
// All sixteen channels share a single PDO in each direction. The output side has one bit per
// channel, 16 bits in all; the input side has four bits per channel, 64 bits in all, so a
// channel's input bits start at bit 4 × ch.
std::vector<PdoDef> El2819Pdos(bool outputs) {
    std::vector<ec_pdo_entry_info_t> e;
    for (int ch = 0; ch < 16; ++ch) {
        // The parentheses make the channel step apply to both bases: ch = 3 gives 0x7030 for
        // outputs and 0x6031 for inputs.
        const auto i = static_cast<std::uint16_t>((outputs ? 0x7000 : 0x6001) + 0x10 * ch);
        if (outputs) {
            e.push_back(E(i, 1, 1));
        } else {
            auto s = Subs(i, 1, 4, 1);
            e.insert(e.end(), s.begin(), s.end());
        }
    }
    return {{static_cast<std::uint16_t>(outputs ? 0x1600 : 0x1A00), e}};
}
// Each channel is 80 bits: a first byte of 1 + 1 + 1 + 5, a second byte of 4 + 1 + 1 + 2, then the
// 64-bit value. The two neighbouring pads, 5 and 4, meet at the byte boundary, and changing either
// one shifts the value.
std::vector<PdoDef> El5032Pdos() {
    auto ch = [](std::uint16_t i) {
        return std::vector<ec_pdo_entry_info_t>{E(i, 1, 1),    E(i, 2, 1),    E(i, 3, 1),
                                                Pad(5),        Pad(4),        E(i, 0x0D, 1),
                                                E(i, 0x0E, 1), E(i, 0x0F, 2), E(i, 0x11, 64)};
    };
    return {{0x1A00, ch(0x6000)}, {0x1A01, ch(0x6010)}};
}
// Each of the five PDOs is padded to 16 bits, for example 8 + 5 + 1 + 2 for 0x1A00 and 3 + 10 + 1
// + 1 + 1 for 0x1A02. Outputs therefore take 4 bytes and inputs 6, with every PDO starting on a
// 16-bit boundary. Sync managers 0 and 1 are listed without PDOs.
std::vector<SmDef> Ep2316Syncs() {
    auto out0 = Subs(0x7000, 1, 8, 1);
    out0.push_back(Pad(8));
    auto in0 = Subs(0x6000, 1, 8, 1);
    in0.insert(in0.end(), {Pad(5), E(0x1C32, 0x20, 1), Pad(2)});
    auto in1 = Subs(0x6001, 1, 8, 1);
    in1.push_back(Pad(8));
    auto in2 = Subs(0xF600, 1, 3, 1);
    in2.insert(in2.end(), {Pad(10), E(0x1C32, 0x20, 1), Pad(1), E(0x1800, 9, 1)});
    return {{0, EC_DIR_OUTPUT, {}, kWd},
            {1, EC_DIR_INPUT, {}, kWd},
            {2,
             EC_DIR_OUTPUT,
             {{0x1600, out0}, {0x1601, {E(0xF700, 1, 1), E(0xF700, 2, 1), Pad(14)}}},
             kWd},
            {3, EC_DIR_INPUT, {{0x1A00, in0}, {0x1A01, in1}, {0x1A02, in2}}, kWd}};
}
// The partner's I/O modules: 0x2001/64, analog words 0x2002.. /16, then 64-bit and 8-bit
// counters, or the 8-bit word 0x2021.
std::vector<ec_pdo_entry_info_t> PartnerInputs(int analog, bool counters8, bool word8) {
    std::vector<ec_pdo_entry_info_t> v = {E(0x2001, 0, 64)};
    for (int i = 0; i < analog; ++i) v.push_back(E(static_cast<std::uint16_t>(0x2002 + i), 0, 16));
    // The 8-bit word replaces the counters, so counters8 has no effect when word8 is set. With 16
    // analog words this form is 64 + 256 + 8 = 328 bits, or 41 bytes.
    if (word8) {
        v.push_back(E(0x2021, 0, 8));
        return v;
    }
    // The 64-bit counters are present in every form without the 8-bit word. With 16 analog words
    // the image is 72 bytes, and the four 8-bit counters make it 76; with 8 analog words and both
    // counter groups it is 60.
    for (int i = 0; i < 4; ++i) v.push_back(E(static_cast<std::uint16_t>(0x2051 + i), 0, 64));
    if (counters8)
        for (int i = 0; i < 4; ++i) v.push_back(E(static_cast<std::uint16_t>(0x2061 + i), 0, 8));
    return v;
}

// The values index the profile array and kTerminals gives its size, so it must stay last. Each new
// enumerator needs an assignment in one of the Add functions: the array is default-initialised,
// which leaves sdo_file indeterminate in an entry nobody fills.
enum Terminal {
    kEl1014,
    kEl1804,
    kEl18x9,
    kEl2004,
    kEl2008,
    kEl2202,
    kEl28x8,
    kEl2809,
    kEl4002,
    kEl4132,
    kEl3102,
    kEl3255,
    kEl3008,
    kEl3064,
    kEl5001Rev0001,
    kEl5001Rev03fc,
    kEl5001,
    kEl5001Rev03fd,
    kEl5032,
    kEk1814,
    kEl2819,
    kEp2316,
    kQld4410Rev3,
    kQld4410Rev4,
    kQld4410_8Rev4,
    kQlm5501,
    kOmronIo,
    kTerminals
};

using Profiles = std::array<TerminalProfile, kTerminals>;

// Most of these terminals register only the first bit of a sync manager. The one-bit entries of
// the other channels follow it directly in the process image, so a single byte offset is enough to
// find them all.
void AddDigital(Profiles& s) {
    s[kEl1014] = {SyncTable({{0, EC_DIR_INPUT, OnePerSub(0x1A00, 4, 0x3101, 1)}}),
                  In({{0x3101, 1}}), false};
    s[kEl1804] = {SyncTable({{0, EC_DIR_INPUT, OnePerEntry(0x1A00, 4, 0x6000, 0x10, 1, 1)}}),
                  In({{0x6000, 1}}), false};
    s[kEl18x9] = {SyncTable({{0, EC_DIR_INPUT, OnePerEntry(0x1A00, 16, 0x6000, 0x10, 1, 1)}}),
                  In({{0x6000, 1}}), true};
    s[kEl2004] = {SyncTable({{0, EC_DIR_OUTPUT, OnePerSub(0x1600, 4, 0x3001, 1), kWd}}),
                  Out({{0x3001, 1}}), true};
    s[kEl2008] = {SyncTable({{0, EC_DIR_OUTPUT, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), kWd}}),
                  Out({{0x7000, 1}}), true};
    // Each of the two channels has two bits here, so the four bits in order are 0x7000:01,
    // 0x7000:02, 0x7010:01 and 0x7010:02. Only the first is registered.
    s[kEl2202] = {SyncTable({{0,
                              EC_DIR_OUTPUT,
                              {{0x1600, Subs(0x7000, 1, 2, 1)}, {0x1601, Subs(0x7010, 1, 2, 1)}},
                              kWd}}),
                  Out({{0x7000, 1}}), true};
    s[kEl28x8] = {SyncTable({{0, EC_DIR_OUTPUT, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), kWd}}),
                  Out({{0x7000, 1}}), true};
    // The sixteen outputs are split over two sync managers, whose places in the process image are
    // separate, so each half has its own registration: word 0 for 0x7000 to 0x7070 and word 1 for
    // 0x7080 to 0x70F0.
    s[kEl2809] = {SyncTable({{0, EC_DIR_OUTPUT, OnePerEntry(0x1600, 8, 0x7000, 0x10, 1, 1), kWd},
                             {1, EC_DIR_OUTPUT, OnePerEntry(0x1608, 8, 0x7080, 0x10, 1, 1), kWd}}),
                  Out({{0x7000, 1}, {0x7080, 1}}), true, std::nullopt, OnFail::All};
    // Mixed terminals: the output offset in word 0, the input offsets after it.
    s[kEk1814] = {SyncTable({{0, EC_DIR_OUTPUT, OnePerEntry(0x1608, 4, 0x7080, 0x10, 1, 1), kWd},
                             {1, EC_DIR_INPUT, OnePerEntry(0x1A00, 4, 0x6000, 0x10, 1, 1), kWd}}),
                  Out({{0x7080, 1}}) + In({{0x6000, 1}}), true};
    s[kEl2819] = {SyncTable({{2, EC_DIR_OUTPUT, El2819Pdos(true), kWd},
                             {3, EC_DIR_INPUT, El2819Pdos(false), kWd}}),
                  Out({{0x7000, 1}}) + In({{0x6001, 1}}), true};
    // One registration per PDO, each at its first bit: words 0 and 1 are the outputs 0x7000 and
    // 0xF700, words 2 to 4 the inputs 0x6000, 0x6001 and 0xF600.
    s[kEp2316] = {SyncTable(Ep2316Syncs()),
                  Out({{0x7000, 1}, {0xF700, 1}}) + In({{0x6000, 1}, {0x6001, 1}, {0xF600, 1}}),
                  true};
}

void AddAnalog(Profiles& s) {
    const ec::DcSetup dc_minus_100us{0x0700, 1, 1, -100000};
    s[kEl4002] = {
        SyncTable({{2, EC_DIR_OUTPUT, {{0x1600, {E(0x7000, 1)}}, {0x1601, {E(0x7010, 1)}}}},
                   {3, EC_DIR_INPUT, {}}}),
        Out({{0x7000, 1}, {0x7010, 1}}), true, dc_minus_100us, OnFail::All};
    s[kEl4132] = {
        SyncTable({{2, EC_DIR_OUTPUT, {{0x1600, {E(0x3001, 1)}}, {0x1601, {E(0x3002, 1)}}}},
                   {3, EC_DIR_INPUT, {}}}),
        Out({{0x3001, 1}, {0x3002, 1}}), true, std::nullopt, OnFail::All};
    // Each channel is an 8-bit entry followed by its value, and all four entries are registered.
    // Words 0 and 1 belong to object 0x3101, words 2 and 3 to 0x3102.
    s[kEl3102] = {SyncTable({{3,
                              EC_DIR_INPUT,
                              {{0x1A00, {E(0x3101, 1, 8), E(0x3101, 2)}},
                               {0x1A01, {E(0x3102, 1, 8), E(0x3102, 2)}}}}}),
                  In({{0x3101, 1}, {0x3101, 2}, {0x3102, 1}, {0x3102, 2}}), true, std::nullopt,
                  OnFail::All};
    s[kEl3255] = {SyncTable({{3, EC_DIR_INPUT, AnalogPdos(5, true)}}), ChannelRegs(4), true};
    // Eight channels with two registrations each fill words 0 to 15, the last being 0x6070:11.
    // Those beyond kEcOffsetWords would be registered without being stored.
    s[kEl3008] = {SyncTable({{0, EC_DIR_OUTPUT, {}},
                             {1, EC_DIR_INPUT, {}},
                             {2, EC_DIR_OUTPUT, {}, kWd},
                             {3, EC_DIR_INPUT, El3008Pdos(), kWd}}),
                  ChannelRegs(8), true};
    s[kEl3064] = {SyncTable({{0, EC_DIR_OUTPUT, {}},
                             {1, EC_DIR_INPUT, {}},
                             {2, EC_DIR_OUTPUT, {}},
                             {3, EC_DIR_INPUT, AnalogPdos(4, false)}}),
                  ChannelRegs(4), true};
}

void AddEncoders(Profiles& s) {
    // The revisions share this layout, an 8-bit entry and then a 32-bit one in PDO 0x1A00, and
    // differ in the object that carries it. Sub-index 2 must stay the second registration, since
    // RunEl5001 takes the value offset from word 1.
    const auto el5001 = [](std::uint16_t index, ec_watchdog_mode_t wd) {
        return SyncTable({{3, EC_DIR_INPUT, {{0x1A00, {E(index, 1, 8), E(index, 2, 32)}}}, wd}});
    };
    s[kEl5001Rev0001] = {el5001(0x6000, kWd), In({{0x6000, 1}, {0x6000, 2}}), true};
    s[kEl5001Rev03fc] = {el5001(0x6000, kWd), In({{0x6000, 1}, {0x6000, 2}}), true};
    s[kEl5001] = {el5001(0x3101, kWd), In({{0x3101, 1}, {0x3101, 2}}), true};
    // This revision alone among the four runs with the sync manager watchdog disabled and with a
    // distributed clock setup. Its objects are those of the general kEl5001 profile.
    s[kEl5001Rev03fd] = {el5001(0x3101, EC_WD_DISABLE), In({{0x3101, 1}, {0x3101, 2}}), true,
                         ec::DcSetup{0x0700, 1, 0, 800000, 100000, 0}};
    // Only the two 64-bit values are registered, in words 0 and 1. The status bits in front of
    // them are mapped, yet get no word in the offset list.
    s[kEl5032] = {SyncTable({{3, EC_DIR_INPUT, El5032Pdos(), kWd}}),
                  In({{0x6000, 0x11}, {0x6010, 0x11}}), true, ec::DcSetup{0x0300, 1, 1, -100000}};
}

void AddModules(Profiles& s) {
    const auto inputs = [](int analog, bool counters8) {
        return SyncTable(
            {{3, EC_DIR_INPUT, {{0x1A00, PartnerInputs(analog, counters8, false)}}, kWd}});
    };
    // Words 0 to 16 are 0x2001 to 0x2011, the 64-bit entry and sixteen analog words; words 17 to
    // 20 are the counters 0x2051 to 0x2054. The ranges must agree with what PartnerInputs maps for
    // the same arguments.
    s[kQld4410Rev3] = {inputs(16, false), Range(0x2001, 0x2011) + Range(0x2051, 0x2054), true,
                       std::nullopt, OnFail::All};
    s[kQld4410Rev4] = {inputs(16, true),
                       Range(0x2001, 0x2011) + Range(0x2051, 0x2054) + Range(0x2061, 0x2064), true,
                       std::nullopt, OnFail::All};
    // With eight analog words the first range ends at 0x2009, so the counters move forward: 0x2051
    // is in word 9 here, against word 17 in the 16-channel profiles, and 0x2061 is in word 13
    // instead of 21.
    s[kQld4410_8Rev4] = {inputs(8, true),
                         Range(0x2001, 0x2009) + Range(0x2051, 0x2054) + Range(0x2061, 0x2064),
                         true, std::nullopt, OnFail::All};
    // A range with equal ends registers a single object. 0x2021 goes to word 17 and the output
    // 0x2041 to word 18, the only output of this profile.
    s[kQlm5501] = {SyncTable({{2, EC_DIR_OUTPUT, {{0x1600, {E(0x2041, 0, 8)}}}, kWd},
                              {3, EC_DIR_INPUT, {{0x1A00, PartnerInputs(16, false, true)}}, kWd}}),
                   Range(0x2001, 0x2011) + Range(0x2021, 0x2021) + Range(0x2041, 0x2041, true),
                   false, std::nullopt, OnFail::All};
    // Without a PDO table the entries must already be in the slave's own mapping. One that isn't
    // found leaves its word in the offset list as the caller had it, and the result is still 0, so
    // a caller can't detect it from the return value.
    s[kOmronIo] = {std::nullopt, In({{0xF100, 1}, {0x6010, 1}}) + Out({{0x7000, 1}}), true,
                   std::nullopt, OnFail::Ignore};
}

// The table is built on the first call, and the language makes that initialisation happen once
// even with concurrent callers. The object is never deleted, so the reference stays valid until
// the process ends, including during static destruction.
const Profiles& AllProfiles() {
    static const Profiles* profiles = [] {
        auto* s = new Profiles;
        AddDigital(*s);
        AddAnalog(*s);
        AddEncoders(*s);
        AddModules(*s);
        return s;
    }();
    return *profiles;
}

// Runs a terminal's profile; registered offsets go to the offset list in order.
int RunTerminal(Terminal t, ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                std::int32_t* offsets) {
    const TerminalProfile& profile = AllProfiles()[t];
    // The SDO file comes before the PDO table and the registrations, and its outcome doesn't
    // affect the result.
    if (profile.sdo_file) ec::ApplySdoFile(sc);
    // A failure here returns before any registration, so the offset list is untouched.
    if (profile.pdos && !ec::ConfigurePdos(sc, *profile.pdos)) return -2;
    bool failed = false;
    for (std::size_t i = 0; i < profile.regs.size(); ++i) {
        // Zero is a valid offset, the start of the domain; only a negative result means failure.
        const int offset = ec::Register(sc, profile.regs[i], in, out);
        if (offset < 0) {
            failed = true;
            // Offsets stored before the failure stay in the list, and the distributed clock isn't
            // set up.
            if (profile.fail == OnFail::First) return -3;
            continue;
        }
        // The index is the position in the profile, not a count of successes. If entry 1 of 3
        // fails under All, words 0 and 2 are written and word 1 keeps its old content. Entries
        // past the end of the list are still registered, so they take part in the failure rule.
        if (i < kEcOffsetWords) offsets[i] = offset;
    }
    // Under All this step is reached even after a failed registration, so a result of -3 doesn't
    // mean that the clock setup was skipped.
    if (profile.dc) ec::ApplyDc(sc, *profile.dc);
    return failed && profile.fail == OnFail::All ? -3 : 0;
}

// The SSI terminal's value offset (second word) is where getEL5001Value reads.
int RunEl5001(Terminal t, ec_slave_config_t* sc, ec_domain_t* in, std::int32_t* offsets) {
    // The terminal has inputs only, so the same domain serves both parameters. The shared offset
    // is changed only after full success, when word 1 has surely been registered; each further
    // successful call replaces it.
    const int r = RunTerminal(t, sc, in, in, offsets);
    if (r == 0 && ec::Globals() != nullptr) ec::Globals()->el5001on = offsets[1];
    return r;
}

}  // namespace

// ---- Terminal configure functions -------------------------------------------------------------

#define ZMU_EC_ONE_DOMAIN(name, terminal)                                    \
    int name(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets) { \
        return RunTerminal(terminal, sc, d, d, offsets);                     \
    }
// The generated signatures must match EcConfigureOneDomain and EcConfigureTwoDomains, because the
// functions are stored through those pointer types in the device table. This form is for terminals
// that register both inputs and outputs.
#define ZMU_EC_TWO_DOMAINS(name, terminal)                                                      \
    int name(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out, std::int32_t* offsets) { \
        return RunTerminal(terminal, sc, in, out, offsets);                                     \
    }

// Terminals with registrations in one direction only take a single domain, which is passed for
// both. The EL5001 and EL3064 functions are written out below because they also update shared
// state.
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el1014_configure, kEl1014)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el1804_configure, kEl1804)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el18x9_configure, kEl18x9)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el2004_configure, kEl2004)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el2008_configure, kEl2008)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el2202_configure, kEl2202)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el28x8_configure, kEl28x8)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el2809_configure, kEl2809)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el4002_configure, kEl4002)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el4132_configure, kEl4132)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el3102_configure, kEl3102)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el3255_configure, kEl3255)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el3008_configure, kEl3008)
ZMU_EC_ONE_DOMAIN(ec_beckhoff_el5032_configure, kEl5032)
ZMU_EC_ONE_DOMAIN(ec_QL_QLDX4410Rev3_configure, kQld4410Rev3)
ZMU_EC_ONE_DOMAIN(ec_QL_QLDX4410Rev4_configure, kQld4410Rev4)
ZMU_EC_ONE_DOMAIN(ec_QL_QLDX4410_8Rev4_configure, kQld4410_8Rev4)
ZMU_EC_TWO_DOMAINS(ec_beckhoff_ek1814_configure, kEk1814)
ZMU_EC_TWO_DOMAINS(ec_beckhoff_el2819_configure, kEl2819)
ZMU_EC_TWO_DOMAINS(ec_beckhoff_EP2316_0003_configure, kEp2316)
ZMU_EC_TWO_DOMAINS(ec_QL_QLM5501_configure, kQlm5501)
ZMU_EC_TWO_DOMAINS(ec_zqn_omron_io_configure, kOmronIo)

int ec_beckhoff_el5001_rev_0001_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* o) {
    return RunEl5001(kEl5001Rev0001, sc, d, o);
}
int ec_beckhoff_el5001_rev_03fc_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* o) {
    return RunEl5001(kEl5001Rev03fc, sc, d, o);
}
int ec_beckhoff_el5001_rev_03fd_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* o) {
    return RunEl5001(kEl5001Rev03fd, sc, d, o);
}
int ec_beckhoff_el5001_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* o) {
    return RunEl5001(kEl5001, sc, d, o);
}

// The analog terminal that can serve an axis of motor type 122: channel 2's status and value
// also go to the axis's drive record.
int ec_beckhoff_el3064_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets) {
    // The slave's bus position, needed for the axis lookup, comes from this record. If it can't be
    // read, the function stops before anything is configured.
    ec_slave_info_t info{};
    if (!ec::SlaveInfo(sc, &info)) {
        printk(KERN_ERR "ec_beckhoff_EL3xxx: err = %p %u %x\n", static_cast<void*>(ec::Master()),
               ec_slave_config_position(sc), -5);
        return -5;
    }
    // No length is passed with the list; the -1 closes it.
    static const int types[] = {122, -1};
    const int axis = ec_slave_get_axis_assignment(info.position, types);
    // The terminal is configured whether or not an axis uses it, and a failure leaves the axis
    // tables unchanged.
    if (const int r = RunTerminal(kEl3064, sc, d, d, offsets); r != 0) return r;
    // No matching axis is a normal case: the terminal then serves as plain I/O through the
    // caller's offset list. The upper bound protects the per-axis arrays indexed below.
    if (axis < 0 || axis >= kEcAxes) return 0;
    // Words 2 and 3 come from the second pass of ChannelRegs, 0x6010:01 and 0x6010:11. The analog
    // value takes the place of the drive's actual position.
    ec_ds402_drive_pdo_offset[axis][kPdoStatusword] = offsets[2];
    ec_ds402_drive_pdo_offset[axis][kPdoPositionActual] = offsets[3];
    ec_el3064_configure(axis, &info);
    // The same number stands in the fifth column of this terminal's row in the device table; keep
    // the two equal.
    ec_ds402_drivetype[axis] = 15;
    ec_slave_set_axis_assignment(axis, sc);
    return 0;
}

// ---- Device table -----------------------------------------------------------------------------

namespace {

// The three helpers set one member each, and the row's kind says which: 2 and 3 go with one, 4
// with two, 5 with drive. Rows of kind 1 have no function. A helper that doesn't fit the kind
// would make readers pick the wrong member.
constexpr EcConfigureFn One(EcConfigureOneDomain f) {
    EcConfigureFn c{};
    c.one = f;
    return c;
}
constexpr EcConfigureFn Two(EcConfigureTwoDomains f) {
    EcConfigureFn c{};
    c.two = f;
    return c;
}
constexpr EcConfigureFn Drive(EcConfigureDrive f) {
    EcConfigureFn c{};
    c.drive = f;
    return c;
}

constexpr std::uint32_t kBeckhoff = 0x2, kOmron = 0x83, kCopley = 0xAB, kKollmorgen = 0x6A,
                        kHiwin = 0xAAAA, kLti = 0x16, kRexroth = 0x24, kPanasonic = 0x66F,
                        kTrinamic = 0x286, kDelta = 0x1DD, kMitsubishi = 0xA1E,
                        kPartner = 0x51D4A0C3, kMaker = 0x5A52;

}  // namespace

// The columns are vendor, product code, revision, kind, drive type and configure function. For
// product 0x13893052 the rows with a revision stand before the one with revision 0, which names
// the general function; keep that order when adding revisions. The all-zero row closes the table
// and must stay last.
const EcDeviceRow ec_slave_configure_device[] = {
    {kBeckhoff, 0x044C2C52, 0, 1, 0, {}},  // EK1100
    {kBeckhoff, 0x04622C52, 0, 1, 0, {}},  // EK1122
    {kBeckhoff, 0x07162C52, 0, 4, 0, Two(ec_beckhoff_ek1814_configure)},
    {kBeckhoff, 0x03F63052, 0, 2, 0, One(ec_beckhoff_el1014_configure)},
    {kBeckhoff, 0x070C3052, 0, 2, 0, One(ec_beckhoff_el1804_configure)},
    {kBeckhoff, 0x07113052, 0, 2, 0, One(ec_beckhoff_el18x9_configure)},  // EL1809
    {kBeckhoff, 0x071B3052, 0, 2, 0, One(ec_beckhoff_el18x9_configure)},  // EL1819
    {kBeckhoff, 0x07D43052, 0, 3, 0, One(ec_beckhoff_el2004_configure)},
    {kBeckhoff, 0x07D83052, 0, 3, 0, One(ec_beckhoff_el2008_configure)},
    {kBeckhoff, 0x089A3052, 0, 3, 0, One(ec_beckhoff_el2202_configure)},
    {kBeckhoff, 0x0AF83052, 0, 3, 0, One(ec_beckhoff_el28x8_configure)},  // EL2808
    {kBeckhoff, 0x0AF93052, 0, 3, 0, One(ec_beckhoff_el2809_configure)},
    {kBeckhoff, 0x0B033052, 0, 4, 0, Two(ec_beckhoff_el2819_configure)},
    {kBeckhoff, 0x0B0C3052, 0, 3, 0, One(ec_beckhoff_el28x8_configure)},  // EL2828
    {kBeckhoff, 0x0BC03052, 0, 2, 0, One(ec_beckhoff_el3008_configure)},
    {kBeckhoff, 0x0BF83052, 0, 2, 15, One(ec_beckhoff_el3064_configure)},
    {kBeckhoff, 0x0C1E3052, 0, 2, 0, One(ec_beckhoff_el3102_configure)},
    {kBeckhoff, 0x0CB73052, 0, 2, 0, One(ec_beckhoff_el3255_configure)},
    {kBeckhoff, 0x0FA23052, 0, 3, 0, One(ec_beckhoff_el4002_configure)},
    {kBeckhoff, 0x10243052, 0, 3, 0, One(ec_beckhoff_el4132_configure)},
    {kBeckhoff, 0x13893052, 0x00010000, 2, 0, One(ec_beckhoff_el5001_rev_0001_configure)},
    {kBeckhoff, 0x13893052, 0x03FC0000, 2, 0, One(ec_beckhoff_el5001_rev_03fc_configure)},
    {kBeckhoff, 0x13893052, 0x03FD0000, 2, 0, One(ec_beckhoff_el5001_rev_03fd_configure)},
    {kBeckhoff, 0x13893052, 0, 2, 0, One(ec_beckhoff_el5001_configure)},
    {kBeckhoff, 0x13ED3052, 0, 4, 16, Two(ec_beckhoff_el5101_configure)},
    {kBeckhoff, 0x13A83052, 0, 2, 0, One(ec_beckhoff_el5032_configure)},
    {kBeckhoff, 0x090C4052, 0, 4, 0, Two(ec_beckhoff_EP2316_0003_configure)},
    {kPartner, 0x44101600, 0x53030003, 2, 0, One(ec_QL_QLDX4410Rev3_configure)},
    {kPartner, 0x44101600, 0x53030004, 2, 0, One(ec_QL_QLDX4410Rev4_configure)},
    {kPartner, 0x44100800, 0, 2, 0, One(ec_QL_QLDX4410_8Rev4_configure)},
    {kPartner, 0x55011600, 0, 4, 0, Two(ec_QL_QLM5501_configure)},
    {kCopley, 0x00000380, 0, 5, 1, Drive(ec_copleycontrols_configure)},  // AEP
    {kCopley, 0x00001000, 0, 5, 2, Drive(ec_copleycontrols_configure)},  // XEL
    {kKollmorgen, 0x00414B44, 0, 5, 3, Drive(ec_kollmorgen_configure)},
    {kHiwin, 0x00000001, 0, 5, 4, Drive(ec_hiwin_configure)},
    {kLti, 0x00020004, 0, 5, 5, Drive(ec_lti_servoj_configure)},
    {kOmron, 0x05, 0, 5, 6, Drive(ec_omron_r88d_configure)},
    {kOmron, 0x07, 0, 5, 7, Drive(ec_omron_r88d_configure)},
    {kOmron, 0x08, 0, 5, 8, Drive(ec_omron_r88d_configure)},
    {kOmron, 0x0D, 0, 5, 9, Drive(ec_omron_r88d_configure)},
    {kOmron, 0x5B, 0, 5, 10, Drive(ec_omron_r88d_configure)},
    {kOmron, 0x5C, 0, 5, 11, Drive(ec_omron_r88d_configure)},
    {kOmron, 0xAE, 0, 5, 12, Drive(ec_omron_r88d_configure)},
    {kRexroth, 0x00242C04, 0, 5, 13, Drive(ec_indradrivecs_hsc01_configure)},
    {kBeckhoff, 0x1C2B3052, 0, 5, 14, Drive(ec_beckhoff_el7211_configure)},
    {kPanasonic, 0x51505001, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x52510001, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x51507001, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x515050A1, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x525100A1, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x515070A1, 0, 5, 18, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0001, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0002, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0003, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380001, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380002, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380003, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380004, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380005, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x60380006, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0004, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0005, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0006, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kPanasonic, 0x613C0007, 0, 5, 19, Drive(ec_panasonic_minas_a5b_configure)},
    {kTrinamic, 0x0000051E, 0, 5, 20, Drive(ec_trinamic_tmcm1310_configure)},
    {kDelta, 0x00006080, 0, 5, 21, Drive(ec_delta_asda_b3_configure)},
    {kMitsubishi, 0x00000304, 0, 5, 22, Drive(ec_mitsubishi_melservo_j5g_rj_configure)},
    {kOmron, 0x00000060, 0, 4, 0, Two(ec_zqn_omron_io_configure)},
    {kMaker, 0x00005512, 0, 5, 17, Drive(ec_zqn_kx5512_configure)},
    {0, 0, 0, 0, 0, {}},
};

// ---- Terminals named by the axes' ECINPTYPE and ECOUTTYPE keys -------------------------------

namespace {

// Exactly one of the two pointers is set in each row, and it decides which kinds of device row can
// match.
struct TerminalType {
    int type;
    EcConfigureOneDomain one;
    EcConfigureTwoDomains two;
};
// Several type numbers may name the same function: 6 and 7, 8 and 9, and 10 to 13 are each served
// by one terminal function. A type number appears only once.
const TerminalType kTerminalTypes[] = {
    {1, ec_beckhoff_el1014_configure, nullptr},  {2, ec_beckhoff_el2004_configure, nullptr},
    {3, ec_beckhoff_el18x9_configure, nullptr},  {4, ec_beckhoff_el2008_configure, nullptr},
    {5, ec_beckhoff_el28x8_configure, nullptr},  {6, ec_beckhoff_el2809_configure, nullptr},
    {7, ec_beckhoff_el2809_configure, nullptr},  {8, nullptr, ec_beckhoff_el2819_configure},
    {9, nullptr, ec_beckhoff_el2819_configure},  {10, ec_beckhoff_el1804_configure, nullptr},
    {11, ec_beckhoff_el1804_configure, nullptr}, {12, ec_beckhoff_el1804_configure, nullptr},
    {13, ec_beckhoff_el1804_configure, nullptr},
};

}  // namespace

// Terminals are matched by configure function, not by product code, so products that share a
// function are interchangeable: type 3 accepts both rows that use ec_beckhoff_el18x9_configure. An
// unconfigured position or an unknown type gives 0.
int ec_slave_terminal_serves(int position, int type) {
    const EcDeviceRow* row = ec_slave_configured_row(position);
    if (row == nullptr) return 0;
    for (const TerminalType& t : kTerminalTypes) {
        if (t.type != type) continue;
        // The kind is checked before the member is read, since it tells which pointer the row
        // holds. With type 8 on a row of kind 2 neither test applies, the loop runs out and the
        // result is 0.
        if (t.one != nullptr && (row->kind == 2 || row->kind == 3))
            return row->configure.one == t.one;
        if (t.two != nullptr && row->kind == 4) return row->configure.two == t.two;
    }
    return 0;
}

}  // namespace zmu::ecmaster
