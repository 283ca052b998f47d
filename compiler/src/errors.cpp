#include "zmu/compiler/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zmu::compiler {

namespace {

constexpr std::string_view kWriteCodeText = "Internal Error! - ::WriteCode() -";

bool IsWriteCodeInternal(std::int32_t code) {
    return (code >= 1200 && code <= 1204) || (code >= 1240 && code <= 1244) || code == 1248 ||
           code == 1249 || (code >= 1251 && code <= 1255);
}

void CopyBounded(char* dest, std::size_t max, std::string_view text) {
    const std::size_t n = std::min(max, text.size());
    if (n > 0) std::memcpy(dest, text.data(), n);
    std::memset(dest + n, 0, max + 1 - n);
}

}  // namespace

std::string_view ErrorText(std::int32_t code) {
    if (IsWriteCodeInternal(code)) return kWriteCodeText;
    if (code >= 1210 && code <= 1219) return "Internal Error! - Factor() -";
    if (code >= 1220 && code <= 1227) return "Internal Error! - DoAssign() -";
    if (code >= 1310 && code <= 1313) return "Internal Error! - Expression() -";
    switch (code) {
        case 1: return "Out of memory!\n";
        case 2: return "Identifier expected!";
        case 3: return "Unknown identifier!";
        case 4: return "Duplicate identifier!";
        case 6: return "Error in double constant!";
        case 7: return "Error in integer constant!";
        case 9: return "Too many nested files!";
        case 12: return "Type identifier expected!";
        case 17: return "Invalid Compiler directive!";
        case 26: return "Type mismatch!";
        case 31: return "Constant expected!";
        case 35: return "Label identifier expected!";
        case 36: return "\"BEGIN\" expected!";
        case 37: return "\"END\" expected!";
        case 38: return "Patch other than Label, Function or Procedure not allowed!";
        case 40: return "Boolean expression expected!";
        case 41: return "Operand types do not match operator!";
        case 42: return "Error in expression!";
        case 43: return "Illegal assignment!";
        case 50: return "DO expected!";
        case 57: return "THEN expected!";
        case 58: return "TO or DOWNTO expected!";
        case 60: return "Nested procedures are not allowed!";
        case 81: return "Label already defined!";
        case 84: return "Module name expected!";
        case 85: return "\";\" expected!";
        case 86: return "\":\" expected!";
        case 87: return "\",\" expected!";
        case 88: return "\"(\" expected!";
        case 89: return "\")\" expected!";
        case 90: return "\"=\" expected!";
        case 91: return "\":=\" expected!";
        case 92: return "FORWARD expected!";
        case 94: return "\".\" expected!";
        case 95: return "\"%\" expected!";
        case 97: return "Invalid FOR control variable!";
        case 113: return "Error in statement!";
        case 188: return "\"[\" expected!";
        case 189: return "\"]\" expected!";
        case 190: return "Program Stop or Return expected!";
        case 191: return "Event Names must be capitalized!";
        case 192: return "Parameter Error!";
        case 193: return "AT Var in Parameter not allowed!";
        case 194: return "Function value not assigned!";
        case 195: return "Wrong parameter type!";
        case 196: return "Wrong return type!";
        case 197: return "Different parameters against earlier declaration!";
        case 198: return "Procedure / Function already defined!";
        case 199: return "Number of Parameters exeeds Limit!";
        case 201: return "Disk write error!";
        case 202: return "Line to long!";
        case 256: return "Disk seek error!";
        case 501: return "Warning: Nested comment   [type ()]!";
        case 502: return "Warning: Nested comment   [type {}]!";
        case 1002: return "Internal Error! -Patchfield overflow -";
        case 1003: return "Internal Error! - unknown Procedure Type -";
        case 1004: return "Internal Error! - Parameter Initialisation -";
        case 1005: return "Internal Error! - not classified error detected!";
        case 1230: return "Internal Error! - DoOp() -";
        case 1301: return "Internal Error! - GetAxisQualifier() -";
        case 1500: return "Axis-Name expected!";
        case 1501: return "Axis-Specifier expected!";
        case 1502: return "Axis referenced twice!";
        case 1503: return "Unexpected Axis-Specifier!";
        case 1505: return "Only one Axis Specifier allowed!";
        case 1506: return "Unknown Event!";
        case 1507: return "Illegal assignment (read only variable)!";
        case 1508: return "Illegal assignment (write only variable)!";
        case 1509: return "Invalid Bit-Number!";
        case 1510: return "Recursive Task invocation!";
        case 1511: return "Wrong number of axis!";
        case 1512: return "Wrong String Constant!";
        case 1513: return "Wrong Data Type!";
        case 1514: return "illegal assignment!";
        case 1600: return "Invalid Task Number!";
        case 2000: return "Value expected!";
        case 2001: return "New line expected!";
        case 2002: return "Number expected!";
        case 2005: return "Unsupplied address letter!";
        case 2006: return "Invalid Axis number!";
        case 2007: return "Invalid Output number!";
        case 2010: return "Number of subroutine calls expected!";
        case 2011: return "Invalid number of subroutine calls!";
        case 2050: return "Set number expected!";
        case 2051: return "Error in set number!";
        case 2052: return "Unexpected set number!";
        case 2060: return "G-Code number expected!";
        case 2062: return "Unexpected G-Code!";
        case 2064: return "No G-Code is active!";
        case 2070: return "M-Code number expected!";
        case 2073: return "Invalid parameter mix!";
        case 2074: return "() Comment not allowed in M-Codes!";
        case 2075: return "Missing Parameters!";
        case 2076: return "Empty Braces!";
        case 3010: return "Access Type [I / Q] expected!";
        case 3011: return "Data Type [B / W / D / R / S / M / X / L] expected!";
        case 3012: return "Busnumber (constant) expected!";
        case 3013: return "Devicenumber (constant) expected!";
        case 3014: return "Index (constant) expected!";
        case 3015: return "Subindex (constant) expected!";
        case 3016: return "Invalid data type combination!";
        default: return {};
    }
}

std::string OpenFileText(OpenFileKind kind, std::string_view name) {
    std::string text = "Open File(";
    text += static_cast<char>('0' + static_cast<int>(kind));
    text += "): ";
    text += name;
    if (text.size() > 80) text.resize(80);
    return text;
}

std::string UndefinedLabelText(std::string_view label, std::int32_t line) {
    std::string text = "\"";
    text += label;
    text += "\" in Line ";
    text += std::to_string(line);
    text += " Undefined label in preceding statement part!";
    return text;
}

void ErrorRecorder::Reset() {
    count_ = 0;
    ok_ = true;
    classifiedError_ = false;
    substitute_ = 0;
}

std::int32_t ErrorRecorder::SetSubstitute(std::int32_t code) {
    const std::int32_t before = substitute_;
    substitute_ = code;
    return before;
}

void ErrorRecorder::Report(std::int32_t code) { Report(code, ErrorText(code)); }

void ErrorRecorder::Report(std::int32_t code, std::string_view text) {
    const bool warning = IsWarning(code);
    if (!warning && substitute_ != 0 && code != substitute_) {
        code = substitute_;
        text = ErrorText(code);
    }
    if (!warning) {
        ok_ = false;
        classifiedError_ = true;
    }
    if (count_ >= kMaxMessages) return;

    Message& m = records_[static_cast<std::size_t>(count_)];
    SourceLocation where;
    if (location_ != nullptr) where = location_->Location(code == kErrUndefinedLabel);
    m.code = code;
    m.line = where.line;
    m.window = where.window;
    m.windowLine = where.windowLine;
    CopyBounded(m.text, kMessageTextMax, text);
    CopyBounded(m.file, kMessageFileMax, where.file);
    ++count_;
}

}  // namespace zmu::compiler
