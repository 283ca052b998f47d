// Fakes of the board tools' host calls, recording what they were asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zmu/diag/boardcalls.h"

namespace diag_test {

// Resets, sleeps and monitor writes go into one events list, so a test can check their order
// across kinds. Sleep returns at once and only notes its length.
class FakeBoard : public zmu::diag::BoardCalls {
  public:
    void SoftReset(int card, int boot) override {
        events.push_back("SoftReset " + std::to_string(card) + " " + std::to_string(boot));
    }
    int BridgeType(int) override { return bridge_type; }
    // The span looks straight into the stored vector, so writes by the code under test show up in
    // windows; resizing that vector would leave the span dangling. A window that was not set up
    // gives an empty span.
    std::span<std::uint8_t> Window(int, int window) override {
        auto it = windows.find(window);
        return it == windows.end() ? std::span<std::uint8_t>()
                                   : std::span<std::uint8_t>(it->second);
    }
    std::int64_t BusPosition(int) override { return position; }
    void MonitorWrite(int, std::string_view bytes) override {
        // Bytes of successive writes run together here.
        sent += bytes;
        events.push_back("MonitorWrite");
    }
    std::size_t MonitorRead(int, char*) override { return 0; }
    bool ControllerRunning(int) override { return running; }
    void Sleep(std::chrono::milliseconds ms) override {
        events.push_back("Sleep " + std::to_string(ms.count()));
    }

    int bridge_type = 2;
    std::int64_t position = 0x1FFE;  // no virtual card sits there
    bool running = false;
    std::map<int, std::vector<std::uint8_t>> windows;
    std::vector<std::string> events;
    std::string sent;
};

}  // namespace diag_test
