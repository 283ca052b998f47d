// The compiler's message recorder and its table of codes and texts.
//
// Every part of the compiler reports through one recorder: a numbered code and a text, stored
// with the source file and line where the scanner stands. Codes 500 to 599 are warnings; any
// other code makes the compile fail, and the first error ends it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
    kErrWriteCode = 1200,          // 1200..1204, 1240..1244, 1248, 1249, 1251..1255
    kErrFactor = 1210,             // 1210..1219
    kErrDoAssign = 1220,           // 1220..1227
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

constexpr bool IsWarning(std::int32_t code) { return code >= 500 && code <= 599; }

// The fixed text of a code; empty for codes whose text is built (5 and 82) and for codes that
// are never reported.
std::string_view ErrorText(std::int32_t code);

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
    char text[kMessageTextMax + 1] = {};
    char file[kMessageFileMax + 1] = {};
};

// Where a report is placed; the scanner answers for its source frames.
struct SourceLocation {
    std::int32_t line = 0;
    std::int32_t window = 0;
    std::int32_t windowLine = 0;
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
    // source. With 100 records stored the record is dropped; an error still clears the
    // success flag, so that a compile whose error could not be recorded never succeeds.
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
    std::array<Message, kMaxMessages> records_{};
    int count_ = 0;
    bool ok_ = true;
    bool classifiedError_ = false;
    std::int32_t substitute_ = 0;
    const LocationSource* location_ = nullptr;
};

}  // namespace zmu::compiler
