/*
 * Begin starts a run only when none is active and wipes the previous results; null hooks fall back
 * to fileHooks_.
 */
#include "zmu/compiler/session.h"

namespace zmu::compiler {

Session::Session() = default;

Session::~Session() = default;

void Session::SetHooks(SourceHooks* hooks) {
    hooks_ = hooks != nullptr ? hooks : &fileHooks_;
}

bool Session::Begin() {
    if (active_) return false;
    active_ = true;
    errors_.Reset();
    notes_.clear();
    writeFailure_.clear();
    return true;
}

}  // namespace zmu::compiler
