/*
 * Forwards each write of task code to the emitter of one compilation, which the constructor begins
 * and opens for the given output and Finish ends.
 */
#include "compilation.h"
#include "zmu/compiler/taskcode.h"

namespace zmu::compiler {

struct TaskCodeWriter::Parts {
    Compilation compilation;
    Emitter& e() { return compilation.emitter(); }
};

TaskCodeWriter::TaskCodeWriter(const OutputSpec& spec) : parts_(std::make_unique<Parts>()) {
    parts_->compilation.Begin(CompileMode::Compile, kFullSystemAxes);
    parts_->e().Open(spec);
}

// Has to be defined in this file, because unique_ptr can delete Parts only where that type is
// complete.
TaskCodeWriter::~TaskCodeWriter() = default;

std::uint32_t TaskCodeWriter::Address() const {
    // Compiles in a const method because unique_ptr does not pass constness on to Parts, whose e()
    // is non-const.
    return parts_->e().Address();
}

void TaskCodeWriter::OpcodeWithLine(std::uint16_t opcode, std::int32_t line) {
    parts_->e().OpcodeWithLine(opcode, line);
}

void TaskCodeWriter::Int32(std::int32_t value) {
    parts_->e().Int32(value);
}

void TaskCodeWriter::Float(float value) {
    parts_->e().Float(value);
}

void TaskCodeWriter::Double(double value) {
    parts_->e().Double(value);
}

void TaskCodeWriter::String(std::string_view text) {
    parts_->e().String(text);
}

int TaskCodeWriter::AddPatch() {
    return parts_->e().AddPatch();
}

void TaskCodeWriter::ResolvePatch(int index) {
    parts_->e().ResolvePatch(index);
}

void TaskCodeWriter::SetEventHandler(int event, std::int32_t address) {
    parts_->e().SetEventHandler(event, address);
}

// The destructor does not call this, so the caller must; End's result is passed on only here.
bool TaskCodeWriter::Finish() {
    return parts_->compilation.End(false);
}

}  // namespace zmu::compiler
