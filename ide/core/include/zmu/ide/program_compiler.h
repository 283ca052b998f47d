// The compiler built into the IDE: sources and include files come from the open editor windows
// (their unsaved text) through the compiler's source hooks, and the messages of the last compile
// form the error table that the editors show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::compiler {
class Session;
}

namespace zmu::ide {

// The editor windows as the compiler sees them. Windows are numbered from 1; 0 is no window.
class SourceWindows {
  public:
    virtual ~SourceWindows() = default;
    // The window of the active editor, 0 when the active child is no editor.
    virtual int ActiveEditor() const = 0;
    // Every editor window, in window order.
    virtual std::vector<int> Editors() const = 0;
    virtual std::string FileName(int window) const = 0;
    virtual int LineCount(int window) const = 0;
    virtual std::string Line(int window, int line) const = 0;
};

struct CompileRequest {
    std::string source;  // the editor's file name
    int mode = 1;        // 1 compile, 0 syntax check
    bool remote = false;
    bool full_system = false;
    bool din = false;
    bool accept_all = false;
    int task = 0;         // in and out
    int axis_count = 26;  // NumberOfAxes
    int user_variable_cap = 1000;
    std::string system_file;  // model and axis names; empty: axes A1, A2, ...
};

// One entry of the error table.
struct CompilerError {
    std::int32_t code = 0;
    std::int32_t line = 0;
    std::int32_t window = 0;       // editor window the text came from, 0 when none
    std::int32_t window_line = 0;  // 1-based
    std::string text;
    std::string file;
};

class ProgramCompiler {
  public:
    explicit ProgramCompiler(const SourceWindows& windows);
    ~ProgramCompiler();

    // Compiles; 0 on success (warnings allowed), 1 on failure. `request.task` receives the
    // task number the file carries.
    int CompileProgramFile(CompileRequest& request);
    const std::vector<CompilerError>& CompilerErrorTable() const { return errors_; }
    std::string last_object() const { return last_object_; }

  private:
    class Hooks;
    const SourceWindows& windows_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<compiler::Session> session_;
    std::vector<CompilerError> errors_;
    std::string last_object_;
};

// The axes that a task file's motion instructions list (the axis map's own slots), ascending;
// empty when the file cannot be read or is no task file.
std::vector<int> TaskFileAxes(const std::string& path);

// What the log and the status bar say when a started task moves axes whose position loops are
// open: "Task 1: the position loops of axes 0 (X), 1 (Y) are open: nothing moves (...)"; `axes`
// are the axes' labels.
std::string OpenLoopsText(int task, const std::vector<std::string>& axes);

// The QPL keywords of the compiler's own table (upper case as the table spells them).
std::vector<std::string> QplKeywords();

}  // namespace zmu::ide
