// One compiler session: all state of a compilation in one object.
//
// The session owns the message recorder, the scanner, the symbol tables and the emitter, and
// the few values they share (mode, axis count, source hooks). Its messages stay readable after
// a compile until the next one begins. A session runs one compilation at a time; separate
// sessions are independent of each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/compiler/emitter.h"
#include "zmu/compiler/errors.h"
#include "zmu/compiler/scanner.h"
#include "zmu/compiler/symbols.h"

namespace zmu::compiler {

enum class CompileMode {
    Check = 0,    // syntax check: nothing is written
    Compile = 1,  // compile and write the task code file
};

inline constexpr std::int32_t kFullSystemAxes = 26;

// What a compile found worth saying that is no message of its own (the message table is
// fixed): a program that compiles but may not do what its writer meant. Read by the tools after
// the compile; the code is the same with or without them.
struct CompileNote {
    std::string file;
    std::int32_t line = 0;
    std::string text;
};

class Session : public ScannerHost {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ErrorRecorder& errors() { return errors_; }
    const ErrorRecorder& errors() const { return errors_; }
    Scanner& scanner() { return scanner_; }
    const Scanner& scanner() const { return scanner_; }
    SymbolTables& symbols() { return symbols_; }
    Emitter& emitter() { return emitter_; }
    const Emitter& emitter() const { return emitter_; }

    // Source hooks used by the next compiles; nullptr restores reading from files.
    void SetHooks(SourceHooks* hooks);
    SourceHooks& hooks() override { return *hooks_; }

    // Starts a compilation: clears the messages, the scanner, the symbols and the emitter, and
    // keeps the caller's axis count aside. False (and nothing changed) while a compilation of
    // this session is running.
    bool Begin(CompileMode mode, std::int32_t axisCount);
    // Ends it: finishes the output (see Emitter::Finish), closes every source frame, drops the
    // symbols and restores the caller's axis count. Returns true when the compile succeeded
    // (warnings allowed).
    bool End(bool parseFailed);
    bool Active() const { return active_; }

    CompileMode mode() const { return mode_; }
    bool CompileModeOn() const { return mode_ == CompileMode::Compile; }

    // Axis count of this compile; the FULLSYSTEM directive raises it to 26.
    std::int32_t AxisCount() const { return axisCount_; }
    void SetFullSystem() override { axisCount_ = kFullSystemAxes; }

    // The task directive's task, kept by the emitter.
    void SetDirectiveTask(std::int32_t task) override;
    // The INTEGER constant `name` of the symbol tables.
    bool IntegerConstant(std::string_view name, const NameKey& key, std::int32_t& value) override;

    // The notes of the last compile, in the order found.
    const std::vector<CompileNote>& Notes() const { return notes_; }
    // A note at the scanner's current file and line.
    void AddNote(std::string text);

private:
    ErrorRecorder errors_;
    Scanner scanner_;
    Emitter emitter_;
    SymbolTables symbols_;
    SourceHooks fileHooks_;
    SourceHooks* hooks_ = &fileHooks_;

    bool active_ = false;
    CompileMode mode_ = CompileMode::Check;
    std::int32_t axisCount_ = 0;
    std::int32_t callerAxisCount_ = 0;
    std::vector<CompileNote> notes_;
};

}  // namespace zmu::compiler
