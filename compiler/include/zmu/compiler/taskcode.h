// Reading task code files: decoding the instruction stream, printing it, and checking it; and
// writing one instruction by instruction.
//
// The decoder walks the code from byte 1536 instruction by instruction with the operand lists
// of the instruction set; a jump over exactly 28 bytes whose first word is 0 skips an inline
// field-bus descriptor, which is reported as data. The verifier is the oracle for compiler and
// interpreter tests: jump, call, descriptor and handler targets must be instruction boundaries
// inside the code, and the evaluation stack must balance along every path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/compiler/instructions.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/wire/download.h"

namespace zmu::compiler {

// The layout of a task code file: the header, the event block, the code.
inline constexpr std::uint32_t kEventBlockAddress = 1024;
inline constexpr std::uint32_t kEventBlockSize = 512;
inline constexpr std::uint32_t kCodeStart = 1536;
inline constexpr int kEventCount = 8;

// What goes into the header of the output file.
struct OutputSpec {
    std::string path;            // output file
    std::string sourceName;      // bare source name with extension
    std::string outputName;      // bare output name with extension
    std::string identification;  // task code identification text of the model
    std::string dateText;        // form-A date text
    std::int32_t taskNumber = 0;
};

struct DecodedOperand {
    OperandKind kind = OperandKind::Int32;
    std::int32_t value = 0;  // every one-word operand, and the count of an axis list
    float single = 0.0f;
    double dbl = 0.0;
    std::string text;                    // string operand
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

// A task code file written instruction by instruction through the compiler's emitter, for
// code no source compiles to (the task interpreter's tests): the header and the empty event
// block are written when it is made, code follows from byte 1536, and Finish applies the
// patches and the event block and publishes the file.
class TaskCodeWriter {
  public:
    explicit TaskCodeWriter(const OutputSpec& spec);
    ~TaskCodeWriter();
    TaskCodeWriter(const TaskCodeWriter&) = delete;
    TaskCodeWriter& operator=(const TaskCodeWriter&) = delete;

    // The address the next word takes.
    std::uint32_t Address() const;
    // An opcode word carrying source line `line`, and the operand words after it.
    void OpcodeWithLine(std::uint16_t opcode, std::int32_t line);
    void Int32(std::int32_t value);
    void Float(float value);
    void Double(double value);
    void String(std::string_view text);
    // A forward reference: AddPatch before the operand word it patches, ResolvePatch makes the
    // current address its target.
    int AddPatch();
    void ResolvePatch(int index);
    void SetEventHandler(int event, std::int32_t address);
    // Writes the file; false when it could not be written.
    bool Finish();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zmu::compiler
