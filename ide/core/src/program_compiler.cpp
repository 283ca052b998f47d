/*
 * Connects the compiler session to the open editor windows and turns a compile request into its
 * options. The session asks for source text through Hooks, so it reads what the editors hold and
 * not the files on disk. CompileProgramFile fills the options, runs the session and copies its
 * messages into errors_, which describes the latest run. TaskFileAxes and OpenLoopsText stand
 * apart from the session: one reads the axes out of a compiled task file, the other words a notice
 * about open loops.
 */
#include "zmu/ide/program_compiler.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <span>

#include "zmu/compiler/driver.h"
#include "zmu/compiler/session.h"
#include "zmu/compiler/systemfile.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/ide/editor_rules.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/axislist.h"

namespace zmu::ide {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Answers the compiler's requests for source lines. It keeps only a reference to the windows,
// which must therefore outlive the ProgramCompiler.
class ProgramCompiler::Hooks : public compiler::SourceHooks {
  public:
    explicit Hooks(const SourceWindows& w) : w_(w) {}
    int OpenMainSource() override {
        const int window = w_.ActiveEditor();
        // Window numbers start at 1 here; zero or less means that no editor is active and becomes
        // -1.
        return window > 0 ? window : -1;
    }
    int ReadLine(int window, int line, char* buffer, int capacity) override {
        if (line < 0 || line >= w_.LineCount(window)) return 0;
        return CopySourceLine(w_.Line(window, line), buffer, capacity);
    }
    int OpenInclude(std::string_view name) override {
        // An include is found only if it is open in an editor. The name is compared without regard
        // to case, and the first match wins.
        for (int window : w_.Editors())
            if (same_ignoring_case(w_.FileName(window), name)) return window;
        return -1;
    }

  private:
    const SourceWindows& w_;
};

ProgramCompiler::ProgramCompiler(const SourceWindows& windows)
    : windows_(windows),
      hooks_(std::make_unique<Hooks>(windows)),
      session_(std::make_unique<compiler::Session>()) {
    // The session gets a plain pointer; hooks_ keeps the object alive for it.
    session_->SetHooks(hooks_.get());
}

// Defined here because destroying hooks_ needs the complete Hooks class.
ProgramCompiler::~ProgramCompiler() = default;

int ProgramCompiler::CompileProgramFile(CompileRequest& r) {
    const CompilePaths paths = MakeCompilePaths(r.source);
    compiler::CompileOptions o;
    o.source = paths.source;
    o.output = paths.object;
    o.sourceName = paths.source_name;
    o.outputName = paths.object_name;
    o.axisCount =
        std::clamp(r.full_system ? compiler::kFullSystemAxes : r.axis_count, 0, compiler::kMaxAxes);
    const auto file = std::make_unique<compiler::SystemFile>();
    const bool have_system =
        !r.system_file.empty() && compiler::LoadSystemFile(0, r.system_file.c_str(), *file);
    // Without a system file that loads, the axes are called A1, A2 and so on, and the model in the
    // options keeps its default.
    for (std::size_t i = 0; i < o.axisNames.size(); ++i)
        o.axisNames[i] = have_system ? std::string(sysdata::AxisName(file->axis[i]))
                                     : "A" + std::to_string(i + 1);
    if (have_system) o.model = sysdata::ModelFromSysfileHeader(file->header);
    o.taskNumber = r.task;
    o.din = r.din;
    o.acceptAllSystemParameters = r.accept_all;
    o.userVariableLimit = r.user_variable_cap;
    // Set before compiling, so it names the object file after a failed run or a mere check as
    // well.
    last_object_ = paths.object;

    // CompileSource may change the task number; the result goes back into the request whether or
    // not the run succeeds.
    std::int32_t task = r.task;
    const bool ok = compiler::CompileSource(
        *session_, r.mode == 1 ? compiler::CompileMode::Compile : compiler::CompileMode::Check, o,
        &task);
    r.task = task;
    errors_.clear();
    const auto& rec = session_->errors();
    for (int i = 0; i < rec.Count(); ++i) {
        const compiler::Message& m = rec.At(i);
        errors_.push_back({m.code, m.line, m.window, m.windowLine, m.text, m.file});
    }
    return ok ? 0 : 1;
}

std::vector<std::string> QplKeywords() {
    return compiler::QplKeywordWords();
}

// Gives the axes in ascending order without duplicates. A file that cannot be read or decoded
// gives an empty list, just like one that uses no axis.
std::vector<int> TaskFileAxes(const std::string& path) {
    std::string text;
    compiler::TaskCodeFile file;
    if (!compiler::ReadRegularFile(path, text) ||
        !compiler::DecodeTaskCode(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), file))
        return {};
    // An axis list entry is the byte offset of the axis variable in the task's axis map, one int32
    // per axis; the map names axis k in slot k unless the program reassigns it.
    std::set<int> used;
    for (const auto& instruction : file.code)
        for (const auto& operand : instruction.operands)
            for (const std::uint32_t entry : operand.entries)
                if (const auto e = wire::DecodeAxisEntry(entry); e && e->axis % 4 == 0)
                    used.insert(static_cast<int>(e->axis / 4));
    return {used.begin(), used.end()};
}

std::string OpenLoopsText(int task, const std::vector<std::string>& axes) {
    std::string list;
    // The first name brings its own leading space, so the sentence around the list has none:
    // "loops of axes A1, A3 are open".
    for (const std::string& a : axes) list += (list.empty() ? " " : ", ") + a;
    const bool one = axes.size() == 1;
    return "Task " + std::to_string(task) + ": the position " +
           (one ? "loop of axis" : "loops of axes") + list + (one ? " is" : " are") +
           " open: nothing moves (close " + (one ? "it" : "them") +
           " with \"Close Loop\" in the Motion Tools)";
}

}  // namespace zmu::ide
