// One compiler session: the messages of a compilation and where its sources come from.
//
// The session holds the message recorder, the notes and the source hooks; a compilation runs on
// it (CompileSource, driver.h) and leaves its messages there, readable until the next compile of
// the session begins. A session serves one compilation at a time; separate sessions are
// independent of each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zmu/compiler/errors.h"

namespace zmu::compiler {

enum class CompileMode {
    Check = 0,    // syntax check: nothing is written
    Compile = 1,  // compile and write the task code file
};

inline constexpr std::int32_t kFullSystemAxes = 26;

// Where source text comes from when it does not come from files. The default answers read
// everything from files, as the compiler library does.
class SourceHooks {
  public:
    virtual ~SourceHooks() = default;
    // The editor window that holds the main source, or -1 to read the source file.
    virtual int OpenMainSource() { return -1; }
    // Copies line `lineIndex` (0 for the first) of editor window `window`, with a line feed
    // appended, into `buffer` of `capacity` bytes. Returns the bytes written, 0 at the end of
    // the text, -1 when the line does not fit (512 characters or more).
    virtual int ReadLine(int /*window*/, int /*lineIndex*/, char* /*buffer*/, int /*capacity*/) {
        return 0;
    }
    // The editor window whose file name equals `name` without regard to case, or -1 to read
    // the include file.
    virtual int OpenInclude(std::string_view /*name*/) { return -1; }
};

// What a compile found worth saying that is no message of its own (the message table is
// fixed): a program that compiles but may not do what its writer meant. Read by the tools after
// the compile; the code is the same with or without them.
struct CompileNote {
    std::string file;
    std::int32_t line = 0;
    std::string text;
};

class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ErrorRecorder& errors() { return errors_; }
    const ErrorRecorder& errors() const { return errors_; }

    // Source hooks used by the next compiles; nullptr restores reading from files.
    void SetHooks(SourceHooks* hooks);
    SourceHooks& hooks() { return *hooks_; }

    // Starts the messages of a compilation: clears the messages, the notes and the write
    // failure. False (and nothing changed) while a compilation of this session is running.
    bool Begin();
    void End() { active_ = false; }
    bool Active() const { return active_; }

    // The notes of the last compile, in the order found.
    const std::vector<CompileNote>& Notes() const { return notes_; }
    void AddNote(CompileNote note) { notes_.push_back(std::move(note)); }

    // Why the last compile's output could not be opened or written ("cannot be written: No
    // space left on device", ...), to follow the output's name; empty when nothing failed. The
    // messages' texts are fixed and carry no reason.
    const std::string& WriteFailure() const { return writeFailure_; }
    void SetWriteFailure(std::string why) { writeFailure_ = std::move(why); }

  private:
    ErrorRecorder errors_;
    SourceHooks fileHooks_;
    SourceHooks* hooks_ = &fileHooks_;
    bool active_ = false;
    std::vector<CompileNote> notes_;
    std::string writeFailure_;
};

}  // namespace zmu::compiler
