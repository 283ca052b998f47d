// Per-axis boot configuration: the motor-type derivation and the per-axis key readers.
#include "config/axisenv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "zmu/tasks/objects.h"
#include "zmu/motion/ctrlr.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

// The records bound as at module start, with the boot environment of each case.
class AxisEnv : public testing::Test {
  protected:
    void SetUp() override {
        // Attaching comes first because the memsets below write through the record pointers; a
        // failed assertion here leaves the fixture before they run.
        ASSERT_TRUE(RecordsAttach());
        std::memset(GdC, 0, kMaxAxes * sizeof(zmu::wire::GdC));
        std::memset(SysGlobal, 0, sizeof(zmu::wire::SysGlobal));
        // The zeroed records would all claim to be axis 0. The code under test picks keys and
        // table entries by this index, not by the record's position.
        for (int a = 0; a < kMaxAxes; ++a) GdC[a].an = a;
    }
    void TearDown() override { RecordsDetach(); }

    // Replaces the whole boot environment, so keys of an earlier call are gone. The reset has to
    // follow, since MTDEFAULT is held from its first read until then.
    void Keys(KeyValues keys) {
        zmu::board::set_boot_env(Env(keys));
        AxisEnvReset();
    }
    zmu::wire::GdC& Update(int axis) {
        UpdateMotorType(&GdC[axis], 1);
        return GdC[axis];
    }

    // Constructed before SetUp and destroyed after TearDown, so it exists while the records are
    // attached and detached.
    Board board_;
};

// One derivation: the inputs are the keys and the configuration word, the rest is what the update
// must leave behind for that axis.
struct MotorCase {
    const char* what;
    KeyValues keys;
    int axis;
    std::int32_t
        axcfg;  // flash block configuration word of the axis (bit 0 stepper, high half type)
    std::int32_t type;
    // Expected in enctab, for example 1 for the plain servo and 2 for the stepper bit.
    std::int32_t source;
    std::uint8_t options;
};

// Where both MTDEFAULT and an MT key are given, the rows show which wins: 100 does not replace
// type 13, while 14 and 20 do. In the hexadecimal row 0x10D is 256 + 13, and the result is type 13
// with kMtOptFlag set.
const MotorCase kMotorCases[] = {
    {"servo by default", {}, 0, 0, 0, 1, 0},
    {"stepper bit", {}, 1, 1, 1, 2, 0},
    {"no type beyond axis 7", {}, 9, 0, -1, 0, 0},
    {"type from the block's upper half", {}, 9, 31 << 16, 31, 19, 0},
    {"MT 2 on a stepper", {{"MT0", "2"}}, 0, 1, 4, 4, 0},
    {"MT 2 on a servo", {{"MT0", "2"}}, 0, 0, 2, 3, 0},
    {"MT hexadecimal 10D", {{"MT3", "0x10D"}}, 3, 0, 13, 11, kMtOptFlag},
    {"MTDEFAULT 13 blocks EtherCAT", {{"MTDEFAULT", "13"}, {"MT0", "100"}}, 0, 0, 13, 11, 0},
    {"MTDEFAULT 13 lets 14 through", {{"MTDEFAULT", "13"}, {"MT0", "14"}}, 0, 0, 14, 17, 0},
    {"MT 20 on a virtual axis", {{"MTDEFAULT", "13"}, {"MT0", "20"}}, 0, 0, 20, 9, 0},
    {"MT 0 is no override", {{"MT0", "0"}}, 0, 1, 1, 2, 0},
    {"MT 8 sets option bit 1", {{"MT0", "8"}}, 0, 0, 0, 1, 0x02},
    {"MT 25 sign outputs", {{"MT0", "25"}}, 0, 0, 16, 0, kMtOptSignOutputs},
    {"MT 32 on a stepper", {{"MT0", "32"}}, 0, 1, 32, 20, 0},
    {"MT 99 unknown", {{"MT0", "99"}}, 0, 0, 0, 1, 0},
};

class MotorTypes : public AxisEnv, public testing::WithParamInterface<MotorCase> {};

TEST_P(MotorTypes, DeriveTypeSourceAndOptions) {
    const MotorCase& c = GetParam();
    Keys(c.keys);
    // Set after Keys and before Update, which reads the word while deriving the type.
    SysGlobal->axcfg[c.axis] = c.axcfg;
    const zmu::wire::GdC& g = Update(c.axis);
    EXPECT_EQ(g.motortype, c.type);
    EXPECT_EQ(g.enctab, c.source);
    EXPECT_EQ(MotorTypeOptions[c.axis], c.options);
    EXPECT_EQ(g.ecaxis, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, MotorTypes, testing::ValuesIn(kMotorCases),
                         [](const testing::TestParamInfo<MotorCase>& i) {
                             // Test names may hold only letters, digits and underscores, so "MT 2
                             // on a servo" becomes MT_2_on_a_servo. Descriptions must remain
                             // distinct after this replacement, since duplicate names are
                             // rejected.
                             std::string n = i.param.what;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Every rule of the "MT" key on each kind of axis: a servo (type 0), a stepper (type 1), any
// other type (7, from "MTDEFAULT") and a virtual axis (13, from "MTDEFAULT"). Options are set
// only where the rule applies, never on a virtual axis.
TEST_F(AxisEnv, MtKeyRulesOnEveryKindOfAxis) {
    // The key value, the type expected on each of the four kinds of axis, and the options expected
    // on the three that are not virtual.
    struct Rule {
        std::int32_t m;
        std::int32_t servo, stepper, other, virtual_axis;
        std::uint8_t options;
    };
    const std::uint8_t sign = kMtOptSignOutputs;
    // Reading the first row: MT 2 gives type 2 on a servo and 4 on a stepper, leaves type 7 alone
    // and cannot displace the virtual 13. MT 25 gives 16 with the sign option on all but the
    // virtual axis.
    std::vector<Rule> rules = {
        {2, 2, 4, 7, 13, 0},     {3, 3, 1, 7, 13, 0},        {4, 0, 4, 7, 13, 0},
        {5, 5, 1, 7, 13, 0},     {6, 0, 6, 7, 13, 0},        {7, 7, 1, 7, 13, 0},
        {8, 0, 1, 7, 13, 0x02},  {9, 0, 1, 7, 13, 0x01},     {10, 0, 1, 7, 13, 0x04},
        {11, 11, 1, 7, 13, 0},   {12, 12, 12, 12, 13, 0},    {13, 13, 13, 13, 13, 0},
        {14, 14, 14, 14, 14, 0}, {15, 15, 15, 15, 13, 0},    {16, 16, 22, 7, 13, 0},
        {17, 0, 1, 7, 13, 0},    {19, 0, 0, 0, 13, sign},    {20, 20, 1, 7, 20, 0},
        {21, 21, 1, 7, 21, 0},   {22, 0, 22, 7, 13, 0},      {23, 0, 1, 7, 13, 0},
        {24, 2, 2, 2, 13, sign}, {25, 16, 16, 16, 13, sign}, {26, 26, 26, 26, 13, 0},
        {28, 28, 28, 28, 13, 0}, {29, 29, 29, 29, 29, 0},    {31, 31, 32, 7, 13, 0},
        {32, 0, 32, 7, 13, 0},   {34, 34, 34, 34, 13, 0},    {35, 35, 35, 35, 13, 0},
        {99, 0, 1, 7, 13, 0},    {103, 0, 1, 7, 13, 0},      {123, 0, 1, 7, 13, 0},
    };
    // EtherCAT types replace every kind except the virtual one.
    for (const std::int32_t ec : {100, 101, 102, 110, 111, 112, 120, 121, 122})
        rules.push_back({ec, ec, ec, ec, 13, 0});
    for (const Rule& r : rules) {
        const std::string m = std::to_string(r.m);
        // Servo and stepper come from bit 0 of the configuration word with no MTDEFAULT; the other
        // two come from MTDEFAULT with that word at zero.
        struct Kind {
            const char* mtdefault;
            std::int32_t axcfg;
            std::int32_t want;
            bool virtual_axis;
        } const kinds[] = {{nullptr, 0, r.servo, false},
                           {nullptr, 1, r.stepper, false},
                           {"7", 0, r.other, false},
                           {"13", 0, r.virtual_axis, true}};
        for (const Kind& k : kinds) {
            if (k.mtdefault != nullptr) {
                Keys({{"MTDEFAULT", k.mtdefault}, {"MT0", m.c_str()}});
            } else {
                Keys({{"MT0", m.c_str()}});
            }
            SysGlobal->axcfg[0] = k.axcfg;
            EXPECT_EQ(Update(0).motortype, k.want)
                << "MT " << r.m << " on " << k.axcfg << "/" << (k.mtdefault ? k.mtdefault : "-");
            // Axis 0 serves every case, so this also proves that an update discards earlier
            // options: the 0x02 that MT 8 sets on type 7 must be gone on the virtual axis that
            // follows.
            EXPECT_EQ(MotorTypeOptions[0], k.virtual_axis ? 0 : r.options) << "MT " << r.m;
        }
    }
}

TEST_F(AxisEnv, EtherCatTypeFromSystemDataLinksTheDriveToItsOwnRecord) {
    Keys({});
    GdCInit(1);
    // With no MT key present, this flag makes the update take the type from mtcopy.
    tosinfos.sysdataloaded = 1;
    axiscom[2].mtcopy = 100;
    const zmu::wire::GdC& g = Update(2);
    EXPECT_EQ(g.motortype, 100);
    EXPECT_EQ(g.enctab, 12);
    EXPECT_EQ(g.ecaxis, 1);
    EXPECT_EQ(g.drivelink, WindowRef(&GdC[2]));
    EXPECT_EQ(g.digoptr, WindowRef(&GdC[2].digo));
    // The flag lies outside the records that SetUp clears, so it is put back here to keep later
    // tests from taking their type from system data.
    tosinfos.sysdataloaded = 0;
}

// An EtherCAT axis whose digital outputs are another axis's (a shared output channel) keeps
// them: the motor-type update sets the drive link, never the output word.
TEST_F(AxisEnv, EtherCatAxisKeepsItsSharedOutputChannel) {
    // Read by GdCInit, which then points the outputs of axis 3 at the output word of axis 1.
    SharedDigitalOutputChannels[3] = 1;
    GdCInit(1);
    // Back to the axis's own index before the updates, so the shared pointer checked below can
    // only be the one left by GdCInit.
    SharedDigitalOutputChannels[3] = 3;
    for (const std::int32_t type : {100, 101, 102, 110, 111, 112, 120, 121, 122}) {
        const std::string value = std::to_string(type);
        Keys({{"MT3", value.c_str()}});
        const zmu::wire::GdC& g = Update(3);
        EXPECT_EQ(g.motortype, type);
        // A flag rather than an axis number: axis 3 gets the same 1 as axis 2 in the test above.
        EXPECT_EQ(g.ecaxis, 1) << type;
        EXPECT_EQ(g.drivelink, WindowRef(&GdC[3])) << type;
        EXPECT_EQ(g.digoptr, WindowRef(&GdC[1].digo)) << type;
    }
    // Not an EtherCAT axis: no drive link is set.
    GdC[4].drivelink = {};
    Keys({{"MT4", "2"}});
    EXPECT_EQ(Update(4).ecaxis, 0);
    EXPECT_TRUE(GdC[4].drivelink.is_null());
}

// MT 19 leaves a servo at type 0 but sets the sign option, so both masks of axis 0 are read, one
// hexadecimal and one decimal. Axis 1 has a mask key but no such option, and its mask stays 0.
TEST_F(AxisEnv, SignMasksOnlyWithTheSignOption) {
    Keys({{"MT0", "19"}, {"SIGNOUTPOS0", "0x30"}, {"SIGNOUTNEG0", "12"}, {"SIGNOUTPOS1", "5"}});
    EXPECT_EQ(Update(0).signoutpos, 0x30);
    EXPECT_EQ(GdC[0].signoutneg, 12);
    EXPECT_EQ(GdC[0].motortype, 0);
    EXPECT_EQ(Update(1).signoutpos, 0);
}

TEST_F(AxisEnv, EtmTypeIsReportedAndIgnored) {
    Keys({{"MT4", "23"}});
    EXPECT_EQ(Update(4).motortype, 0);
    // This message counts the axis from zero, unlike the verbose readers, which would call it A5.
    EXPECT_TRUE(board_.Logged("Warning: MotorType ETM ignored at Axis-Index 4!\n"));
}

TEST_F(AxisEnv, MtDefaultIsReadOncePerLoad) {
    Keys({{"MTDEFAULT", "13"}});
    EXPECT_EQ(Update(0).motortype, 13);
    // Set directly instead of through Keys, which would also reset the reader and hide that the
    // first value is kept.
    zmu::board::set_boot_env(Env({{"MTDEFAULT", "14"}}));
    EXPECT_EQ(Update(0).motortype, 13);
    AxisEnvReset();  // the next load
    EXPECT_EQ(Update(0).motortype, 14);
}

// The index stored in the record decides, not its place in the array: record 0 claims axis 40, so
// MT0 is not applied and type and source end as for an axis without a type.
TEST_F(AxisEnv, AnAxisIndexOutsideTheRecordsGetsNoType) {
    Keys({{"MT0", "14"}});
    GdC[0].an = 40;
    EXPECT_EQ(Update(0).motortype, -1);
    EXPECT_EQ(GdC[0].enctab, 0);
}

// MSM holds for every axis unless a numbered key overrides it: axis 1 gets 0x1000, which is 4096,
// and axes 0 and 2 get 300000.
TEST_F(AxisEnv, SpoolerSizeFromMsmKeys) {
    Keys({{"MSM", "300000"}, {"MSM1", "0x1000"}});
    for (int a = 0; a < 3; ++a) EXPECT_EQ(RdAxisEnvVars(&GdC[a]), 1);
    EXPECT_EQ(zmu::motion::DefaultMSM[0], 300000);
    EXPECT_EQ(zmu::motion::DefaultMSM[1], 4096);
    EXPECT_EQ(zmu::motion::DefaultMSM[2], 300000);
    // With the keys gone, the next read must return to the built-in size and not keep the 300000.
    Keys({});
    RdAxisEnvVars(&GdC[0]);
    EXPECT_EQ(zmu::motion::DefaultMSM[0], zmu::motion::kDefaultSpoolerSize);
}

// Terminal names match by exact case, so "el1014" counts as unknown and gives 0. The value for a
// missing key differs by reader: -1 for the input, output and delay numbers, 0 for others.
TEST_F(AxisEnv, PerAxisReaders) {
    Keys({{"ECINPTYPE2", "el1014"},
          {"ECINPTYPE3", "EL1014"},
          {"ECOUTTYPE3", "EL2004"},
          {"ECINPTYPE4", "EL2004"},
          {"ECINP3", "7"},
          {"Tverz1", "0.004"},
          {"Tverzf1", "1e999"},
          {"MPEDELAY0", "12"},
          {"GraphDispRealDefault5", "3"}});
    EXPECT_EQ(GetEcInpType(2), 0);
    EXPECT_EQ(GetEcInpType(3), 1);
    EXPECT_EQ(GetEcOutType(3), 2);
    EXPECT_EQ(GetEcInpType(4), 0);  // an output terminal is no input type
    EXPECT_EQ(GetEcInp(3), 7);
    EXPECT_EQ(GetEcInp(0), -1);
    EXPECT_EQ(GetEcOut(0), -1);
    EXPECT_EQ(GetEcIOAdd(0), 0);
    EXPECT_EQ(GetEcDriveMpe(0), 0);
    EXPECT_EQ(GetEcMpeDelay(0), 12);
    EXPECT_EQ(GetEcMpeDelay(1), -1);
    EXPECT_DOUBLE_EQ(GetDefaultTverz(1), 0.004);
    EXPECT_EQ(GetDefaultTverzf(1), 0.0);  // not a finite number: the default
    EXPECT_EQ(GetDefaultGraphDispReal(5), 3u);
    EXPECT_EQ(GetDefaultGraphDispDesired(5), 0u);
}

TEST_F(AxisEnv, VerboseReadersNameTheAxisFromOne) {
    Keys({{"ECINP3", "7"}});
    ZRMOSVerbose = 1;
    GetEcInp(3);
    // The flag is global, so it is cleared before the check to keep later tests from logging.
    ZRMOSVerbose = 0;
    EXPECT_TRUE(board_.Logged("A4: ECINP = 7\n"));
}

}  // namespace
}  // namespace runtime_test
