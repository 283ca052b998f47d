// KT4715: the command layer over the card driver, and the link exports of that transport.
#include "kttransport.h"
#include "link.h"

namespace zmu::link {

namespace {

constexpr LinkServices kKt4715{kt::Open,       kt::Close,
                               kt::Read,       kt::Write,
                               kt::Reset,      kt::PresetFailures,
                               kt::SelectIrq,  kt::SelectWindow,
                               kt::EndSession, "KT4715 error message",
                               false};

}  // namespace

const LinkServices& BoundLink() {
    return kKt4715;
}

}  // namespace zmu::link

extern "C" {
std::int32_t ReadLinkStatus(std::int32_t* failures, std::int32_t* base) {
    return zmu::link::kt::Status(failures, base);
}
std::int32_t FastAccess(std::int32_t flag) {
    return zmu::link::kt::SetFast(flag);
}
}
