// The GT64xxx bridge tools over a plain window, the FPGA configuration port as the board sees it
// (bits sampled at each rising clock edge), and the spooler test's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmu/diag/bridgetools.h"
#include "zmu/diag/memview.h"
#include "zmu/diag/spooler.h"

namespace {

using namespace zmu::diag;

// Offsets are in bytes, so 3132 is word 783 of the window.
std::uint32_t Word(const std::vector<std::uint8_t>& w, std::uint32_t at) {
    return WindowWord(w, at);
}

TEST(BridgeTools, EachButtonWritesItsRegisters) {
    const struct {
        const char* name;
        std::vector<RegisterWrite> words;
    } cases[] = {
        {"InitGt64xxxx", {{3132, 15}}},
        {"ClearInterrupts", {{3100, 0}, {3096, 0xFE3FFFFF}}},
        {"BootDeviceSpeedUp", {{1132, 0x000FFDDB}}},
        {"BootDeviceLowSpeed", {{1132, 0x144FFFFF}}},
        {"ChangeDramPars", {{1100, 0x8861}}},
    };
    for (const auto& c : cases) {
        // The 0xEE fill makes a written zero visible: ClearInterrupts puts 0 in 3100, which a
        // zeroed window would hide. None of the tools listed names offset 0, so its fill has to
        // survive.
        std::vector<std::uint8_t> bridge(4096, 0xEE);
        ASSERT_TRUE(ApplyBridgeTool(c.name, bridge, true)) << c.name;
        for (const RegisterWrite& w : c.words)
            EXPECT_EQ(Word(bridge, w.offset), w.value) << c.name << " " << w.offset;
        EXPECT_EQ(Word(bridge, 0), 0xEEEEEEEEu) << "nothing else is written";
    }
}

// Three refusals: the DRAM tool without the RAM window, a known tool on an empty bridge window,
// and an unknown name. The window starts zeroed, so a 0 at 1100 after the first one shows that the
// register was left alone.
TEST(BridgeTools, DramParametersNeedTheRamWindowAndNothingRunsWithoutTheBridge) {
    std::vector<std::uint8_t> bridge(4096, 0);
    EXPECT_FALSE(ApplyBridgeTool("ChangeDramPars", bridge, false));
    EXPECT_EQ(Word(bridge, 1100), 0u);
    EXPECT_FALSE(ApplyBridgeTool("InitGt64xxxx", {}, true));
    EXPECT_FALSE(ApplyBridgeTool("NoSuchTool", bridge, true));
}

// The writes pile up in one window, so each later step also shows that it replaces the values
// before it. The setting for 16 puts in all four registers the value that ChangeDramPars writes to
// 1100.
TEST(BridgeTools, DramSettingAndBootDevice) {
    std::vector<std::uint8_t> bridge(4096, 0);
    ApplyWrites(bridge, DramSetting(4));
    for (std::uint32_t r : {1100u, 1104u, 1108u, 1112u}) EXPECT_EQ(Word(bridge, r), 0x8041u) << r;
    ApplyWrites(bridge, DramSetting(16));
    for (std::uint32_t r : {1100u, 1104u, 1108u, 1112u}) EXPECT_EQ(Word(bridge, r), 0x8861u) << r;
    ApplyWrites(bridge, BootDeviceWrites(true));
    EXPECT_EQ(Word(bridge, 56), 8u);
    EXPECT_EQ(Word(bridge, 64), 15u);
    ApplyWrites(bridge, BootDeviceWrites(false));
    EXPECT_EQ(Word(bridge, 56), 248u);
    EXPECT_EQ(Word(bridge, 64), 127u);
}

// The FPGA's side of the port: samples the data bit at each rising clock edge.
class FpgaPort : public FlexPort {
  public:
    bool ready = true;
    std::vector<int> bits;
    // The last byte written: bit 0 is data, bit 1 the clock. It starts with the clock low, so the
    // first write with bit 1 set counts as a rising edge.
    std::uint8_t line = 0;
    // Only offset 16 reports readiness, as 1; other offsets read 0.
    std::uint8_t Read(std::size_t offset) override { return offset == 16 && ready ? 1 : 0; }
    void Write(std::size_t offset, std::uint8_t v) override {
        ASSERT_EQ(offset, 0u);
        // Writing 1, 3, 1 samples a single 1 bit, at the step from 1 to 3. While the clock stays
        // high the data bit has to hold its value.
        if ((v & 2) && !(line & 2)) bits.push_back(v & 1);
        if ((v & 2) && (line & 2)) {
            EXPECT_EQ(v & 1, line & 1) << "data changed while the clock was high";
        }
        // Stored last, because both checks above compare the new byte with the previous one.
        line = v;
    }
    // The first bit sampled becomes bit 0, so 1,0,1,0,0,1,0,1 gives 0xA5. The number of bits must
    // be a multiple of 8: the result has size / 8 bytes, and a ninth bit would index a second byte
    // that is not there.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out(bits.size() / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i)
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | bits[i] << (i % 8));
        return out;
    }
};

TEST(FlexBoot, BytesGoOutLeastSignificantBitFirstFollowedByTwoZeroBytes) {
    FpgaPort port;
    int resets = 0;
    const std::vector<std::uint8_t> config = {0xA5, 0x01, 0x80};
    ASSERT_TRUE(SendFlexBytes(port, config, [&] { ++resets; }));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(port.bits.size() % 8, 0u);
    // Three configuration bytes and two zero bytes make 40 clock edges.
    EXPECT_EQ(port.Bytes(), (std::vector<std::uint8_t>{0xA5, 0x01, 0x80, 0x00, 0x00}));
    EXPECT_EQ(port.line, 0) << "clock and data low at the end";
}

TEST(FlexBoot, ABoardThatIsNotReadyStopsTheSending) {
    FpgaPort port;
    port.ready = false;
    const std::vector<std::uint8_t> config = {0xFF};
    EXPECT_FALSE(SendFlexBytes(port, config, nullptr));
    EXPECT_TRUE(port.bits.empty());
}

TEST(FlexBoot, ByModelCode) {
    const struct {
        int model;
        FlexBoot result;
        std::size_t bytes_sent;
        std::uint8_t fpga_first;
    } cases[] = {
        {4, FlexBoot::booted, 3, 0xFF},
        {8, FlexBoot::booted, 3, 0xDF},  // bit 5 cleared after the bytes
        {16, FlexBoot::unknown_model, 0, 0xFF},
        {0, FlexBoot::unknown_model, 0, 0xFF},
    };
    for (const auto& c : cases) {
        // The FPGA window starts as all ones so that a cleared bit shows: 0xFF without bit 5
        // (0x20) is 0xDF.
        std::vector<std::uint8_t> bridge(4096, 0), fpga(4096, 0xFF);
        FpgaPort port;
        EXPECT_EQ(BootFlex(bridge, &port, fpga, c.model, nullptr), c.result) << c.model;
        EXPECT_EQ(Word(bridge, 1124), 0x385719A2u) << "the register is written for every model";
        EXPECT_EQ(port.Bytes().size(), c.bytes_sent) << c.model;
        EXPECT_EQ(fpga[0], c.fpga_first) << c.model;
    }
}

// Records the spooler test's calls.
class RecordingMotion : public MotionCalls {
  public:
    // Runs of the same call are kept as one entry by Note, so this list gives the order of the
    // calls and paths gives the number of smlr calls.
    std::vector<std::string> calls;
    std::vector<std::vector<double>> paths;
    std::vector<std::int32_t> axes;
    int Ra(std::int32_t* a) override { return Note("ra", a); }
    int Cl(std::int32_t* a) override { return Note("cl", a); }
    // Exactly eight bytes are read from the pointer, and the entry is ctru 0 only if all of them
    // are zero.
    int Ctru(const void* pair) override {
        const auto* b = static_cast<const std::uint8_t*>(pair);
        calls.push_back(std::vector<std::uint8_t>(b, b + 8) == std::vector<std::uint8_t>(8, 0)
                            ? "ctru 0"
                            : "ctru ?");
        return 1;
    }
    // A path is 11 doubles, three leading values and one for each of eight axes. It is copied
    // because the caller may reuse its buffer for the next call.
    int Smlr(std::int32_t* a, double* path) override {
        paths.emplace_back(path, path + 3 + 8);
        return Note("smlr", a);
    }
    int Ssms(std::int32_t* a) override { return Note("ssms", a); }

  private:
    // The first element holds the count: with a[0] = 8, nine values are copied, the count and axes
    // 0 to 7. Only the latest list is kept.
    int Note(const char* name, std::int32_t* a) {
        axes.assign(a, a + 1 + a[0]);
        if (calls.empty() || calls.back() != name) calls.push_back(name);
        return 1;
    }
};

TEST(SpoolerTest, TheSequenceOfCallsAndItsPathValues) {
    RecordingMotion m;
    std::vector<std::size_t> beeps;
    // Each beep notes how many paths had been sent by then, so 0 and 3001 place one beep before
    // the first path and one after the last.
    ASSERT_TRUE(SpoolerTest(m, true, [&] { beeps.push_back(m.paths.size()); }));
    EXPECT_EQ(m.calls, (std::vector<std::string>{"ra", "cl", "ctru 0", "smlr", "ssms"}));
    EXPECT_EQ(m.axes, (std::vector<std::int32_t>{8, 0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(m.paths.size(), 3001u);
    EXPECT_EQ(beeps, (std::vector<std::size_t>{0, 3001}));
    EXPECT_EQ(m.paths[0],
              (std::vector<double>{50, 100, 100, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));
    // Indexes 0 and 2999 bound the run of 3000 equal paths; index 3000 is the closing one, with 0
    // as its third value.
    EXPECT_EQ(m.paths[2999], m.paths[0]);
    EXPECT_EQ(m.paths[3000],
              (std::vector<double>{50, 100, 0, 100, 100, 100, 100, 100, 100, 100, 100}));
}

TEST(SpoolerTest, NothingIsSentWhileTheControllerDoesNotRun) {
    RecordingMotion m;
    int beeps = 0;
    EXPECT_FALSE(SpoolerTest(m, false, [&] { ++beeps; }));
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(beeps, 0);
}

}  // namespace
