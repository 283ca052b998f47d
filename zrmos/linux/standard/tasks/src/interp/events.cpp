// Task events: before each instruction an enabled, raised event of higher priority than the
// handlers already entered is entered like an interrupt.
#include <atomic>
#include <cstring>

#include "ncarea.h"
#include "services_internal.h"

namespace zmu::tasks {

using detail::Cncp;

namespace {

// Priority bit of events 0 to 7: a handler is only interrupted by an event of a higher bit.
constexpr std::int32_t kPriority[kNcEvents] = {128, 64, 32, 16, 8, 2, 1, 4};

// Event n is raised while its word of gcncp (440 + 4n) is non-zero: words 0 to 6 are the axis
// error summaries the sample cycle keeps, word 7 the EtherCAT state word.
std::int32_t RaiseWord(int n) {
    std::int32_t& word = n < 7 ? Cncp().eventerr[n] : Cncp().ecstate;
    return std::atomic_ref<std::int32_t>(word).load(std::memory_order_relaxed);
}

// Enters the handler at code address `handler` with priority bit `bit`.
void DoEvent(NcTask& t, std::uint32_t handler, std::int32_t bit) {
    GdNcRecord& r = t.r;
    const std::int32_t level = r.eventlevel;
    if (level < 0 || level + 1 >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    // The frame lies beyond the largest argument block a call may have released.
    const std::uint64_t frame = std::uint64_t{r.sp.offset()} + kNcEventFrameGap;
    std::uint8_t* p = t.StackBytes(frame, kNcEventFrameSize);
    if (p == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    const std::uint32_t ip = r.ip.offset();
    const std::uint32_t handler_ip = t.area.code_off + handler;
    if (!t.area.CodeAddress(handler)) {
        t.StopBadPointer(handler_ip);
        return;
    }
    r.eventbit[level] = bit;
    r.eventlevel = level + 1;
    r.activeevents += bit;
    const std::uint32_t vl = r.valuelist.offset();
    std::memcpy(p + 8, &ip, 4);
    std::memcpy(p + 12, &r.lasttype, 4);
    std::memcpy(p + 16, &vl, 4);
    r.sp = NcRef(static_cast<std::uint32_t>(frame) + kNcEventFrameSize);
    r.ip = NcRef(handler_ip);
    r.valuelist = NcRef(t.area.ValueListOff(level + 1));
}

}  // namespace

std::int32_t CheckEvents(NcTask& t) {
    GdNcRecord& r = t.r;
    if (r.eventsenabled == 0) return 0;
    for (int n = 0; n < kNcEvents; ++n) {
        if (r.eventenable[n] == 0 || RaiseWord(n) == 0 || r.activeevents >= kPriority[n]) continue;
        std::uint32_t handler;
        std::memcpy(&handler, t.area.code + kNcEventVectorOffset + 4 * n, sizeof handler);
        DoEvent(t, handler, kPriority[n]);
        break;
    }
    return r.eventlevel;
}

void CheckHandlerInstalled(GdNcRecord& r) {
    std::int32_t any = 0;
    for (const std::int32_t e : r.eventenable) any |= e != 0;
    r.eventsenabled = any;
}

}  // namespace zmu::tasks
