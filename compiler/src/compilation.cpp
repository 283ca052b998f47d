/*
 * Runs a compile as a Begin and End pair on a session that is borrowed or owned. The constructor
 * links the session's error recorder to the scanner, which gives messages their place, and the
 * destructor unlinks it. While active_ is set a second Begin is refused; End without a Begin
 * changes nothing and returns the recorder's state.
 */
#include "compilation.h"

namespace zmu::compiler {

Compilation::Compilation(Session& session) : Compilation(&session, false) {}

Compilation::Compilation() : Compilation(new Session, true) {}

Compilation::Compilation(Session* session, bool owned)
    : own_(owned ? session : nullptr),
      session_(*session),
      scanner_(*this, session->errors()),
      emitter_(session->errors(), scanner_),
      symbols_(session->errors(), scanner_, emitter_) {
    errors().SetLocationSource(&scanner_);
    emitter_.Types().AttachReporter(&errors());
}

Compilation::~Compilation() {
    if (active_) session_.End();
    // A borrowed session can outlive this object, so its recorder must not keep a pointer to the
    // scanner.
    errors().SetLocationSource(nullptr);
}

bool Compilation::Begin(CompileMode mode, std::int32_t axisCount) {
    if (active_ || !session_.Begin()) return false;
    active_ = true;
    mode_ = mode;
    scanner_.Reset();
    symbols_.Reset();
    emitter_.Reset(mode == CompileMode::Compile);
    axisCount_ = callerAxisCount_ = axisCount;
    return true;
}

void Compilation::AddNote(std::string text) {
    const SourceLocation where = scanner_.Location(false);
    session_.AddNote({std::string(where.file), where.line, std::move(text)});
}

bool Compilation::IntegerConstant(std::string_view name, const NameKey& key, std::int32_t& value) {
    // The cast turns both an unknown name and a symbol that is no constant into null.
    const auto* c = dynamic_cast<const CConst*>(symbols_.Lookup(name, key, '\0'));
    if (c == nullptr || c->type != ValueType::Integer) return false;
    value = c->intValue;
    return true;
}

bool Compilation::End(bool parseFailed) {
    if (!active_) return errors().Ok();
    const bool ok = emitter_.Finish(parseFailed);
    session_.SetWriteFailure(emitter_.WriteFailure());
    scanner_.CloseAll();
    symbols_.Reset();
    axisCount_ = callerAxisCount_;
    active_ = false;
    session_.End();
    return ok;
}

}  // namespace zmu::compiler
