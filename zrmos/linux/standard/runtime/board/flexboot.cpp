/*
 * Loads the FPGA design bit by bit through a CPLD port, then initialises the FPGA registers for
 * the configured axes. FlexBootImage checks the image, sends it, confirms that the device reports
 * done and only then calls FlexInitRegisters, which runs the driver operations chosen by motor
 * type. The FlexWrite helpers change single bits using a memory copy of the last written words,
 * which is cleared whenever the FPGA is reset or loaded again. BoardDevAttach must have run before
 * any of this.
 */
#include "board/flexboot.h"

#include <optional>

#include "zmu/motion/motortype.h"

namespace zmu::runtime {

using zmu::board::RegWindow;

FlexAxisChannels FlexChannels[kAxesMax];
// Maps an axis to its hardware channel for FlexChannelSwap; at present each axis uses the channel
// of its own number.
const int ChannelReorder[kAxesMax] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

namespace {

constexpr uint32_t kVariantReg = 0x1002;
constexpr uint32_t kConfigPort = 0x4004;
constexpr uint8_t kData = 0x01, kClock = 0x02, kEnable = 0x04, kStatusGood = 0x08, kConfDone = 0x10,
                  kConfigure = 0x80;

bool verbose() {
    return BoardDev().verbose;
}

// The last word written to each 16-bit register of the FPGA through FlexWriteBits16/8.
constexpr uint32_t kFpgaBytes = 0x1000;
// Indexed by byte offset from FlexBasicIO divided by two, one entry per 16-bit register.
uint16_t written_words[kFpgaBytes / 2];

// The copy of the register at `off` of window `w`; null outside the FPGA.
uint16_t* WrittenWord(const RegWindow& w, uint32_t off) {
    // A window on another register block has no copy, even if its offset would fit.
    if (!w.valid() || w.block() != FlexBasicIO.block()) return nullptr;
    const uint32_t address = w.base() + off;
    if (address < FlexBasicIO.base() || address - FlexBasicIO.base() >= kFpgaBytes) return nullptr;
    return &written_words[(address - FlexBasicIO.base()) / 2];
}

}  // namespace

// Changes only the bits set in `bits` and takes the others from the copy, without reading the
// device. With 0x00F0 written before, bits 0x000F and value 0x0005 give 0x00F5. Where no copy
// exists, the other bits are written as 0.
void FlexWriteBits16(const RegWindow& w, uint32_t off, uint16_t bits, uint16_t value) {
    uint16_t* copy = WrittenWord(w, off & ~1u);
    const uint16_t old = copy != nullptr ? *copy : 0;
    const auto word = static_cast<uint16_t>((old & ~bits) | (value & bits));
    if (copy != nullptr) *copy = word;
    w.write16(off, word);
}

// The byte shares its copy with the neighbouring byte, and an odd offset means the upper half. If
// the word at 4 was 0x1234, writing bits 0x0F with value 0x06 at offset 5 sends 0x16 and leaves
// 0x1634 in the copy.
void FlexWriteBits8(const RegWindow& w, uint32_t off, uint8_t bits, uint8_t value) {
    uint16_t* copy = WrittenWord(w, off & ~1u);
    const uint32_t shift = 8 * (off & 1u);
    const uint16_t old = copy != nullptr ? *copy : 0;
    const auto byte = static_cast<uint8_t>(((old >> shift) & ~bits) | (value & bits));
    if (copy != nullptr)
        *copy = static_cast<uint16_t>((old & ~(0xFFu << shift)) | (uint32_t{byte} << shift));
    w.write8(off, byte);
}

// Gives the last word written through the two functions above, not the device's current content; 0
// if there was none.
uint16_t FlexWritten16(const RegWindow& w, uint32_t off) {
    const uint16_t* copy = WrittenWord(w, off & ~1u);
    return copy != nullptr ? *copy : 0;
}

void FlexForgetWritten() {
    for (uint16_t& word : written_words) word = 0;
}

int FlexDeviceCode() {
    // The code sits in bits 1 and 2, so a register value of 0x04 gives 2. Field values 0 and 3
    // both come back as 0.
    int field = (EpmChip.read8(kVariantReg) >> 1) & 3;
    return (field == 1 || field == 2) ? field : 0;
}

void FlexInitDeviceParameters() {}

void FlexReset() {
    EpmChip.clear8(kConfigPort, kEnable);
    // The copies must go together with the registers they mirror, or later bit writes would bring
    // back old values.
    FlexForgetWritten();
}

// Shifts one byte out on the clock and data lines, lowest bit first. The data line is set while
// the clock is low, and the rising clock then marks it as valid. The clock is left high after the
// eighth bit.
void I2C_Write_Byte(uint8_t byte) {
    for (int bit = 0; bit < 8; ++bit) {
        EpmChip.clear8(kConfigPort, kClock);
        if ((byte >> bit) & 1)
            EpmChip.set8(kConfigPort, kData);
        else
            EpmChip.clear8(kConfigPort, kData);
        EpmChip.set8(kConfigPort, kClock);
    }
}

int FlexBoot() {
    return FlexBootImage(fpga_ttf[0]);
}

int FlexBootImage(const FpgaImage& image) {
    const BoardDevEnv& env = BoardDev();
    auto udelay = [&env](uint32_t us) {
        if (env.udelay) env.udelay(us);
    };

    // Checked before any port is touched, so a wrong image leaves the running FPGA as it was.
    if (image.device_code != FlexDeviceCode() || image.reserved != 0) return kFlexBootWrongImage;

    FlexForgetWritten();
    // Clock and data are brought low before the enable line is pulsed: high for 1 µs, low for 2
    // µs, then high again. The 1600 µs wait comes before the first status check.
    EpmChip.clear8(kConfigPort, kClock);
    EpmChip.clear8(kConfigPort, kData);
    EpmChip.set8(kConfigPort, kConfigure);
    EpmChip.set8(kConfigPort, kEnable);
    udelay(1);
    EpmChip.clear8(kConfigPort, kEnable);
    udelay(2);
    EpmChip.set8(kConfigPort, kEnable);
    udelay(1600);
    if (verbose())
        BoardLog(kLogInfo, "FPGA Status before Booting...: 0x%x\n", EpmChip.read8(kConfigPort));

    bool error = false;
    int i = 0;
    for (; i < kFpgaConfigBytes; ++i) {
        // The status is read before each byte. Done ends the transfer early, which is no error,
        // while a missing good bit stops it as a frame error.
        uint16_t status = EpmChip.read16(kConfigPort);
        if (status & kConfDone) break;
        if (!(status & kStatusGood)) {
            BoardLog(kLogErr, "FPGA data frame error at byte: %i of %i\n", i, kFpgaConfigBytes);
            error = true;
            break;
        }
        I2C_Write_Byte(image.data[i]);
    }
    if (verbose()) BoardLog(kLogInfo, "FPGA Boot Bytes written.....: %i\n", i);

    // Eight more clocks with the data line low, sent after a failed transfer too; then both lines
    // go low before the final status is read.
    I2C_Write_Byte(0);
    EpmChip.clear8(kConfigPort, kClock | kData);
    udelay(700);
    if (verbose())
        BoardLog(kLogInfo, "FPGA Status after Booting....: 0x%x\n", EpmChip.read8(kConfigPort));

    // An image that runs out without the device reporting either event is
    // deliberately not counted as loaded: only a configuration done that is
    // up after the closing clocks makes it a success. An FPGA that never
    // reported done holds no design, and a module that went on would drive
    // the channel registers of an unconfigured device; so this boot is a
    // configuration error (2) and start-up stops with "Flex-Boot-Error (2)!".
    if (!error && !(EpmChip.read16(kConfigPort) & kConfDone)) {
        BoardLog(kLogErr, "FPGA configuration not done after %i bytes\n", i);
        error = true;
    }
    if (error) return kFlexBootConfigError;
    // Reached only with a configured device, since the operations write to its channel registers.
    // The argument also requests the flag resets.
    FlexInitRegisters(1);
    if (verbose()) {
        BoardLog(kLogInfo, "FPGA Device is a %.64s.\n", image.device_name);
        BoardLog(kLogInfo, "     function.version = %x.%x\n", FlexCTIO.read16(2),
                 FlexCTIO.read16(0));
        BoardLog(kLogInfo, "     filename = %.256s\n", image.file_name);
    }
    return kFlexBootOk;
}

namespace {

using zmu::motion::Device;

// The FPGA operations of the devices of the motor-type table: initialisation and flag reset
// (none: the device has no FPGA channel or no flags).
struct ChannelOps {
    Device device;
    std::optional<FlexInitOp> init, resetflags;
};
constexpr ChannelOps kChannelOps[] = {
    {Device::IncEncoder, FlexInitOp::InitIncEncoder, FlexInitOp::ResetEncoderFlags},
    {Device::Stepper, FlexInitOp::InitStepper, FlexInitOp::ResetStepperFlags},
    {Device::SsiEncoder, FlexInitOp::InitSSIEncoder, FlexInitOp::ResetSSIFlags},
    {Device::BisscEncoder, FlexInitOp::InitBISSCEncoder, FlexInitOp::ResetBISSCFlags},
    {Device::AnalogEncoder, FlexInitOp::InitAnalogEncoder, std::nullopt},
    {Device::CiEncoder, FlexInitOp::InitCiEncoder, std::nullopt},
    {Device::CdEncoder, FlexInitOp::InitCdEncoder, std::nullopt},
};

// Null means the device needs no FPGA operation; FlexInitOpsFor then skips it.
const ChannelOps* ChannelOpsOf(Device d) {
    for (const ChannelOps& c : kChannelOps)
        if (c.device == d) return &c;
    return nullptr;
}

}  // namespace

// Lists the operations for one motor type: all initialisations first, then the flag resets if
// wanted, each in the order of the motor-type table. `op` must have room for both groups together.
FlexInitOps FlexInitOpsFor(int32_t mt, bool resetflags) {
    const zmu::motion::MotorType& row = zmu::motion::MotorTypeOf(mt);
    FlexInitOps l{};
    for (const Device d : row.channels) {
        const ChannelOps* c = ChannelOpsOf(d);
        if (c != nullptr && c->init) l.op[l.count++] = *c->init;
    }
    if (!resetflags) return l;
    for (const Device d : row.channelflags) {
        const ChannelOps* c = ChannelOpsOf(d);
        if (c != nullptr && c->resetflags) l.op[l.count++] = *c->resetflags;
    }
    return l;
}

void FlexInitRegisters(int resetflags) {
    const BoardDevEnv& env = BoardDev();
    // Without an axis count no axis is initialised, but the two common register writes at the end
    // still take place.
    int count = env.axis_count ? env.axis_count() : 0;
    for (int axis = 0; axis < count && axis < kAxesMax; ++axis) {
        // Both services are needed to choose and run the operations, so the loop ends if either is
        // missing.
        if (!env.motor_type || !env.init_op) break;
        FlexInitOps ops = FlexInitOpsFor(env.motor_type(axis), resetflags != 0);
        for (int k = 0; k < ops.count; ++k) env.init_op(axis, ops.op[k]);
    }
    FlexBasicIO.write16(2, 0);
    FlexBasicIO.set8(4, 0x01);
}

// Gives each axis its register windows, so it must run after BoardDevAttach has set FlexBasicIO
// and again if that changes.
void FlexChannelSwap() {
    for (int axis = 0; axis < kAxesMax; ++axis) {
        FlexAxisChannels& c = FlexChannels[axis];
        // Axes beyond the FPGA's channels get empty windows, which also removes any they had
        // before.
        if (axis >= kFlexChannels) {
            c = FlexAxisChannels{};
            continue;
        }
        // Each channel takes 32 bytes in every group. Channel 3 gives n = 96 (0x60), so its
        // windows start at 0x260, 0x360, 0x460 and 0x560.
        uint32_t n = static_cast<uint32_t>(ChannelReorder[axis]) * 32;
        c.encregs = FlexBasicIO.at(0x200 + n);
        c.stpregs = FlexBasicIO.at(0x300 + n);
        c.ssiregs = FlexBasicIO.at(0x400 + n);
        c.pwmregs = FlexBasicIO.at(0x500 + n);
    }
}

}  // namespace zmu::runtime
