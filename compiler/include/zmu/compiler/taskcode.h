// Reading task code files: decoding the instruction stream, printing it, and checking it.
//
// The decoder walks the code from byte 1536 instruction by instruction with the operand lists
// of the instruction set; a jump over exactly 28 bytes whose first word is 0 skips an inline
// field-bus descriptor, which is reported as data. The verifier is the oracle for compiler and
// interpreter tests: jump, call, descriptor and handler targets must be instruction boundaries
// inside the code, and the evaluation stack must balance along every path.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zmu/compiler/instructions.h"
#include "zmu/compiler/symbols.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/wire/download.h"

namespace zmu::compiler {

struct DecodedOperand {
    OperandKind kind = OperandKind::Int32;
    std::int32_t value = 0;  // every one-word operand, and the count of an axis list
    float single = 0.0f;
    double dbl = 0.0;
    std::string text;                     // string operand
    std::vector<std::uint32_t> entries;  // axis list entries
};

struct DecodedInstruction {
    std::uint32_t address = 0;
    std::uint32_t size = 0;  // bytes, operands included
    std::uint16_t opcode = 0;
    std::uint16_t line = 0;
    const OpcodeInfo* info = nullptr;  // nullptr: no instruction of the set
    std::vector<DecodedOperand> operands;
    // Inline field-bus descriptor (data after a jump over it): address and size of the data.
    bool isDescriptor = false;
    FieldBusDescriptor descriptor{};
};

struct TaskCodeFile {
    sysdata::FileHeader header{};
    std::array<std::int32_t, 8> events{};
    std::uint32_t size = 0;  // bytes in the file
    std::vector<DecodedInstruction> code;
    // Problems found while decoding (unknown opcode, truncated operands); decoding stops at
    // the first.
    std::vector<std::string> problems;
};

// Decodes a whole file. False when it is shorter than the header and the event block.
bool DecodeTaskCode(std::span<const std::uint8_t> bytes, TaskCodeFile& file);

// One line per instruction: address, source line, mnemonic, operands.
std::string FormatInstruction(const DecodedInstruction& instruction);
// The header lines (task, names, identification, date, event handlers).
std::string FormatHeader(const TaskCodeFile& file);

// Every problem the verifier finds in the code; empty when the code passes. A file without
// code (it ends where the code begins) is refused: its task would start past its end.
std::vector<std::string> VerifyTaskCode(const TaskCodeFile& file);

// The header fields the controller checks at download: the task number must be 0 to 3 (the
// download's own check, zmu/wire/download.h), and the identification must name a task code
// file of a known controller model ("CNC ZMU-7100 V2.60", "CNC ZMU-9 V2.60", ...; any version).
// Problems in the verifier's form; empty when the header passes. The controller's download
// takes only its own model's identification (DownloadVerdictOf tells).
std::vector<std::string> CheckTaskCodeHeader(const TaskCodeFile& file);

// The controller's download verdict on the file's header.
wire::DownloadVerdict DownloadVerdictOf(const TaskCodeFile& file);

}  // namespace zmu::compiler
