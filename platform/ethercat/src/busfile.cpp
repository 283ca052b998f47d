// Parser of the bus description file.
#include "zmu/ethercat/busfile.h"

#include <charconv>
#include <vector>

#include "zmu/ethercat/catalogue.h"
#include "zmu/files/files.h"

namespace zmu::ethercat {

namespace {

constexpr std::size_t kMaxFile = 1 << 20;
// Checked before a carriage return or comment is cut off, so both count towards the limit; the
// newline does not.
constexpr std::size_t kMaxLine = 1023;

// Accepts a word only if all of it is a number with a magnitude up to 0xFFFFFFFF; *v is written
// only on success. A minus sign works in decimal only. With hex_only, "10" gives 16, with or
// without the 0x prefix.
bool Number(std::string_view s, std::int64_t* v, bool hex_only = false) {
    int base = 10;
    // A bare "0x" is not taken as a prefix; parsing then stops at the x and the word is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    } else if (hex_only) {
        base = 16;
    }
    bool neg = false;
    if (base == 10 && !s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    std::uint64_t u = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
    // from_chars stops quietly at the first foreign character, so the end pointer must be compared
    // too: "12a" would otherwise pass as 12. The magnitude limit also keeps the negation below
    // from overflowing.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || u > 0xFFFFFFFFull)
        return false;
    *v = neg ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
    return true;
}

// The views point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        // Trailing blanks leave j equal to i, which must not yield an empty word.
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

// The device of a slave word: a short name or VENDOR:PRODUCT[:REVISION].
const Device* DeviceOf(std::string_view word, std::uint32_t* revision, std::string* why) {
    if (word.find(':') == std::string_view::npos) {
        const Device* d = FindDevice(word);
        if (d == nullptr) *why = "unknown device '" + std::string(word) + "'";
        return d;
    }
    std::int64_t id[3] = {0, 0, 0};
    int n = 0;
    // "A:1B:2" fills id with 10, 27 and 2 and leaves by the break with n = 3. A trailing colon
    // leaves an empty field, which Number refuses.
    for (std::string_view rest = word; n < 3;) {
        const std::size_t c = rest.find(':');
        if (!Number(rest.substr(0, c), &id[n++], true)) {
            *why = "malformed identity '" + std::string(word) + "'";
            return nullptr;
        }
        if (c == std::string_view::npos) break;
        rest.remove_prefix(c + 1);
        // A colon followed the third field, so there is a fourth one.
        if (n == 3) {
            *why = "malformed identity '" + std::string(word) + "'";
            return nullptr;
        }
    }
    if (n < 2) {
        *why = "malformed identity '" + std::string(word) + "'";
        return nullptr;
    }
    const Device* d =
        FindDevice(static_cast<std::uint32_t>(id[0]), static_cast<std::uint32_t>(id[1]));
    if (d == nullptr) *why = "unknown device '" + std::string(word) + "'";
    // The lookup ignores the revision. Without a third field the caller's value stays, and a
    // revision of 0 makes the slave report the device's own.
    if (n == 3) *revision = static_cast<std::uint32_t>(id[2]);
    return d;
}

// One key=value setting; false with `why` set on a bad one.
bool Setting(std::string_view word, SlaveSettings* s, std::string* why) {
    const std::size_t eq = word.find('=');
    std::int64_t v = 0;
    // The value is parsed before the key is looked up, so an unknown key with a bad number is
    // reported as malformed.
    if (eq == std::string_view::npos || !Number(word.substr(eq + 1), &v)) {
        *why = "malformed setting '" + std::string(word) + "'";
        return false;
    }
    const std::string_view key = word.substr(0, eq);
    struct Row {
        std::string_view key;
        std::int64_t lo, hi;
        void (*set)(SlaveSettings*, std::int64_t);
    };
    // Each range fits the field its setter casts to, so no cast loses bits; the lower bound of 0
    // is what keeps negative numbers out of the unsigned fields.
    static constexpr Row kRows[] = {
        {"rev", 0, 0xFFFFFFFF,
         [](SlaveSettings* s, std::int64_t v) { s->revision = static_cast<std::uint32_t>(v); }},
        {"serial", 0, 0xFFFFFFFF,
         [](SlaveSettings* s, std::int64_t v) { s->serial = static_cast<std::uint32_t>(v); }},
        {"alias", 0, 0xFFFF,
         [](SlaveSettings* s, std::int64_t v) { s->alias = static_cast<std::uint16_t>(v); }},
        {"inputs", 0, 0xFFFFFFFF,
         [](SlaveSettings* s, std::int64_t v) { s->inputs = static_cast<std::uint32_t>(v); }},
        {"delay", 0, 15,
         [](SlaveSettings* s, std::int64_t v) {
             s->transport_delay = static_cast<std::uint32_t>(v);
         }},
        {"drift", -1000, 1000,
         [](SlaveSettings* s, std::int64_t v) { s->drift_ppm = static_cast<std::int32_t>(v); }},
        {"sdo_latency", 0, 1000,
         [](SlaveSettings* s, std::int64_t v) { s->sdo_latency = static_cast<std::uint32_t>(v); }},
        {"wire_delay", 0, 10'000'000,
         [](SlaveSettings* s, std::int64_t v) {
             s->wire_delay_ns = static_cast<std::uint32_t>(v);
         }},
    };
    for (const Row& r : kRows) {
        if (r.key != key) continue;
        if (v < r.lo || v > r.hi) {
            *why = "setting out of range '" + std::string(word) + "'";
            return false;
        }
        r.set(s, v);
        return true;
    }
    *why = "unknown setting '" + std::string(key) + "'";
    return false;
}

// The placement "on=POSITION:PORT": the ring position of a slave before this one and its port
// B, C or D (1 to 3).
struct Placement {
    // While false, the other two fields are ignored and the slave goes behind the last one.
    bool set = false;
    std::size_t upstream = 0;
    int port = 1;
};
bool PlacementOf(std::string_view word, std::size_t slaves, Placement* at, std::string* why) {
    // Drops "on="; the caller has already matched that prefix.
    const std::string_view value = word.substr(3);
    const std::size_t colon = value.find(':');
    std::int64_t position = 0;
    const std::string_view port =
        colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    if (colon == std::string_view::npos || !Number(value.substr(0, colon), &position) ||
        position < 0 || port.size() != 1 || port[0] < 'B' || port[0] > 'D') {
        *why = "malformed placement '" + std::string(word) + "'";
        return false;
    }
    // With three slaves placed, positions 0 to 2 are valid, so a slave can never name itself or a
    // later one.
    if (static_cast<std::size_t>(position) >= slaves) {
        *why = "placement on a slave not yet placed '" + std::string(word) + "'";
        return false;
    }
    at->set = true;
    at->upstream = static_cast<std::size_t>(position);
    // 'B' gives 1 and 'D' gives 3, the port numbers Bus::AddOn takes. Whether the device has that
    // port, and whether it is still usable, is decided there.
    at->port = port[0] - 'A';
    return true;
}

// "NAME:LINE: WHAT", with control bytes of WHAT (text quoted from the file) written as \xHH.
std::string At(const std::string& name, std::size_t line, const std::string& what) {
    std::string text = name + ":" + std::to_string(line) + ": ";
    for (const char c : what) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; as
        // unsigned they pass through, so UTF-8 text stays readable.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            text += c;
            continue;
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // Byte 0x1B becomes \x1B: high digit 1, low digit 11.
        text += {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
    }
    return text;
}

}  // namespace

// Writes *error only when it returns null. A text with just the header gives an empty bus, not an
// error.
std::unique_ptr<Bus> ParseBusDescription(std::string_view text, const std::string& name,
                                         std::string* error) {
    auto bus = std::make_unique<Bus>();
    std::size_t line_no = 0;
    bool header = false;
    while (!text.empty()) {
        // Blank and comment lines count too, so reported numbers match the file.
        ++line_no;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > kMaxLine) {
            *error = At(name, line_no, "line too long");
            return nullptr;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string_view> w = Words(line);
        if (!header) {
            // No blank or comment line may come before the header, though a comment may follow it
            // on the same line.
            if (line_no != 1 || w.size() != 2 || w[0] != "ECSIM" || w[1] != "V1.0") {
                *error = At(name, line_no, "first line must be 'ECSIM V1.0'");
                return nullptr;
            }
            header = true;
            continue;
        }
        if (w.empty()) continue;
        std::string why;
        SlaveSettings settings;
        Placement at;
        // The revision from the device word is stored first, so a later rev= setting replaces it.
        const Device* d = DeviceOf(w[0], &settings.revision, &why);
        // A null d doubles as the failure flag: it ends the loop at the first bad word and leads
        // to the error return below. A repeated setting overwrites the earlier one.
        for (std::size_t i = 1; d != nullptr && i < w.size(); ++i) {
            const bool ok = w[i].starts_with("on=") ? PlacementOf(w[i], bus->size(), &at, &why)
                                                    : Setting(w[i], &settings, &why);
            if (!ok) d = nullptr;
        }
        if (d == nullptr) {
            *error = At(name, line_no, why);
            return nullptr;
        }
        if (bus->size() >= kMaxBusSlaves) {
            *error = At(name, line_no, "more than 512 slaves");
            return nullptr;
        }
        // Bus::Add links the new slave to port B of the slave added just before it.
        if (!at.set) {
            bus->Add(*d, settings);
        } else if (bus->AddOn(*d, settings, at.upstream, at.port, &why) == nullptr) {
            *error = At(name, line_no, why);
            return nullptr;
        }
    }
    // Reached without a header only for an empty text, since any first line either sets the flag
    // or returns.
    if (!header) {
        *error = At(name, 1, "first line must be 'ECSIM V1.0'");
        return nullptr;
    }
    return bus;
}

std::unique_ptr<Bus> LoadBusFile(const std::string& path, std::string* error) {
    // A regular file only: a FIFO or a device would hold the reader in its open or its reads.
    std::string text;
    switch (files::ReadRegularFile(path, kMaxFile, text)) {
        case files::ReadStatus::Ok:
            return ParseBusDescription(text, path, error);
        case files::ReadStatus::NotRegular:
            *error = path + ":0: not a regular file";
            return nullptr;
        case files::ReadStatus::TooLarge:
            *error = path + ":0: file larger than 1 MiB";
            return nullptr;
        case files::ReadStatus::Missing:
            *error = path + ":0: cannot open the file";
            return nullptr;
        // Leaves the switch for the general read error after it.
        case files::ReadStatus::ReadFailed:
            break;
    }
    *error = path + ":0: cannot read the file";
    return nullptr;
}

}  // namespace zmu::ethercat
