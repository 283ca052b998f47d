// The SDO initialisation file: start-up SDOs read once at controller start from a text file
// (version line "SDOSINIT V1.0", then one SDO per line as eight integers: vendor id, product
// code, revision (-1 any), position (-1 any), index, sub-index, size in bytes, value) and added
// by the configure functions to the slaves they configure.
//
// The file and its lines are copied into fixed buffers with their lengths checked: a file of
// 16384 bytes or more is refused, a line longer than the line buffer is reported as a bad line.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "ecslave_internal.h"
#include "zmu/board/files.h"
#include "zmu/board/log.h"

namespace zmu::ecmaster {

using zmu::board::printk;

// C linkage from its declaration: the board program looks it up by name.
char SdoInitFileName[256] = "/etc/sdos.conf";

namespace {

constexpr std::size_t kFileBuffer = 16384;
constexpr std::size_t kLineBuffer = 256;

// One start-up SDO of the file, the eight numbers in file order.
struct SdoToInit {
    SdoToInit* next;
    std::int32_t vendor_id, product_code, revision_number, position;
    std::int32_t index, subindex, size, value;
};

SdoToInit* FirstSdoToInit = nullptr;

// Frees the list; the number of elements freed.
int FreeList() {
    int n = 0;
    while (FirstSdoToInit != nullptr) {
        SdoToInit* next = FirstSdoToInit->next;
        delete FirstSdoToInit;
        FirstSdoToInit = next;
        ++n;
    }
    return n;
}

// A cursor over the file buffer.
struct Text {
    const char* p;
    const char* end;
};

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Copies the next line up to and including its line end into `line` (at most kLineBuffer - 1
// characters), leaving out everything from a '#' on when `comments`. The number of characters
// copied, or -1 when the line does not fit.
int CopyLine(Text& t, char* line, bool comments) {
    std::size_t n = 0;
    bool comment = false;
    while (t.p < t.end) {
        const char c = *t.p++;
        if (comments && c == '#') comment = true;
        if (!comment || IsLineEnd(c)) {
            if (n + 1 >= kLineBuffer) return -1;
            line[n++] = c;
        }
        if (IsLineEnd(c)) break;
    }
    line[n] = '\0';
    return static_cast<int>(n);
}

// Skips the line ends that follow; the number of carriage returns skipped.
int SkipLineEnds(Text& t) {
    int cr = 0;
    while (t.p < t.end && IsLineEnd(*t.p)) cr += *t.p++ == '\r';
    return cr;
}

// One integer with the base rules of %i (0x hexadecimal, leading 0 octal, else decimal) and an
// optional sign, kept as its 32-bit pattern; the character after it, or null when there is none.
const char* ScanNumber(const char* p, std::int32_t* value) {
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])))
        base = 16, p += 2;
    else if (p[0] == '0')
        base = 8;
    std::uint64_t u = 0;
    const char* end = p + std::strlen(p);
    const auto [next, ec] = std::from_chars(p, end, u, base);
    if (next == p) return nullptr;
    if (ec == std::errc::result_out_of_range) u = ~std::uint64_t{0};
    if (negative) u = 0 - u;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
    return next;
}

// Scans up to eight integers; the number scanned before the first that is not one.
int ScanNumbers(const char* line, std::int32_t* v) {
    int n = 0;
    for (const char* p = line; n < 8 && (p = ScanNumber(p, &v[n])) != nullptr;) ++n;
    return n;
}

void Append(SdoToInit**& tail, const std::int32_t* v) {
    auto* e = new (std::nothrow) SdoToInit{nullptr, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    if (e == nullptr) return;  // no memory: the line is dropped
    *tail = e;
    tail = &e->next;
}

// Parses the lines of a version 1.0 file; 0, or the line number of a line with too few numbers
// (or one too long for the line buffer).
int ParseLines(Text& t) {
    SdoToInit** tail = &FirstSdoToInit;
    int c = 1;
    char line[kLineBuffer];
    while (t.p < t.end) {
        const int n = CopyLine(t, line, true);
        if (n < 0) return c + 1;
        if (n < 3) return 0;
        std::int32_t v[8];
        const int found = ScanNumbers(line, v);
        if (found == 8) {
            Append(tail, v);
            ++c;
        } else if (found > 0) {
            return c + 1;
        } else {
            c += 2;
        }
        c += SkipLineEnds(t);
    }
    return 0;
}

// Version line: true with major and minor when it scans as "SDOSINIT V%i.%i".
bool VersionLine(Text& t, char* line, int* major, int* minor) {
    if (CopyLine(t, line, false) < 0) {
        line[0] = '\0';
        return false;
    }
    SkipLineEnds(t);
    return std::sscanf(line, "SDOSINIT V%i.%i", major, minor) == 2;
}

void ParseFile(const char* buffer, std::size_t size) {
    Text t{buffer, buffer + size};
    char line[kLineBuffer];
    int major = 0, minor = 0;
    if (!VersionLine(t, line, &major, &minor)) {
        printk(KERN_INFO "No valid Version found: %s in File SDOCONFFILENAME\n", line);
        return;
    }
    printk(KERN_INFO "SDO Init: Version %i.%i detected!\n", major, minor);
    const int version = major * 1000 + minor;
    if (version != 1000) {
        printk(KERN_INFO "unknown SDO Init Version %i.%i found!\n", version / 1000, version % 1000);
        return;
    }
    if (const int bad = ParseLines(t); bad != 0)
        printk(KERN_INFO "Error at processing SDO init line %i\n", bad);
}

bool Matches(const SdoToInit& e, ec_slave_config_t* sc, std::uint32_t vendor,
             std::uint32_t product) {
    if (static_cast<std::uint32_t>(e.vendor_id) != vendor ||
        static_cast<std::uint32_t>(e.product_code) != product)
        return false;
    if (e.position != -1 && e.position != ec_slave_config_position(sc)) return false;
    if (e.revision_number == -1) return true;
    ec_slave_info_t info{};
    return zmu::ecmaster::SlaveInfo(sc, &info) &&
           info.revision_number == static_cast<std::uint32_t>(e.revision_number);
}

// Adds the element's start-up SDO by its size; false for an unknown size.
bool AddSdo(ec_slave_config_t* sc, const SdoToInit& e) {
    const auto index = static_cast<std::uint16_t>(e.index);
    const auto sub = static_cast<std::uint8_t>(e.subindex);
    switch (e.size) {
        case 1:
            ecrt_slave_config_sdo8(sc, index, sub, static_cast<std::uint8_t>(e.value));
            break;
        case 2:
            ecrt_slave_config_sdo16(sc, index, sub, static_cast<std::uint16_t>(e.value));
            break;
        case 4:
            ecrt_slave_config_sdo32(sc, index, sub, static_cast<std::uint32_t>(e.value));
            break;
        default:
            printk(KERN_INFO "Error: unknown data size %i in SDO file initialization\n", e.size);
            return false;
    }
    return true;
}

}  // namespace

int InitSdosFromFile(ec_slave_config_t* sc) {
    if (sc == nullptr || FirstSdoToInit == nullptr) return 0;
    std::uint32_t vendor = 0, product = 0;
    ec_slave_config_identity(sc, &vendor, &product);
    int added = 0;
    for (const SdoToInit* e = FirstSdoToInit; e != nullptr; e = e->next)
        if (Matches(*e, sc, vendor, product) && AddSdo(sc, *e)) ++added;
    return added;
}

int ApplySdoFile(ec_slave_config_t* sc) {
    const int n = InitSdosFromFile(sc);
    if (n != 0)
        printk(KERN_INFO "SDOs configured at slave[%i]: %i\n", ec_slave_config_position(sc), n);
    return n;
}

// The object lists' start and end read and free the SDO file.
void SdoInitFromFile() {
    FreeList();
    // A regular file only: a FIFO or a device would hold the controller in its open or its reads.
    std::string text;
    const int r = zmu::board::read_file(SdoInitFileName, kFileBuffer - 1, text);
    if (r == -EPERM) {
        printk(KERN_INFO "SDO Init: %s is not a regular file\n", SdoInitFileName);
        return;
    }
    if (r == -EFBIG) {
        printk(KERN_INFO "SDO Init: File SDOCONFFILENAME ist to large!\n");
        return;
    }
    if (r != 0) return;
    ParseFile(text.data(), text.size());
}

void SdoFromFileRemove() {
    printk(KERN_INFO "SDO Init: %i elements freed.\n", FreeList());
}

}  // namespace zmu::ecmaster
