// The exported functions of libkvc.so over one Library; a mutex serialises the calls.
#include "kvc.h"

#include <cstring>
#include <mutex>

#include "zmu/compiler/library.h"

using zmu::compiler::CompileMode;
using zmu::compiler::Language;
using zmu::compiler::Library;
using zmu::compiler::Message;

namespace {

// A local static is built at the first call, so the mutex is ready even for a call made while
// other modules are still initialising.
std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}

// The one instance behind all the exported functions, so settings made by one call are there for
// the next. Callers hold Lock() while they use it.
Library& Compiler() {
    static Library library;
    return library;
}

// Joins the two 32-bit halves of a double by their bits: low 0 and high 0x3FF00000 give 1.0. Both
// halves go through uint32 first, since a negative `low` widened with its sign would overwrite the
// high half with ones.
double FromHalves(std::int32_t low, std::int32_t high) {
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 |
                               static_cast<std::uint32_t>(low);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Indexes count from 0, and one outside the store gives null. The pointer leads into the library's
// own store, so the caller must hold the lock until it has finished reading.
const Message* Record(std::int32_t index) {
    const auto& messages = Compiler().Messages();
    if (index < 0 || index >= messages.Count()) return nullptr;
    return &messages.At(index);
}

// Copies a record's text, or an empty text without the record.
std::int32_t CopyText(char* out, const char* text) {
    // A null `out` is the one case reported as -1; a missing record still returns 0, with an empty
    // text.
    if (out == nullptr) return -1;
    // No buffer size is passed, so `out` must have room for the whole text and its closing zero.
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = 0;
    return 0;
}

std::int32_t Run(const char* source, std::int32_t axes, Language language, CompileMode mode) {
    // Held for the whole compile, so a call from another thread, even one that only asks for the
    // error count, waits until it ends.
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().Compile(source, axes, language, mode);
}

}  // namespace

extern "C" {

int32_t QplCompile(const char* source, int32_t axes) {
    return Run(source, axes, Language::Qpl, CompileMode::Compile);
}

int32_t QplSyntaxCheck(const char* source, int32_t axes) {
    return Run(source, axes, Language::Qpl, CompileMode::Check);
}

int32_t CncCompile(const char* source, int32_t axes) {
    return Run(source, axes, Language::Din, CompileMode::Compile);
}

int32_t CncSyntaxCheck(const char* source, int32_t axes) {
    return Run(source, axes, Language::Din, CompileMode::Check);
}

int32_t DefIpolAxis(int32_t mask) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().DefIpolAxis(mask);
    return 0;
}

int32_t GetErrNum(void) {
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().Messages().Count();
}

int32_t GetErrLineX(int32_t index) {
    std::lock_guard<std::mutex> lock(Lock());
    const Message* m = Record(index);
    // Without a record the line is 0.
    return m != nullptr ? m->line : 0;
}

int32_t GetErrLine(void) {
    // Takes no lock here, because GetErrLineX takes it and a std::mutex must not be locked twice
    // by one thread. GetErrText and GetErrFileName follow the same rule.
    return GetErrLineX(0);
}

int32_t GetErrTextX(char* text, int32_t index) {
    std::lock_guard<std::mutex> lock(Lock());
    const Message* m = Record(index);
    return CopyText(text, m != nullptr ? m->text : nullptr);
}

int32_t GetErrText(char* text) {
    return GetErrTextX(text, 0);
}

int32_t GetErrFileNameX(char* name, int32_t index) {
    std::lock_guard<std::mutex> lock(Lock());
    const Message* m = Record(index);
    return CopyText(name, m != nullptr ? m->file : nullptr);
}

int32_t GetErrFileName(char* name) {
    return GetErrFileNameX(name, 0);
}

int32_t SetSystemDatName(const char* path) {
    std::lock_guard<std::mutex> lock(Lock());
    // Turns the library's true into 0 and false into 1, as the other file name setters do.
    return Compiler().SetSystemDatName(path) ? 0 : 1;
}

int32_t SetPreIncFileName(const char* path) {
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().SetPreIncFileName(path) ? 0 : 1;
}

int32_t SetPostIncFileName(const char* path) {
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().SetPostIncFileName(path) ? 0 : 1;
}

int32_t SetCncFileName(const char* path) {
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().SetCncFileName(path) ? 0 : 1;
}

int32_t SetUnits(void* table, int32_t code) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetUnits(table, code);
    return 0;
}

int32_t SetUserSpecCode(void* table) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetUserSpecCode(table);
    return 0;
}

// The double arrives as two 32-bit integers, low half first.
int32_t SetTRVL(int32_t low, int32_t high) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetTRVL(FromHalves(low, high));
    return 0;
}

int32_t SetTRAC(int32_t low, int32_t high) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetTRAC(FromHalves(low, high));
    return 0;
}

int32_t SetTaskNum(int32_t task) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetTaskNum(task);
    // Hands back the number it was given, not a status.
    return task;
}

int32_t UseLineNumbers(int32_t flag) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().UseLineNumbers(flag != 0);
    // Returns 0 when the flag is switched on and 1 when it is off, the reverse of
    // SetCaseInsensitive.
    return flag != 0 ? 0 : 1;
}

int32_t SetCaseInsensitive(int32_t flag) {
    std::lock_guard<std::mutex> lock(Lock());
    Compiler().SetCaseInsensitive(flag != 0);
    return flag != 0 ? 1 : 0;
}

int32_t GetSymAxisName(int32_t axis, char* name) {
    std::lock_guard<std::mutex> lock(Lock());
    return Compiler().GetSymAxisName(axis, name);
}

}  // extern "C"
