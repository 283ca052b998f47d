// The grids of the "CI Vars" and "Stati" pages and of the power-stage panel's "COM" sub-page as
// data: their labels, which status word each row shows and how, and the CI grid's numbering.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zmu::diagctrl {

// ---- CI grid ----------------------------------------------------------------------------------

inline constexpr int kCiGridRows = 26;  // a header row and 25 value rows
inline constexpr int kCiGridColumns = 5;
inline constexpr int kCiCount = 1000;
inline constexpr int kCiShown = 100;
// The label of a cell of column 0 or row 0 ("Column: ", "1" ... "4"; "CI 0 ...3" ...).
std::string CiGridLabel(int column, int row);
// (The CI number of a value cell is zmu::diag::CiIndexOfCell of the frame.)

// ---- Status rows ------------------------------------------------------------------------------

enum class WordFormat { Decimal, Hex8 };
struct StatusRow {
    const char* name;
    int word;  // index of the int32 word in the status record
    WordFormat format;
};
inline constexpr int kStatusWords = 60;             // the 240-byte status record
std::span<const StatusRow> ControllerStatusRows();  // grid SGStatiZmu
std::span<const StatusRow> MemoryStatusRows();      // grid sgMemoryZmu (without the added row)
std::span<const StatusRow> KvuComRows();            // grid SGStatiKvu
inline constexpr const char* kUserMemSizeRow = "User Mem. Size";

using NameValue = std::pair<std::string, std::string>;
std::vector<NameValue> GridValues(std::span<const StatusRow> rows,
                                  std::span<const std::int32_t> words);
// The memory grid's rows with the added "User Mem. Size" ("maxbrk" minus "minbrk").
std::vector<NameValue> MemoryValues(std::span<const std::int32_t> words);
// "Name=Value" lines of the controller-status and memory grids.
std::string StatusReport(std::span<const std::int32_t> words);

// Host commands of the "Stati" buttons.
inline constexpr std::int32_t kRecalcTimerCommand = 1002;
inline constexpr std::int32_t kResetErrorsCommand = 1003;

}  // namespace zmu::diagctrl
