#include "compilation.h"
#include "zmu/compiler/taskcode.h"

namespace zmu::compiler {

struct TaskCodeWriter::Parts {
    Compilation compilation;
};

TaskCodeWriter::TaskCodeWriter(const OutputSpec& spec) : parts_(std::make_unique<Parts>()) {
    parts_->compilation.Begin(CompileMode::Compile, kFullSystemAxes);
    parts_->compilation.emitter().Open(spec);
}

TaskCodeWriter::~TaskCodeWriter() = default;

std::uint32_t TaskCodeWriter::Address() const { return parts_->compilation.emitter().Address(); }

void TaskCodeWriter::OpcodeWithLine(std::uint16_t opcode, std::int32_t line) {
    parts_->compilation.emitter().OpcodeWithLine(opcode, line);
}

void TaskCodeWriter::Int32(std::int32_t value) { parts_->compilation.emitter().Int32(value); }

void TaskCodeWriter::Float(float value) { parts_->compilation.emitter().Float(value); }

void TaskCodeWriter::Double(double value) { parts_->compilation.emitter().Double(value); }

void TaskCodeWriter::String(std::string_view text) { parts_->compilation.emitter().String(text); }

int TaskCodeWriter::AddPatch() { return parts_->compilation.emitter().AddPatch(); }

void TaskCodeWriter::ResolvePatch(int index) { parts_->compilation.emitter().ResolvePatch(index); }

void TaskCodeWriter::SetEventHandler(int event, std::int32_t address) {
    parts_->compilation.emitter().SetEventHandler(event, address);
}

bool TaskCodeWriter::Finish() { return parts_->compilation.End(false); }

}  // namespace zmu::compiler
