// Report and declaration text.
#include "zmu/diag/ec/decl.h"

#include <array>
#include <cstdio>
#include <set>
#include <string_view>

namespace zmu::diag::ec {
namespace {

// Turns a bus description and its summary rows into the printed report and the IEC declaration
// text. BuildDeclarations owns the result and hands a Writer a reference to it; each line goes to
// the memo, and lines marked for clipping also go to the clipboard text. The report comes first,
// then the domain constants, then Walk with one declaration per row of known type and an extra one
// for each run of packed bits. Names pass through CleanName and then Unique, so the set of used
// names lives as long as the Writer.
struct TypeRow {
    std::string_view type, letter, qpl;
    // True for types whose rows Walk also gathers into a packed run.
    bool bit;
};
constexpr std::array<TypeRow, 11> kTypes{{
    {"BOOL", "X", "boolean", true},
    {"BYTE", "B", "integer", false},
    {"BIT2", "B", "integer", true},
    {"SINT", "B", "integer", false},
    {"USINT", "B", "integer", false},
    {"INT", "W", "integer", false},
    {"UINT", "W", "integer", false},
    {"DINT", "D", "integer", false},
    {"LINT", "L", "int64", false},
    {"ULINT", "L", "int64", false},
    {"UDINT", "D", "integer", false},
}};

// The match is exact and case-sensitive; null means the type has no row here, and Walk then writes
// no declaration.
const TypeRow* FindType(const std::string& t) {
    for (const auto& r : kTypes)
        if (r.type == t) return &r;
    return nullptr;
}

// Size letter and QPL type of a run of n packed bits.
std::pair<const char*, const char*> PackedType(int n) {
    // Picks the smallest unit that holds the run: 8 gives B, 9 gives W, 17 gives D and 33 gives L.
    if (n <= 8) return {"B", "integer"};
    if (n <= 16) return {"W", "integer"};
    if (n <= 32) return {"D", "integer"};
    return {"L", "int64"};
}

const std::string kSeparator(160, '-');

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern
    // cannot loop. The pattern must not be empty.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    // A blank name has no last character to measure to, so it leaves here as an empty string.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

class Writer {
  public:
    Writer(const Bus& bus, const DeclOptions& o, DeclText& out) : bus_(bus), o_(o), out_(out) {}
    void Line(const std::string& s, bool clip) {
        out_.memo += s + "\n";
        if (clip) out_.clipboard += s + "\n";
    }
    void Walk(const std::vector<SummaryRow>& rows);

  private:
    void Declare(std::string name, const char* qpl, const std::string& address, bool usable);
    void CloseRun();
    std::string Unique(std::string name);
    // The references are not owned: bus, options and output must outlive the Writer.
    const Bus& bus_;
    const DeclOptions& o_;
    DeclText& out_;
    // Holds suffixed names as well as plain ones, so a generated name cannot collide with a later
    // one.
    std::set<std::string> used_;
    // Points into the rows given to Walk and is set exactly while n_ is above zero; CloseRun
    // dereferences it unchecked.
    const SummaryRow* first_ = nullptr;
    int n_ = 0;
};

std::string Writer::Unique(std::string name) {
    // A repeated name gets the first free suffix: A, then A_2, then A_3.
    if (used_.insert(name).second) return name;
    for (int k = 2;; ++k)
        if (std::string c = name + "_" + std::to_string(k); used_.insert(c).second) return c;
}

// A declaration whose address is an error text or lies outside the two process-data domains is
// kept as a comment line so the text still compiles.
void Writer::Declare(std::string name, const char* qpl, const std::string& address, bool usable) {
    // Cleaning comes before the uniqueness check because different raw names can clean to the same
    // text, as "A B" and "A-B" both become A_B.
    name = CleanName(name);
    // A commented-out line declares nothing, so it does not use up a name.
    if (usable) name = Unique(name);
    char buf[512];
    // Text beyond the buffer is cut off by snprintf rather than overrunning it.
    std::snprintf(buf, sizeof buf, "var %-50s: %-8s AT %s;", name.c_str(), qpl, address.c_str());
    Line(usable ? buf : std::string("// ") + buf, true);
}

bool Usable(const SummaryRow& r) {
    return r.address_ok && (r.domain == 0 || r.domain == 1);
}

std::string AddressText(const SummaryRow& r, const char* letter) {
    // An input in domain 0 with letter W and address 12.0 gives %IWECBus.PD_DOMAIN_0.12.0.
    return std::string("%") + (r.direction == "Inputs" ? "I" : "Q") + letter + "ECBus.PD_DOMAIN_" +
           std::to_string(r.domain) + "." + r.address;
}

void Writer::CloseRun() {
    const SummaryRow& f = *first_;
    const Slave& s = bus_.slaves[f.slave];
    auto [letter, qpl] = PackedType(n_);
    // Keeps the byte part of the address, so 12.3 gives 12. An error text without a dot is cut to
    // 19 characters.
    std::string byte = f.address.substr(0, std::min<std::size_t>(f.address.find('.'), 19));
    Declare(s.prefix + std::to_string(s.number) + "_" + byte + "_1_" + std::to_string(n_), qpl,
            AddressText(f, letter), Usable(f));
    // Count and pointer are reset together so that the next packed row starts a new run.
    n_ = 0;
    first_ = nullptr;
}

void Writer::Walk(const std::vector<SummaryRow>& rows) {
    int previous = -1;
    for (const auto& r : rows) {
        // Skipped rows leave previous and an open run untouched.
        if (r.bit_length == 0) continue;
        if (r.domain == kNoDomain && o_.exclude_unconfigured) continue;
        // The open run is closed before this row is counted or printed, so the combined
        // declaration follows its own members and takes the slave from first_, not from the
        // current row.
        if (n_ > 0 && (r.slave != previous || r.bit_length > 7)) CloseRun();
        const TypeRow* t = FindType(r.type);
        // The post-increment makes only the row that opens a run its first row, whose address the
        // combined declaration uses.
        if (t && t->bit && n_++ == 0) first_ = &r;
        if (t) {
            const Slave& s = bus_.slaves[r.slave];
            if (r.slave != previous)
                Line("// Slave " + std::to_string(s.rec.position) + " (" + s.short_name + " - " +
                         r.direction + ")",
                     true);
            Declare(s.prefix + std::to_string(s.number) + "_" +
                        std::to_string(bus_.pdos[r.pdo].position + 1) + "_" + Trim(r.name),
                    std::string(t->qpl).c_str(), AddressText(r, std::string(t->letter).c_str()),
                    Usable(r));
        }
        previous = r.slave;
    }
    // No later row can close a run that reaches the end of the list.
    if (n_ > 0) CloseRun();
}

// Input and output size of a slave: the last non-zero FMMU data size of each direction.
std::pair<unsigned, unsigned> SlaveSizes(const Bus& bus, const Slave& s) {
    unsigned in = 0, out = 0;
    for (const auto& f : bus.fmmus) {
        // Zero sizes are passed over so that they do not overwrite a size already found.
        if (f.slave_config_position != s.rec.position || f.data_size == 0) continue;
        if (f.dir == 2) in = f.data_size;
        if (f.dir == 1) out = f.data_size;
    }
    return {in, out};
}

void Report(const Bus& bus, Writer& w, const std::string& header) {
    w.Line("ZMU-T5 EtherCAT BUS-STRUCTURE (physical order):", false);
    w.Line(header, false);
    w.Line(kSeparator, false);
    w.Line(
        "Device In Size Out Size      Device-Id  (Hex     )   Name                            "
        "                                                   Description             ",
        false);
    w.Line(kSeparator, false);
    for (const auto& s : bus.slaves) {
        auto [in, out] = SlaveSizes(bus, s);
        std::string name = FixedText(s.rec.name);
        // The buffer grows with both names; the extra 160 bytes are for the number columns and the
        // padding of a short name to 80 characters.
        std::vector<char> buf(name.size() + s.display_name.size() + 160);
        // The product code appears as signed decimal and as hex, so ffffffff is shown beside -1.
        std::snprintf(buf.data(), buf.size(),
                      "%3i   %3i.0   %3i.0          %10i (%08x)   %-80s   %s", s.rec.position,
                      static_cast<int>(in), static_cast<int>(out),
                      static_cast<int>(s.rec.product_code), s.rec.product_code, name.c_str(),
                      s.display_name.c_str());
        w.Line(buf.data(), false);
    }
    w.Line(kSeparator, false);
    w.Line("QPL (IEC1131-AT) Program Configuration:", false);
    w.Line(kSeparator, false);
}

}  // namespace

std::string DateText(const std::tm& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // The double modulo keeps the table index in range even for negative fields: a weekday of -1
    // becomes 6, "Sat".
    std::snprintf(buf, sizeof buf, "%s %s %.2d %.2d:%.2d:%.2d: %d", kDays[(t.tm_wday % 7 + 7) % 7],
                  kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900);
    return buf;
}

std::string HeaderText(const std::string& date_text) {
    return "EtherCAT T5 CFG V2.50. Date: " + date_text;
}

std::string CleanName(const std::string& name) {
    std::string s = name;
    // The specific replacements must run before the general filter below, which would turn
    // brackets and question marks into underscores. "In [0x10]-A" ends as In_10_A.
    ReplaceAll(s, " ", "_");
    ReplaceAll(s, "-", "_");
    for (const char* gone : {"[", "]", "(", ")", "0x"}) ReplaceAll(s, gone, "");
    ReplaceAll(s, "?", "unknown");
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            out += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)  // one "_" per UTF-8 character, not per byte
            out += '_';
    }
    // An identifier may not be empty or start with a digit, so "1st" becomes _1st.
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "_");
    return out;
}

DeclText BuildDeclarations(const Bus& bus, const std::vector<SummaryRow>& rows,
                           const DeclOptions& o) {
    DeclText out;
    out.header = HeaderText(o.date_text);
    Writer w(bus, o, out);
    // Without slaves only the memo gets text; the clipboard part stays empty.
    if (bus.slaves.empty()) {
        w.Line("QPL (IEC1131-AT) Program Configuration (Info):", false);
        w.Line("Currently no valid configuration available.", false);
        w.Line("EtherCAT must have been started to get the requested parameters.", false);
        return out;
    }
    Report(bus, w, out.header);
    // These constants precede the declarations because every address refers to ECBus and a
    // PD_DOMAIN name. The empty string adds a blank line.
    for (const char* l : {"// EtherCAT declarations", "const ECBus = 600;",
                          "const PD_DOMAIN_0 = $200;", "const PD_DOMAIN_1 = $201;", ""})
        w.Line(l, true);
    w.Walk(rows);
    w.Line(kSeparator, false);
    return out;
}

std::string ClipboardText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Cuts after the last newline that still fits, so no declaration is split. With a limit of 10,
    // "abcd\nefgh\nij\n" keeps its first two lines, exactly 10 characters. If not even one line
    // fits, the result is empty.
    const std::size_t end = text.rfind('\n', limit - 1);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace zmu::diag::ec
