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

// The link state of the process (zeroed at load).
struct LinkState {
    std::int32_t handle = -1;
    std::int32_t base = 0;
    std::int32_t failures = 0;
    double ticks_per_second = 0;
    std::int32_t fast = 0;
    std::int32_t kit_open = 0;
    double test_timeout = 0;  // seconds; 0: the link's own time-outs
};
LinkState link;

// The port map: the adapter's ports at their offsets from the base.
std::uint32_t Port(std::uint32_t offset) { return static_cast<std::uint32_t>(link.base) + offset; }

std::int64_t Ticks() { return win::perf_counter(); }
std::int64_t TicksOf(double seconds) { return static_cast<std::int64_t>(link.ticks_per_second * seconds); }

class KitCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "zqnmc"; }
    std::string message(int code) const override { return Kit().error_text(code); }
};
const KitCategory kit_category;

void KitBox(std::int32_t code, const char* text) {
    host::KitError(std::error_code(code, kit_category), "\u00bbzqnmc\u00ab open", text);
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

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
    if (link.test_timeout > 0) return link.test_timeout;
    return entry_failures >= 400 ? 2.0 : 5.0;
}

// One transfer in either direction; the steps of ReadLink and WriteLink.
std::int32_t Transfer(std::int32_t handle, std::uint8_t* bytes, std::int32_t length, bool reading) {
    const std::int32_t entry_failures = link.failures;
    const std::int64_t start = Ticks();
    const std::int64_t deadline = start + TicksOf(TransferTimeout(entry_failures));
    const std::int64_t window = TicksOf(0.0001);
    std::int64_t sleep_deadline = start + window;
    if (link.handle != 1 || handle != link.handle) return -1;
    const std::int32_t count = length & 0xFFFF;
    if (count == 0) return -2;
    if (link.failures > 600) return -3;
    const std::uint32_t status = Port(reading ? portio::kInputStatus : portio::kOutputStatus);
    std::int32_t moved = 0;
    bool progress = false;  // a byte moved since the sleep deadline was last set
    while (moved < count) {
        if (Kit().in(status) & 1) {
            if (reading) bytes[moved] = Kit().in(Port(portio::kInputData));
            else Kit().out(Port(portio::kOutputData), bytes[moved]);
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

// Writes to the line ports with a 1 ms pause after each.
void Lines(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> writes) {
    for (const auto& [offset, value] : writes) {
        Kit().out(Port(offset), value);
        Pause();
    }
}

}  // namespace

void PresetFailures(std::int32_t count) { link.failures = count; }
std::int32_t Failures() { return link.failures; }

std::int32_t Open(std::int32_t base) {
    link.handle = -1;
    link.failures = 0;
    if (base == 0) base = 0x300;
    if (!portio::ValidBase(static_cast<std::uint32_t>(base))) return -1;
    if (link.kit_open == 0) {
        const std::int32_t rc = Kit().open();
        if (rc != 0) {
            KitBox(rc, "Error while loading DLL-Driver");
            return -1;
        }
        link.kit_open = 1;
    }
    const std::int32_t rc = Kit().claim(static_cast<std::uint32_t>(base), portio::kAdapterPorts, 0x10000);
    if (rc != 0) {
        KitBox(rc, "Error while requesting I/O-Range");
        return -1;
    }
    link.base = base;
    link.test_timeout = TestTimeout();
    const std::int64_t t1 = Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link.ticks_per_second = 10.0 * static_cast<double>(Ticks() - t1);
    link.handle = 1;
    return 1;
}

std::int32_t Close(std::int32_t handle) {
    if (handle != link.handle || handle != 1) return -1;
    link.handle = -1;
    if (link.kit_open != 0) {
        Kit().close();
        link.kit_open = 0;
    }
    return 1;
}

std::int32_t Read(std::int32_t handle, void* buffer, std::int32_t length) {
    return Transfer(handle, static_cast<std::uint8_t*>(buffer), length, true);
}

std::int32_t Write(std::int32_t handle, const void* data, std::int32_t length) {
    return Transfer(handle, static_cast<std::uint8_t*>(const_cast<void*>(data)), length, false);
}

std::int32_t Reset(std::int32_t handle) {
    if (link.handle != 1 || handle != link.handle) return -1;
    Lines({{portio::kAnalyse, 0}, {portio::kResetError, 0}, {portio::kResetError, 1}, {portio::kResetError, 0}});
    return 1;
}

std::int32_t Analyse(std::int32_t handle) {
    if (link.handle != 1 || handle != link.handle) return -1;
    Lines({{portio::kAnalyse, 0}, {portio::kAnalyse, 1}, {portio::kResetError, 1}, {portio::kResetError, 0},
           {portio::kAnalyse, 0}});
    return 1;
}

// 1 when bit 0 of the port is clear, 0 when set, -1 for a wrong handle.
std::int32_t TestBitClear(std::int32_t handle, std::uint32_t offset) {
    if (link.handle != 1 || handle != link.handle) return -1;
    return (Kit().in(Port(offset)) & 1) ? 0 : 1;
}

std::int32_t Status(std::int32_t* failures, std::int32_t* info) {
    if (failures != nullptr) *failures = link.failures;
    if (info != nullptr) *info = link.base;
    return link.base;
}

std::int32_t SetFast(std::int32_t flag) {
    link.fast = flag;
    return flag;
}

std::int64_t Microseconds() {
    if (link.ticks_per_second <= 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(Ticks()) / link.ticks_per_second * 1000000.0);
}

std::int32_t SelectIrq(std::int32_t line) {
    static constexpr std::int32_t kLines[] = {3, 5, 11, 15};
    for (std::uint8_t k = 0; k < 4; ++k) {
        if (kLines[k] != line) continue;
        Kit().out(Port(portio::kInterruptSelect), k);
        Kit().out(Port(portio::kInterruptEnable), 16);
        return line;
    }
    Kit().out(Port(portio::kInterruptEnable), 0);
    return 0;
}

std::int32_t SelectWindow(std::int32_t address) {
    if (address > 0xFF00) {
        Kit().out(Port(portio::kWindow), 0);
        return 0;
    }
    const std::int32_t page = address >> 8;
    Kit().out(Port(portio::kWindow), static_cast<std::uint8_t>(page));
    return page;
}

}  // namespace zmu::link::t4
