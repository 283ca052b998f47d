/*
 * Supplies the header shared by the data files: the model names and identification texts,
 * fixed-size text fields, the encoded header area and the date texts. Model lookups go through two
 * constant tables, one searched by code and one by text prefix. Text is stored with SetTextField
 * and read back with TextField, which agree that a zero ends the text. The current date texts take
 * their time from one replaceable clock.
 */
#include "zmu/sysdata/fileheader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zmu::sysdata {

namespace {

struct ModelEntry {
    ModelCode code;
    std::string_view name;
    std::string_view sysfileText;
    std::string_view taskCodeText;
    std::string_view osText;
};

// The texts are written out whole instead of being built from the name, since the version at the
// end can differ: the osText of ZMU-9000 ends in V2.53.
constexpr std::array<ModelEntry, 6> kModelTable = {{
    {kModelZmu7T, "ZMU-7T", "SYSFILE ZMU-7T V2.60", "CNC ZMU-7T V2.60", "OS ZMU-7T V2.60"},
    {kModelZmu9, "ZMU-9", "SYSFILE ZMU-9 V2.60", "CNC ZMU-9 V2.60", "OS ZMU-9 V2.60"},
    {kModelZmu7000, "ZMU-7000", "SYSFILE ZMU-7000 V2.60", "CNC ZMU-7000 V2.60",
     "OS ZMU-7000 V2.60"},
    {kModelZmu9000, "ZMU-9000", "SYSFILE ZMU-9000 V2.60", "CNC ZMU-9000 V2.60",
     "OS ZMU-9000 V2.53"},
    {kModelZmu7400, "ZMU-7400", "SYSFILE ZMU-7400 V2.60", "CNC ZMU-7400 V2.60",
     "OS ZMU-7400 V2.60"},
    {kModelZmu7100, "ZMU-7100", "SYSFILE ZMU-7100 V2.60", "CNC ZMU-7100 V2.60",
     "OS ZMU-7100 V2.60"},
}};

// Prefix order matters: "SYSFILE ZMU-9" is a prefix of "SYSFILE ZMU-9000".
struct PrefixEntry {
    std::string_view prefix;
    ModelCode code;
};
constexpr std::array<PrefixEntry, 6> kPrefixOrder = {{
    {"SYSFILE ZMU-7000", kModelZmu7000},
    {"SYSFILE ZMU-7100", kModelZmu7100},
    {"SYSFILE ZMU-7400", kModelZmu7400},
    {"SYSFILE ZMU-9000", kModelZmu9000},
    {"SYSFILE ZMU-7T", kModelZmu7T},
    {"SYSFILE ZMU-9", kModelZmu9},
}};

// Returns a pointer into the constant table, so it stays valid. Callers turn null for an unknown
// model into an empty text.
const ModelEntry* FindModel(ModelCode model) {
    for (const auto& e : kModelTable)
        if (e.code == model) return &e;
    return nullptr;
}

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Used by FormatDateTextA; it differs from the table below only in "Mai".
constexpr std::array<const char*, 12> kMonthNamesA = {"Jan", "Feb", "Mar", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthNamesC = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Index into a name table; a field out of range (only possible from an injected clock) is
// folded into the table rather than read past it.
template <std::size_t N>
const char* Name(const std::array<const char*, N>& names, int index) {
    int i = index % static_cast<int>(N);
    // The remainder of a negative number is negative or zero in C++: -1 with 7 names gives -1,
    // then 6, which is "Sat".
    if (i < 0) i += static_cast<int>(N);
    return names[static_cast<std::size_t>(i)];
}

// Holds the one clock that SetDateClock sets and Now reads. As a local static it is built on first
// use, so it is ready even for calls made during static initialisation.
DateClock& ClockSlot() {
    static DateClock clock;
    return clock;
}

std::tm Now() {
    const DateClock& clock = ClockSlot();
    // An empty clock means the system's local time.
    return clock ? clock() : LocalTimeNow();
}

}  // namespace

std::string_view ModelName(ModelCode model) {
    const ModelEntry* e = FindModel(model);
    return e ? e->name : std::string_view{};
}

std::string_view IdentificationText(FileKind kind, ModelCode model) {
    const ModelEntry* e = FindModel(model);
    if (!e) return {};
    switch (kind) {
        case FileKind::SystemData:
            return e->sysfileText;
        case FileKind::TaskCode:
            return e->taskCodeText;
        case FileKind::OsInfo:
            return e->osText;
    }
    // Reached only with a value outside the listed kinds.
    return {};
}

ModelCode ModelFromIdentification(std::string_view identification) {
    // Only the start is compared, so the version after the model name plays no part. The first
    // match wins, which is why the table order counts.
    for (const auto& p : kPrefixOrder)
        if (identification.starts_with(p.prefix)) return p.code;
    return kModelUnknown;
}

ModelCode ModelFromSysfileHeader(const FileHeader& header) {
    return ModelFromIdentification(TextField(header.identification));
}

bool IsSystemFile(const FileHeader& header) {
    return TextField(header.identification).starts_with("SYSFILE ZMU");
}

// Clearing the whole field first leaves no old characters behind the new text and provides the
// closing zero. Text that does not fit is cut: an 8-character field takes 7. The text must not lie
// in the field itself, as it would be erased before the copy.
void SetTextField(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), '\0');
    if (field.empty()) return;
    const std::size_t n = std::min(text.size(), field.size() - 1);
    std::copy_n(text.data(), n, field.data());
}

// Without a zero the whole field is the text. The result points into the field, so it is valid
// only as long as the field is.
std::string_view TextField(std::span<const char> field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

FileHeader MakeFileHeader(std::int32_t taskNumber, std::string_view firstName,
                          std::string_view secondName, std::string_view identification,
                          std::string_view dateText) {
    FileHeader h{};
    h.taskNumber = taskNumber;
    SetTextField(h.firstName, firstName);
    SetTextField(h.secondName, secondName);
    SetTextField(h.identification, identification);
    SetTextField(h.dateText, dateText);
    return h;
}

HeaderArea EncodeHeaderArea(const FileHeader& header) {
    // The bytes after the header stay zero. The header structure must not be larger than the area.
    HeaderArea area{};
    std::memcpy(area.data(), &header, sizeof header);
    return area;
}

// Requires the full area although only the header structure is copied out of it. On false, header
// is left untouched.
bool DecodeHeaderArea(std::span<const std::uint8_t> bytes, FileHeader& header) {
    if (bytes.size() < kFileHeaderArea) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    return true;
}

std::tm LocalTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm result{};
    localtime_r(&t, &result);
    return result;
}

// Passing an empty clock brings back the local time.
void SetDateClock(DateClock clock) {
    ClockSlot() = std::move(clock);
}

// Integer conversions of snprintf do not depend on the locale.
std::string FormatDateTextA(const std::tm& t) {
    char buf[64];
    // "%.2d" pads to two digits, so 5 becomes "05". tm_year counts from 1900, so 124 is printed as
    // 2024.
    std::snprintf(buf, sizeof buf, "%s %s %.2d %.2d:%.2d:%.2d: %d", Name(kDayNames, t.tm_wday),
                  Name(kMonthNamesA, t.tm_mon), t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900);
    return buf;
}

// Unlike form A, the day is padded with spaces to three places, the year follows without a colon
// and the text ends with a line break.
std::string FormatDateTextB(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", Name(kDayNames, t.tm_wday),
                  Name(kMonthNamesC, t.tm_mon), t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900);
    return buf;
}

const char* GetDateText() {
    // The buffer is shared by all calls: the next call overwrites the text, so a caller who needs
    // it longer has to copy it.
    static char text[64];
    const std::string s = FormatDateTextA(Now());
    SetTextField(text, s);
    return text;
}

std::string CurrentDateTextB() {
    return FormatDateTextB(Now());
}

}  // namespace zmu::sysdata
