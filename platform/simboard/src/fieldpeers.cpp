/*
 * Simulates two peers on the field side of the controller: an Interbus master with its devices,
 * and a set of power-stage modules. The Interbus is described by a text that ParseInterbus turns
 * into an InterbusDescription, which SimInterbus then owns; the power stage is set up from a mask
 * of axes. Both answer Request with a result code and pass values through a pointer, read for a
 * write and filled for a read. What they do is reported through the optional log.
 */
#include "zmu/simboard/fieldpeers.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "zmu/files/files.h"
#include "zmu/wire/powerstage.h"

namespace zmu::simboard {

namespace ibs = zmu::wire::interbus;
namespace kvu = zmu::wire::powerstage;

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::int32_t kDone = 4;
constexpr std::int32_t kBusy = 2;
constexpr std::int32_t kRead = 1;
constexpr std::int32_t kWrite = 2;
// The error register bit a device with a peripheral fault sets while the bus runs.
constexpr std::uint32_t kPeripheralFaultBit = 0x0002;

// A number in decimal or, with "0x", in hexadecimal; the whole word must be read.
template <class T>
bool Number(std::string_view s, T& out) {
    // from_chars accepts no "0x" itself, so the prefix is cut off here. A bare "0x" stays decimal
    // and fails at the x.
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
    // ec catches a value too large for T, and the end pointer catches trailing characters, as in
    // "12a".
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The words are views into `line` and live only as long as its text. Carriage returns count as
// blanks, so files with CRLF line ends read the same.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// A word of the file as a message shows it whole: control characters and bytes outside ASCII
// (a NUL would end the message) as \xNN.
std::string Visible(std::string_view word) {
    std::string shown;
    for (const char c : word) {
        // Where char is signed, bytes from 0x80 up would be negative without the cast.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        shown += escaped;
    }
    return shown;
}

std::optional<std::uint8_t> FaultFlag(std::string_view word) {
    if (word == "pf") return ibs::kFlagPf;
    if (word == "crc") return ibs::kFlagCrc;
    if (word == "rec") return ibs::kFlagRec;
    return std::nullopt;
}

// One line of a description; an empty reason on success.
std::string ParseLine(std::string_view line, InterbusDescription& bus,
                      std::vector<std::pair<unsigned, std::uint8_t>>& faults) {
    // A # starts a comment anywhere in the line; a line left empty is accepted.
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return {};
    if (w[0] == "device") {
        unsigned id = 0, code = 0;
        // The size test comes first so that w[1] and w[2] exist. The numbers are read as unsigned
        // and checked before they are narrowed, so 256 is refused and does not wrap to 0.
        if (w.size() != 3 || !Number(w[1], id) || !Number(w[2], code) || id > 255 || code > 31)
            return "device needs an ID (0-255) and a length code (0-31)";
        if (bus.devices.size() == ibs::kMaxDevices) return "more than 512 devices";
        // The order of the device lines gives the devices their numbers, which fault lines refer
        // to.
        bus.devices.push_back({static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(code), 0});
        return {};
    }
    if (w[0] == "running") {
        if (w.size() != 1) return "running takes no value";
        bus.running_at_start = true;
        return {};
    }
    if (w[0] == "busy") {
        // Number stores straight into bus.busy even if the range test then fails; that does no
        // harm, as ParseInterbus drops the whole description on an error.
        if (w.size() != 2 || !Number(w[1], bus.busy) || bus.busy < 0 || bus.busy > 1000)
            return "busy needs a count (0-1000)";
        return {};
    }
    if (w[0] == "fault") {
        unsigned place = 0;
        // Without a third word the fault is pf. w[2] is touched only when it exists; a wrong word
        // count is refused below.
        const std::optional<std::uint8_t> flag = w.size() == 3 ? FaultFlag(w[2]) : FaultFlag("pf");
        if (w.size() < 2 || w.size() > 3 || !Number(w[1], place) || place == 0 || !flag)
            return "fault needs a device number (from 1) and pf, crc or rec";
        // Faults are kept aside until the whole text is read, so a fault line may stand before the
        // device it names.
        faults.emplace_back(place, *flag);
        return {};
    }
    return "unknown keyword '" + Visible(w[0]) + "'";
}

// Stores the value low byte first whatever the host's byte order: 512 becomes 00 02 00 00. The
// caller makes sure that four bytes fit at `at`.
void PutInt(std::span<std::byte> out, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::byte>(u >> (8 * i));
}

}  // namespace

// Stops at the first bad line and returns empty, with the line number (counted from 1, blank lines
// included) in *error. `error` may be null. An empty text is a valid bus without devices.
std::optional<InterbusDescription> ParseInterbus(std::string_view text, std::string* error) {
    InterbusDescription bus;
    std::vector<std::pair<unsigned, std::uint8_t>> faults;
    unsigned number = 0;
    // Editors may start a UTF-8 file with a byte-order mark: it is no part of the first line.
    if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline: find then gives npos, the substr above takes the
        // rest, and the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        const std::string reason = ParseLine(line, bus, faults);
        if (!reason.empty()) {
            if (error) *error = "line " + std::to_string(number) + ": " + reason;
            return std::nullopt;
        }
    }
    for (const auto& [place, flag] : faults) {
        // Places count from 1, and ParseLine has already refused 0, so place - 1 stays a valid
        // index.
        if (place > bus.devices.size()) {
            if (error)
                *error = "fault names device " + std::to_string(place) + " of " +
                         std::to_string(bus.devices.size());
            return std::nullopt;
        }
        // Several fault lines for one device add up their flags.
        bus.devices[place - 1].fault |= flag;
    }
    return bus;
}

std::optional<InterbusDescription> LoadInterbusFile(const std::string& path, std::string* error) {
    // A regular file of a bounded size only: a FIFO would hold the start, a device like
    // /dev/zero would never end, and a folder is no bus.
    std::string text;
    const files::ReadStatus read = files::ReadRegularFile(path, kMaxInterbusFile, text);
    if (read != files::ReadStatus::Ok) {
        if (error)
            *error = "cannot read " + path + ": it " +
                     files::ReadFailureText(path, read, kMaxInterbusFile);
        return std::nullopt;
    }
    std::string reason;
    auto bus = ParseInterbus(text, &reason);
    if (!bus && error) *error = path + ": " + reason;
    return bus;
}

// ---- Interbus ----------------------------------------------------------------------------------

SimInterbus::SimInterbus(InterbusDescription bus, PeerLog log)
    : bus_(std::move(bus)), log_(std::move(log)), busy_left_(bus_.busy) {
    // Start is called directly and not through Initialise, so a bus that runs from the beginning
    // logs no initialisation.
    if (bus_.running_at_start) Start();
}

void SimInterbus::Say(const std::string& text) const {
    if (log_) log_("interbus: " + text);
}

// The bus runs; the error register holds what its devices report.
void SimInterbus::Start() {
    running_ = true;
    // The register is rebuilt from the devices, so a value written to it earlier is lost and a pf
    // fault comes back at each initialisation. The crc and rec flags show only in the diagnostic
    // block.
    error_register_ = 0;
    for (const InterbusDevice& d : bus_.devices)
        if (d.fault & ibs::kFlagPf) error_register_ |= kPeripheralFaultBit;
}

void SimInterbus::Initialise() {
    Start();
    Say("initialised, " + std::to_string(bus_.devices.size()) + " devices");
}

// Answers busy as often as the description says before serving a request. With busy 2, the first
// two calls get kBusy, the third is served and the count starts again. The count is shared by all
// requests, whatever they ask for, but an unknown access code does not use it up.
std::int32_t SimInterbus::Request(std::int32_t access, std::int32_t device, std::int32_t index,
                                  std::int32_t, std::int32_t* value) {
    if (access != kRead && access != kWrite) return kPeerUnknownRequest;
    if (busy_left_ > 0) {
        --busy_left_;
        return kBusy;
    }
    busy_left_ = bus_.busy;
    return Serve(access == kWrite, device, index, value);
}

std::int32_t SimInterbus::Serve(bool write, std::int32_t device, std::int32_t index,
                                std::int32_t* value) {
    // The error register has a device number of its own, so it is matched before the master's
    // indices.
    if (device == ibs::kErrorDevice && index == ibs::kErrorRegister) {
        if (write)
            error_register_ = static_cast<std::uint32_t>(*value);
        else
            *value = static_cast<std::int32_t>(error_register_);
        return kDone;
    }
    if (device != ibs::kMasterDevice) return kPeerUnknownRequest;
    switch (index) {
        // The run flag is only stored and read back; writing it does not change running_.
        case ibs::kRunFlag:
            if (!write)
                *value = run_flag_;
            else
                run_flag_ = *value;
            return kDone;
        case ibs::kRunning:
            if (write) return kPeerUnknownRequest;
            *value = running_ ? 1 : 0;
            return kDone;
        // The write itself is the command; the value written is not looked at.
        case ibs::kInitialise:
            if (!write) return kPeerUnknownRequest;
            Initialise();
            return kDone;
        case ibs::kRecovery:
        case ibs::kDiagnostics:
            if (!write) return kPeerUnknownRequest;
            Say(index == ibs::kRecovery ? "recovery" : "system diagnostics started");
            return kDone;
        default:
            return kPeerUnknownRequest;
    }
}

// Fills the block with the ident, the device count and two bytes per device: the length code, or
// the fault flags in the diagnostic form, then the ID. Device index 3 thus lies at kDevicesOffset
// + 6. A buffer that is too small is left untouched and gives 0.
std::size_t SimInterbus::ReadBlock(bool diagnostic, std::span<std::byte> out) {
    if (out.size() < ibs::kBlockSize) return 0;
    // Clearing first makes the entries after the last device read as 0.
    std::memset(out.data(), 0, ibs::kBlockSize);
    std::memcpy(out.data() + ibs::kIdentOffset, ibs::kIdent, sizeof ibs::kIdent);
    PutInt(out, ibs::kCountOffset, static_cast<std::int32_t>(bus_.devices.size()));
    // The loop does not check the block's end: it relies on the limit of kMaxDevices that
    // ParseLine keeps, which a description built in another way must keep too.
    for (std::size_t k = 0; k < bus_.devices.size(); ++k) {
        const InterbusDevice& d = bus_.devices[k];
        const std::uint8_t first = diagnostic ? d.fault : d.length_code;
        out[ibs::kDevicesOffset + 2 * k] = static_cast<std::byte>(first);
        out[ibs::kDevicesOffset + 2 * k + 1] = static_cast<std::byte>(d.id);
    }
    return ibs::kBlockSize;
}

// ---- Power stage -------------------------------------------------------------------------------

PowerStageValues PowerStageDefaults() {
    // The keys are sub-indices and also define which ones a module knows: Request refuses a
    // sub-index that is missing here, for reading and writing alike.
    PowerStageValues v;
    v.realtime = {
        {2, 0},    {3, 0x0011}, {10, 0x0203}, {20, 2400}, {21, 100},   {22, 200},
        {23, 300}, {24, 400},   {30, 8624},   {32, 2560}, {33, 21760}, {200, 0},
        {201, 0},  {202, 0},    {203, 0},     {204, 0},
    };
    v.config = {
        {8, 0},     {10, 0},    {12, 0},    {14, 0},     {16, 512},   {18, 50},  {20, 2000},
        {24, 10},   {26, 990},  {28, 0},    {30, 0},     {32, 256},   {34, 384}, {36, 500},
        {40, 1024}, {42, 4096}, {44, 2048}, {56, 11596}, {58, 20480},
    };
    return v;
}

// Turns a list such as "0,2" into a bit mask, here 0x5. Axes count from 0 and a repeated axis
// changes nothing. An empty list, an empty entry, a trailing comma or a blank makes the whole list
// invalid.
std::optional<std::uint32_t> ParseAxisList(std::string_view text) {
    std::uint32_t mask = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        unsigned axis = 0;
        if (!Number(text.substr(0, comma), axis) || axis >= kvu::kMaxNodes) return std::nullopt;
        mask |= 1u << axis;
        if (comma == std::string_view::npos) return mask;
        text.remove_prefix(comma + 1);
    }
}

// Bit a of the mask makes the module of node a + 1; the other places stay null, which Request
// reports as kPeerNoModule. Each module starts locked.
SimPowerStage::SimPowerStage(std::uint32_t axes, PeerLog log) : axes_(axes), log_(std::move(log)) {
    for (int a = 0; a < kvu::kMaxNodes; ++a)
        if (axes_ & (1u << a))
            modules_[a] = std::make_unique<Module>(Module{PowerStageDefaults(), 0});
}

void SimPowerStage::Say(const std::string& text) const {
    if (log_) log_("kvu: " + text);
}

// Gives direct access to a node's values, past the unlock sequence; null when the node has no
// module. The stage keeps ownership.
PowerStageValues* SimPowerStage::module(std::int32_t node) {
    if (node < 1 || node > kvu::kMaxNodes || !modules_[node - 1]) return nullptr;
    return &modules_[node - 1]->values;
}

std::int32_t SimPowerStage::Request(std::int32_t access, std::int32_t device, std::int32_t index,
                                    std::int32_t sub_index, std::int32_t* value) {
    // Tested before the node number, because recovery is not addressed to a module and must work
    // without one.
    if (access == kWrite && index == kvu::kControl && device == kvu::kRecoveryDevice) {
        Say("recovery");
        return kDone;
    }
    if (device < 1 || device > kvu::kMaxNodes || !modules_[device - 1]) return kPeerNoModule;
    Module& m = *modules_[device - 1];
    if (access == kWrite) return Write(m, device, index, sub_index, *value);
    if (access != kRead) return kPeerUnknownRequest;
    const auto& table = index == kvu::kRealtimeRead ? m.values.realtime : m.values.config;
    // An index that is neither of the two has picked the config table above, and is refused here
    // before that table is used.
    if (index != kvu::kRealtimeRead && index != kvu::kConfigRead) return kPeerUnknownRequest;
    const auto it = table.find(sub_index);
    if (it == table.end()) return kPeerUnknownRequest;
    *value = it->second;
    return kDone;
}

// A value can be changed only after the two unlock words came in order, and each change locks the
// module again: m.unlock goes 0, 1, 2 and back to 0. Writing two values therefore takes the
// sequence twice.
std::int32_t SimPowerStage::Write(Module& m, std::int32_t node, std::int32_t index,
                                  std::int32_t sub_index, std::int32_t value) {
    const std::string where = "node " + std::to_string(node);
    if (index == kvu::kRealtimeWrite && sub_index == kvu::kUnlockSubIndex) {
        const bool first = value == kvu::kUnlockFirst;
        // The second word counts only when the first was the last unlock word received. The first
        // word restarts the sequence from any state, and any other word locks the module; the
        // answer is kDone in each case.
        const bool second = value == kvu::kUnlockSecond && m.unlock == 1;
        m.unlock = first ? 1 : second ? 2 : 0;
        char word[16];
        std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(value) & 0xFFFFu);
        Say(where + " unlock word " + word + (first || second ? "" : " out of order"));
        return kDone;
    }
    if (index != kvu::kRealtimeWrite && index != kvu::kConfigWrite) return kPeerUnknownRequest;
    auto& table = index == kvu::kRealtimeWrite ? m.values.realtime : m.values.config;
    // Checked before the lock, so an unknown sub-index gets the same answer on a locked and an
    // unlocked module and does not use up the unlock. It also means the assignment below never
    // adds an entry.
    if (table.find(sub_index) == table.end()) return kPeerUnknownRequest;
    if (m.unlock != 2) {
        Say(where + " write of sub-index " + std::to_string(sub_index) + " refused: locked");
        return kPeerLocked;
    }
    m.unlock = 0;
    table[sub_index] = value;
    Say(where + " index " + std::to_string(index) + " sub-index " + std::to_string(sub_index) +
        " raw " + std::to_string(value));
    return kDone;
}

}  // namespace zmu::simboard
