// The compiler's message recorder and its table of codes and texts.
//
// Every part of the compiler reports through one recorder: a numbered code and a text, stored
// with the source file and line where the scanner stands. Codes 500 to 599 are warnings; any
// other code makes the compile fail, and the first error ends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::compiler {

// Message codes. Ranges of internal errors share one text each (see ErrorText).
enum ErrorCode : std::int32_t {
    kErrOutOfMemory = 1,
    kErrIdentifierExpected = 2,
    kErrUnknownIdentifier = 3,
    kErrDuplicateIdentifier = 4,
    kErrOpenFile = 5,
    kErrDoubleConstant = 6,
    kErrIntegerConstant = 7,
    kErrTooManyNestedFiles = 9,
    kErrTypeIdentifierExpected = 12,
    kErrInvalidDirective = 17,
    kErrTypeMismatch = 26,
    kErrConstantExpected = 31,
    kErrLabelIdentifierExpected = 35,
    kErrBeginExpected = 36,
    kErrEndExpected = 37,
    kErrPatchNotAllowed = 38,
    kErrBooleanExpected = 40,
    kErrOperandTypes = 41,
    kErrExpression = 42,
    kErrIllegalAssignment = 43,
    kErrDoExpected = 50,
    kErrThenExpected = 57,
    kErrToOrDowntoExpected = 58,
    kErrNestedProcedures = 60,
    kErrLabelAlreadyDefined = 81,
    kErrUndefinedLabel = 82,
    kErrModuleNameExpected = 84,
    kErrSemicolonExpected = 85,
    kErrColonExpected = 86,
    kErrCommaExpected = 87,
    kErrLParenExpected = 88,
    kErrRParenExpected = 89,
    kErrEqualExpected = 90,
    kErrAssignExpected = 91,
    kErrForwardExpected = 92,
    kErrPointExpected = 94,
    kErrPercentExpected = 95,
    kErrInvalidForVariable = 97,
    kErrStatement = 113,
    kErrLBracketExpected = 188,
    kErrRBracketExpected = 189,
    kErrStopOrReturnExpected = 190,
    kErrEventNamesCapitalized = 191,
    kErrParameter = 192,
    kErrAtVarInParameter = 193,
    kErrFunctionValueNotAssigned = 194,
    kErrWrongParameterType = 195,
    kErrWrongReturnType = 196,
    kErrDifferentParameters = 197,
    kErrAlreadyDefined = 198,
    kErrTooManyParameters = 199,
    kErrDiskWrite = 201,
    kErrLineTooLong = 202,
    kErrDiskSeek = 256,
    kWarnNestedCommentParen = 501,
    kWarnNestedCommentBrace = 502,
    kErrPatchOverflow = 1002,
    kErrUnknownProcedureType = 1003,
    kErrParameterInit = 1004,
    kErrNotClassified = 1005,
    kErrWriteCode = 1200,  // 1200..1204, 1240..1244, 1248, 1249, 1251..1255
    kErrFactor = 1210,     // 1210..1219
    kErrDoAssign = 1220,   // 1220..1227
    kErrDoOp = 1230,
    kErrGetAxisQualifier = 1301,
    kErrExpressionInternal = 1310,  // 1310..1313
    kErrAxisNameExpected = 1500,
    kErrAxisSpecifierExpected = 1501,
    kErrAxisReferencedTwice = 1502,
    kErrUnexpectedAxisSpecifier = 1503,
    kErrOnlyOneAxis = 1505,
    kErrUnknownEvent = 1506,
    kErrReadOnlyVariable = 1507,
    kErrWriteOnlyVariable = 1508,
    kErrInvalidBitNumber = 1509,
    kErrRecursiveTask = 1510,
    kErrWrongNumberOfAxes = 1511,
    kErrWrongStringConstant = 1512,
    kErrWrongDataType = 1513,
    kErrReadOnlySystemVariable = 1514,
    kErrInvalidTaskNumber = 1600,
    kErrValueExpected = 2000,
    kErrNewLineExpected = 2001,
    kErrNumberExpected = 2002,
    kErrUnsuppliedAddressLetter = 2005,
    kErrInvalidAxisNumber = 2006,
    kErrInvalidOutputNumber = 2007,
    kErrSubroutineCallsExpected = 2010,
    kErrInvalidSubroutineCalls = 2011,
    kErrSetNumberExpected = 2050,
    kErrSetNumber = 2051,
    kErrUnexpectedSetNumber = 2052,
    kErrGCodeNumberExpected = 2060,
    kErrUnexpectedGCode = 2062,
    kErrNoGCodeActive = 2064,
    kErrMCodeNumberExpected = 2070,
    kErrInvalidParameterMix = 2073,
    kErrCommentInMCode = 2074,
    kErrMissingParameters = 2075,
    kErrEmptyBraces = 2076,
    kErrAccessTypeExpected = 3010,
    kErrDataTypeExpected = 3011,
    kErrBusNumberExpected = 3012,
    kErrDeviceNumberExpected = 3013,
    kErrIndexExpected = 3014,
    kErrSubindexExpected = 3015,
    kErrInvalidDataTypeCombination = 3016,
};

// Forward jumps a program may take (the patch table's entries); one more is kErrPatchOverflow.
inline constexpr int kPatchTableSize = 4000;

constexpr bool IsWarning(std::int32_t code) {
    return code >= 500 && code <= 599;
}

// The fixed texts, one row per code or range of codes that shares a text, in code order. The
// texts of 5 and 82 are built (OpenFileText, UndefinedLabelText); codes not listed are never
// reported. Header-only, so that programs over the library's C functions can read it too.
struct MessageText {
    std::int32_t first;
    std::int32_t last;
    std::string_view text;
};

inline constexpr MessageText kMessageTexts[] = {
    {1, 1, "Out of memory!\n"},
    {2, 2, "Identifier expected!"},
    {3, 3, "Unknown identifier!"},
    {4, 4, "Duplicate identifier!"},
    {6, 6, "Error in double constant!"},
    {7, 7, "Error in integer constant!"},
    {9, 9, "Too many nested files!"},
    {12, 12, "Type identifier expected!"},
    {17, 17, "Invalid Compiler directive!"},
    {26, 26, "Type mismatch!"},
    {31, 31, "Constant expected!"},
    {35, 35, "Label identifier expected!"},
    {36, 36, "\"BEGIN\" expected!"},
    {37, 37, "\"END\" expected!"},
    {38, 38, "Patch other than Label, Function or Procedure not allowed!"},
    {40, 40, "Boolean expression expected!"},
    {41, 41, "Operand types do not match operator!"},
    {42, 42, "Error in expression!"},
    {43, 43, "Illegal assignment!"},
    {50, 50, "DO expected!"},
    {57, 57, "THEN expected!"},
    {58, 58, "TO or DOWNTO expected!"},
    {60, 60, "Nested procedures are not allowed!"},
    {81, 81, "Label already defined!"},
    {84, 84, "Module name expected!"},
    {85, 85, "\";\" expected!"},
    {86, 86, "\":\" expected!"},
    {87, 87, "\",\" expected!"},
    {88, 88, "\"(\" expected!"},
    {89, 89, "\")\" expected!"},
    {90, 90, "\"=\" expected!"},
    {91, 91, "\":=\" expected!"},
    {92, 92, "FORWARD expected!"},
    {94, 94, "\".\" expected!"},
    {95, 95, "\"%\" expected!"},
    {97, 97, "Invalid FOR control variable!"},
    {113, 113, "Error in statement!"},
    {188, 188, "\"[\" expected!"},
    {189, 189, "\"]\" expected!"},
    {190, 190, "Program Stop or Return expected!"},
    {191, 191, "Event Names must be capitalized!"},
    {192, 192, "Parameter Error!"},
    {193, 193, "AT Var in Parameter not allowed!"},
    {194, 194, "Function value not assigned!"},
    {195, 195, "Wrong parameter type!"},
    {196, 196, "Wrong return type!"},
    {197, 197, "Different parameters against earlier declaration!"},
    {198, 198, "Procedure / Function already defined!"},
    {199, 199, "Number of Parameters exeeds Limit!"},
    {201, 201, "Disk write error!"},
    {202, 202, "Line to long!"},
    {256, 256, "Disk seek error!"},
    {501, 501, "Warning: Nested comment   [type ()]!"},
    {502, 502, "Warning: Nested comment   [type {}]!"},
    {1002, 1002, "Internal Error! -Patchfield overflow -"},
    {1003, 1003, "Internal Error! - unknown Procedure Type -"},
    {1004, 1004, "Internal Error! - Parameter Initialisation -"},
    {1005, 1005, "Internal Error! - not classified error detected!"},
    {1200, 1204, "Internal Error! - ::WriteCode() -"},
    {1210, 1219, "Internal Error! - Factor() -"},
    {1220, 1227, "Internal Error! - DoAssign() -"},
    {1230, 1230, "Internal Error! - DoOp() -"},
    {1240, 1244, "Internal Error! - ::WriteCode() -"},
    {1248, 1249, "Internal Error! - ::WriteCode() -"},
    {1251, 1255, "Internal Error! - ::WriteCode() -"},
    {1301, 1301, "Internal Error! - GetAxisQualifier() -"},
    {1310, 1313, "Internal Error! - Expression() -"},
    {1500, 1500, "Axis-Name expected!"},
    {1501, 1501, "Axis-Specifier expected!"},
    {1502, 1502, "Axis referenced twice!"},
    {1503, 1503, "Unexpected Axis-Specifier!"},
    {1505, 1505, "Only one Axis Specifier allowed!"},
    {1506, 1506, "Unknown Event!"},
    {1507, 1507, "Illegal assignment (read only variable)!"},
    {1508, 1508, "Illegal assignment (write only variable)!"},
    {1509, 1509, "Invalid Bit-Number!"},
    {1510, 1510, "Recursive Task invocation!"},
    {1511, 1511, "Wrong number of axis!"},
    {1512, 1512, "Wrong String Constant!"},
    {1513, 1513, "Wrong Data Type!"},
    {1514, 1514, "illegal assignment!"},
    {1600, 1600, "Invalid Task Number!"},
    {2000, 2000, "Value expected!"},
    {2001, 2001, "New line expected!"},
    {2002, 2002, "Number expected!"},
    {2005, 2005, "Unsupplied address letter!"},
    {2006, 2006, "Invalid Axis number!"},
    {2007, 2007, "Invalid Output number!"},
    {2010, 2010, "Number of subroutine calls expected!"},
    {2011, 2011, "Invalid number of subroutine calls!"},
    {2050, 2050, "Set number expected!"},
    {2051, 2051, "Error in set number!"},
    {2052, 2052, "Unexpected set number!"},
    {2060, 2060, "G-Code number expected!"},
    {2062, 2062, "Unexpected G-Code!"},
    {2064, 2064, "No G-Code is active!"},
    {2070, 2070, "M-Code number expected!"},
    {2073, 2073, "Invalid parameter mix!"},
    {2074, 2074, "() Comment not allowed in M-Codes!"},
    {2075, 2075, "Missing Parameters!"},
    {2076, 2076, "Empty Braces!"},
    {3010, 3010, "Access Type [I / Q] expected!"},
    {3011, 3011, "Data Type [B / W / D / R / S / M / X / L] expected!"},
    {3012, 3012, "Busnumber (constant) expected!"},
    {3013, 3013, "Devicenumber (constant) expected!"},
    {3014, 3014, "Index (constant) expected!"},
    {3015, 3015, "Subindex (constant) expected!"},
    {3016, 3016, "Invalid data type combination!"},
};

constexpr bool MessageTextsInCodeOrder() {
    for (std::size_t i = 0; i < std::size(kMessageTexts); ++i) {
        if (kMessageTexts[i].first > kMessageTexts[i].last) return false;
        if (i > 0 && kMessageTexts[i].first <= kMessageTexts[i - 1].last) return false;
    }
    return true;
}
static_assert(MessageTextsInCodeOrder(), "one row per code, in code order");

// The fixed text of a code; empty for codes whose text is built (5 and 82) and for codes that
// are never reported.
constexpr std::string_view ErrorText(std::int32_t code) {
    for (const MessageText& m : kMessageTexts)
        if (code >= m.first && code <= m.last) return m.text;
    return {};
}

// The code whose fixed text `text` is; 0 for a text that a range of codes shares and for any
// other text, such as the built texts of 5 and 82. The library's read-back functions give texts
// without codes.
constexpr std::int32_t CodeOfText(std::string_view text) {
    for (const MessageText& m : kMessageTexts)
        if (m.text == text) return m.first == m.last ? m.first : 0;
    return 0;
}

// Which file a code 5 message names.
enum class OpenFileKind { Include = 1, MainSource = 2, Output = 3 };

// "Open File(n): " followed by the name, the whole cut to 80 characters.
std::string OpenFileText(OpenFileKind kind, std::string_view name);

// Text of code 82: "\"%s\" in Line %d %s" with the label, the line of the reference and
// "Undefined label in preceding statement part!".
std::string UndefinedLabelText(std::string_view label, std::int32_t line);

inline constexpr int kMaxMessages = 100;
inline constexpr std::size_t kMessageTextMax = 256;
inline constexpr std::size_t kMessageFileMax = 260;

struct Message {
    std::int32_t code = 0;
    std::int32_t line = 0;        // line in the reporting file, from 1
    std::int32_t window = 0;      // editor window of the innermost editor source, 0 when none
    std::int32_t windowLine = 0;  // line within that window
    // Where in the reporting file's line the word the scanner stood on begins (from 1; 0 when it
    // is not on that line), and where the word before it ended (line and column after its last
    // character): a command-line tool marks the word, or the place of a missing ";".
    std::int32_t column = 0;
    std::int32_t previousLine = 0;
    std::int32_t previousEnd = 0;
    char text[kMessageTextMax + 1] = {};
    char file[kMessageFileMax + 1] = {};
};

// Where a report is placed; the scanner answers for its source frames.
struct SourceLocation {
    std::int32_t line = 0;
    std::int32_t window = 0;
    std::int32_t windowLine = 0;
    std::int32_t column = 0;
    std::int32_t previousLine = 0;
    std::int32_t previousEnd = 0;
    std::string_view file;
};

class LocationSource {
  public:
    // The current frame's location, or the main source's when `mainSource` is set.
    virtual SourceLocation Location(bool mainSource) const = 0;

  protected:
    ~LocationSource() = default;
};

class ErrorRecorder {
  public:
    // Clears every record and sets the success flag (start of a compile).
    void Reset();

    void SetLocationSource(const LocationSource* source) { location_ = source; }

    // Records `code` with its table text.
    void Report(std::int32_t code);
    // Records `code` with `text` (cut to 256 characters). Code 82 is placed at the main
    // source. With 100 records stored the record is dropped, except the compile's first error:
    // it takes the place of the last record (then a warning), so that the error that failed
    // the compile can always be read back. A dropped error still clears the success flag.
    void Report(std::int32_t code, std::string_view text);

    // While `code` is not 0, every error is recorded as `code` with its text: a construct that
    // answers whatever goes wrong inside it with one message of its own. Warnings keep their
    // codes. Returns the substitute in force before.
    std::int32_t SetSubstitute(std::int32_t code);

    // Success flag: set by Reset, cleared by the first error.
    bool Ok() const { return ok_; }

    int Count() const { return count_; }
    const Message& At(int index) const { return records_[static_cast<std::size_t>(index)]; }
    // The code of record 0, or 0 without records.
    std::int32_t FirstCode() const { return count_ > 0 ? records_[0].code : 0; }
    // True when a code outside 500..599 was recorded.
    bool HasClassifiedError() const { return classifiedError_; }

  private:
    // Grows record by record up to kMaxMessages and keeps its room across compiles: a compile
    // without messages touches none of the 53 KB that a full store takes.
    std::vector<Message> records_;
    int count_ = 0;
    bool ok_ = true;
    bool classifiedError_ = false;
    std::int32_t substitute_ = 0;
    const LocationSource* location_ = nullptr;
};

}  // namespace zmu::compiler
