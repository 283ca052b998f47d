// The system variables by number on a loaded simulated board: every number the host can write is
// written and read back through the dispatcher, the unit scaling of each field, the motor-type
// sets, the coupling register with its distribution, the output limits and the pulse clamp, the
// indexed variables and the answers to unknown numbers and out-of-range arguments.
#include "machine/sysvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ground/records.h"
#include "sysvar_fixture.h"
#include "zmu/board/kernel.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

constexpr int kAxis = 1;

class SystemVariables : public LoadedController {
  protected:
    void SetUp() override {
        LoadedController::SetUp();
        // Distinct factors, so that every read shows which one it divides by.
        wire::GdC& g = G();
        g.rpfactor = 2.0;
        g.rpfactor2 = 3.0;
        g.dpfactor = 4.0;
        g.dpdfactor = 5.0;
        g.tpfactor = 8.0;
        g.tpdfactor = 9.0;
        g.dvfactor = 16.0;
        g.lpfactor = 32.0;
        g.rvfactor = 64.0;
        g.outscale = 65536.0;
        g.motortype = 0;
        SysGlobal->axcfg[kAxis] = 0;
    }
    static wire::GdC& G() { return GdC[kAxis]; }
    static wire::AXISCOM& A() { return axiscom[kAxis]; }

    // Host commands with the axis first, as the host library sends them.
    std::int32_t WriteDouble(std::int32_t n, double v, std::int32_t axis = kAxis) {
        return host.Begin().Int(axis).Double(v).Run(n);
    }
    std::int32_t WriteInt(std::int32_t n, std::int32_t v, std::int32_t axis = kAxis) {
        return host.Begin().Int(axis).Int(v).Run(n);
    }
    double ReadDouble(std::int32_t n, std::int32_t axis = kAxis) {
        EXPECT_EQ(host.Begin().Int(axis).Run(n), n);
        return host.ReplyDouble();
    }
    std::int32_t ReadInt(std::int32_t n, std::int32_t axis = kAxis) {
        EXPECT_EQ(host.Begin().Int(axis).Run(n), n);
        return host.ReplyInt();
    }
};

// Every double the host writes, read back with its read number, and the raw value stored.
TEST_F(SystemVariables, EveryWritableDoubleReadsBack) {
    struct Case {
        std::int32_t write, read;
        double value;
        std::function<double()> raw;  // the stored field
        double expect_raw;
        bool echo = true;
    };
    const Case cases[] = {
        {cmd::wrjac, cmd::rdjac, 1.25, [] { return A().jac.val; }, 1.25},
        {cmd::wrjvl, cmd::rdjvl, 2.5, [] { return A().jvl.val; }, 2.5},
        {cmd::wrjtvl, cmd::rdjtvl, 3.5, [] { return A().jtvl.val; }, 3.5},
        {cmd::wrhac, cmd::rdhac, 4.5, [] { return A().hac.val; }, 4.5},
        {cmd::wrhvl, cmd::rdhvl, 5.5, [] { return A().hvl.val; }, 5.5},
        {cmd::wrdp, cmd::rddp, 6.5, [] { return G().dp; }, 26.0},
        {cmd::wrjovr, cmd::rdjovr, 0.75, [] { return G().jovr; }, 0.75},
        {cmd::wrsll, cmd::rdsll, -7.5, [] { return A().sll.val; }, -7.5},
        {cmd::wrslr, cmd::rdslr, 8.5, [] { return A().slr.val; }, 8.5},
        {cmd::wripw, cmd::rdipw, 0.125, [] { return A().ipw.val; }, 0.125},
        {cmd::wrmpe, cmd::rdmpe, 9.5, [] { return A().mpe.val; }, 9.5},
        {cmd::wrsdec, cmd::rdsdec, 10.5, [] { return A().sdec.val; }, 10.5},
        {cmd::wrgf, cmd::rdgf, 11.5, [] { return A().gf.val; }, 11.5},
        {cmd::wrJerkRel, cmd::rdJerkRel, 0.25, [] { return G().jerkrel; }, 0.25},
        {cmd::wrJerk, cmd::rdJerk, 12.5,
         [] { return zmu::motion::LoadUnitRecord(G(), zmu::motion::gdcrec::kJerk).val; }, 12.5},
        {cmd::wrtp, cmd::rdtp, 13.5, [] { return G().tp; }, 108.0},
        {cmd::szpa, cmd::rdZeroOffset, 14.5, [] { return G().posoffs; }, 58.0},
        {cmd::szp, cmd::rdZeroOffset, -1.5, [] { return G().posoffs; }, -6.0},
        {cmd::wrMDVel, cmd::rdMDVel, 15.5, [] { return G().vjump.val; }, 15.5},
        {cmd::wrMaxVel, cmd::rdMaxVel, 16.5, [] { return G().pathvmax.val; }, 16.5},
        {cmd::wrMaxAcc, cmd::rdMaxAcc, 17.5, [] { return G().pathamax.val; }, 17.5},
        {cmd::wrdpoffset, cmd::rddpoffset, 18.5, [] { return G().spoffs; }, 74.0},
        {cmd::wrEffRadius, cmd::rdEffRadius, 19.5,
         [] { return zmu::motion::CtrlrAxisOf(kAxis).effradius; }, 19.5 * 0.001},
        {cmd::wrslsp, cmd::rdslsp, 2000.0, [] { return A().slsp.val; }, 2000.0},
        {cmd::wrgfaux, cmd::rdgfaux, 20.5, [] { return G().gfaux; }, 20.5},
        {cmd::wrdvoffset, cmd::rddvoffset, 21.5, [] { return G().spoffsrate; }, 344.0},
        {cmd::wrVBError, cmd::rdVBError, 22.5, [] { return G().cornerdist; }, 22.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        ASSERT_EQ(WriteDouble(c.write, c.value), c.write);
        EXPECT_DOUBLE_EQ(c.raw(), c.expect_raw);
        EXPECT_DOUBLE_EQ(ReadDouble(c.read), c.value);
    }
    EXPECT_FALSE(b.Logged("Error MFaq"));
    EXPECT_FALSE(b.Logged("refused"));
}

// The numbers only the task interpreter writes (its qualifiers), read back with their read
// numbers.
TEST_F(SystemVariables, TaskWritableNumbersReadBack) {
    struct Case {
        std::int32_t write, read;
        double value;
    };
    const Case doubles[] = {
        {176, 170, 1.5},    {177, 171, 2.5},     {178, 172, 3.5},    {179, 173, 4.5},
        {180, 174, 5.5},    {181, 175, 6.5},     {2, 198, 7.5},      {7, 182, 3.0},
        {2078, 2079, 8.0},  {2092, 2091, 9.5},   {2095, 2096, 10.5}, {2095, 2097, -11.5},
        {2098, 2099, 0.5},  {2601, 2602, -0.25}, {2093, 2093, 4.0},  {2094, 2094, -4.0},
        {2609, 2610, 1.25}, {2611, 2612, 0.5},   {2613, 2614, 12.5}, {2000, 2050, 13.5},
        {2022, 2024, 14.5}, {2025, 2029, 15.5},  {2033, 2035, 16.5}, {2030, 2032, 17.5},
        {2087, 2089, 18.5}, {2053, 2055, 19.5},  {2069, 2068, 20.5}, {2120, 2122, 21.5},
    };
    G().motortype = 13;  // takes the position as written (number 7)
    for (const Case& c : doubles) {
        SCOPED_TRACE(c.write);
        double v = 0.0;
        InMailboxContext([&] {
            MFaqwDouble(c.write, kAxis, c.value);
            v = MFaqrDouble(c.read, kAxis);
        });
        EXPECT_NEAR(v, c.value, 1e-6);
    }
    std::int32_t sf = 0, varint = 0;
    InMailboxContext([&] {
        MFaqwInt(247, kAxis, -9);
        sf = MFaqrInt(249, kAxis);
        MFaqwIntNdx(3007, 0, kAxis, 31);
        MFaqrIntNdx(3006, 0, kAxis, &varint);
    });
    EXPECT_EQ(sf, -9);
    EXPECT_EQ(varint, 31);
    EXPECT_FALSE(b.Logged("Error MFaq"));
}

// The path values of gcncp carry no axis; the dispatcher reads them back itself.
TEST_F(SystemVariables, PathValuesReadBack) {
    struct Case {
        std::int32_t write, read;
        double* field;
        std::int32_t answer;  // wrtrovr is sent without waiting: no result word
    };
    const Case cases[] = {
        {cmd::wrtrovr, cmd::rdtrovr, &gcncp.TROVR, 0},
        {cmd::wrtrovrst, cmd::rdtrovrst, &gcncp.TROVRST, cmd::wrtrovrst},
        {cmd::wrShortProfile, cmd::rdShortProfile, &gcncp.SHORTPROFILE, cmd::wrShortProfile},
        {cmd::wrtrac, cmd::rdtrac, &gcncp.TRAC, cmd::wrtrac},
        {cmd::wrtrvl, cmd::rdtrvl, &gcncp.TRVL, cmd::wrtrvl},
        {cmd::wrtrtvl, cmd::rdtrtvl, &gcncp.TRTVL, cmd::wrtrtvl},
    };
    double v = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        v += 1.0;
        EXPECT_EQ(host.Begin().Double(v).Run(c.write), c.answer);
        EXPECT_EQ(*c.field, v);
        ASSERT_EQ(host.Begin().Run(c.read), c.read);
        EXPECT_EQ(host.ReplyDouble(), v);
    }
}

// Every int32 the host writes, read back.
TEST_F(SystemVariables, EveryWritableIntReadsBack) {
    struct Case {
        std::int32_t write, read, value;
        std::function<std::int32_t()> raw;
    };
    const Case cases[] = {
        {cmd::wrdigo, cmd::rddigo, 0x5A5A, [] { return static_cast<std::int32_t>(G().digo); }},
        {cmd::wrmcp, cmd::rdmcp, -1234, [] { return G().mcp; }},
        {cmd::wrGCR, cmd::rdGCR, 7, [] { return G().gearon; }},
        {cmd::wrSpecFunc, cmd::rdSpecFunc, 0x11, [] { return G().specfunc; }},
        {cmd::wrControllerFlags, cmd::rdControllerFlags, 0x30,
         [] { return static_cast<std::int32_t>(G().cflags); }},
        {cmd::wrModeReg, cmd::rdModeReg, 0x2020, [] { return gcncp.MODEREG; }},
        {cmd::wrnfrax, cmd::rdnfrax, 0x6, [] { return gcncp.NFRAX; }},
        {cmd::wrErrorReg, cmd::rdErrorReg, 0x4004,
         [] { return static_cast<std::int32_t>(gcncp.ERRORREG); }},
        {cmd::wrSplineBlockSize, cmd::rdSplineBlockSize, 17, [] { return gcncp.splineblocksize; }},
        {cmd::wrSampleTimeExpansion, cmd::rdSampleTimeExpansion, 3,
         [] { return gcncp.EXPANDSAMPLETIME; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        ASSERT_EQ(WriteInt(c.write, c.value), c.write);
        EXPECT_EQ(c.raw(), c.value);
        EXPECT_EQ(ReadInt(c.read), c.value);
    }
    // The output bits through their Bool commands (wrdigob answers nothing).
    EXPECT_EQ(host.Begin().Int(kAxis).Int(32).Int(1).Run(cmd::wrdigob), 0);
    EXPECT_EQ(G().digo, 0x80005A5Au);
    EXPECT_EQ(host.Begin().Int(kAxis).Int(2).Int(0).Run(cmd::wrdigob), 0);
    EXPECT_EQ(G().digo, 0x80005A58u);
    for (std::int32_t bit : {1, 2, 4, 32}) {
        ASSERT_EQ(host.Begin().Int(kAxis).Int(bit).Run(cmd::rddigob), cmd::rddigob);
        EXPECT_EQ(host.ReplyInt(), (G().digo >> (bit - 1)) & 1u) << bit;
    }
    EXPECT_FALSE(b.Logged("opcode in MFaqwInt"));
}

// The indexed variables: index before the axis; SysVarInt index 0 reads the build number even
// after a write to it.
TEST_F(SystemVariables, IndexedVariablesReadBack) {
    EXPECT_EQ(host.Begin().Int(0).Int(kAxis).Int(-77).Run(cmd::wrAxVarInt), cmd::wrAxVarInt);
    EXPECT_EQ(G().varint, -77);
    EXPECT_EQ(host.Begin().Int(0).Int(kAxis).Run(cmd::rdAxVarInt), cmd::rdAxVarInt);
    EXPECT_EQ(host.ReplyInt(), -77);

    EXPECT_EQ(host.Begin().Int(1).Int(kAxis).Int(5).Run(cmd::wrAxVarInt), cmd::wrAxVarInt);
    EXPECT_EQ(G().mcpmode & 0x2u, 0x2u);
    EXPECT_EQ(host.Begin().Int(1).Int(kAxis).Run(cmd::rdAxVarInt), cmd::rdAxVarInt);
    EXPECT_EQ(host.ReplyInt(), 1);

    EXPECT_EQ(host.Begin().Int(0).Int(kAxis).Double(2.75).Run(cmd::wrAxVarDbl), cmd::wrAxVarDbl);
    EXPECT_EQ(G().vardbl, 2.75);
    EXPECT_EQ(host.Begin().Int(0).Int(kAxis).Run(cmd::rdAxVarDbl), cmd::rdAxVarDbl);
    EXPECT_EQ(host.ReplyDouble(), 2.75);

    EXPECT_EQ(host.Begin().Int(0).Int(4711).Run(cmd::wrSysVarInt), cmd::wrSysVarInt);
    EXPECT_EQ(SysTagInt, 4711);
    EXPECT_EQ(host.Begin().Int(0).Run(cmd::rdSysVarInt), cmd::rdSysVarInt);
    EXPECT_EQ(host.ReplyInt(), gcncp.OSVERSION);
    EXPECT_NE(gcncp.OSVERSION, 4711);

    EXPECT_EQ(host.Begin().Int(0).Double(-3.5).Run(cmd::wrSysVarDbl), cmd::wrSysVarDbl);
    EXPECT_EQ(host.Begin().Int(0).Run(cmd::rdSysVarDbl), cmd::rdSysVarDbl);
    EXPECT_EQ(host.ReplyDouble(), -3.5);

    ZmuStatus->sampleperiodmax = 1013;
    EXPECT_EQ(host.Begin().Int(2).Run(cmd::rdSysVarInt), cmd::rdSysVarInt);
    EXPECT_EQ(host.ReplyInt(), 1013);
    gcncp.ecstate = 0x10006;
    EXPECT_EQ(host.Begin().Int(601).Run(cmd::rdSysVarInt), cmd::rdSysVarInt);
    EXPECT_EQ(host.ReplyInt(), 2);
    // No EtherCAT slave is operational: index 602 of an axis reads -1.
    EXPECT_EQ(host.Begin().Int(602).Int(kAxis).Run(cmd::rdAxVarInt), cmd::rdAxVarInt);
    EXPECT_EQ(host.ReplyInt(), -1);

    // Unknown indexes answer -1 with their message and change nothing.
    struct Unknown {
        std::int32_t number, index;
        const char* message;
    };
    for (const Unknown& u : {Unknown{cmd::rdSysVarInt, 3, "Unknown Index in SYSVARINT[3] read"},
                             Unknown{cmd::rdAxVarInt, 2, "Unknown Index in AXIS.VARINT[2] read"},
                             Unknown{cmd::rdSysVarDbl, 1, "Unknown Index in SYSVARDBL[1] read"},
                             Unknown{cmd::rdAxVarDbl, 1, "Unknown Index in AXIS.VARDBL[1] read"}}) {
        SCOPED_TRACE(u.message);
        host.Begin().Int(u.index);
        if (u.number == cmd::rdAxVarInt || u.number == cmd::rdAxVarDbl) host.Int(kAxis);
        EXPECT_EQ(host.Run(u.number), -1);
        EXPECT_TRUE(b.Logged(u.message));
    }
    EXPECT_EQ(host.Begin().Int(4).Int(9).Run(cmd::wrSysVarInt), -1);
    EXPECT_TRUE(b.Logged("Unknown Index in SYSVARINT[4] write"));
    EXPECT_EQ(host.Begin().Int(1).Int(kAxis).Double(1.0).Run(cmd::wrAxVarDbl), -1);
    EXPECT_TRUE(b.Logged("Unknown Index in AXIS.VARDBL[1] write"));
    EXPECT_EQ(G().vardbl, 2.75);
}

// SysVarInt index 1 waits for the sample delay set with write index 1; a delay the cycle cannot
// reach within the wait limit ends the wait with a message.
TEST_F(SystemVariables, SampleDelay) {
    EXPECT_EQ(host.Begin().Int(1).Int(5).Run(cmd::wrSysVarInt), cmd::wrSysVarInt);
    const std::uint32_t before = SysGlobal->samplecount;
    EXPECT_EQ(host.Begin().Int(1).Run(cmd::rdSysVarInt), cmd::rdSysVarInt);
    const auto after = static_cast<std::uint32_t>(host.ReplyInt());
    EXPECT_GE(after - before, 5u);
    EXPECT_LE(after - before, 6u);

    EXPECT_EQ(host.Begin().Int(1).Int(0x7FFFFFFF).Run(cmd::wrSysVarInt), cmd::wrSysVarInt);
    const std::int64_t t0 = b.kernel().now_ns();
    EXPECT_EQ(host.Begin().Int(1).Run(cmd::rdSysVarInt), cmd::rdSysVarInt);
    EXPECT_GE(b.kernel().now_ns() - t0, kSampleDelayLimitNs);
    EXPECT_LT(b.kernel().now_ns() - t0, kSampleDelayLimitNs + 100'000'000);
    EXPECT_TRUE(b.Logged("SYSVARINT[1]: 2147483647 samples not reached within the wait limit"));
}

// Reads of the axis's values with the factor each number divides by.
TEST_F(SystemVariables, ReadsDivideByTheirFactors) {
    wire::GdC& g = G();
    g.rp = 120.0;
    g.dp = 240.0;
    g.tp = 360.0;
    g.dv = 480.0;
    g.rv = 640.0;
    g.perr = 30.0f;
    g.pend = 72.0;
    g.backlash = 12.0;
    g.filtpos = 8.0;
    g.homeoffset = 16.0;
    g.stppos = 20.0;
    g.rpcompoffs = 24.0;
    g.initpos = 28.0;
    g.dphist[0] = 32.0;
    g.dpdelay = 36.0;
    g.stallmove = 40.0;
    g.stallsamples = 250;
    g.stallout = 65536.0 * 0.5 / 10.0 * 2.0;  // 2 V
    g.mcpcpo = static_cast<float>(65536.0 * 0.5 / 10.0 * 0.5);
    A().mcpmax = 9.0;
    A().mcpmin = -8.0;
    gcncp.dtv0 = 3.25;
    struct Case {
        std::int32_t number;
        double expect;
    };
    const double sample_s = SysGlobal->sampletime / 1e6;
    for (const Case c : {Case{cmd::rdrp, 60.0},  Case{182, 60.0},        Case{cmd::rdrpd, 40.0},
                         Case{cmd::rddp, 60.0},  Case{cmd::rddpd, 48.0}, Case{cmd::rdtp, 45.0},
                         Case{cmd::rdtpd, 40.0}, Case{cmd::rddv, 30.0},  Case{cmd::rdrv, 10.0},
                         Case{cmd::rdPE, 15.0},  Case{cmd::rdptp, 9.0},  Case{2079, 3.0},
                         Case{2076, 2.0},        Case{2081, 4.0},        Case{2083, 5.0},
                         Case{2091, 6.0},        Case{2096, 7.0},        Case{3000, 8.0},
                         Case{3016, 9.0},        Case{2614, 10.0},       Case{2612, 250 * sample_s},
                         Case{2610, 2.0},        Case{2099, 0.5},        Case{2093, 9.0},
                         Case{2094, -8.0},       Case{2066, 3.25}}) {
        SCOPED_TRACE(c.number);
        double v = 0.0;
        InMailboxContext([&] { v = MFaqrDouble(c.number, kAxis); });
        EXPECT_NEAR(v, c.expect, 1e-6);  // the volt values come from single precision
    }
    EXPECT_FALSE(b.Logged("Error MFaq"));
}

// The motor-type sets decide which values come raw from the record.
TEST_F(SystemVariables, MotorTypeSetsChooseTheScaling) {
    struct Case {
        std::int32_t motortype;
        bool direct_bit;
        bool lp_raw;     // set B with the direct bit (rdlp)
        bool lpndx_raw;  // set C (rdlpndx)
        bool rv_drive;   // set A with the direct bit (rdrv takes the drive's velocity)
    };
    const Case cases[] = {
        {0, true, false, false, false},   {1, false, false, true, false},
        {1, true, true, true, true},      {4, true, true, true, true},
        {6, true, true, true, true},      {22, true, true, true, true},
        {32, true, true, true, true},     {28, true, true, false, false},
        {28, false, false, false, false}, {7, true, false, true, false},
        {20, true, false, true, false},   {21, false, false, true, false},
        {5, true, false, false, false},   {100, true, false, false, false},
    };
    wire::GdC& g = G();
    g.lp = 64.0;
    g.lpndx = 100.0;
    g.rv = 128.0;
    g.auxinc = 7.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.motortype << (c.direct_bit ? " direct" : ""));
        g.motortype = c.motortype;
        SysGlobal->axcfg[kAxis] = c.direct_bit ? 0x10 : 0;
        axis_commands.clear();
        EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdlp), c.lp_raw ? 64.0 : 2.0);
        EXPECT_EQ(axis_commands, std::vector<std::string>{"251 1"}) << "latched position fetched";
        EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdlpndx), c.lpndx_raw ? 100.0 : 50.0);
        EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdrv), c.rv_drive ? 7.0 : 2.0);
    }
}

// wraux by motor type: outside 1 to 32 stored at once; set D through the sample cycle; type 3
// sets the output limits within the pulse range; any other type stores `aux`.
TEST_F(SystemVariables, AuxiliaryPositionByMotorType) {
    wire::GdC& g = G();
    for (std::int32_t t : {0, 33, 100, 2, 12}) {
        SCOPED_TRACE(t);
        g.motortype = t;
        g.aux = 0.0;
        ASSERT_EQ(WriteDouble(cmd::wraux, 12.5 + t), cmd::wraux);
        EXPECT_EQ(g.aux, 12.5 + t);
        EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdaux), 12.5 + t);
    }
    // Set D: the sample cycle writes the encoder and `aux` (special command 106).
    for (std::int32_t t : {1, 4, 5, 6, 7, 20, 21, 22, 28, 32}) {
        SCOPED_TRACE(t);
        g.motortype = t;
        g.aux = 0.0;
        g.auxset = 0.0;
        ASSERT_EQ(WriteDouble(cmd::wraux, -3.0 - t), cmd::wraux);
        EXPECT_EQ(g.auxset, -3.0 - t) << "written by the sample cycle";
        EXPECT_EQ(SysGlobal->speccmd, 0);
    }
    // Type 3: the limits, clamped to the pulse range: T = 50 MHz / 20000 = 2500, offset c.
    g.motortype = 3;
    SysGlobal->hostparams.outoffs[kAxis] = 100;
    ASSERT_EQ(WriteDouble(cmd::wraux, 5000.0), cmd::wraux);
    EXPECT_EQ(g.aux, 5000.0);
    EXPECT_EQ(g.mcphi, 2500.0f - 1 - 100);
    EXPECT_EQ(g.mcplo, 100.0f - 2500 + 1) << "an offset below half the period";
    SysGlobal->hostparams.outoffs[kAxis] = 2000;
    ASSERT_EQ(WriteDouble(cmd::wraux, -3000.0), cmd::wraux);
    EXPECT_EQ(g.mcplo, -2000.0f) << "an offset above half the period";
    EXPECT_EQ(g.mcphi, 499.0f) << "lowered to T - 1 - c";
    ASSERT_EQ(WriteDouble(cmd::wraux, 10.0), cmd::wraux);
    EXPECT_EQ(g.mcphi, 10.0f);
    EXPECT_EQ(g.mcplo, -10.0f);
}

// Maximum and minimum output: stored in the system data, the limits in output units with the
// shortest pulse periods, the pulse clamp for types 3 and 5, the +-2^31 bound.
TEST_F(SystemVariables, OutputLimits) {
    wire::GdC& g = G();
    g.sclkhalf = 25000.0f;  // 1 ms sample at 50 MHz, halved
    g.tsample = 0.001;
    g.motortype = 0;
    InMailboxContext([&] { MFaqwDouble(2093, kAxis, 5.0); });
    EXPECT_EQ(A().mcpmax, 5.0);
    EXPECT_EQ(g.mcphi, static_cast<float>(65536.0 * 0.5 / 10 * 5.0 - 1.0));
    EXPECT_EQ(g.minperpos, 25);  // trunc(32768 / 16383 * 25000 / 2000 + 0.5)
    InMailboxContext([&] { MFaqwDouble(2094, kAxis, -5.0); });
    EXPECT_EQ(A().mcpmin, -5.0);
    EXPECT_EQ(g.mcplo, static_cast<float>(65536.0 * 0.5 / 10 * -5.0 + 1.0));
    EXPECT_EQ(g.minperneg, -25);
    double back = 0.0;
    InMailboxContext([&] { back = MFaqrDouble(2093, kAxis); });
    EXPECT_EQ(back, 5.0);

    // PWM output: the limit just set is clamped to the period.
    for (std::int32_t t : {3, 5}) {
        g.motortype = t;
        SysGlobal->hostparams.outoffs[kAxis] = 0;
        InMailboxContext([&] { MFaqwDouble(2093, kAxis, 10.0); });
        EXPECT_EQ(g.mcphi, 2499.0f) << t;
        InMailboxContext([&] { MFaqwDouble(2094, kAxis, -10.0); });
        EXPECT_EQ(g.mcplo, -2499.0f) << t;
    }

    // Beyond 2^31 output units: the bound and the output-limit error.
    g.motortype = 0;
    gcncp.ERRORREG = 0;
    InMailboxContext([&] { MFaqwDouble(2093, kAxis, 1e9); });
    EXPECT_EQ(g.mcphi, 2147483648.0f);
    EXPECT_EQ(gcncp.ERRORREG & 0x4000u, 0x4000u);

    // Compensations and the stall monitor in volts.
    InMailboxContext([&] {
        MFaqwDouble(2098, kAxis, 0.25);
        MFaqwDouble(2601, kAxis, -0.5);
        g.axst |= wire::kAxstStall;
        g.stallcount = 9;
        MFaqwDouble(2609, kAxis, 1.5);
    });
    EXPECT_EQ(g.mcpcpo, static_cast<float>(65536.0 * 0.5 / 10 * 0.25));
    EXPECT_EQ(g.mcpcno, static_cast<float>(65536.0 * 0.5 / 10 * -0.5));
    EXPECT_DOUBLE_EQ(g.stallout, 65536.0 * 0.5 / 10 * 1.5);
    EXPECT_EQ(g.axst & wire::kAxstStall, 0u);
    EXPECT_EQ(g.stallcount, 0);
    InMailboxContext([&] { MFaqwDouble(2611, kAxis, 0.25); });
    EXPECT_EQ(g.stallsamples, 250000 / SysGlobal->sampletime);
    InMailboxContext([&] { MFaqwDouble(2613, kAxis, 0.5); });
    EXPECT_EQ(g.stallmove, 2.0);
}

// The seam records the run-time's axis commands, not those the axis controllers give
// themselves: a spooler start carries out its own command 53 (posted for the profile generator
// of the closed loop) and leaves nothing in the record.
TEST_F(SystemVariables, AxisControllersCarryOutTheirOwnAxisCommands) {
    wire::GdC& g = G();
    g.axst |= wire::kAxstCl;
    g.nspooled = 1;
    g.axcmd = 0;
    const std::int32_t axes[] = {kAxis};
    InMailboxContext([&] { zmu::motion::MFssms(1, axes); });
    EXPECT_EQ(g.axcmd, 53);
    EXPECT_TRUE(axis_commands.empty());
    g.axcmd = 0;
    g.nspooled = 0;
}

// The edge cases the system variables are known for.
TEST_F(SystemVariables, EdgeCases) {
    wire::GdC& g = G();
    A().jac.val = 3.0;
    ASSERT_EQ(WriteDouble(cmd::wrjac, -5.0), cmd::wrjac);
    EXPECT_EQ(A().jac.val, 3.0) << "a negative jac keeps the system data";
    EXPECT_EQ(g.jdec.val, 5.0);
    EXPECT_EQ(axis_commands.back(), "2 1");

    for (auto [v, stored] : {std::pair{0.0, 1e-100}, std::pair{-1e-200, -1e-100},
                             std::pair{2e-100, 2e-100}, std::pair{-0.5, -0.5}}) {
        ASSERT_EQ(WriteDouble(cmd::wrjovr, v), cmd::wrjovr);
        EXPECT_EQ(g.jovr, stored) << v;
    }

    g.jerkrel = 0.5;
    ASSERT_EQ(WriteDouble(cmd::wrJerkRel, 3.0), cmd::wrJerkRel);
    EXPECT_EQ(g.jerkrel, 1.0);
    g.jerkrel = 2.0;
    ASSERT_EQ(WriteDouble(cmd::wrJerkRel, -1.0), cmd::wrJerkRel);
    EXPECT_EQ(g.jerkrel, 1.0);
    g.jerkrel = 0.5;
    ASSERT_EQ(WriteDouble(cmd::wrJerkRel, -1.0), cmd::wrJerkRel);
    EXPECT_EQ(g.jerkrel, 0.5);

    g.dpfactor = 1.0;
    for (auto [v, stored] : {std::pair{3.4, 4.0}, std::pair{-3.4, -4.0}, std::pair{2.9, 2.0},
                             std::pair{0.0, 0.0}, std::pair{1.0, 2.0}}) {
        InMailboxContext([&] { MFaqwDouble(2078, kAxis, v); });
        EXPECT_EQ(g.backlash, stored) << v;
    }
    g.dpfactor = 4.0;

    g.digi = 0x5;
    for (auto [bit, value] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}, std::pair{3, 1}}) {
        ASSERT_EQ(host.Begin().Int(kAxis).Int(bit).Run(cmd::rddigib), cmd::rddigib);
        EXPECT_EQ(host.ReplyInt(), value) << bit;
    }

    ASSERT_EQ(WriteDouble(cmd::wrslsp, 0.0), cmd::wrslsp);
    EXPECT_TRUE(b.Logged("WRSLSP: Value not allowed!"));
    axis_commands.clear();
    ASSERT_EQ(WriteDouble(cmd::wrslsp, -2.0), cmd::wrslsp);
    EXPECT_TRUE(axis_commands.empty());

    // Relative zero offset, and the set-point offset that waits for its rate.
    ASSERT_EQ(WriteDouble(cmd::szpa, 1.0), cmd::szpa);
    ASSERT_EQ(WriteDouble(cmd::szpr, 0.5), cmd::szpr);
    EXPECT_EQ(g.posoffs, 6.0);
    g.spoffs = 0.0;
    g.spoffsrate = 1.0;
    g.axst |= wire::kAxstCl;
    ASSERT_EQ(WriteDouble(cmd::wrdpoffset, 2.0), cmd::wrdpoffset);
    EXPECT_EQ(g.spoffstgt, 8.0);
    EXPECT_EQ(g.spoffs, 0.0) << "a closed loop with a rate moves the offset itself";
    g.axst &= ~wire::kAxstCl;
}

// The position writes through the sample cycle (motor type 13 takes its position as written)
// and the real position copied to the desired side.
TEST_F(SystemVariables, PositionsThroughTheSampleCycle) {
    wire::GdC& g = G();
    g.motortype = 13;
    g.ctrlrflags |= 0x2u;
    ASSERT_EQ(WriteDouble(cmd::wrrp, 7.5), cmd::wrrp);
    EXPECT_EQ(g.rp, 15.0);
    EXPECT_EQ(g.ctrlrflags & 0x2u, 0u);
    EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdrp), 7.5);

    g.motortype = 0;
    ASSERT_EQ(WriteDouble(cmd::wrlp, 3.3), cmd::wrlp);
    EXPECT_EQ(g.lp, 6.0) << "increments by rpfactor, truncated";
    EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdlp), 6.0 / 32.0) << "read back by lpfactor";
    ASSERT_EQ(WriteDouble(cmd::wrlpndx, 4.75), cmd::wrlpndx);
    EXPECT_EQ(g.lpndx, 9.0);
    EXPECT_DOUBLE_EQ(ReadDouble(cmd::rdlpndx), 4.5);

    // RPtoDP: every desired position moves by (rp - spoffs + dv) - dphist[1].
    g.rp = 100.0;
    g.spoffs = 10.0;
    g.dv = 2.0;
    g.dphist[1] = 50.0;
    g.dp = 51.0;
    g.tp = 60.0;
    g.pend = 70.0;
    g.dphist[0] = 52.0;
    const std::int32_t list[] = {1, kAxis};
    ASSERT_EQ(host.Begin().Bytes(list, sizeof list, 4).Run(cmd::RPtoDP), 0);
    EXPECT_EQ(g.dphist[1], 92.0);
    EXPECT_EQ(g.dp, 93.0);
    EXPECT_EQ(g.tp, 102.0);
    EXPECT_EQ(g.pend, 112.0);
    EXPECT_EQ(g.dphist[0], 52.0) << "the newest history entry stays";
}

// Reads of the integer values of the axis and the system.
TEST_F(SystemVariables, IntegerReads) {
    wire::GdC& g = G();
    g.digi = 0x81;
    g.lsm = 4096;
    g.axst = 0x2001;
    g.ain[2] = -300;
    g.sf = 12;
    g.npathseg = 3;
    g.pcapndx = 99;
    SysGlobal->epc = 17;
    SysGlobal->numdiginp = 24;
    SysGlobal->numdigoutp = 16;
    gcncp.set_pir(24);
    struct Case {
        std::int32_t number, expect;
    };
    for (const Case c : {Case{16, 0x81}, Case{190, 0x81}, Case{20, 17}, Case{23, 4096},
                         Case{24, 0x2001}, Case{186, 0x2001}, Case{141, 0}, Case{228, -300},
                         Case{248, 12}, Case{249, 12}, Case{2024, 3}, Case{2025, 3}, Case{3005, 99},
                         Case{2060, 0x00100018}, Case{2065, 24}, Case{2044, gcncp.OSVERSION}}) {
        SCOPED_TRACE(c.number);
        std::int32_t v = -1;
        InMailboxContext([&] { v = MFaqrInt(c.number, kAxis); });
        EXPECT_EQ(v, c.expect);
    }
    std::int32_t bits[4] = {};
    InMailboxContext([&] {
        bits[0] = MFaqrBool(25, kAxis, 14);  // loop closed
        bits[1] = MFaqrBool(187, kAxis, 13);
        MFaqwBool(3001, kAxis, 0, 1);
        bits[2] = MFaqrBool(3002, kAxis, 0);
        MFaqwBool(3001, kAxis, 0, 2);
        bits[3] = MFaqrBool(3002, kAxis, 0);
    });
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 1);
    EXPECT_EQ(bits[3], 0) << "only bit 0 of the value counts";
}

// The coupling register: the offset carried over between no coupling (0), the desired side (1)
// and the encoder side (2), with P = rp + encoffs, H = dphist[1], O = spoffs.
TEST_F(SystemVariables, CouplingRegister) {
    constexpr double P = 110.0, H = 40.0, O = 5.0, G0 = 3.0;
    struct Case {
        std::int32_t state, value;
        bool closed;
        double gearoffs;
        std::int32_t gearon;
    };
    const Case cases[] = {
        {1, 1, true, G0, 1},
        {1, 2, true, G0 + P - H - O, 2},
        {1, 0, true, H + O - G0, 0},
        {1, 5, false, H + O - G0, 0},
        {2, 1, true, G0 + H - P + O, 1},
        {2, 1, false, G0, 2},
        {2, 2, true, G0, 2},
        {2, 0, true, P - G0, 0},
        {0, 1, true, H + O - G0, 1},
        {0, 1, false, G0, 0},
        {0, 2, false, P - G0, 2},
        {0, 7, true, G0, 7},
        {5, 2, true, P - G0, 2},
        {0, 0, true, G0, 0},
    };
    wire::GdC& g = G();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.state << " -> " << c.value << (c.closed ? " closed" : " open"));
        g.rp = 100.0;
        g.encoffs = 10.0;
        g.dphist[1] = H;
        g.spoffs = O;
        g.gearoffs = G0;
        g.gearon = c.state;
        g.axst = c.closed ? wire::kAxstCl : 0u;
        ASSERT_EQ(WriteInt(cmd::wrGCR, c.value), cmd::wrGCR);
        EXPECT_DOUBLE_EQ(g.gearoffs, c.gearoffs);
        EXPECT_EQ(g.gearon, c.gearon);
    }
    // A direct axis couples on its drive's auxiliary position times the gear factor.
    g.motortype = 1;
    SysGlobal->axcfg[kAxis] = 0x10;
    g.aux = 20.0;
    g.gfaux = 2.0;
    g.gearon = 0;
    g.gearoffs = G0;
    ASSERT_EQ(WriteInt(cmd::wrGCR, 2), cmd::wrGCR);
    EXPECT_DOUBLE_EQ(g.gearoffs, 40.0 - G0);
}

// Distribute (-1): every axis geared to this one takes its share of the collected offset.
TEST_F(SystemVariables, CouplingRegisterDistributes) {
    wire::GdC& m = G();
    m.gearon = 0;
    m.gearoffs = 10.0;
    m.spadd = 4.0;
    // Axis 2 follows axis 1 with ratio 0.5, axis 3 not at all, axis 0 with -2.
    for (int i : {0, 2, 3}) {
        GdC[i].dpfactor = i == 2 ? 8.0 : 4.0;
        GdC[i].dp = 100.0;
        GdC[i].spadd = 1.0;
    }
    GdC[2].gearratio[kAxis].ratio = 0.5;
    GdC[0].gearratio[kAxis].ratio = -2.0;
    GdC[3].gearratio[kAxis].ratio = 0.0;
    ASSERT_EQ(WriteInt(cmd::wrGCR, -1), cmd::wrGCR);
    EXPECT_EQ(m.gearon, 0);
    EXPECT_EQ(m.gearoffs, 0.0);
    EXPECT_EQ(m.spadd, 0.0);
    const double s2 = (8.0 / 4.0) * 0.5 * 10.0;
    const double s0 = (4.0 / 4.0) * -2.0 * 10.0;
    EXPECT_EQ(GdC[2].dp, 100.0 + s2);
    EXPECT_EQ(GdC[2].spadd, 1.0 - s2);
    EXPECT_EQ(GdC[0].dp, 100.0 + s0);
    EXPECT_EQ(GdC[0].spadd, 1.0 - s0);
    EXPECT_EQ(GdC[3].dp, 100.0);
    EXPECT_EQ(GdC[3].spadd, 1.0);
}

// Unknown numbers and arguments outside the records: a message, reads give 0, writes change
// nothing. The task interpreter calls these functions directly, without the dispatcher's checks.
TEST_F(SystemVariables, UnknownNumbersAndArgumentsOutsideTheRecords) {
    double d = -1.0;
    std::int32_t i = -1, bit = -1, status[4] = {};
    InMailboxContext([&] {
        d = MFaqrDouble(9999, 0);
        i = MFaqrInt(9999, 0);
        bit = MFaqrBool(9999, 0, 1);
        MFaqwDouble(9999, 0, 1.0);
        MFaqwInt(9999, 0, 1);
        MFaqwBool(9999, 0, 1, 1);
        std::int32_t ri;
        double rd;
        status[0] = MFaqrIntNdx(9999, 0, 0, &ri);
        status[1] = MFaqwIntNdx(9999, 0, 0, 1);
        status[2] = MFaqrDoubleNdx(9999, 0, 0, &rd);
        status[3] = MFaqwDoubleNdx(9999, 0, 0, 1.0);
    });
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(bit, 0);
    for (std::int32_t s : status) EXPECT_EQ(s, kNdxUnknownNumber);
    for (const char* m :
         {"Error MFaqrDouble() = 9999", "Error MFaqrInt() = 9999", "Error MFaqrBool() = 9999",
          "Error MFaqwDouble() = 9999", "opcode in MFaqwInt: 9999", "Error MFaqwBool() = 9999",
          "Error MFaqrIntNdx() = 9999 / [0]", "Unknown opcode in MFaqwIntNdx: 9999 / [0]",
          "Error MFaqrDoubleNdx() = 9999 / [0]", "Error MFaqwDoubleNdx() = 9999 / [0]"})
        EXPECT_TRUE(b.Logged(m)) << m;

    b.log->clear();
    const double jac = A().jac.val;
    InMailboxContext([&] {
        d = MFaqrDouble(cmd::rdrp, 26);
        i = MFaqrInt(cmd::rddigi, -1);
        bit = MFaqrBool(cmd::rddigib, 0, 33);
        MFaqwDouble(cmd::wrjac, 1000, 99.0);
        MFaqwBool(3015, 4, 0, 1);
        std::int32_t ri;
        status[0] = MFaqrIntNdx(3006, 0, 26, &ri);
    });
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(bit, 0);
    EXPECT_EQ(A().jac.val, jac);
    EXPECT_EQ(status[0], kNdxUnknownNumber);
    EXPECT_TRUE(b.Logged("MFaqrDouble: axis 26 out of range (number 12)"));
    EXPECT_TRUE(b.Logged("MFaqrInt: axis -1 out of range (number 16)"));
    EXPECT_TRUE(b.Logged("MFaqwDouble: axis 1000 out of range (number 2)"));
    EXPECT_TRUE(b.Logged("MFaqwBool: task 4 out of range (number 3015)"));
}

}  // namespace
}  // namespace runtime_test
