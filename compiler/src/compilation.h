// One compilation: the stages of a compile (scanner, symbol tables, emitter) and the state they
// share (mode, axis count), on a session that keeps the messages and the source hooks.
//
// The compile driver makes one for every compile; the parser runs on it. It is the scanner's
// host: the source hooks come from the session, FULLSYSTEM raises the axis count, the task
// directive goes to the emitter and an INTEGER constant's value comes from the symbol tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "emitter.h"
#include "scanner.h"
#include "symbols.h"
#include "zmu/compiler/session.h"

namespace zmu::compiler {

class Compilation : public ScannerHost {
  public:
    explicit Compilation(Session& session);
    // A compilation on a session of its own (the stages' tests and benchmarks).
    Compilation();
    ~Compilation();
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;

    Session& session() { return session_; }
    ErrorRecorder& errors() { return session_.errors(); }
    const ErrorRecorder& errors() const { return session_.errors(); }
    Scanner& scanner() { return scanner_; }
    const Scanner& scanner() const { return scanner_; }
    SymbolTables& symbols() { return symbols_; }
    Emitter& emitter() { return emitter_; }
    const Emitter& emitter() const { return emitter_; }

    // Starts the compile: clears the session's messages, the scanner, the symbols and the
    // emitter, and keeps the caller's axis count aside. False (and nothing changed) while a
    // compilation of the session is running.
    bool Begin(CompileMode mode, std::int32_t axisCount);
    // Ends it: finishes the output (see Emitter::Finish) and leaves its write failure with the
    // session, closes every source frame, drops the symbols and restores the caller's axis
    // count. Returns true when the compile succeeded (warnings allowed).
    bool End(bool parseFailed);
    bool Active() const { return active_; }

    CompileMode mode() const { return mode_; }
    bool CompileModeOn() const { return mode_ == CompileMode::Compile; }

    // Axis count of this compile; the FULLSYSTEM directive raises it to 26.
    std::int32_t AxisCount() const { return axisCount_; }

    // The session's source hooks (see Session::SetHooks).
    void SetHooks(SourceHooks* hooks) { session_.SetHooks(hooks); }
    SourceHooks& hooks() override { return session_.hooks(); }
    void SetFullSystem() override { axisCount_ = kFullSystemAxes; }
    // The task directive's task, kept by the emitter.
    void SetDirectiveTask(std::int32_t task) override { emitter_.SetDirectiveTask(task); }
    // The INTEGER constant `name` of the symbol tables.
    bool IntegerConstant(std::string_view name, const NameKey& key, std::int32_t& value) override;

    // A note at the scanner's current file and line.
    void AddNote(std::string text);

  private:
    Compilation(Session* session, bool owned);

    std::unique_ptr<Session> own_;
    Session& session_;
    Scanner scanner_;
    Emitter emitter_;
    SymbolTables symbols_;

    bool active_ = false;
    CompileMode mode_ = CompileMode::Check;
    std::int32_t axisCount_ = 0;
    std::int32_t callerAxisCount_ = 0;
};

}  // namespace zmu::compiler
