// Digital I/O of the drive axes as tables over (drive type, request, process image), probe
// configuration by drive type, and the touch-probe handshake of every drive type against the
// simulated drive: the latched position is the drive's position at the input edge, and a second
// edge after re-arming is captured.
#include "ds402_fixture.h"

namespace ds402_test {
namespace {

// Checks the drive layer's input, output and probe functions in two ways. The table tests never
// start the master: they point the system data at two hand-made process images, set drive type and
// offsets directly, call one function and compare the bytes or the axis record. The probe tests
// bring up the simulated bus, close the loop and let the sample cycle carry an edge from the drive
// into the axis record. Both rest on the base fixture's setup, and the probe tests must start the
// master before configuring a probe, because the drive type is filled in during that start.
constexpr int kAxis = 0;
// Window offsets of the two images. They do not overlap, and each is large enough for the highest
// byte the tests touch, 0x40 + 7.
constexpr std::uint32_t kInAt = 0x1000, kOutAt = 0x2000, kImage = 0x100;
// Byte offsets into the images. Inside this unnamed namespace the last two names hide the
// fixture's object tables of the same name. Both can be 0x10 because one belongs to the input
// image and the other to the output image.
constexpr std::int32_t kStatus = 0x00, kInputs = 0x10, kOutputs = 0x10;
// Slave positions: they index the offset list and are also what the axis record holds in ecinp and
// ecout.
constexpr int kInTerminal = 5, kOutTerminal = 6;
constexpr std::int32_t kTerminalAt = 0x40;
// Non-zero on purpose, so that a stray write of zeros shows up as well as one of ones.
constexpr std::uint8_t kFill = 0xAA;

// The drive record and the terminals over two images of our own in the board window.
class Ds402Image : public Ds402 {
  protected:
    void SetUp() override {
        // Must come first: the base setup resets the offset tables, the slave info and the drive
        // types, and would wipe what follows.
        Ds402::SetUp();
        window.reserve(kInAt, kImage);
        window.reserve(kOutAt, kImage);
        sg.ecdomain = wire::Ref32<std::uint8_t>(kInAt);
        sg.ecdomainout = wire::Ref32<std::uint8_t>(kOutAt);
        std::memset(InImage(), 0, kImage);
        std::memset(OutImage(), kFill, kImage);
        // State word 0 means a good bus. No master cycle runs here to set it or the online mark,
        // so both are set by hand.
        cp.ecstate = 0;
        ec_slave_device_info[kAxis].online = 1;
        ec_ds402_drive_pdo_offset[kAxis][kPdoStatusword] = kStatus;
        ec_ds402_drive_pdo_offset[kAxis][kPdoDigitalInputs] = kInputs;
        ec_ds402_drive_pdo_offset[kAxis][kPdoDigitalOutputs] = kOutputs;
        ec_pdo_slave_offsets[kInTerminal][0] = kTerminalAt;
        ec_pdo_slave_offsets[kOutTerminal][0] = kTerminalAt;
    }
    void Put32(std::uint8_t* image, std::int32_t at, std::uint32_t v) {
        std::memcpy(image + at, &v, 4);
    }
    std::uint32_t Get32(const std::uint8_t* image, std::int32_t at) {
        std::uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    wire::GdC& g() { return axes[kAxis]; }
};

struct InputCase {
    const char* name;
    std::int32_t type;
    std::uint32_t r;  // the drive's input word
    std::uint32_t polarity;
    // With 0 the test sets ecinp to -1, which is how an axis says it has no terminal.
    std::int32_t inptype;  // ECINPTYPE, 0: no terminal
    std::int32_t ioadd;
    std::uint16_t terminal;  // the terminal's word at its first offset
    std::uint32_t digi;      // expected digi (bits 0-16)
};

// Each row fixes how a drive type packs its input word. For type 3, 0x003A0005 gives 0x3A from the
// upper half plus 5 << 7 = 0x280, together 0x2BA. For type 21 with an appended terminal,
// 0x0003007C gives (0x7C >> 2) = 0x1F and the terminal's 0x0F << 5 = 0x1E0, together 0x1FF. Where
// ioadd is 0 and the type accepts a terminal, the terminal's bits take the place of the drive's.
TEST_F(Ds402Image, InputsByDriveTypeAndTerminal) {
    const InputCase cases[] = {
        {"Copley: low half, no polarity", 1, 0x12345678, 0xFFFF, 0, 0, 0, 0x5678},
        {"Kollmorgen", 3, 0x003A0005, 0, 0, 0, 0, 0x2BA},
        {"Kollmorgen inverted bit 0", 3, 0x003A0005, 1, 0, 0, 0, 0x2BB},
        {"HIWIN", 4, 0x0FFF0005, 0, 0, 0, 0, 0x57FF},
        {"LTi", 5, 0x00AB00CD, 0, 0, 0, 0, 0xABCD},
        {"Omron with its drive bit 16", 6, 0x00050003, 0, 0, 0, 0, 0x10013},
        {"Panasonic", 18, 0x01F80005, 0, 0, 0, 0, 0x1FD},
        {"Panasonic + EL1014 appended from bit 3", 18, 0x00080000, 0, 1, 1, 0x0A, 0x58},
        {"Delta + EL1014 appended from bit 5", 21, 0x0003007C, 0, 1, 1, 0x0F, 0x1FF},
        {"Delta + EL1014 replacing", 21, 0x0003007C, 0, 1, 0, 0x05, 0x5},
        {"Delta + EL18X9 appended", 21, 0x00000004, 0, 3, 1, 0xFFFF, 0xFFE1},
        {"Delta + EL1014 inverted", 21, 0, 0x20, 1, 1, 0x00, 0x20},
        {"Mitsubishi", 22, 0xFFFFFFFD, 0xFFFF, 0, 0, 0, 0x5},
        {"Mitsubishi + EL1804C replacing", 22, 0x7, 0, 12, 0, 0x03, 0x300},
        {"EL7211 unchanged", 14, 0xFFFFFFFF, 0, 0, 0, 0, 0xBEEF},
        {"Copley ignores a terminal", 1, 0x1, 0, 1, 1, 0xF, 0x1},
    };
    Run([&] {
        for (const InputCase& c : cases) {
            SCOPED_TRACE(c.name);
            ec_ds402_drivetype[kAxis] = c.type;
            sg.dinv[kAxis] = static_cast<std::int32_t>(c.polarity);
            g().ecinp = c.inptype != 0 ? kInTerminal : -1;
            g().ecinptype = c.inptype;
            g().ecioadd = c.ioadd;
            // Old contents that no row supplies as input: bits the call should replace must lose
            // them, the type that reads nothing must keep 0xBEEF, and bit 18 must survive in every
            // row.
            g().digi = 0xBEEF | (1u << 18);
            Put32(InImage(), kInputs, c.r);
            std::memcpy(InImage() + kTerminalAt, &c.terminal, 2);
            ec_ds402_read_digi(&g());
            // The mask reaches bit 16 because the type 6 row expects that bit set.
            EXPECT_EQ(g().digi & 0x1FFFF, c.digi) << std::hex << g().digi;
            EXPECT_NE(g().digi & (1u << 18), 0u) << "the flags above stay";
        }
    });
}

TEST_F(Ds402Image, EL5101StatusBitAndUnknownInputTerminal) {
    Run([&] {
        ec_ds402_drivetype[kAxis] = 16;
        // 0x25 has bits 0, 2 and 5 set. Only bit 5 may arrive in digi, and the other low bits
        // preset below must be cleared.
        InImage()[kStatus] = 0x25;
        g().digi = 0xFFFF;
        ec_ds402_read_digi(&g());
        EXPECT_EQ(g().digi & 0xFFFF, 0x20u);

        zb::LogCapture log;
        ec_ds402_drivetype[kAxis] = 21;
        g().ecinp = kInTerminal;
        g().ecinptype = 2;
        ec_ds402_read_digi(&g());
        EXPECT_NE(log.text().find("Config Error Axis 0: Unknown ECINPTYPE 2"), std::string::npos);
        EXPECT_EQ(g().ecinp, -1) << "dropped for the rest of the run";

        // Offline: nothing is read.
        cp.ecstate = 1;
        // The marker must come through unchanged, while the axis status gains its kAxstDnr flag.
        g().digi = 0x1234;
        ec_ds402_read_digi(&g());
        EXPECT_EQ(g().digi, 0x1234u);
        EXPECT_NE(g().axst & wire::kAxstDnr, 0u);
    });
}

struct OutputCase {
    const char* name;
    std::int32_t type;
    std::uint32_t digo;
    std::int32_t outtype;  // ECOUTTYPE, 0: no terminal
    std::int32_t ioadd;
    bool drive_written;
    std::uint32_t drive;  // the drive's word when written
    int place;            // the terminal byte's place, -1 none written
    std::uint8_t byte;
};

// For type 3, digo bits 0 and 1 go to drive bits 16 and 17 and bit 2 goes to bit 0, so 0x7 becomes
// 0x30001. For type 22 with an appended terminal, 0x5D is split: the low three bits, 5, go to the
// drive as 5 << 17 = 0xA0000, and the rest, 0x5D >> 3 = 0x0B, goes to the terminal byte.
TEST_F(Ds402Image, OutputsByDriveTypeAndTerminalTouchOnlyTheirBytes) {
    const OutputCase cases[] = {
        {"Kollmorgen", 3, 0x7, 0, 0, true, 0x30001, -1, 0},
        {"HIWIN", 4, 0x1F, 0, 0, true, 0x1F0000, -1, 0},
        {"Panasonic", 18, 0x1, 0, 0, true, 0x10000, -1, 0},
        {"Panasonic + EL2008: terminal only", 19, 0xA5, 4, 0, false, 0, 0, 0xA5},
        {"Delta: nothing to the drive", 21, 0xFF, 0, 0, false, 0, -1, 0},
        {"Delta + EL2809HIGH: the upper channels", 21, 0x1C3, 7, 0, false, 0, 1, 0xC3},
        {"Delta + EL2819LOW", 21, 0x1C3, 8, 0, false, 0, 0, 0xC3},
        {"Delta + EL2004", 21, 0xFF, 2, 0, false, 0, 0, 0x0F},
        {"Mitsubishi", 22, 0x5, 0, 0, true, 0xA0000, -1, 0},
        {"Mitsubishi + EL28X8 replacing", 22, 0x5A, 5, 0, false, 0, 0, 0x5A},
        {"Mitsubishi + EL2008 appended", 22, 0x5D, 4, 1, true, 0xA0000, 0, 0x0B},
        {"Copley writes nothing", 1, 0xFF, 0, 0, false, 0, -1, 0},
        {"Kollmorgen ignores a terminal", 3, 0x4, 4, 0, true, 0x1, -1, 0},
    };
    Run([&] {
        for (const OutputCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Refilled for each row, since bytes written by the row before would otherwise count
            // as written by this one.
            std::memset(OutImage(), kFill, kImage);
            ec_ds402_drivetype[kAxis] = c.type;
            g().digo = c.digo;
            g().ecout = c.outtype != 0 ? kOutTerminal : -1;
            g().ecouttype = c.outtype;
            g().ecioadd = c.ioadd;
            ec_ds402_write_digo(&g());
            EXPECT_EQ(Get32(OutImage(), kOutputs), c.drive_written ? c.drive : 0xAAAAAAAAu);
            // Checks the neighbours too: terminals of other axes may share these bytes'
            // surroundings, so only the expected place may change.
            for (int b = 0; b < 8; ++b)
                EXPECT_EQ(OutImage()[kTerminalAt + b], b == c.place ? c.byte : kFill) << b;
        }
    });
}

TEST_F(Ds402Image, UnknownOutputTerminalIsDropped) {
    Run([&] {
        zb::LogCapture log;
        ec_ds402_drivetype[kAxis] = 21;
        g().ecout = kOutTerminal;
        g().ecouttype = 3;
        ec_ds402_write_digo(&g());
        EXPECT_NE(log.text().find("Config Error Axis 0: Unknown ECOUTTYPE 3"), std::string::npos);
        EXPECT_EQ(g().ecout, -1);
        EXPECT_EQ(OutImage()[kTerminalAt], kFill);
    });
}

struct ProbeConfigCase {
    const char* name;
    std::int32_t type;
    // The probe function word before the call; bits of the other probe have to be kept.
    std::int32_t before;
    int probe, mode, source, edge;
    int result;
    std::int32_t after;
};

// Probe 1 uses the low byte and probe 2 the high byte. Within a byte, mode is shifted by 1, source
// by 2 and edge by 4: mode 1, source 3, edge 3 give 0x02 + 0x0C + 0x30 = 0x3E. Types 5, 18 and 19
// also set the enable bit 0x01 here. A refused call returns 1 and leaves the word as it was.
TEST_F(Ds402Image, ProbeConfigurationByDriveType) {
    const ProbeConfigCase cases[] = {
        {"Kollmorgen probe 1", 3, 0, 1, 0, 0, 1, 0, 0x0010},
        {"Kollmorgen probe 2", 3, 0x0010, 2, 0, 1, 2, 0, 0x2410},
        {"Kollmorgen source 3", 3, 0, 1, 1, 3, 3, 0, 0x003E},
        {"HIWIN any probe number", 4, 0, 0, 0, 0, 2, 0, 0x0020},
        {"LTi", 5, 0, 1, 0, 0, 1, 0, 0x0011},
        {"LTi probe 2 continuous", 5, 0, 2, 1, 1, 1, 0, 0x1700},
        {"Omron keeps its edges", 6, 0x0010, 1, 1, 1, 3, 0, 0x0016},
        {"Panasonic edge 3 gives none", 18, 0, 1, 1, 0, 3, 0, 0x0003},
        {"Panasonic probe 2", 19, 0, 2, 0, 1, 1, 0, 0x1500},
        {"Delta", 21, 0, 1, 0, 1, 1, 0, 0x0014},
        {"Mitsubishi both edges", 22, 0, 2, 0, 0, 3, 0, 0x3000},
        {"Copley unsupported", 1, 0, 1, 0, 0, 1, 1, 0},
        {"EL7211 unsupported", 14, 0, 1, 0, 0, 1, 1, 0},
        {"probe 3", 3, 0, 3, 0, 0, 1, 1, 0},
    };
    for (const ProbeConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        ec_ds402_drivetype[kAxis] = c.type;
        ds402_tpf[kAxis] = c.before;
        EXPECT_EQ(ec_ds402_touch_probe_configure(&g(), c.probe, c.mode, c.source, c.edge),
                  c.result);
        EXPECT_EQ(ds402_tpf[kAxis], c.after) << std::hex << ds402_tpf[kAxis];
    }
}

// ---- Probes on the simulated drive ------------------------------------------------------------

struct ProbeCall {
    int probe, mode, source, edge;
};
struct VendorProbe {
    const char* name;
    std::int32_t type;
    std::int32_t tpf;  // the probe function before the configure calls
    std::vector<ProbeCall> configure;
    int probe;
    bool rising;
    // Selects lp or lpndx. It follows the source given in the configure call, not the probe
    // number: source 0 ends in latch 1 and source 1 in latch 2, so type 21 with source 1 on probe
    // 1 expects latch 2.
    int latch;  // 1 or 2
};

class ProbeOnDrive : public Ds402, public ::testing::WithParamInterface<VendorProbe> {
  protected:
    void SetUp() override {
        Ds402::SetUp();
        Bus("EK1100\nAKD delay=1\n");
        Plan({{1, kAxis, 100, GetParam().type}});
    }
    double Latched() { return GetParam().latch == 1 ? axes[kAxis].lp : axes[kAxis].lpndx; }
    std::uint32_t LatchBit() { return GetParam().latch == 1 ? 1u << 19 : 1u << 18; }
    // An edge at the drive's present position, and the samples until it is latched (-1 never).
    int EdgeAndLatch(std::int32_t* at) {
        *at = static_cast<std::int32_t>(ObjectValue(1, 0x6064));
        DriveAt(1).TouchProbeEdge(GetParam().probe, GetParam().rising);
        for (int i = 1; i <= 6; ++i) {
            // Cleared before each sample so that a set bit can only come from that sample. The
            // position must match as well, so a latch left from an earlier edge is not taken for
            // this one.
            axes[kAxis].digi &= ~LatchBit();
            Sample();
            if ((axes[kAxis].digi & LatchBit()) && Latched() == *at) return i;
        }
        return -1;
    }
};

TEST_P(ProbeOnDrive, ProbeLatchesTheEdgePositionAndRearms) {
    const VendorProbe& v = GetParam();
    Run([&] {
        ds402_tpf[kAxis] = v.tpf;
        Start();
        // Only after Start, because the drive type that decides the bit layout is zero until the
        // slave configuration has run.
        for (const ProbeCall& c : v.configure)
            EXPECT_EQ(
                ec_ds402_touch_probe_configure(&axes[kAxis], c.probe, c.mode, c.source, c.edge), 0);
        ASSERT_GT(Close(kAxis), 0);
        read_latches = true;
        // Keeps the axis moving, so that neighbouring samples have different positions and a value
        // latched from the wrong sample is noticed.
        before_outputs = [&] { axes[kAxis].mcp += 37; };
        Sample(10);
        std::int32_t first = 0;
        ASSERT_GT(EdgeAndLatch(&first), 0);
        EXPECT_EQ(Latched(), first);
        // The latches start at zero, so an edge at position 0 would prove nothing.
        EXPECT_NE(first, 0);
        const std::uint32_t other = LatchBit() == (1u << 19) ? 1u << 18 : 1u << 19;
        EXPECT_EQ(axes[kAxis].digi & other, 0u) << "the other latch";
        axes[kAxis].digi &= ~LatchBit();
        Sample(10);  // re-armed
        std::int32_t second = 0;
        ASSERT_GT(EdgeAndLatch(&second), 0);
        EXPECT_GT(second, first);
        EXPECT_EQ(Latched(), second);
    });
}

// The drive types' probe calls of their configurations. Omron and IndraDrive configurations
// leave the edge bits as they are: the drive's own edge selection (positive) is preset.
const VendorProbe kVendors[] = {
    {"Kollmorgen", 3, 0, {{1, 0, 0, 1}, {2, 0, 1, 2}}, 1, true, 1},
    {"KollmorgenProbe2", 3, 0, {{1, 0, 0, 1}, {2, 0, 1, 2}}, 2, false, 2},
    {"HIWIN", 4, 0, {{0, 0, 0, 2}}, 1, false, 1},
    {"LTi", 5, 0, {{1, 0, 0, 1}}, 1, true, 1},
    {"Omron", 6, 0x1010, {{1, 0, 0, 0}, {2, 0, 1, 0}}, 1, true, 1},
    {"OmronProbe2", 12, 0x1010, {{1, 0, 0, 0}, {2, 0, 1, 0}}, 2, true, 2},
    {"IndraDrive", 13, 0x0010, {{1, 0, 0, 0}}, 1, true, 1},
    {"PanasonicA5B", 18, 0, {{1, 1, 0, 1}, {2, 0, 1, 1}}, 1, true, 1},
    {"PanasonicA6B", 19, 0, {{1, 1, 0, 1}, {2, 0, 1, 1}}, 2, true, 2},
    {"Delta", 21, 0, {{1, 0, 1, 1}, {2, 0, 0, 1}}, 1, true, 2},
    {"DeltaProbe2", 21, 0, {{1, 0, 1, 1}, {2, 0, 0, 1}}, 2, true, 1},
    {"Mitsubishi", 22, 0, {{1, 0, 1, 1}, {2, 0, 0, 1}}, 1, true, 2},
};
// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EveryVendorHandshake, ProbeOnDrive, ::testing::ValuesIn(kVendors),
                         [](const auto& info) { return std::string(info.param.name); });

// The Kollmorgen handshake: after an event the probe loses its enable bit until the drive shows
// probe 1 disabled; an edge meanwhile is not latched, the next one after that is.
class KollmorgenProbe : public Ds402 {
  protected:
    void SetUp() override {
        Ds402::SetUp();
        Bus("EK1100\nAKD delay=1\n");
        Plan({{1, kAxis, 100, 3}});
    }
};

TEST_F(KollmorgenProbe, ProbeIsDisabledUntilTheDriveConfirms) {
    Run([&] {
        Start();
        ec_ds402_touch_probe_configure(&axes[kAxis], 1, 0, 0, 1);
        ASSERT_GT(Close(kAxis), 0);
        read_latches = true;
        before_outputs = [&] { axes[kAxis].mcp += 50; };
        Sample(5);
        DriveAt(1).TouchProbeEdge(1, true);
        for (int i = 0; i < 6 && (axes[kAxis].digi & (1u << 19)) == 0; ++i) Sample();
        ASSERT_NE(axes[kAxis].digi & (1u << 19), 0u);
        const double first = axes[kAxis].lp;
        // One more sample lets the reaction to the latch reach the output image, which is read
        // next.
        Sample();
        std::uint16_t fn;
        std::memcpy(&fn, OutImage() + ec_ds402_drive_pdo_offset[kAxis][kPdoTouchProbeFunction], 2);
        EXPECT_EQ(fn & 1, 0) << "the enable bit is taken back";
        EXPECT_NE(ds402_tpf[kAxis] & (1 << 16), 0) << "restart requested";
        DriveAt(1).TouchProbeEdge(1, true);  // the drive has the probe disabled: lost
        // Short enough that the probe is still disabled; the wait for re-arming comes after the
        // check.
        Sample(2);
        EXPECT_EQ(axes[kAxis].lp, first);
        Sample(5);
        // One compare covers two conditions: the enable bit 0 is set again and the restart request
        // in bit 16 is gone. Bit 16 lies above the 16-bit word sent to the drive.
        EXPECT_EQ(ds402_tpf[kAxis] & 0x10001, 1) << "re-armed";
        DriveAt(1).TouchProbeEdge(1, true);
        Sample(3);
        // The axis has moved on by 50 a sample, so a larger value can only come from a newer edge.
        EXPECT_GT(axes[kAxis].lp, first);
    });
}

}  // namespace
}  // namespace ds402_test
