// FPGA boot through the simulated CPLD, the axis channel pointers, and the
// register initialisation by motor type.
#include "testboard.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

namespace {

// Returns a heap copy owned by the caller, so a test can alter the header or data while
// fpga_ttf[0] stays intact for the others.
std::unique_ptr<FpgaImage> image_copy() {
    auto img = std::make_unique<FpgaImage>();
    std::memcpy(img.get(), &fpga_ttf[0], sizeof(FpgaImage));
    return img;
}

// Index of the first byte after the bitstream in the delivered image.
int bitstream_end(const FpgaImage& img) {
    // Skips the 0xFF preamble. The image must hold some other byte, since that is what ends the
    // scan.
    int i = 0;
    while (img.data[i] == 0xFF) ++i;
    // The body length is a 32-bit value 12 bytes past the preamble, read in host byte order. The
    // end adds 16 header bytes, the body and 4 trailing bytes: a 10-byte preamble and a 64-byte
    // body give 10 + 16 + 64 + 4 = 94.
    uint32_t body;
    std::memcpy(&body, img.data + i + 12, 4);
    return i + 16 + static_cast<int>(body) + 4;
}

}  // namespace

TEST(FlexBoot, DeliveredImageConfiguresTheFpgaAndInitialisesTheChannels) {
    TestBoard b;
    // The four types cover one initialisation, two initialisations, BiSS-C and, with 13 on axis 3,
    // no operation at all.
    b.motortypes = {0, 4, 31, 13};
    b.attach(true);
    FlexReset();
    ASSERT_EQ(FlexBoot(), kFlexBootOk);

    EXPECT_TRUE(b.fpga.configured());
    EXPECT_EQ(b.fpga.fast_sync(), 0);
    EXPECT_EQ(b.fpga.init_byte() & 1, 1);
    // Configuration done ends the transfer right after the bitstream.
    int end = bitstream_end(fpga_ttf[0]);
    // The bitstream must be shorter than the buffer; otherwise the logged byte count could not
    // tell a stop on configuration done from a run to the end of the buffer.
    ASSERT_LT(end, kFpgaConfigBytes);
    EXPECT_TRUE(b.logged("FPGA Boot Bytes written.....: " + std::to_string(end) + "\n"));
    EXPECT_TRUE(b.logged("FPGA Device is a Cyclone III EP3C5.\n"));
    EXPECT_TRUE(b.logged("     function.version = 3.12\n"));
    EXPECT_TRUE(
        b.logged("     filename = cyclone/ep3c5/8_incenc_8_stepper_8_ssi/zmucyclone.ttf\n"));
    EXPECT_TRUE(
        b.logged("FPGA Status before Booting...: 0x8c\n"));  // configure, enable, status good

    using Op = FlexInitOp;
    // Pairs of axis and operation in call order. Each axis finishes its initialisations and then
    // its flag resets before the next axis starts; axis 3 leaves no entry.
    std::vector<std::pair<int, FlexInitOp>> want = {
        {0, Op::InitIncEncoder},   {0, Op::ResetEncoderFlags}, {1, Op::InitStepper},
        {1, Op::InitSSIEncoder},   {1, Op::ResetStepperFlags}, {1, Op::ResetSSIFlags},
        {2, Op::InitBISSCEncoder}, {2, Op::ResetBISSCFlags}};
    EXPECT_EQ(b.ops, want);
}

TEST(FlexBoot, BoardVariantDecidesWhetherTheImageFits) {
    // The delivered image has device code 0: variant fields 0 and 3 accept it,
    // 1 and 2 refuse it without touching the configuration port.
    struct Case {
        uint8_t variant;
        int device;
        int result;
    } cases[] = {{0, 0, kFlexBootOk},
                 {1, 1, kFlexBootWrongImage},
                 {2, 2, kFlexBootWrongImage},
                 {3, 0, kFlexBootOk}};
    for (const Case& c : cases) {
        // Each case gets a fresh board, so the FPGA starts unconfigured and the port write count
        // belongs to this case alone.
        Cpld::Config cfg;
        cfg.fpga_variant = c.variant;
        TestBoard b(cfg);
        b.attach();
        EXPECT_EQ(FlexDeviceCode(), c.device) << int(c.variant);
        EXPECT_EQ(FlexBoot(), c.result) << int(c.variant);
        EXPECT_EQ(b.fpga.configured(), c.result == kFlexBootOk);
        if (c.result == kFlexBootWrongImage) {
            EXPECT_EQ(b.cpld.config_port_writes(), 0u);
        }
    }
}

TEST(FlexBoot, ImageHeaderMustMatch) {
    Cpld::Config cfg;
    cfg.fpga_variant = 2;
    TestBoard b(cfg);
    b.attach();
    auto img = image_copy();
    // Variant 2 refuses the delivered image, as the test above shows. Changing only the device
    // code makes the same bitstream acceptable, so the decision rests on the header.
    img->device_code = 2;
    EXPECT_EQ(FlexBootImage(*img), kFlexBootOk);

    // A second board is needed because the first has already counted port writes. Its default
    // variant accepts device code 0, which leaves the reserved field as the only reason to refuse.
    TestBoard b2;
    b2.attach();
    auto bad = image_copy();
    bad->reserved = 1;
    EXPECT_EQ(FlexBootImage(*bad), kFlexBootWrongImage);
    EXPECT_EQ(b2.cpld.config_port_writes(), 0u);
}

TEST(FlexBoot, CorruptImageIsAConfigurationError) {
    struct Case {
        const char* what;
        int corrupt;   // byte index to flip, relative to the first non-preamble byte
        int error_at;  // byte index of the reported frame error, relative likewise
    };
    auto img0 = image_copy();
    int start = 0;
    while (img0->data[start] == 0xFF) ++start;
    // The table holds positions relative to the end of the preamble, so `start` is subtracted here
    // and added back when the log text is built. An error is reported one past the byte that
    // caused it: flipping byte 3 gives 4, and a CRC failure on the last byte gives `end` itself.
    int end = bitstream_end(*img0);
    Case cases[] = {
        {"design byte", 100, end - start},  // found by the CRC after the last byte
        {"sync byte", 3, 4},                // found at once
    };
    for (const Case& c : cases) {
        TestBoard b;
        // Type 0 has operations after a successful boot, so the empty list checked below shows
        // that a failed boot never reaches register initialisation.
        b.motortypes = {0};
        b.attach();
        auto img = image_copy();
        // Flipping a bit with XOR changes the byte whatever its value was, which storing a
        // constant would not ensure.
        img->data[start + c.corrupt] ^= 0x10;
        EXPECT_EQ(FlexBootImage(*img), kFlexBootConfigError) << c.what;
        EXPECT_FALSE(b.fpga.configured()) << c.what;
        EXPECT_TRUE(b.ops.empty()) << c.what;
        EXPECT_TRUE(b.logged("FPGA data frame error at byte: " +
                             std::to_string(start + c.error_at) + " of 250000\n"))
            << c.what;
    }
}

TEST(FlexBoot, ClockingBeforeTheDeviceIsReadyFails) {
    TestBoard b;
    b.attach();
    // The environment is fetched, changed and attached again, so only the delay function differs
    // from a normal boot. The clock edges then come before the device's start-up time is over.
    BoardDevEnv env = BoardDev();
    env.udelay = nullptr;  // no configuration waits
    BoardDevAttach(env);
    EXPECT_EQ(FlexBoot(), kFlexBootConfigError);
    EXPECT_FALSE(b.fpga.configured());
}

TEST(FlexBoot, ImageWithoutConfigurationDoneIsNotReportedAsLoaded) {
    // An image of preamble only: the device never reports done nor an error.
    TestBoard b;
    b.attach();
    auto img = image_copy();
    // Only the data is overwritten. The header still matches, so the image passes the header check
    // and gets as far as clocking, where only running out of bytes ends the loop.
    std::memset(img->data, 0xFF, sizeof img->data);
    EXPECT_EQ(FlexBootImage(*img), kFlexBootConfigError);
    EXPECT_TRUE(b.logged("FPGA configuration not done after 250000 bytes\n"));
}

TEST(FlexBoot, ResetHoldsTheFpgaUnconfigured) {
    TestBoard b;
    b.attach();
    b.boot();
    FlexBasicIO.write16(kFpgaTimer0 + 2, 100);
    // The same timer register is reached through two windows. The count runs down with time, so
    // the test asks for a non-zero value and not for exactly 100.
    EXPECT_NE(FlexTMR_0.read16(2), 0);
    FlexReset();
    EXPECT_FALSE(b.fpga.configured());
    // An unconfigured FPGA reads zero everywhere, so these zeros show that the whole register set
    // is gone, not just that the timer stopped.
    EXPECT_EQ(FlexTMR_0.read16(2), 0);
    EXPECT_EQ(FlexCTIO.read16(2), 0);
    b.boot();
    EXPECT_EQ(FlexCTIO.read16(2), 3);
}

TEST(FlexChannelSwap, AxesZeroToSevenGetTheirChannelsOthersNone) {
    TestBoard b;
    b.attach();
    // No boot comes before this call: assigning the windows needs the attached board but not a
    // configured FPGA.
    FlexChannelSwap();
    for (int axis = 0; axis < kAxesMax; ++axis) {
        const FlexAxisChannels& c = FlexChannels[axis];
        if (axis < 8) {
            // Channels are 32 bytes apart in each block, so axis 3 has n = 0x60 and its windows
            // start at 0x260, 0x360, 0x460 and 0x560.
            uint32_t n = 32u * axis;
            EXPECT_EQ(c.encregs, zmu::board::RegWindow(&b.fpga, 0x200 + n));
            EXPECT_EQ(c.stpregs, zmu::board::RegWindow(&b.fpga, 0x300 + n));
            EXPECT_EQ(c.ssiregs, zmu::board::RegWindow(&b.fpga, 0x400 + n));
            EXPECT_EQ(c.pwmregs, zmu::board::RegWindow(&b.fpga, 0x500 + n));
        } else {
            EXPECT_FALSE(c.encregs || c.stpregs || c.ssiregs || c.pwmregs) << axis;
        }
    }
}

TEST(FlexInitRegisters, OperationsFollowTheMotorTypeTable) {
    using Op = FlexInitOp;
    struct Case {
        int32_t mt;
        // Both lists are compared in order, and the resets need not follow the order of the
        // initialisations: type 6 initialises the stepper first but resets the encoder flags
        // first. Types without operations, such as 13, 100 and -1, must give a count of 0.
        std::vector<Op> init, reset;
    } cases[] = {
        {0, {Op::InitIncEncoder}, {Op::ResetEncoderFlags}},
        {1, {Op::InitStepper}, {Op::ResetStepperFlags}},
        {2, {Op::InitSSIEncoder}, {Op::ResetSSIFlags}},
        {3, {Op::InitIncEncoder}, {Op::ResetEncoderFlags}},
        {4, {Op::InitStepper, Op::InitSSIEncoder}, {Op::ResetStepperFlags, Op::ResetSSIFlags}},
        {5, {Op::InitAnalogEncoder}, {}},
        {6, {Op::InitStepper, Op::InitIncEncoder}, {Op::ResetEncoderFlags, Op::ResetStepperFlags}},
        {7, {Op::InitIncEncoder, Op::InitAnalogEncoder}, {Op::ResetEncoderFlags}},
        {12, {Op::InitStepper, Op::InitIncEncoder}, {Op::ResetEncoderFlags, Op::ResetStepperFlags}},
        {13, {}, {}},
        {20, {Op::InitIncEncoder, Op::InitCiEncoder}, {Op::ResetEncoderFlags}},
        {21, {Op::InitIncEncoder, Op::InitCdEncoder}, {Op::ResetEncoderFlags}},
        {26, {Op::InitStepper, Op::InitSSIEncoder}, {Op::ResetStepperFlags, Op::ResetSSIFlags}},
        {28, {}, {}},
        {31, {Op::InitBISSCEncoder}, {Op::ResetBISSCFlags}},
        {32, {Op::InitStepper, Op::InitBISSCEncoder}, {Op::ResetStepperFlags, Op::ResetBISSCFlags}},
        {33, {Op::InitStepper, Op::InitBISSCEncoder}, {Op::ResetStepperFlags, Op::ResetBISSCFlags}},
        {100, {}, {}},
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        FlexInitOps without = FlexInitOpsFor(c.mt, false);
        // Only the first `count` entries of the operation array are valid, so the vector is built
        // from those.
        EXPECT_EQ(std::vector<Op>(without.op, without.op + without.count), c.init) << c.mt;
        FlexInitOps with = FlexInitOpsFor(c.mt, true);
        // With flag resets requested, the expected list is all initialisations followed by all
        // resets, not the two interleaved.
        std::vector<Op> all = c.init;
        all.insert(all.end(), c.reset.begin(), c.reset.end());
        EXPECT_EQ(std::vector<Op>(with.op, with.op + with.count), all) << c.mt;
    }
}

TEST(FlexInitRegisters, WithoutFlagResetsRunsOnlyInitialisation) {
    TestBoard b;
    b.motortypes = {6, 0};
    b.attach();
    b.boot();
    // The boot has already recorded its own operations, flag resets included; they are dropped so
    // that only those of the direct call below remain.
    b.ops.clear();
    // Boot leaves the fast sync value at 0, so a non-zero write is needed first for the final
    // check to show that FlexInitRegisters clears it.
    FlexBasicIO.write16(2, 0x55);
    FlexInitRegisters(0);
    std::vector<std::pair<int, FlexInitOp>> want = {{0, FlexInitOp::InitStepper},
                                                    {0, FlexInitOp::InitIncEncoder},
                                                    {1, FlexInitOp::InitIncEncoder}};
    EXPECT_EQ(b.ops, want);
    EXPECT_EQ(b.fpga.fast_sync(), 0);
}
