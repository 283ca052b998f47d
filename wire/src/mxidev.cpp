// Mailbox directory set-up.
#include "zmu/wire/mxidev.h"

#include <array>
#include <atomic>
#include <cstring>

#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::wire {
namespace {

// Sets up the mailbox at the start of a memory window and publishes in it where three records lie.
// The window is first viewed as a MxiDev, then each record's area is checked against the window,
// the mailbox and the other records, and only then is anything written. A refused window or
// directory gives -1 and leaves the window untouched.
struct Area {
    std::uint64_t offset;
    std::uint64_t size;
};

bool Overlap(const Area& a, const Area& b) {
    // The ranges are half-open, so areas that merely touch do not overlap: a record at
    // sizeof(MxiDev), right behind the mailbox, passes.
    return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

bool Publishable(const Area& area, std::size_t window_size) {
    return area.offset <= kMxiPositionMask && area.offset % 8 == 0 &&
           fits(window_size, area.offset, area.size);
}

}  // namespace

MxiDev* MxiDevOf(std::span<std::byte> window) noexcept {
    if (window.size() < sizeof(MxiDev)) return nullptr;
    if (reinterpret_cast<std::uintptr_t>(window.data()) % alignof(MxiDev) != 0) return nullptr;
    return reinterpret_cast<MxiDev*>(window.data());
}

const MxiDev* MxiDevOf(std::span<const std::byte> window) noexcept {
    if (window.size() < sizeof(MxiDev)) return nullptr;
    if (reinterpret_cast<std::uintptr_t>(window.data()) % alignof(MxiDev) != 0) return nullptr;
    return reinterpret_cast<const MxiDev*>(window.data());
}

int InitMxiDev(std::span<std::byte> window, const MxiDirectory& directory) noexcept {
    MxiDev* const mxi = MxiDevOf(window);
    if (mxi == nullptr) return -1;

    const Area mailbox{0, sizeof(MxiDev)};
    const std::array<Area, 3> records{{
        {directory.zmustatus, sizeof(ZmuStatus)},
        {directory.gdc, std::uint64_t{kMaxAxes} * sizeof(GdC)},
        {directory.sysglobal, sizeof(SysGlobal)},
    }};
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!Publishable(records[i], window.size()) || Overlap(records[i], mailbox)) return -1;
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            // records[j] may not have been range-checked yet, so its end could wrap round. That
            // cannot let it through, because its own turn as records[i] still runs Publishable.
            if (Overlap(records[i], records[j])) return -1;
        }
    }

    mxi->busclock = static_cast<std::int32_t>(directory.busclock);
    mxi->mxivalid = kMxiDevValid;
    mxi->mxisize = static_cast<std::int32_t>(kMxiDevSize);

    mxi->gdcpos = MxiPosition(directory.gdc);
    mxi->sysglobalpos = MxiPosition(directory.sysglobal);
    mxi->zmustatuspos = MxiPosition(directory.zmustatus);

    std::memset(mxi->CD, 0, sizeof(mxi->CD));
    std::memset(mxi->CI, 0, sizeof(mxi->CI));

    mxi->gdcsize = static_cast<std::int32_t>(sizeof(GdC));
    mxi->sysglobalsize = static_cast<std::int32_t>(sizeof(SysGlobal));
    mxi->zmustatussize = static_cast<std::int32_t>(sizeof(ZmuStatus));

    // Stored last with release order: a reader that loads this 0 with acquire order also sees the
    // directory written above.
    std::atomic_ref<std::int32_t>(mxi->command).store(0, std::memory_order_release);
    return 0;
}

}  // namespace zmu::wire
