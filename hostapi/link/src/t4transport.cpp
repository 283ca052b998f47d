// ZMUT4's transport: the link adapter's ports polled through the real-time kit's port access.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "t4transport.h"
#include "zmu/host/reports.h"
#include "zmu/portio/adapter.h"
#include "zmu/portio/kit.h"
#include "zmu/win/perfcounter.h"

namespace zmu::link::t4 {

namespace {

using portio::Kit;

using ports::Link;

// What this transport keeps beside the link of the process (zeroed at load).
struct KitState {
    double ticks_per_second = 0;
    std::int32_t kit_open = 0;
    double test_timeout = 0;  // seconds; 0: the link's own time-outs
};
KitState kit;

// The port map: the adapter's ports at their offsets from the base.
std::uint32_t Port(std::uint32_t offset) {
    return static_cast<std::uint32_t>(Link().base) + offset;
}

std::int64_t Ticks() {
    return win::perf_counter();
}
std::int64_t TicksOf(double seconds) {
    return static_cast<std::int64_t>(kit.ticks_per_second * seconds);
}

class KitCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "zqnmc"; }
    std::string message(int code) const override { return Kit().error_text(code); }
};
const KitCategory kit_category;

void KitBox(std::int32_t code, const char* text) {
    host::KitError(std::error_code(code, kit_category), "\u00bbzqnmc\u00ab open", text);
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A shorter time-out for tests of a silent controller: ZMUT4_TEST_TIMEOUT_MS, 1 to 5000
// milliseconds, read when the link opens; anything else leaves the link's own time-outs.
double TestTimeout() {
    const char* text = std::getenv("ZMUT4_TEST_TIMEOUT_MS");
    if (text == nullptr) return 0;
    const std::string_view digits(text);
    std::int32_t ms = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (ec != std::errc() || end != digits.data() + digits.size() || ms < 1 || ms > 5000) return 0;
    return ms / 1000.0;
}

// The overall time-out of one transfer: 5 s, or 2 s once the link has failed 400 times.
double TransferTimeout(std::int32_t entry_failures) {
    if (kit.test_timeout > 0) return kit.test_timeout;
    return entry_failures >= 400 ? 2.0 : 5.0;
}

// One transfer in either direction, its checks passed (porttransport.h); the steps of ReadLink
// and WriteLink.
std::int32_t Move(std::uint8_t* bytes, std::int32_t count, bool reading) {
    ports::LinkState& link = Link();
    const std::int32_t entry_failures = link.failures;
    const std::int64_t start = Ticks();
    const std::int64_t deadline = start + TicksOf(TransferTimeout(entry_failures));
    const std::int64_t window = TicksOf(0.0001);
    std::int64_t sleep_deadline = start + window;
    const std::uint32_t status = Port(reading ? portio::kInputStatus : portio::kOutputStatus);
    std::int32_t moved = 0;
    bool progress = false;  // a byte moved since the sleep deadline was last set
    while (moved < count) {
        if (Kit().in(status)&1) {
            if (reading)
                bytes[moved] = Kit().in(Port(portio::kInputData));
            else
                Kit().out(Port(portio::kOutputData), bytes[moved]);
            ++moved;
            link.failures = 0;
            progress = true;
            continue;
        }
        const std::int64_t now = Ticks();
        if (progress) {
            // The 100 µs window counts from the last byte moved; the counter is read only when
            // the port is not ready, not once per byte.
            sleep_deadline = now + window;
            progress = false;
        }
        if (link.fast == 0 && now > sleep_deadline) {
            // The 1 ms sleep, cut short when the adapter moves.
            Kit().idle(status, std::chrono::milliseconds(1));
            sleep_deadline = Ticks() + window;
        }
        if (now > deadline) {
            ++link.failures;
            return moved;
        }
    }
    return count;
}

void Out(std::uint32_t offset, std::uint8_t value) {
    Kit().out(Port(offset), value);
}

// A write to a line port, then a 1 ms pause.
void Line(std::uint32_t offset, std::uint8_t value) {
    Out(offset, value);
    Pause();
}

const ports::Transport kTransport{Move, Out, Line};
[[maybe_unused]] const bool kBound = ports::Bind(kTransport);

}  // namespace

std::int32_t Open(std::int32_t base) {
    base = ports::BeginOpen(base);
    if (base < 0) return -1;
    if (kit.kit_open == 0) {
        const std::int32_t rc = Kit().open();
        if (rc != 0) {
            KitBox(rc, "Error while loading DLL-Driver");
            return -1;
        }
        kit.kit_open = 1;
    }
    const std::int32_t rc =
        Kit().claim(static_cast<std::uint32_t>(base), portio::kAdapterPorts, 0x10000);
    if (rc != 0) {
        KitBox(rc, "Error while requesting I/O-Range");
        return -1;
    }
    kit.test_timeout = TestTimeout();
    const std::int64_t t1 = Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kit.ticks_per_second = 10.0 * static_cast<double>(Ticks() - t1);
    return ports::EndOpen(base);
}

std::int32_t Close(std::int32_t handle) {
    if (handle != Link().handle || handle != 1) return -1;
    Link().handle = -1;
    if (kit.kit_open != 0) {
        Kit().close();
        kit.kit_open = 0;
    }
    return 1;
}

std::int32_t Analyse(std::int32_t handle) {
    if (!ports::Holds(handle)) return -1;
    for (const auto& [offset, value] : {std::pair<std::uint32_t, std::uint8_t>{portio::kAnalyse, 0},
                                        {portio::kAnalyse, 1},
                                        {portio::kResetError, 1},
                                        {portio::kResetError, 0},
                                        {portio::kAnalyse, 0}})
        Line(offset, value);
    return 1;
}

// 1 when bit 0 of the port is clear, 0 when set, -1 for a wrong handle.
std::int32_t TestBitClear(std::int32_t handle, std::uint32_t offset) {
    if (!ports::Holds(handle)) return -1;
    return (Kit().in(Port(offset)) & 1) ? 0 : 1;
}

std::int32_t Status(std::int32_t* failures, std::int32_t* info) {
    if (failures != nullptr) *failures = Link().failures;
    if (info != nullptr) *info = Link().base;
    return Link().base;
}

std::int64_t Microseconds() {
    if (kit.ticks_per_second <= 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(Ticks()) / kit.ticks_per_second *
                                     1000000.0);
}

}  // namespace zmu::link::t4
