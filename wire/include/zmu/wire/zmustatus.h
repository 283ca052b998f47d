// ZmuStatus: the cycle statistics record (240 bytes), shared with the host.
//
// The board kernel owns it; the module clears it at every load. Host command 1001 sends it whole
// and the host may also read it by byte offset through the mailbox directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire {

struct ZmuStatus {
    std::uint32_t ndxrstatus;       // 0: sample-cycle state after the last sample or watchdog
    std::uint32_t timeouts;         // 4: sample-watchdog interrupts since the last reset
    std::uint32_t sampleperiod;     // 8: µs between the last two sample interrupts
    std::uint32_t sampleperiodmin;  // 12: minimum of sampleperiod from sample 2003 on
    std::uint32_t sampleperiodmax;  // 16: maximum of sampleperiod from sample 2003 on
    std::uint32_t samples;          // 20: running samples
    std::uint32_t watchdogresets;   // 24: axis-controller re-initialisations by the watchdog
    std::uint32_t errwords28[3];    // 28: error words, cleared with the others
    std::uint32_t rxdataerr;        // 40: samples abandoned because the serial-bus receive failed
    std::uint32_t rxcomerr;         // 44: serial-bus communication error word
    std::uint32_t cycletime;        // 48: µs from sample-interrupt entry to the statistics step
    std::uint32_t cycletimemin;     // 52: minimum of cycletime
    std::uint32_t cycletimemax;     // 56: maximum of cycletime
    std::uint32_t cycletimemean;    // 60: mean of cycletime
    std::uint32_t uptime;           // 64: seconds since start-up
    std::uint32_t taskmegasteps;    // 68: millions of task instructions executed
    std::uint32_t errwords72[14];   // 72: error words, cleared with the others
    std::uint8_t rsv128[32];
    std::int32_t statusword160;  // 160: -1 after start-up
    std::int32_t zero164[2];     // 164: 0 after start-up
    // 172: per task 0 to 3 two words: start address of the task's code memory, end address of
    // its common buffer
    std::int32_t taskmem[8];
    std::int32_t clearedby1001;  // 204: cleared by host command 1001 just before the copy
    std::int32_t memtotal;       // 208: bytes taken by task memories and object buffers
    std::uint8_t rsv212[28];
};

inline constexpr std::size_t kZmuStatusSize = 240;

static_assert(sizeof(ZmuStatus) == kZmuStatusSize);
static_assert(std::is_standard_layout_v<ZmuStatus> && std::is_trivial_v<ZmuStatus>);
static_assert(offsetof(ZmuStatus, ndxrstatus) == 0);
static_assert(offsetof(ZmuStatus, timeouts) == 4);
static_assert(offsetof(ZmuStatus, sampleperiod) == 8);
static_assert(offsetof(ZmuStatus, sampleperiodmin) == 12);
static_assert(offsetof(ZmuStatus, sampleperiodmax) == 16);
static_assert(offsetof(ZmuStatus, samples) == 20);
static_assert(offsetof(ZmuStatus, watchdogresets) == 24);
static_assert(offsetof(ZmuStatus, errwords28) == 28);
static_assert(offsetof(ZmuStatus, rxdataerr) == 40);
static_assert(offsetof(ZmuStatus, rxcomerr) == 44);
static_assert(offsetof(ZmuStatus, cycletime) == 48);
static_assert(offsetof(ZmuStatus, cycletimemin) == 52);
static_assert(offsetof(ZmuStatus, cycletimemax) == 56);
static_assert(offsetof(ZmuStatus, cycletimemean) == 60);
static_assert(offsetof(ZmuStatus, uptime) == 64);
static_assert(offsetof(ZmuStatus, taskmegasteps) == 68);
static_assert(offsetof(ZmuStatus, errwords72) == 72);
static_assert(offsetof(ZmuStatus, statusword160) == 160);
static_assert(offsetof(ZmuStatus, zero164) == 164);
static_assert(offsetof(ZmuStatus, taskmem) == 172);
static_assert(offsetof(ZmuStatus, clearedby1001) == 204);
static_assert(offsetof(ZmuStatus, memtotal) == 208);

}  // namespace zmu::wire
