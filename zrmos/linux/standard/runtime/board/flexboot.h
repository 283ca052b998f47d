// FPGA start-up: loading the configuration image through the CPLD's
// serial configuration port, the axis channel pointers, and the
// initialisation of the FPGA channels by motor type.
#pragma once

#include "board/boarddev.h"

#include <cstddef>
#include <cstdint>

namespace zmu::runtime {

// Number of configuration bytes of an image.
inline constexpr int kFpgaConfigBytes = 250000;
inline constexpr int kAxesMax = 26;
inline constexpr int kFlexChannels = 8;

// A configuration image as the module carries it.
struct FpgaImage {
    char device_name[64];            // zero-terminated ("Cyclone III EP3C5")
    char file_name[256];             // zero-terminated source file name
    int32_t device_code;             // device code the board must report
    int32_t reserved;                // must be 0
    uint8_t data[kFpgaConfigBytes];  // sent in order, each least significant bit first
};
static_assert(offsetof(FpgaImage, device_name) == 0);
static_assert(offsetof(FpgaImage, file_name) == 64);
static_assert(offsetof(FpgaImage, device_code) == 320);
static_assert(offsetof(FpgaImage, reserved) == 324);
static_assert(offsetof(FpgaImage, data) == 328);
static_assert(sizeof(FpgaImage) == 328 + kFpgaConfigBytes);

// The image delivered with the module (generated at build time from the
// board's FPGA design).
extern const FpgaImage fpga_ttf[];
extern const int fpga_ttf_count;

// `FlexBoot` results.
inline constexpr int kFlexBootOk = 0;
inline constexpr int kFlexBootWrongImage = 1;
inline constexpr int kFlexBootConfigError = 2;

// Register windows of one axis's FPGA channels; null for axes without channels.
struct FlexAxisChannels {
    zmu::board::RegWindow encregs;  // incremental encoder
    zmu::board::RegWindow ssiregs;  // absolute encoder (SSI / BiSS-C)
    zmu::board::RegWindow stpregs;  // stepper
    zmu::board::RegWindow pwmregs;  // PWM
};
extern FlexAxisChannels FlexChannels[kAxesMax];
extern const int ChannelReorder[kAxesMax];

// Operations of `FlexInitRegisters` for one motor type, in the order they run.
struct FlexInitOps {
    FlexInitOp op[4];
    int count;
};
FlexInitOps FlexInitOpsFor(int32_t motortype, bool resetflags);

// Device code from the board variant field of the CPLD.
int FlexDeviceCode();
void FlexInitDeviceParameters();
void FlexReset();
void I2C_Write_Byte(uint8_t byte);
int FlexBoot();
// `FlexBoot` with a given image.
int FlexBootImage(const FpgaImage& image);
void FlexInitRegisters(int resetflags);
void FlexChannelSwap();

// Channel registers whose offset reads back something else (a counter, a status) or nothing:
// the drivers keep the last word written to each such register of the FPGA and change only the
// bits of a field in that copy, so that the register's other bits stay as they were last
// written. Loading the FPGA brings its registers, and so the copies, back to their power-on
// value 0.
//
// FlexWriteBits16: register := (copy AND NOT `bits`) OR (`value` AND `bits`), a 16-bit write.
// FlexWriteBits8: the same on the byte at `off` (a byte write; the other byte is not written).
void FlexWriteBits16(const zmu::board::RegWindow& w, uint32_t off, uint16_t bits, uint16_t value);
void FlexWriteBits8(const zmu::board::RegWindow& w, uint32_t off, uint8_t bits, uint8_t value);
// The copy of the 16-bit register at `off` (0 for a register outside the FPGA).
uint16_t FlexWritten16(const zmu::board::RegWindow& w, uint32_t off);
// All copies back to the power-on value.
void FlexForgetWritten();

}  // namespace zmu::runtime
