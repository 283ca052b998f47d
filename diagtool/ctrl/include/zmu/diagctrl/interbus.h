// The Interbus panel without its window: the ID-code and length-code tables, the decoding of the
// configuration and diagnostic blocks with the devices' numbering, both trees as data, the QPL
// view's lines and clipboard text, the configuration file, and the master's request sequences
// over the object interface with the bounded repetition of busy answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/diagctrl/optionport.h"
#include "zmu/wire/interbus.h"

namespace zmu::diagctrl::ibs {

namespace layout = zmu::wire::interbus;

using Block = std::array<std::uint8_t, layout::kBlockSize>;

inline constexpr const char* kTitle = "ZMU-T5 INTERBUS BUS-STRUCTURE";
inline constexpr const char* kInvalidConfig = "Invalid Configuration / invalid revision number!";
inline constexpr const char* kInvalidFile = "Invalid File Type / invalid revision number!";
inline constexpr const char* kErrorCaption = "Interbus Config. Error";
inline constexpr std::size_t kClipboardLimit = 20480;
inline constexpr int kUndefinedBits = 65535;

struct IdEntry {
    int id;
    const char* name;
    const char* description;
};
std::span<const IdEntry> IdTable();  // in table order, the end entry (ID 0, "Unknown") last
const IdEntry& LookupId(int id);
int LengthCodeBits(int code);
bool IsSegmentDevice(int id);

// Image indices of the trees.
enum Image {
    kSegment = 0,
    kSegmentWithLocal,
    kInput,
    kOutput,
    kInOut,
    kPdInput,
    kPdOutput,
    kDescription,
    kError
};

struct Device {
    int place = 0;  // 0-based place in the block
    int id = 0;
    int length_code = 0;
    int bits = 0;
    int segment = 0, position = 0;
    bool segment_device = false;
};

bool IsValid(const Block& b);
// The devices of a configuration block of which `bytes` were filled: at most 512, and only the
// entries that lie in the bytes read.
int DeviceCount(const Block& b, std::size_t bytes = layout::kBlockSize);
std::vector<Device> Decode(const Block& b, std::size_t bytes = layout::kBlockSize);
std::string DeviceText(const Device& d);

struct PdEntry {
    std::string size_text;
    std::string letter;
    int number;
};
std::vector<PdEntry> ProcessDataEntries(const Device& d);
std::string AtSpecifier(bool input, const PdEntry& e, int place);

struct TreeNode {
    std::string text;
    int image = kDescription;
    std::vector<TreeNode> children;
};
// Text of the synthetic top node of local-bus devices that come before any segment device.
inline constexpr const char* kNoSegmentNode = "0.0 Local bus without a segment device";
std::vector<TreeNode> ConfigTree(const std::vector<Device>& devices);
std::vector<TreeNode> DiagTree(const std::vector<Device>& devices, const Block& diag);

// The header line "IBS-UART T5 CFG V2.60. Date: D".
std::string HeaderText(std::string_view date);
std::string DateOf(const Block& b);

struct QplView {
    std::vector<std::string> lines;
    std::string clipboard;  // the AT specifiers, one a line, shorter than kClipboardLimit
};
QplView QplReport(const std::vector<Device>& devices, std::string_view header);
std::string JoinLines(const std::vector<std::string>& lines);

// ---- The configuration file -----------------------------------------------------------------

struct LoadResult {
    bool opened = false;
    std::size_t bytes = 0;
    bool valid = false;
};
// Reads at most 2056 bytes of a regular file into a zeroed block (a FIFO, a device or a folder
// is not opened).
LoadResult LoadConfigFile(const std::string& path, Block& block);
// Writes the block with `date` at its date field into a new file and renames it over `path`; an
// empty text on success, else the reason. A `path` that is no regular file (a device, a FIFO, a
// link, a folder) is left as it is.
std::string SaveConfigFile(const std::string& path, Block block, std::string_view date);

// ---- The master's requests ------------------------------------------------------------------

enum class Request {
    RunFlagRead,
    RunFlagWrite,
    Recovery,
    Initialise,
    RunningRead,
    Diagnostics,
    ErrorRead,
    ErrorWrite
};

class Master {
  public:
    explicit Master(OptionPort& port);
    // One request, repeated while busy within the shared budget.
    std::int32_t Send(Request r, std::int32_t& value);
    void Initialise();
    // The diagnostics sequence; `beep` sounds before the recovery write of its failure branch.
    void StartDiagnostics(const std::function<void()>& beep);
    void ClearErrors();
    struct Status {
        std::uint32_t error_register = 0;
        std::int32_t running = 0;
    };
    Status Poll();  // one request each, no repetition
    // Whether the last repeated request used its whole budget.
    bool budget_used_up() const { return used_up_; }

  private:
    std::int32_t Once(Request r, std::int32_t& value);
    OptionPort& port_;
    std::array<ATDescriptor, 8> descriptors_{};
    bool used_up_ = false;
};

std::string ErrorLabel(std::uint32_t error_register);
// The running label and its next counter ("IBS Running", " .", " ..", " ..." or "IBS Stopped!").
std::string RunningLabel(bool running, int& counter);

}  // namespace zmu::diagctrl::ibs
