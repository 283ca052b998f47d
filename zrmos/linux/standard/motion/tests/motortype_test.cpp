// The motor-type table against the dispatch tables of the system's description, written down
// here column by column as the description gives them (the table itself is kept row by row), and
// checked for every code from -300 to 300 and the int32 extremes: a code the description does
// not list must route to nothing.
#include "zmu/motion/motortype.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zmu::motion {
namespace {

using D = Device;
using O = Output;

// Returns 604 codes without repeats: the three extremes and the 601 of the loop. Both Members and
// the loops of the tests walk this list, so a code added here is checked against each expectation
// below.
std::vector<std::int32_t> AllCodes() {
    // Arithmetic on a code can overflow at these ends: -INT_MIN does not fit an int32, while
    // INT_MIN + 1 is the lowest value whose negation does.
    std::vector<std::int32_t> codes{INT_MIN, INT_MIN + 1, INT_MAX};
    for (std::int32_t c = -300; c <= 300; ++c) codes.push_back(c);
    return codes;
}

// Turns the table round: instead of asking what one code gives, it collects the codes whose entry
// meets pred. Unlisted codes are asked too, so one that wrongly meets pred shows up as an extra
// member. A predicate that the entry of unlisted codes meets would return hundreds of codes, which
// is why the predicates here test for a set property.
template <class Pred>
std::set<std::int32_t> Members(Pred pred) {
    // A set, so expected lists may be written in whatever order reads best.
    std::set<std::int32_t> s;
    for (const std::int32_t c : AllCodes())
        if (pred(MotorTypeOf(c))) s.insert(c);
    return s;
}

// Packs a two-slot device list of the table into a vector that can be compared with an expected
// row. Empty slots are dropped and the order of the rest is kept, so {Stepper, None} becomes
// {Stepper}, two empty slots become an empty vector, and {Stepper, IncEncoder} does not equal
// {IncEncoder, Stepper}. The array reference accepts lists of exactly two slots.
std::vector<D> Steps(const D (&list)[2]) {
    std::vector<D> v;
    for (const D d : list)
        if (d != D::None) v.push_back(d);
    return v;
}

// Expands rows of the form {types, value} to a map; a type listed twice is an error of the test.
template <class V>
std::map<std::int32_t, V> ByType(const std::vector<std::pair<std::vector<std::int32_t>, V>>& rows) {
    std::map<std::int32_t, V> m;
    // emplace leaves an existing entry alone, so a repeated type keeps the value of its first row,
    // and the failed expectation prints the type while the test goes on.
    for (const auto& [types, v] : rows)
        for (const std::int32_t t : types) EXPECT_TRUE(m.emplace(t, v).second) << t;
    return m;
}

// The types with the EtherCAT drive output; Groups also expects them to be the drives opened
// before a reset.
const std::vector<std::int32_t> kCyclicDrives = {100, 101, 102, 110, 111, 112};
// The cyclic drives and the three types 120 to 122, which are EtherCAT axes without being in the
// drive group.
const std::vector<std::int32_t> kEtherCatAxes = {100, 101, 102, 110, 111, 112, 120, 121, 122};

// Takes a by value and appends to that copy, so shared lists such as kEtherCatAxes stay unchanged.
// The result ends up in a set, so order and repeats do not matter.
std::vector<std::int32_t> Join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The position-source index the motor-type update gives each type; every other type gets 0.
TEST(MotorTypeTable, PositionSourceOfEveryType) {
    // The value type is spelled out because it cannot be deduced from a braced list. Types 11, 16
    // and 23 appear in groups further down but have no row here, so they are expected to give 0.
    const auto want = ByType<std::int32_t>({
        {{0, 3, 12, 28, 34, 35}, 1},
        {{1, 6}, 2},
        {{2, 26}, 3},
        {{4}, 4},
        {{5}, 7},
        {{7}, 8},
        {{13}, 11},
        {{14}, 17},
        {{20}, 9},
        {{21}, 10},
        {{22}, 15},
        {{29}, 18},
        {{31, 33}, 19},
        {{32}, 20},
        {{100, 101, 102, 110, 111, 112, 121}, 12},
        {{120}, 14},
        {{122}, 13},
    });
    for (const std::int32_t c : AllCodes()) {
        // A code without a row is not skipped: the missing entry itself is the expectation, here
        // 0.
        const auto it = want.find(c);
        EXPECT_EQ(MotorTypeOf(c).rpsource, it == want.end() ? 0 : it->second) << c;
    }
}

// The per-axis dispatch of the sample cycle: zero position, motor output initialisation,
// encoder-flag reset, incremental position reset, latched-position reader, motor output update.
TEST(MotorTypeTable, SampleCycleDispatch) {
    // One row of expected dispatch, shared by types that agree in all six columns, such as 34 and
    // 35. The members are filled by position, so their order must match the rows and the none row
    // below.
    struct Row {
        std::vector<std::int32_t> types;
        // Up to two devices, in the order they are zeroed; empty for type 22, which zeroes
        // nothing.
        std::vector<D> zero;
        O init;
        D flags;
        // In the rows below this is true exactly where flags is the incremental encoder. It is
        // checked through ResetsIncPosition.
        bool resetpos;
        // Need not be the device of flags: type 1 resets the flags of the incremental encoder but
        // latches from the stepper, and types 34 and 35 have no latch reader.
        D latch;
        // Kept apart from init because the two can differ: type 22 has no initialisation but a
        // stepper update, type 101 initialises as a servo and updates as a drive, and type 120
        // initialises as a servo and has no update.
        O update;
    };
    // Short names keep each row on one line. inc is IncEncoder and not IncEncoderReal: types 20
    // and 21 zero the latter but reset the flags of the former.
    const D inc = D::IncEncoder, stp = D::Stepper, ssi = D::SsiEncoder, biss = D::BisscEncoder,
            ana = D::AnalogEncoder, rp = D::RealPosition, ds402 = D::Ds402Drive, no = D::None,
            el5101 = D::El5101Terminal, el3064 = D::El3064Terminal;
    const std::vector<Row> rows = {
        {{0}, {inc}, O::Servo, inc, true, inc, O::Servo},
        {{1}, {stp, inc}, O::Stepper, inc, true, stp, O::Stepper},
        {{2}, {ssi}, O::Servo, ssi, false, ssi, O::Servo},
        {{3}, {inc}, O::Pwm, inc, true, inc, O::Pwm},
        {{4}, {stp, ssi}, O::Stepper, ssi, false, ssi, O::Stepper},
        {{5}, {ana}, O::Pwm, no, false, ana, O::Pwm},
        {{6}, {stp, inc}, O::Stepper, inc, true, inc, O::Stepper},
        {{7}, {inc, ana}, O::Servo, inc, true, ana, O::Servo},
        {{12}, {inc}, O::Stepper, inc, true, inc, O::Stepper},
        {{13}, {rp}, O::None, no, false, no, O::None},
        {{14}, {rp}, O::None, no, false, no, O::Servo},
        {{20}, {D::IncEncoderReal, D::CiEncoder}, O::Servo, inc, true, D::CiEncoder, O::Servo},
        {{21}, {D::IncEncoderReal, D::CdEncoder}, O::Servo, inc, true, D::CdEncoder, O::Servo},
        {{22}, {}, O::None, no, false, no, O::Stepper},
        {{26}, {ssi}, O::Stepper, ssi, false, ssi, O::Stepper},
        {{28}, {inc}, O::Stepper, inc, true, inc, O::Stepper},
        {{29}, {rp}, O::None, no, false, no, O::None},
        {{31}, {biss}, O::Servo, biss, false, biss, O::Servo},
        {{32}, {stp, biss}, O::Stepper, biss, false, biss, O::Stepper},
        {{33}, {biss}, O::Stepper, biss, false, biss, O::Stepper},
        {{34, 35}, {inc}, O::Servo, inc, true, no, O::None},
        {{100}, {ds402}, O::None, ds402, false, ds402, O::Drive},
        {{101, 102, 111, 112}, {ds402}, O::Servo, ds402, false, ds402, O::Drive},
        {{110}, {ds402}, O::None, ds402, false, ds402, O::Drive},
        {{120}, {el5101}, O::Servo, el5101, false, el5101, O::None},
        {{121}, {ds402}, O::None, ds402, false, ds402, O::None},
        {{122}, {el3064}, O::Servo, el3064, false, el3064, O::None},
    };
    // Holds pointers into rows, which must therefore stay unchanged while the map is in use. A
    // type belongs in one row only, since a later row would replace an earlier one.
    std::map<std::int32_t, const Row*> by_type;
    for (const Row& r : rows)
        for (const std::int32_t t : r.types) by_type[t] = &r;
    // What a code without a row must give: no device, no output and no position reset.
    const Row none{{}, {}, O::None, D::None, false, D::None, O::None};
    for (const std::int32_t c : AllCodes()) {
        const auto it = by_type.find(c);
        // Both choices are const Row objects, so the reference binds to one of them directly and
        // nothing is copied.
        const Row& want = it == by_type.end() ? none : *it->second;
        const MotorType& t = MotorTypeOf(c);
        EXPECT_EQ(Steps(t.zero), want.zero) << c;
        EXPECT_EQ(t.initoutput, want.init) << c;
        EXPECT_EQ(t.flagreset, want.flags) << c;
        EXPECT_EQ(ResetsIncPosition(t), want.resetpos) << c;
        EXPECT_EQ(t.latch, want.latch) << c;
        EXPECT_EQ(t.output, want.update) << c;
    }
    // The same three types whose flag reset and latch reader are the SSI encoder in the rows
    // above.
    EXPECT_EQ(Members(StartsSsiTransfer), (std::set<std::int32_t>{2, 4, 26}));
}

// The set-position routines of the special commands (write real position, set home, reset
// axis) and the encoders that writing the auxiliary position sets.
TEST(MotorTypeTable, SpecialCommandRoutines) {
    const D ds402 = D::Ds402Drive;
    // This list is not the zero column of the sample cycle: type 1 zeroes stepper and incremental
    // encoder but sets only the stepper, and type 7 sets only the analog encoder. Where two
    // devices are given, their order counts.
    const auto set = ByType<std::vector<D>>({
        {{0, 3, 12, 28, 34, 35}, {D::IncEncoder}},
        {{1, 6}, {D::Stepper}},
        {{4}, {D::Stepper, D::SsiEncoder}},
        {{2, 26}, {D::SsiEncoder}},
        {{5, 7}, {D::AnalogEncoder}},
        {{13, 14, 29}, {D::RealPosition}},
        {{20}, {D::CiEncoder}},
        {{21}, {D::CdEncoder}},
        {{31, 33}, {D::BisscEncoder}},
        {{32}, {D::Stepper, D::BisscEncoder}},
        {{100, 101, 102, 110, 111, 112, 121}, {ds402}},
        {{120}, {D::El5101Terminal}},
        {{122}, {D::El3064Terminal}},
    });
    // At most one device per type. For types 4 and 32 it is the second of the two set above, the
    // encoder behind the stepper; for types 1 and 6 it is an incremental encoder that the list
    // above does not set at all.
    const auto aux = ByType<D>({
        {{1, 6}, D::IncEncoder},
        {{4}, D::SsiEncoder},
        {{5, 7}, D::AnalogEncoder},
        {{20}, D::CiEncoder},
        {{21}, D::CdEncoder},
        {{32}, D::BisscEncoder},
    });
    for (const std::int32_t c : AllCodes()) {
        const auto s = set.find(c);
        EXPECT_EQ(Steps(MotorTypeOf(c).set), s == set.end() ? std::vector<D>{} : s->second) << c;
        const auto a = aux.find(c);
        EXPECT_EQ(MotorTypeOf(c).aux, a == aux.end() ? D::None : a->second) << c;
    }
    // Set home gives EtherCAT drives and terminals the home position without the home offset.
    EXPECT_EQ(Members([](const MotorType& t) { return InGroup(t, kEtherCatAxis); }),
              std::set<std::int32_t>(kEtherCatAxes.begin(), kEtherCatAxes.end()));
}

// The FPGA channel initialisation of the encoder interfaces (in order) and the flag resets
// that go with it (any order).
TEST(MotorTypeTable, ChannelInitialisation) {
    const D inc = D::IncEncoder, stp = D::Stepper, ssi = D::SsiEncoder, biss = D::BisscEncoder;
    // Differs from the zero column too: types 12, 26 and 33 initialise a stepper channel before
    // their encoder although they zero only the encoder. Type 28 and the EtherCAT types have no
    // row and must initialise nothing.
    const auto init = ByType<std::vector<D>>({
        {{0, 3}, {inc}},
        {{1}, {stp}},
        {{2}, {ssi}},
        {{4, 26}, {stp, ssi}},
        {{5}, {D::AnalogEncoder}},
        {{6, 12}, {stp, inc}},
        {{7}, {inc, D::AnalogEncoder}},
        {{20}, {inc, D::CiEncoder}},
        {{21}, {inc, D::CdEncoder}},
        {{31}, {biss}},
        {{32, 33}, {stp, biss}},
    });
    for (const std::int32_t c : AllCodes()) {
        const auto it = init.find(c);
        EXPECT_EQ(Steps(MotorTypeOf(c).channels), it == init.end() ? std::vector<D>{} : it->second)
            << c;
    }
    // Gives the types that reset the flags of one device. Either slot may hold it, so the order of
    // the pair is not checked. Asking for None would instead match entries with an empty slot.
    auto resets = [](D device) {
        return Members([device](const MotorType& t) {
            return t.channelflags[0] == device || t.channelflags[1] == device;
        });
    };
    // These four sets follow from the rows above: a type is in the set of a device exactly when
    // its channel list names that device. Type 6 lists stepper and incremental encoder, so it is
    // in both sets.
    EXPECT_EQ(resets(inc), (std::set<std::int32_t>{0, 3, 6, 7, 12, 20, 21}));
    EXPECT_EQ(resets(stp), (std::set<std::int32_t>{1, 4, 6, 12, 26, 32, 33}));
    EXPECT_EQ(resets(ssi), (std::set<std::int32_t>{2, 4, 26}));
    EXPECT_EQ(resets(biss), (std::set<std::int32_t>{31, 32, 33}));
    // Analog, CI and CD encoders do appear in channel lists but have no flag reset: type 5 is in
    // no set, and type 20 is only in that of its incremental encoder.
    for (const D other : {D::IncEncoderReal, D::AnalogEncoder, D::CiEncoder, D::CdEncoder,
                          D::RealPosition, D::Ds402Drive, D::El5101Terminal, D::El3064Terminal})
        EXPECT_EQ(resets(other), std::set<std::int32_t>{}) << static_cast<int>(other);
}

// Groups of the axis controller, the output stage, the machine functions and the system
// variables, each as the description lists its members.
TEST(MotorTypeTable, Groups) {
    using Pred = bool (*)(const MotorType&);
    struct Group {
        const char* what;
        // A plain function pointer, so that predicates of one type fit in a vector; a lambda given
        // here must not capture anything.
        Pred pred;
        // The complete membership: a missing type fails the check just as an extra one does.
        std::vector<std::int32_t> members;
    };
    // Groups may overlap, and some follow from others, so a change to one type can touch several
    // lists. The pulse-period group {12, 26, 28, 33} is the stepper pulse outputs {1, 4, 6, 12,
    // 22, 26, 28, 32, 33} without the stepper filters {1, 4, 6, 22, 32}. Likewise {120, 121, 122}
    // is the EtherCAT axes without the cyclic drives. The loop groups cannot overlap, because an
    // entry has a single loop value.
    const std::vector<Group> groups = {
        // Output stage.
        {"servo D/A output",
         [](const MotorType& t) { return t.output == O::Servo; },
         {0, 2, 7, 14, 20, 21, 31}},
        {"stepper pulse output",
         [](const MotorType& t) { return t.output == O::Stepper; },
         {1, 4, 6, 12, 22, 26, 28, 32, 33}},
        {"PWM output (limits narrowed to the PWM range)",
         [](const MotorType& t) { return t.output == O::Pwm; },
         {3, 5}},
        {"EtherCAT drive output", [](const MotorType& t) { return t.output == O::Drive; },
         kCyclicDrives},
        // Position loop.
        {"servo filter",
         [](const MotorType& t) { return t.loop == Loop::Servo; },
         {0,  2,  3,  5,  7,  11,  12,  16,  20,  21,  23,  26,
          28, 31, 33, 34, 35, 101, 102, 111, 112, 120, 121, 122}},
        {"stepper filter", [](const MotorType& t) { return IsStepper(t); }, {1, 4, 6, 22, 32}},
        {"EtherCAT position filter (output word kept at reset and open loop)",
         [](const MotorType& t) { return t.loop == Loop::Csp; },
         {100, 110}},
        {"simulated axis", [](const MotorType& t) { return t.loop == Loop::Simulated; }, {13}},
        {"geometric sum", [](const MotorType& t) { return t.loop == Loop::GeometricSum; }, {14}},
        {"display axis", [](const MotorType& t) { return t.loop == Loop::Display; }, {29}},
        {"pulse-period output of a servo filter",
         [](const MotorType& t) { return InGroup(t, kPulseOutput); },
         {12, 26, 28, 33}},
        {"no standard filter coefficients",
         [](const MotorType& t) { return InGroup(t, kDriveClosesLoop); },
         {100, 110, 121}},
        {"delayed stepper set-point of the real csp drive",
         [](const MotorType& t) { return IsRealCspDrive(t); },
         {100}},
        // Loops and drives.
        {"software limits off until set home",
         [](const MotorType& t) { return InGroup(t, kSwLimitsAfterHome); },
         {1, 4, 6, 14, 22, 29, 32}},
        {"EtherCAT axis (ecaxis, drive link, unscaled output limits)",
         [](const MotorType& t) { return InGroup(t, kEtherCatAxis); }, kEtherCatAxes},
        {"EtherCAT drive opened before a reset",
         [](const MotorType& t) { return InGroup(t, kEtherCatDrive); }, kCyclicDrives},
        {"EtherCAT axis whose loop bits are just cleared",
         [](const MotorType& t) { return IsEtherCatNonDrive(t); },
         {120, 121, 122}},
        {"simulated EtherCAT drive",
         [](const MotorType& t) { return InGroup(t, kSimulatedDrive); },
         {110, 111, 112}},
        // System variables.
        {"latched position as counted with the feedback bit",
         [](const MotorType& t) { return InGroup(t, kDirectLatch); },
         {1, 4, 6, 22, 28, 32}},
        {"latched index position as counted",
         [](const MotorType& t) { return InGroup(t, kCountedIndexLatch); },
         {1, 4, 6, 7, 20, 21, 22, 32}},
        {"auxiliary position through the encoder",
         [](const MotorType& t) { return InGroup(t, kAuxThroughEncoder); },
         {1, 4, 5, 6, 7, 20, 21, 22, 28, 32}},
        {"encoder increments per revolution",
         [](const MotorType& t) { return InGroup(t, kCountsRevolutions); },
         Join({0, 2, 3, 11, 12, 16, 23, 26, 28, 31, 33, 34, 35}, kEtherCatAxes)},
        {"recording's output table as the output word",
         [](const MotorType& t) { return InGroup(t, kRecordsOutputWord); },
         {102}},
        {"open-loop step output",
         [](const MotorType& t) { return InGroup(t, kOpenLoopStep); },
         {0, 2, 3, 5, 7, 11, 12, 16, 20, 21, 23, 26, 28, 31, 33, 100, 101, 102}},
        // Profile generator.
        {"latch of the auxiliary position with the feedback bit",
         [](const MotorType& t) { return InGroup(t, kLatchesAuxiliary); },
         {1, 4, 6, 7, 20, 21, 22, 32}},
        {"polar axis by the sine", [](const MotorType& t) { return InGroup(t, kPolarSine); }, {34}},
        {"polar axis by the cosine",
         [](const MotorType& t) { return InGroup(t, kPolarCosine); },
         {35}},
        // Serial-bus alarm masks.
        {"alarm nibble 0x4", [](const MotorType& t) { return t.alarmnibble == 0x4; }, {1}},
        {"alarm nibble 0x5",
         [](const MotorType& t) { return t.alarmnibble == 0x5; },
         {4, 22, 26, 32, 33}},
        {"alarm nibble 0x1", [](const MotorType& t) { return t.alarmnibble == 0x1; }, {2, 16, 31}},
        // Encoder readers: where the count goes.
        {"encoder count is the real position",
         [](const MotorType& t) { return InGroup(t, kEncoderGivesRp); },
         {0, 2, 3, 11, 12, 26, 28, 31, 33}},
        {"encoder count is the auxiliary position",
         [](const MotorType& t) { return InGroup(t, kEncoderGivesAux); },
         {1, 4, 6, 7, 20, 21, 32}},
        {"incremental encoder counts only",
         [](const MotorType& t) { return InGroup(t, kEncoderCountsOnly); },
         {34, 35}},
        {"latch-input position on the path of rp",
         [](const MotorType& t) { return InGroup(t, kInputLatchOnRp); },
         {0, 3, 7, 12, 20, 21, 28}},
        {"index position on the path of rp",
         [](const MotorType& t) { return InGroup(t, kIndexLatchOnRp); },
         {0, 3, 12, 28}},
        // Serial bus and outputs.
        {"alarm nibble corrected for an absolute encoder",
         [](const MotorType& t) { return InGroup(t, kAbsoluteEncoderAlarm); },
         {2, 31}},
        {"transceiver mode 12",
         [](const MotorType& t) { return t.transceiver == 12; },
         {1, 3, 5, 12}},
        {"transceiver mode 1", [](const MotorType& t) { return t.transceiver == 1; }, {2, 31}},
        {"transceiver mode 13",
         [](const MotorType& t) { return t.transceiver == 13; },
         {4, 15, 32}},
        {"transceiver mode 8", [](const MotorType& t) { return t.transceiver == 8; }, {6}},
        {"transceiver mode 5 with the fast output",
         [](const MotorType& t) { return t.transceiver == 5 && InGroup(t, kFastOutput); },
         {11, 16}},
        {"fast output", [](const MotorType& t) { return InGroup(t, kFastOutput); }, {11, 16}},
        {"stepper sign outputs",
         [](const MotorType& t) { return InGroup(t, kStepperSignOutput); },
         {6, 22, 28}},
        // Channel hardware: every type whose position or output is the board's.
        {"needs an FPGA channel",
         [](const MotorType& t) { return NeedsBoardChannel(t); },
         {0, 1, 2, 3, 4, 5, 6, 7, 12, 20, 21, 22, 26, 28, 31, 32, 33, 34, 35}},
    };
    // A mismatch is reported with the group's name and does not stop the loop, so one run shows
    // each group that is off.
    for (const Group& g : groups)
        EXPECT_EQ(Members(g.pred), std::set<std::int32_t>(g.members.begin(), g.members.end()))
            << g.what;
    // No other alarm nibble is used.
    EXPECT_EQ(Members([](const MotorType& t) {
                  // The nibble groups above look for three given values, so a type carrying 0x2,
                  // say, would be absent from each of them and turn up only here. 0 must be let
                  // through, as it is the value of types without a nibble and of unlisted codes.
                  return t.alarmnibble != 0 && t.alarmnibble != 0x1 && t.alarmnibble != 0x4 &&
                         t.alarmnibble != 0x5;
              }),
              std::set<std::int32_t>{});
    // No other transceiver mode is used.
    EXPECT_EQ(Members([](const MotorType& t) {
                  // Works like the nibble check: 0 stands for no mode, and a value outside the
                  // five modes named above, such as 2, shows up as a member.
                  return t.transceiver != 0 && t.transceiver != 1 && t.transceiver != 5 &&
                         t.transceiver != 8 && t.transceiver != 12 && t.transceiver != 13;
              }),
              std::set<std::int32_t>{});
}

// Covers the overload that takes an axis record and looks up the entry by the record's motortype.
TEST(MotorTypeTable, LookUpByAxisRecord) {
    // Zero-initialised, so motortype is the only field that changes between the lookups.
    wire::GdC g{};
    g.motortype = 32;
    EXPECT_EQ(MotorTypeOf(g).code, 32);
    // One past 35, the last type before the gap up to 100. The entry for an unlisted code reports
    // -1 and not the code asked for, so callers can tell it from a real type.
    g.motortype = 36;
    EXPECT_EQ(MotorTypeOf(g).code, -1);
    // A negative code takes the same path, so the -1 here is the mark of the unlisted entry and
    // not an entry for type -1.
    g.motortype = -1;
    EXPECT_EQ(MotorTypeOf(g).code, -1);
}

}  // namespace
}  // namespace zmu::motion
