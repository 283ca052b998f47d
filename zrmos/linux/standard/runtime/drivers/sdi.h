// The serial I/O bus (two bus lines served by the FPGA's sequencer): the digital inputs and
// outputs, the axis alarm inputs, the encoder line transceivers, the servo D/A converters and
// the analog-input converter's configuration sit on I/O modules behind it.
//
// The processor programs a table of command descriptors into the FPGA once and then exchanges
// one 16-bit word per command through the sequencer's two-port RAM: writing a command's data
// word starts it; a read command's result and its toggle bit come back in the output half.
// Bus 1 serves axes 0-2, bus 2 axes 3-7 (exchanged every sample only with "FullSDI").
#pragma once

#include <cstdint>

#include "ground/records.h"

namespace zmu::runtime {

// `FullSDI`, `SdiAxisUsed` and `DAC8555_CH4` are records of the run-time (ground/records.h).
// 1 once SDIInit has run.
extern std::int32_t sdiconf;

// Start-up and resets. SDIInit sets the buses up; the A/D converter on bus 2 (AD7606Init,
// adc.h) is configured over them afterwards.
void SDIInit();
void sdi_reset();
void SDIReset();
void sdi_tpram_init();
// Start-up configuration of the modules (transceivers, fast inputs and outputs, fast sync).
void SendSdiResetData(int full);
// PLD revisions of both buses' modules (blocking reads).
void FetchResetData();

// Every sample: outputs and read starts at the end, the inputs fetched at the start of the next.
void SendSdiTxData();
// 0, or non-zero when the receive failed (the sample is abandoned).
int FetchSdiRxData();
// Makes the next `count` receives fail, as a broken bus would (for tests of the cycle).
void SdiFailNextReceives(int count);
// Default outputs of one axis (0 to 7), or of every physical axis with 26.
void SdiSetDefOutputs(int axis);

// The command layer. `selector` 0 to 2 addresses bus 1, 3 and above bus 2. Read modes: 0
// blocking (at most 1000 polls of the toggle bit, then "error in read_cmd"), 1 start, 2 fetch.
enum : int { kSdiBlocking = 0, kSdiStart = 1, kSdiFetch = 2 };
void WaitForFifo();
std::uint16_t read_cmd(int command, int selector, int mode);
void write_cmd(int command, int selector, std::uint16_t value);

std::uint16_t sdi_read_pld_revision(int selector, int mode);
std::uint16_t sdi_read_digi_0(int selector, int mode);
std::uint16_t sdi_read_digi_1(int selector, int mode);
std::uint16_t sdi_read_fdigi_0(int selector, int mode);
std::uint16_t sdi_read_fdigi_1(int selector, int mode);
std::uint16_t sdi_read_diag_digo(int selector, int mode);
std::uint16_t sdi_read_diag(int selector, int mode);
std::uint16_t sdi_read_alarm_0(int selector, int mode);
std::uint16_t sdi_read_alarm_1(int selector, int mode);
std::uint16_t sdi_read_testport(int selector);
void sdi_write_digo(int selector, std::uint16_t value);
void sdi_write_trcvr_0(int selector, std::uint16_t value);
void sdi_write_trcvr_1(int selector, std::uint16_t value);
void sdi_write_fdigicgf_0(int selector, std::uint16_t value);
void sdi_write_fdigicgf_1(int selector, std::uint16_t value);
void sdi_write_fdigocgf(int selector, std::uint16_t value);
void sdi_write_fsynccgf(int selector, std::uint16_t value);
void sdi_write_adccfg(int selector, std::uint16_t value);
void sdi_write_testport(int selector, std::uint16_t value);
// One D/A output 0-11 (0-3 bus 1 converter 1, 4-7 bus 2 converter 1, 8-11 bus 2 converter 2);
// 12 and above write nothing.
void sdi_write_mcp(int output, std::uint16_t value);
// All four channels of converter 1 of bus 1 (outputs 0-3) or bus 2 (outputs 4-7).
void sdi_write_mcp_0_3(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
void sdi_write_mcp_4_7(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);

// Alarm nibbles of `count` axes from `first` on (in `alarm`, four bits per axis): an absolute
// encoder's error lines (bits 0, 1) become bit 3, bit 2 is cleared.
void KorrSsiAlarmBits(std::uint16_t& alarm, int count, int first);

}  // namespace zmu::runtime
