#include "zmu/compiler/session.h"

namespace zmu::compiler {

Session::Session()
    : scanner_(*this, errors_), emitter_(errors_, scanner_), symbols_(errors_, scanner_, emitter_) {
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

void Session::SetDirectiveTask(std::int32_t task) { emitter_.SetDirectiveTask(task); }

bool Session::IntegerConstant(std::string_view name, const NameKey& key, std::int32_t& value) {
    const auto* c = dynamic_cast<const CConst*>(symbols_.Lookup(name, key, '\0'));
    if (c == nullptr || c->type != ValueType::Integer) return false;
    value = c->intValue;
    return true;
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
