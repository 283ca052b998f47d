// Rules of the program editor, the trace and the task status window that need no display: the
// status texts, the compile's file names, the error list lines, the find and replace search,
// the task status texts and the common-variable grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::ide {

inline constexpr char kNoName[] = "NONAME";
inline constexpr int kEditorMaxChars = 1'000'000;
inline constexpr int kSourceLineLimit = 512;  // a line of this many characters is refused
inline constexpr int kTraceInterval = 50;     // ms
inline constexpr int kTaskStatusInterval = 100;

// Status panel 0: "R: %6i  C: %6i" (row and column from 1).
std::string CaretText(int row, int column);
// Status panel 3: "Task %i".
std::string TaskText(int task);

// The source and object paths of a compile: ".src" appended when the name has no extension;
// the object file is the source with its extension replaced by ".CNC", beside it (the name the
// compiler library and kvcc give it: on a file system that tells cases apart, one source has one
// object file).
struct CompilePaths {
    std::string source;
    std::string object;
    std::string source_name;  // bare names (at most 255 characters) for the object header
    std::string object_name;
};
CompilePaths MakeCompilePaths(std::string_view source);
// The object file of an editor's file: its extension replaced by ".CNC".
std::string ObjectFileName(std::string_view file);
// The part after the last '/' or '\'.
std::string BareName(std::string_view path);

// One line of an editor's error list: "Line %i, Error %i, %s, File: %s" (or Warning for
// 500..599).
std::string ErrorListLine(std::int32_t code, std::int32_t line, std::string_view text,
                          std::string_view file);

// The compiler's line hook: copies `line` and a line feed into `buffer` of `capacity` bytes.
// Returns the bytes written; -1 for a line of 512 characters or more (or one that does not fit).
int CopySourceLine(std::string_view line, char* buffer, int capacity);

// Find: the first match of `what` in `text` at or after `from`; nullopt when none.
struct SearchOptions {
    bool whole_word = false;
    bool match_case = false;
};
std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from,
                                    SearchOptions o);

// Task run state texts of the task status window.
std::string TaskRunStatusText(std::int32_t run_state);

// The common-variable grid: 5 columns and 26 rows, one fixed row and column.
inline constexpr int kGridRows = 26;
inline constexpr int kGridColumns = 5;
inline constexpr int kGridVariables = 100;
std::string GridColumnHeading(int column);                   // "Column: 1" .. "Column: 4"
std::string GridRowHeading(std::string_view kind, int row);  // "CI 0 ...3" for row 1
// The variable index of a clicked cell, or nullopt for a heading or a cell outside 0..99.
std::optional<int> GridCellIndex(int column, int row);
std::string CiCellText(std::int32_t value, bool hex);
std::string CdCellText(double value);
// "Enter Value for CI" + index + ":".
std::string ValueDialogMessage(std::string_view kind, int index);

// The task status record of `rdcncts` and the object file header of `getcnctfh`.
struct TaskStatusRecord {
    std::int32_t error = 0;
    std::int32_t error_line = 0;
    std::int32_t stack_free = 0;
    std::int32_t run_state = 0;
    std::int32_t line = 0;
};
static_assert(sizeof(TaskStatusRecord) == 20);

inline constexpr std::size_t kObjectHeaderSize = 588;
struct ObjectHeaderView {
    std::int32_t task = 0;
    std::string output_name;  // offset 260, 256 characters
    std::string date;         // offset 556, 32 characters
};
inline constexpr std::size_t kHeaderOutputName = 260;
inline constexpr std::size_t kHeaderDate = 556;
ObjectHeaderView ReadObjectHeader(const unsigned char (&bytes)[kObjectHeaderSize]);
// The continue rule: the first 13 characters of the output name and the first 26 of the date
// text are equal.
bool SameProgram(const unsigned char (&a)[kObjectHeaderSize],
                 const unsigned char (&b)[kObjectHeaderSize]);

// A task text bounded by its buffer: the characters before the first NUL within `size` bytes.
std::string BoundedText(const char* buffer, std::size_t size);

}  // namespace zmu::ide
