#include "zmu/compiler/session.h"

namespace zmu::compiler {

Session::Session() : scanner_(*this), symbols_(*this), emitter_(*this) {
    errors_.SetLocationSource(&scanner_);
    emitter_.Types().AttachReporter(&errors_);
}

Session::~Session() = default;

void Session::SetHooks(SourceHooks* hooks) { hooks_ = hooks != nullptr ? hooks : &fileHooks_; }

bool Session::Begin(CompileMode mode, std::int32_t axisCount) {
    if (active_) return false;
    active_ = true;
    mode_ = mode;
    errors_.Reset();
    scanner_.Reset();
    symbols_.Reset();
    emitter_.Reset(mode == CompileMode::Compile);
    notes_.clear();
    axisCount_ = callerAxisCount_ = axisCount;
    return true;
}

void Session::AddNote(std::string text) {
    const SourceLocation where = scanner_.Location(false);
    notes_.push_back({std::string(where.file), where.line, std::move(text)});
}

bool Session::End(bool parseFailed) {
    if (!active_) return errors_.Ok();
    const bool ok = emitter_.Finish(parseFailed);
    scanner_.CloseAll();
    symbols_.Reset();
    axisCount_ = callerAxisCount_;
    active_ = false;
    return ok;
}

}  // namespace zmu::compiler
