// Board devices of the controller: the CPLD (watchdogs, LEDs, status bits,
// I/O bus reset) and the processor's DMA controller.
//
// The devices are reached through register blocks (zmu/board/regblock.h);
// BoardDevAttach binds them together with the services the drivers need
// (a microsecond delay and the kernel log) before any function below runs.
#pragma once

#include "zmu/board/regblock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zmu::runtime {

// Processor uncached addresses of the blocks.
inline constexpr uint32_t kEpmChipAddress = 0xBC000000;
inline constexpr uint32_t kFlexBasicIOAddress = 0xBBF00000;
inline constexpr uint32_t kDmaControllerAddress = 0xFF1FB000;

// Kernel log levels used by the drivers.
inline constexpr int kLogErr = 3;
inline constexpr int kLogInfo = 6;

// Operations that FPGA register initialisation runs per axis (the encoder,
// stepper and analog-input drivers provide them).
enum class FlexInitOp {
    InitIncEncoder,
    InitStepper,
    InitSSIEncoder,
    InitBISSCEncoder,
    InitAnalogEncoder,
    InitCiEncoder,
    InitCdEncoder,
    ResetEncoderFlags,
    ResetStepperFlags,
    ResetSSIFlags,
    ResetBISSCFlags,
};

struct BoardDevEnv {
    zmu::board::RegBlock* cpld = nullptr;  // `EpmChip`
    zmu::board::RegBlock* fpga = nullptr;  // `FlexBasicIO` and everything above it
    zmu::board::RegBlock* dma = nullptr;   // DMA controller
    std::function<void(uint32_t us)> udelay;
    std::function<void(int level, std::string_view text)> log;
    bool verbose = false;    // `ZRMOSVerbose`
    int32_t* ifs = nullptr;  // `ifs` of `SysGlobal`
    // Axis data for `FlexInitRegisters`: the axis count (`count` of
    // `tosinfos`), an axis's motor type, and the driver operations.
    std::function<int()> axis_count;
    std::function<int32_t(int axis)> motor_type;
    std::function<void(int axis, FlexInitOp op)> init_op;
};

// Binds the devices and services; sets the block windows below.
void BoardDevAttach(const BoardDevEnv& env);
const BoardDevEnv& BoardDev();

// Windows of the blocks (null until attached).
extern zmu::board::RegWindow EpmChip;
extern zmu::board::RegWindow FlexBasicIO;
extern zmu::board::RegWindow FlexSdi;
extern zmu::board::RegWindow FlexUart;
extern zmu::board::RegWindow FlexTMR_0;
extern zmu::board::RegWindow FlexAD7606;
extern zmu::board::RegWindow FlexTMR_1;
extern zmu::board::RegWindow FlexTMR_2;
extern zmu::board::RegWindow FlexCTIO;
extern zmu::board::RegWindow DmaController;

// Formats and logs one message with the given level (printf rules, at most
// 511 characters; longer texts are cut).
void BoardLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// --- CPLD ---
void EpmInitDeviceParameters();
void EpmToggleWdogMIC706();
void EpmResetWdog();
void EpmEnableWdog();
void EpmResetErrorStatus(int clear);
int32_t EpmUpdateIfs();
void EpmSdiReset();
void Leds_Off_ZMUT5();
void Leds_On_ZMUT5();
void BlinkingLL_ZMUT5();

// --- DMA ---
// A transfer descriptor in memory: the first four channel registers.
struct DmaDescriptor {
    uint64_t next;  // next descriptor (physical), 0 = last
    uint64_t source;
    uint64_t dest;
    uint64_t count;  // bytes
};
static_assert(sizeof(DmaDescriptor) == 32);
static_assert(offsetof(DmaDescriptor, next) == 0);
static_assert(offsetof(DmaDescriptor, source) == 8);
static_assert(offsetof(DmaDescriptor, dest) == 16);
static_assert(offsetof(DmaDescriptor, count) == 24);

// Polls of `WaitDma` before it gives up on a channel that stays active.
inline constexpr int kWaitDmaPolls = 100000;

void InitDmaArbiter();
int ResetDMA(int channel);
int SetDMApar(int channel, const DmaDescriptor& d);
int64_t StartDMABlockMode(int channel, const uint64_t control[4], uint64_t chain);
int64_t WaitDma(int channel);

}  // namespace zmu::runtime
