// Simulated peers behind the controller's field buses, opt-in by the board program:
//
// SimInterbus: an Interbus master with its bus, from a small description (one device a line,
// `busy N`, `fault K [pf|crc|rec]`; see zmuboard's README). It answers the integer requests of
// object type 500 and delivers the configuration and diagnostic blocks of zmu/wire/interbus.h.
//
// SimPowerStage: power-stage modules KVU-2260 on some axes (object type 1400): real-time values
// and configuration parameters with documented defaults; a write is taken only after the two
// unlock words of zmu/wire/powerstage.h.
//
// Both say what they take (writes, unlock words, refusals) through a log sink of the board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/board/optionpeers.h"
#include "zmu/wire/interbus.h"

namespace zmu::simboard {

using PeerLog = std::function<void(const std::string&)>;

// Failure answers of the peers (beside 4 done and 2 busy).
inline constexpr std::int32_t kPeerUnknownRequest = 0x10;
inline constexpr std::int32_t kPeerNoModule = 0x11;
inline constexpr std::int32_t kPeerLocked = 0x12;

struct InterbusDevice {
    std::uint8_t id = 0;
    std::uint8_t length_code = 0;
    std::uint8_t fault = 0;  // error flags of its diagnostic entry
};

struct InterbusDescription {
    std::vector<InterbusDevice> devices;
    int busy = 0;  // answers "busy" this many times before each request is served
    // "running": the bus runs from the board's start, as a master whose configuration is stored
    // starts its bus at power-on; else it stands until the host initialises it.
    bool running_at_start = false;
};

// Parses a description; on a fault returns nullopt with "line N: reason" in `error`.
std::optional<InterbusDescription> ParseInterbus(std::string_view text, std::string* error);
// The largest Interbus description file: 512 devices take a few kilobytes, with comments.
inline constexpr std::size_t kMaxInterbusFile = 1u << 20;
// Reads a description from a regular file of at most kMaxInterbusFile bytes; anything else (a
// FIFO, a device, a folder, a larger file) is refused unread with the reason in `error`.
std::optional<InterbusDescription> LoadInterbusFile(const std::string& path, std::string* error);

class SimInterbus : public board::InterbusPeer {
  public:
    explicit SimInterbus(InterbusDescription bus, PeerLog log = {});
    std::int32_t Request(std::int32_t access, std::int32_t device, std::int32_t index,
                         std::int32_t sub_index, std::int32_t* value) override;
    std::size_t ReadBlock(bool diagnostic, std::span<std::byte> out) override;

    bool running() const { return running_; }
    std::uint32_t error_register() const { return error_register_; }

  private:
    std::int32_t Serve(bool write, std::int32_t device, std::int32_t index, std::int32_t* value);
    void Initialise();
    void Start();
    void Say(const std::string& text) const;

    InterbusDescription bus_;
    PeerLog log_;
    int busy_left_ = 0;
    std::int32_t run_flag_ = 0;
    bool running_ = false;
    std::uint32_t error_register_ = 0;
};

// A module's value tables, by sub-index.
struct PowerStageValues {
    std::map<std::int32_t, std::int32_t> realtime;
    std::map<std::int32_t, std::int32_t> config;
};
// The defaults every module starts with (documented in zmuboard's README).
PowerStageValues PowerStageDefaults();

// "0,1" (axis numbers from 0, at most 26) to a bit mask; nullopt on a malformed list.
std::optional<std::uint32_t> ParseAxisList(std::string_view text);

class SimPowerStage : public board::ObjectPeer {
  public:
    SimPowerStage(std::uint32_t axes, PeerLog log = {});
    std::int32_t Request(std::int32_t access, std::int32_t device, std::int32_t index,
                         std::int32_t sub_index, std::int32_t* value) override;

    std::uint32_t axes() const { return axes_; }
    // The module on `node` (1-based), or null.
    PowerStageValues* module(std::int32_t node);

  private:
    struct Module {
        PowerStageValues values;
        int unlock = 0;  // unlock words taken in order: 0, 1 or 2
    };
    std::int32_t Write(Module& m, std::int32_t node, std::int32_t index, std::int32_t sub_index,
                       std::int32_t value);
    void Say(const std::string& text) const;

    std::uint32_t axes_;
    PeerLog log_;
    std::array<std::unique_ptr<Module>, 26> modules_;
};

}  // namespace zmu::simboard
