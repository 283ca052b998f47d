/*
 * Turns the int32 words of a status record into named text values for the grids and for a plain
 * text report. Constant tables tie a row's name to a word index and a number format; GridValues
 * walks such a table and formats the words it finds. MemoryValues adds one computed row to that
 * result, and StatusReport joins the controller and memory rows into lines. Nothing here keeps
 * state or reads the controller, so the caller supplies the words.
 */
#include "zmu/diagctrl/grids.h"

#include <cstdio>

namespace zmu::diagctrl {

namespace {

using F = WordFormat;

// Table order is display order, while the word index alone picks the value, so rows can be moved
// freely but an index must follow the record's layout.
constexpr StatusRow kControllerRows[] = {
    {"ComStatus", 0, F::Decimal},
    {"MipsTimer", 1, F::Decimal},
    {"NdxrTSActTime", 2, F::Decimal},
    {"NdxrTSMinTime", 3, F::Decimal},
    {"NdxrTSMaxTime", 4, F::Decimal},
    {"TicksNdxr", 5, F::Decimal},
    {"InMipsTimeoutHandler", 6, F::Decimal},
    {"DmaReadError", 7, F::Decimal},
    {"DmaWriteError", 8, F::Decimal},
    {"TimeoutError", 9, F::Decimal},
    {"RxDataErr", 10, F::Decimal},
    {"RxComErr", 11, F::Decimal},
    {"ActTime", 12, F::Decimal},
    {"MinTime", 13, F::Decimal},
    {"MaxTime", 14, F::Decimal},
    {"MidTime", 15, F::Decimal},
    {"TimerLowSpeed", 16, F::Decimal},
    {"MioNcSteps", 17, F::Decimal},
};

// Addresses are shown in hexadecimal. MemoryValues subtracts words 41 and 42 by number, so a
// change to the maxbrk or minbrk index here must be repeated there.
constexpr StatusRow kMemoryRows[] = {
    {"SP (actual)", 39, F::Hex8},      {"SP (min Value)", 40, F::Hex8},
    {"maxbrk", 41, F::Hex8},           {"minbrk", 42, F::Hex8},
    {"TaskMem[0] from", 43, F::Hex8},  {"TaskMem[0] to", 44, F::Hex8},
    {"TaskMem[1] from", 45, F::Hex8},  {"TaskMem[1] to", 46, F::Hex8},
    {"TaskMem[2] from", 47, F::Hex8},  {"TaskMem[2] to", 48, F::Hex8},
    {"TaskMem[3] from", 49, F::Hex8},  {"TaskMem[3] to", 50, F::Hex8},
    {"free Mem. Blocks", 51, F::Hex8}, {"User Mem. used", 52, F::Decimal},
};

// These rows are not part of StatusReport; they are reached through KvuComRows.
constexpr StatusRow kKvuRows[] = {
    {"KvuParityErr", 18, F::Decimal},       {"KvuAddressFrameErr", 19, F::Decimal},
    {"KvuDataFrameErr", 20, F::Decimal},    {"KvuLostReceiveDataErr", 21, F::Decimal},
    {"KvuInvalidNodeId", 22, F::Decimal},   {"KvuGarbageReceived", 23, F::Decimal},
    {"Timeout KVU Node 1", 24, F::Decimal}, {"Timeout KVU Node 2", 25, F::Decimal},
    {"Timeout KVU Node 3", 26, F::Decimal}, {"Timeout KVU Node 4", 27, F::Decimal},
    {"Timeout KVU Node 5", 28, F::Decimal}, {"Timeout KVU Node 6", 29, F::Decimal},
    {"Timeout KVU Node 7", 30, F::Decimal}, {"Timeout KVU Node 8", 31, F::Decimal},
};

std::string Format(std::int32_t v, WordFormat f) {
    // The longest text is "-2147483648", 11 characters and the terminator, so 16 bytes suffice.
    char text[16];
    if (f == F::Hex8)
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
    return text;
}

// A word outside the span reads as 0, so a short record still yields every row.
std::int32_t Word(std::span<const std::int32_t> words, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < words.size() ? words[index] : 0;
}

}  // namespace

std::string CiGridLabel(int column, int row) {
    if (row == 0) return column == 0 ? "Column: " : std::to_string(column);
    if (column != 0) return {};
    // Four values per row: row 1 gives "CI 0 ...3" and row 25 gives first = 96, hence "CI 96
    // ...99".
    const int first = 4 * (row - 1);
    return "CI " + std::to_string(first) + " ..." + std::to_string(first + 3);
}

std::span<const StatusRow> ControllerStatusRows() {
    return kControllerRows;
}
std::span<const StatusRow> MemoryStatusRows() {
    return kMemoryRows;
}
std::span<const StatusRow> KvuComRows() {
    return kKvuRows;
}

std::vector<NameValue> GridValues(std::span<const StatusRow> rows,
                                  std::span<const std::int32_t> words) {
    std::vector<NameValue> out;
    for (const StatusRow& r : rows) out.emplace_back(r.name, Format(Word(words, r.word), r.format));
    return out;
}

std::vector<NameValue> MemoryValues(std::span<const std::int32_t> words) {
    std::vector<NameValue> out = GridValues(kMemoryRows, words);
    // Subtracting as unsigned wraps instead of overflowing, which matters for addresses with the
    // top bit set: 0x80010000 less 0x80000000 gives 65536.
    const auto size = static_cast<std::int32_t>(static_cast<std::uint32_t>(Word(words, 41)) -
                                                static_cast<std::uint32_t>(Word(words, 42)));
    // Appended last and in decimal; since it has no word of its own, it cannot be a row of the
    // table.
    out.emplace_back(kUserMemSizeRow, Format(size, F::Decimal));
    return out;
}

std::string StatusReport(std::span<const std::int32_t> words) {
    std::string text;
    for (const auto& [name, value] : GridValues(kControllerRows, words))
        text += name + "=" + value + "\n";
    for (const auto& [name, value] : MemoryValues(words)) text += name + "=" + value + "\n";
    return text;
}

}  // namespace zmu::diagctrl
