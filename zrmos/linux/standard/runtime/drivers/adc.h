// The analog inputs: an AD7606 simultaneous-sampling converter (16 bits, eight channels) on an
// I/O module of serial bus 2, read out by the FPGA. Boot keys choose the input range, the
// oversampling and the conversion trigger; start-up configures and resets the converter over the
// serial bus; every sample copies the eight results, raw two's-complement codes, into `ain` of
// axis records 0 (channels 0-3) and 1 (channels 4-7).
#pragma once

#include <cstdint>

namespace zmu::runtime {

// Settings (module start, from the boot keys).
extern int ad7606_os;           // oversampling code 0..6
extern int ad7606_range;        // 0: ±5 V, 1: ±10 V
extern int ad7606_triggermode;  // 0 or 1
extern int ad7606_chiptype;     // 0 or 1
// `RxOptionData` (the converter interface is there) is a record of the run-time
// (ground/records.h).

// Module start: the defaults, then the boot keys "AD7606OS", "AD7606RNG", "AD7606BITRED",
// "ADCTRIGGERMODE" (or "AINSYNC"), "ADCCHIPTYPE".
void AD7606SetupEnvironment();
// Configures and resets the converter (end of SDIInit). The converter then settles for 15 ms;
// the reads of that time leave `ain` as it was.
void AD7606Init();
// Every running sample: the eight results into the axis records.
void AD7606Read();

}  // namespace zmu::runtime
