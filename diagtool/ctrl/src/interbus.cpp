/*
 * Turns a raw InterBus configuration block into display trees and text, and sends the bus master
 * its control requests. LoadConfigFile fills a block and checks its identification; Decode turns
 * its byte pairs into Device records, which ConfigTree, DiagTree and QplReport render with names
 * looked up by ID. DiagTree also needs a second block, in which the first byte of each device pair
 * carries error flags. Master works apart from that path: it prepares one descriptor per request
 * and sends it through an OptionPort, either once or repeated within a budget.
 */
#include "zmu/diagctrl/interbus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::diagctrl::ibs {

namespace {

// Process data length in bits, indexed by the five-bit length code. The order follows no formula:
// code 3 is 48 bits, code 10 is 12 and code 12 is a single bit. Zero stands at code 0 alone, so
// DiagTree's test for a nonzero code agrees with ConfigTree's test for entries.
constexpr int kLengthBits[32] = {0,     16,    32,    48,    64,    80,    128,   144,
                                 4,     8,     12,    24,    1,     2,     96,    112,
                                 65535, 416,   256,   384,   512,   160,   192,   224,
                                 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
constexpr int kSegmentIdLimit = 64;
constexpr int kSegmentTopBits = 0xE0;
constexpr int kInputBit = 2, kOutputBit = 1;
constexpr const char* kNoSegmentDescription = "Devices ahead of the first segment device";

// Text beyond 511 characters is cut off, still terminated. The arguments go through C varargs, so
// a std::string has to be passed as c_str().
template <class... A>
std::string Printf(const char* format, A... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Copies the bytes because the offset need not be aligned for an int32. The value is read in the
// host's byte order, and the caller must have checked that four bytes are there.
std::int32_t Int32At(const Block& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

std::string TextAt(const Block& b, std::size_t at, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, size));
}

int DeviceImage(const Device& d) {
    const bool in = (d.id & kInputBit) != 0, out = (d.id & kOutputBit) != 0;
    if (in && out) return kInOut;
    if (out) return kOutput;
    if (in) return kInput;
    return kDescription;
}

// Adds the device and its description node; the description node, which takes the device's
// entries (by index path: the top node and, for a local-bus device, the child).
TreeNode& AddDevice(std::vector<TreeNode>& top, const Device& d, bool with_image_rule) {
    const IdEntry& e = LookupId(d.id);
    // A segment device opens a new top node; its image changes to kSegmentWithLocal once a
    // local-bus device is added below it.
    if (d.segment_device) {
        top.push_back({DeviceText(d), kSegment, {{e.description, kDescription, {}}}});
        return top.back().children[0];
    }
    if (top.empty()) {
        top.push_back(
            {kNoSegmentNode, kSegmentWithLocal, {{kNoSegmentDescription, kDescription, {}}}});
    }
    TreeNode& segment = top.back();
    segment.image = kSegmentWithLocal;
    const int image = with_image_rule ? DeviceImage(d) : kDescription;
    // children[0] is the segment's description node, so local-bus devices hang below the
    // description, not beside it. The returned reference points into these nested vectors: add a
    // device's entries before adding the next device.
    segment.children[0].children.push_back(
        {DeviceText(d), image, {{e.description, kDescription, {}}}});
    return segment.children[0].children.back().children[0];
}

}  // namespace

int LengthCodeBits(int code) {
    return code >= 0 && code < 32 ? kLengthBits[code] : kUndefinedBits;
}

// Segment devices have IDs 0 to 63 or, with the three top bits set, 224 to 255. So 52 and 224
// start a segment, while 192 (0xC0) is a local-bus device.
bool IsSegmentDevice(int id) {
    return id < kSegmentIdLimit || (id & kSegmentTopBits) == kSegmentTopBits;
}

bool IsValid(const Block& b) {
    return TextAt(b, layout::kIdentOffset, layout::kIdentSize) == layout::kIdent;
}

// The stored count is limited to the pairs that were really loaded and to kMaxDevices. With 7
// bytes of device data there is room for 3 pairs, so a stored 10 gives 3. A negative count, or
// data that ends before the count field does, gives 0.
int DeviceCount(const Block& b, std::size_t bytes) {
    bytes = std::min(bytes, b.size());
    if (bytes < layout::kCountOffset + 4) return 0;
    const std::int32_t n = Int32At(b, layout::kCountOffset);
    const std::size_t in_bytes =
        bytes > layout::kDevicesOffset ? (bytes - layout::kDevicesOffset) / 2 : 0;
    const auto limit = static_cast<std::int32_t>(std::min(in_bytes, layout::kMaxDevices));
    return n < 0 ? 0 : std::min(n, limit);
}

// Numbers devices by segment and by position within it: a segment device, two local ones and
// another segment device become 1.0, 1.1, 1.2 and 2.0. Local devices ahead of the first segment
// device get segment 0. DeviceCount keeps both byte reads inside the block.
std::vector<Device> Decode(const Block& b, std::size_t bytes) {
    std::vector<Device> out;
    int segment = 0, position = 0;
    const int n = DeviceCount(b, bytes);
    for (int k = 0; k < n; ++k) {
        Device d;
        d.place = k;
        d.length_code = b[layout::kDevicesOffset + 2 * k] & 0x1F;
        d.id = b[layout::kDevicesOffset + 2 * k + 1];
        d.bits = LengthCodeBits(d.length_code);
        d.segment_device = IsSegmentDevice(d.id);
        if (d.segment_device) {
            ++segment;
            position = 0;
        } else {
            ++position;
        }
        d.segment = segment;
        d.position = position;
        out.push_back(d);
    }
    return out;
}

std::string DeviceText(const Device& d) {
    return Printf("%i.%i %s ID=%i (0x%0x)", d.segment, d.position, LookupId(d.id).name, d.id,
                  static_cast<unsigned>(d.id));
}

// A length divisible by 16 is split into words: 48 bits give entries 0, 1 and 2. Other lengths
// stay one entry under their own size, with letter B below 8 bits and W from 8 up, so 24 bits is a
// single W entry.
std::vector<PdEntry> ProcessDataEntries(const Device& d) {
    std::vector<PdEntry> out;
    if (d.length_code == 0) return out;
    if (d.bits % 16 == 0) {
        for (int j = 0; j < d.bits / 16; ++j) out.push_back({"16", "W", j});
    } else {
        out.push_back({std::to_string(d.bits), d.bits < 8 ? "B" : "W", 0});
    }
    return out;
}

// Input, letter W, place 2 and entry 1 give %IWInterBus.DevicePD.2.1; the doubled percent sign in
// the format prints as one.
std::string AtSpecifier(bool input, const PdEntry& e, int place) {
    return Printf(input ? "%%I%sInterBus.DevicePD.%i.%i" : "%%Q%sInterBus.DevicePD.%i.%i",
                  e.letter.c_str(), place, e.number);
}

std::vector<TreeNode> ConfigTree(const std::vector<Device>& devices) {
    std::vector<TreeNode> top;
    for (const Device& d : devices) {
        const std::vector<PdEntry> entries = ProcessDataEntries(d);
        TreeNode& parent = AddDevice(top, d, !entries.empty());
        for (const PdEntry& e : entries) {
            // The two direction bits are tested separately, so a device with both gets an input
            // node and an output node for the same entry.
            if (d.id & kInputBit)
                parent.children.push_back(
                    {e.size_text + " Bits (AT = " + AtSpecifier(true, e, d.place) + ")",
                     kPdInput,
                     {}});
            if (d.id & kOutputBit)
                parent.children.push_back(
                    {e.size_text + " Bits (AT = " + AtSpecifier(false, e, d.place) + ")",
                     kPdOutput,
                     {}});
        }
    }
    return top;
}

// The first pass compares each device's ID byte with the one at the same place in diag. One
// mismatch means the flags can't be matched to devices, so the whole tree is replaced by a single
// error node. Several flags on one device give several nodes.
std::vector<TreeNode> DiagTree(const std::vector<Device>& devices, const Block& diag) {
    for (const Device& d : devices) {
        if (diag[layout::kDevicesOffset + 2 * d.place + 1] == d.id) continue;
        return {{"Configuration has been changed since last initialisation!",
                 kError,
                 {{"IBS device(s) has (have) been added or removed?", kDescription, {}},
                  {"IBS COM channel has been closed?", kDescription, {}},
                  {"System Diagnostics is currently not possible. Initialise Interbus!",
                   kDescription,
                   {}}}}};
    }
    std::vector<TreeNode> top;
    for (const Device& d : devices) {
        TreeNode& parent = AddDevice(top, d, d.length_code != 0);
        const std::uint8_t flags = diag[layout::kDevicesOffset + 2 * d.place];
        if (flags & layout::kFlagPf) parent.children.push_back({"PF Error", kError, {}});
        if (flags & layout::kFlagCrc) parent.children.push_back({"CRC Error", kError, {}});
        if (flags & layout::kFlagRec) parent.children.push_back({"REC", kError, {}});
    }
    return top;
}

std::string HeaderText(std::string_view date) {
    return std::string(layout::kIdent) + ". Date: " + std::string(date);
}

std::string DateOf(const Block& b) {
    return TextAt(b, layout::kDateOffset, layout::kDateSize);
}

QplView QplReport(const std::vector<Device>& devices, std::string_view header) {
    QplView v;
    auto add = [&](std::string line) { v.lines.push_back(std::move(line)); };
    if (devices.empty()) {
        add("QPL (IEC1131-AT) Program Configuration (Info):");
        add("Currently no valid configuration available.");
        add("Interbus must have been started to get the requested parameters.");
        return v;
    }
    const std::string wide(99, '-'), narrow(71, '-');
    add("ZMU-T5 INTERBUS BUS-STRUCTURE (physical order):");
    add(std::string(header));
    add(wide);
    add("Device BusNo. PD-Bits       Device-Id  Name           Description");
    add("       SegNo. (Length-Code) (Hex)");
    add(wide);
    for (const Device& d : devices) {
        const IdEntry& e = LookupId(d.id);
        // This table counts devices from 1, while the AT table below prints the zero-based place
        // that its specifiers contain.
        add(Printf("%3i   %3i.%-3i %3i (0x%02x)    %3i (%02x)   %-12s   %s", d.place + 1, d.segment,
                   d.position, d.bits, static_cast<unsigned>(d.length_code), d.id,
                   static_cast<unsigned>(d.id), e.name, e.description));
    }
    add(wide);
    add("QPL (IEC1131-AT) Program Configuration:");
    add(narrow);
    add("Device  AT-Specifier                   Access-Type    Length (Bits)");
    add(narrow);
    bool clipboard_full = false;
    auto at_line = [&](bool input, const Device& d, const PdEntry& e) {
        const std::string spec = AtSpecifier(input, e, d.place);
        add(Printf("%3i     %-30s %-8s       %s", d.place, spec.c_str(), input ? "Input" : "Output",
                   e.size_text.c_str()));
        // The clipboard takes whole lines only, and stays below its limit.
        clipboard_full = clipboard_full || v.clipboard.size() + spec.size() + 1 >= kClipboardLimit;
        // The full mark is never taken back: after one line that doesn't fit, later shorter ones
        // are left out too, so the clipboard holds an unbroken beginning of the list.
        if (!clipboard_full) v.clipboard += spec + "\n";
    };
    for (const Device& d : devices)
        for (const PdEntry& e : ProcessDataEntries(d)) {
            if (d.id & kInputBit) at_line(true, d, e);
            if (d.id & kOutputBit) at_line(false, d, e);
        }
    add(narrow);
    add("Please include following lines in your QPL-Source-File:");
    add("  const InterBus = 500;");
    add("  const DevicePD = $200;");
    return v;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// If reading fails, the block is left as it was. Otherwise it is cleared first, so a short file
// leaves zeros and no remains of an earlier load. Pass r.bytes on to Decode so that the padding
// isn't counted as devices.
LoadResult LoadConfigFile(const std::string& path, Block& block) {
    LoadResult r;
    std::vector<std::uint8_t> bytes;
    // A FIFO, a device or a folder is no configuration file: it is never opened.
    if (!files::ReadFilePrefix(path, block.size(), bytes)) return r;
    r.opened = true;
    block.fill(0);
    std::memcpy(block.data(), bytes.data(), bytes.size());
    r.bytes = bytes.size();
    r.valid = IsValid(block);
    return r;
}

std::string SaveConfigFile(const std::string& path, Block block, std::string_view date) {
    // The block is a by-value copy, so the caller's block keeps its old date. Clearing the field
    // and copying at most kDateSize - 1 bytes leaves a terminating zero.
    std::memset(block.data() + layout::kDateOffset, 0, layout::kDateSize);
    std::memcpy(block.data() + layout::kDateOffset, date.data(),
                std::min(date.size(), layout::kDateSize - 1));
    int error = 0;
    const files::WriteStatus written = files::WriteFileReplacing(path, block, error);
    if (written == files::WriteStatus::Ok) return {};
    return "cannot write " + path + ": it " + files::WriteFailureText(path, written, error);
}

// ---- Requests -----------------------------------------------------------------------------------

namespace {

struct RequestRow {
    Request request;
    std::int32_t access, device, index;
};
// Row k becomes descriptor k, and Once picks a descriptor by the numeric value of its Request. The
// rows must therefore stay in the order of those values, with one for each element of
// descriptors_.
constexpr RequestRow kRequests[] = {
    {Request::RunFlagRead, wire::kAtRead, layout::kMasterDevice, layout::kRunFlag},
    {Request::RunFlagWrite, wire::kAtWrite, layout::kMasterDevice, layout::kRunFlag},
    {Request::Recovery, wire::kAtWrite, layout::kMasterDevice, layout::kRecovery},
    {Request::Initialise, wire::kAtWrite, layout::kMasterDevice, layout::kInitialise},
    {Request::RunningRead, wire::kAtRead, layout::kMasterDevice, layout::kRunning},
    {Request::Diagnostics, wire::kAtWrite, layout::kMasterDevice, layout::kDiagnostics},
    {Request::ErrorRead, wire::kAtRead, layout::kErrorDevice, layout::kErrorRegister},
    {Request::ErrorWrite, wire::kAtWrite, layout::kErrorDevice, layout::kErrorRegister},
};

}  // namespace

Master::Master(OptionPort& port) : port_(port) {
    for (std::size_t k = 0; k < descriptors_.size(); ++k) {
        const RequestRow& r = kRequests[k];
        descriptors_[k] = {0, r.access, layout::kDataType, wire::kBnInterbus, r.device, r.index, 0};
    }
}

std::int32_t Master::Once(Request r, std::int32_t& value) {
    ATDescriptor& d = descriptors_[static_cast<std::size_t>(r)];
    return d.AT == wire::kAtRead ? port_.rdOptionInt(&d, &value) : port_.wrOptionInt(&d, &value);
}

// used_up_ is overwritten by each Send, so after a sequence it tells about the last request alone.
// Requests made through Once leave it unchanged.
std::int32_t Master::Send(Request r, std::int32_t& value) {
    int budget = kRequestBudget;
    const std::int32_t answer = SendRepeated(port_, budget, [&] { return Once(r, value); });
    used_up_ = budget == 0;
    return answer;
}

// If the run flag can't be read, nothing more is sent. A flag already set skips its write and goes
// straight to the Initialise request; a failure in either later step leads to Recovery.
void Master::Initialise() {
    std::int32_t flag = 0;
    std::int32_t answer = Send(Request::RunFlagRead, flag);
    if (answer != kAnswerDone) return;
    std::int32_t one = 1;
    if (flag == 0) answer = Send(Request::RunFlagWrite, one);
    // The port gets a pointer to this variable, so it is set to 1 again before each further
    // request.
    if (answer == kAnswerDone) answer = Send(Request::Initialise, one = 1);
    if (answer != kAnswerDone) Send(Request::Recovery, one = 1);
}

void Master::StartDiagnostics(const std::function<void()>& beep) {
    std::int32_t flag = 0;
    std::int32_t answer = Send(Request::RunFlagRead, flag);
    if (answer != kAnswerDone) return;
    std::int32_t one = 1;
    if (flag == 0) answer = Send(Request::RunFlagWrite, one);
    if (answer == kAnswerDone) {
        // An answer of exactly 1 gets one more attempt. The answer to Diagnostics doesn't lead to
        // Recovery; that follows only when the run flag could not be written.
        if (Send(Request::Diagnostics, one = 1) == 1) Send(Request::Diagnostics, one = 1);
    } else {
        if (beep) beep();
        Send(Request::Recovery, one = 1);
    }
}

void Master::ClearErrors() {
    std::int32_t zero = 0;
    Once(Request::ErrorWrite, zero);
}

// Each register is asked once and the answers are ignored. Setting value back to 0 keeps the error
// register from showing up as the running state if the second read stores nothing.
Master::Status Master::Poll() {
    Status s;
    std::int32_t value = 0;
    Once(Request::ErrorRead, value);
    s.error_register = static_cast<std::uint32_t>(value);
    value = 0;
    Once(Request::RunningRead, value);
    s.running = value;
    return s;
}

std::string ErrorLabel(std::uint32_t error_register) {
    return error_register == 0 ? std::string()
                               : Printf("Interbus Error Register (hex): %08X", error_register);
}

// Successive calls while running show zero, one, two and three dots, then start again. A stopped
// bus leaves the caller's counter where it was.
std::string RunningLabel(bool running, int& counter) {
    if (!running) return "IBS Stopped!";
    std::string text = "IBS Running";
    if (counter > 0) text += " " + std::string(static_cast<std::size_t>(counter), '.');
    counter = (counter + 1) % 4;
    return text;
}

}  // namespace zmu::diagctrl::ibs
