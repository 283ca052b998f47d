// The scanner's ring in the board window (zmu/tasks/scanner.h): the list's buffer, its write
// and read pointers and wrap mark, the room for the next record, the host's release and the
// memory check. It calls none of the sources a scan reads, so the copy of the buffer into host
// memory reaches it without reaching the scanner's channels.
#include <cstring>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/tasks/scanner.h"

using zmu::board::printk;

namespace zmu::tasks {

ListScanObj* ListScanObjects = nullptr;

namespace {

// Bytes beyond the buffer's end that the allocation adds.
constexpr std::uint32_t kSpare = 64;

}  // namespace

ListScanObj::ListScanObj(std::uint32_t bytes) {
    zmu::board::WindowAllocator* w = zmu::board::board_window();
    const auto at = w != nullptr && bytes < 0x7FFFFFFF ? w->alloc(bytes + kSpare, 8) : std::nullopt;
    if (!at) {
        printk(KERN_ERR "Error 1 in ::ListScanObj()\n");
        printk(KERN_ERR "  calloc(%i)!\n", static_cast<int>(bytes));
        return;
    }
    start_ = *at;
    end_ = start_ + bytes - 1;
    base_ = static_cast<std::uint8_t*>(w->ptr(start_));
    std::memset(base_, 0, bytes + kSpare);
    size = static_cast<std::int32_t>(bytes);
    detail::Status().memtotal += size;
    if (detail::Verbose())
        printk(KERN_INFO "calloc ScanBuffer: %p bis %p\n", w->ptr(start_), w->ptr(end_));
    divider = 1;
    todo = 1;
    Reset();
}

ListScanObj::~ListScanObj() {
    if (start_ == 0) return;
    if (zmu::board::WindowAllocator* w = zmu::board::board_window()) w->free(start_);
    detail::Status().memtotal -= size;
}

std::uint8_t* ListScanObj::At(std::uint32_t offset) const {
    return base_ + (offset - start_);
}

void ListScanObj::Reset() {
    status = kScanEmpty;
    runmode = 0;
    dividercount = divider - 1;
    freebytes = size;
    done = 0;
    bytesperscan = 0;
    trigger = 0;
    lastrecord = 0;
    read_ = write_ = start_;
    wrap_ = 0;
}

std::int32_t ListScanObj::Status() {
    const bool continuous = (status & kScanContinuous) != 0;
    std::int32_t s = status & ~(kScanEmpty | kScanFinished | kScanRunning);
    if (freebytes == size) s |= kScanEmpty;
    if (!continuous && todo <= 0) s |= kScanFinished;
    if (runmode != 0 && (continuous || todo > 0)) s |= kScanRunning;
    status = s;
    return s;
}

// Whether `bytes` fit between the writer and the reader (at the start when they do not fit
// before the buffer end).
bool ListScanObj::Room(std::uint32_t bytes) const {
    if (freebytes == size) return bytes <= static_cast<std::uint32_t>(size);
    if (wrap_ != 0) return write_ + bytes <= read_;
    if (write_ + bytes <= end_ + 1) return true;
    return start_ + bytes <= read_;
}

// Space for the next record; false when this sample records nothing.
bool ListScanObj::MakeRoom() {
    const auto bps = static_cast<std::uint32_t>(bytesperscan);
    if (freebytes < bytesperscan || !Room(bps)) {
        status |= kScanOverflow;
        const bool continuous = (status & kScanContinuous) != 0;
        if (!continuous) {
            runmode = 0;
        } else if (lastrecord > 0 && size - freebytes >= lastrecord) {
            // The newest record gives its place to the next one.
            const auto last = static_cast<std::uint32_t>(lastrecord);
            if (write_ == start_ && wrap_ != 0) {
                write_ = wrap_ - last;
                wrap_ = 0;
            } else {
                write_ -= last;
            }
            freebytes += lastrecord;
            lastrecord = 0;
        }
        if (freebytes < bytesperscan || !Room(bps)) return false;
    }
    if (write_ + bps > end_ + 1) {
        if (freebytes == size) {
            // An empty ring starts again at the start: no wrap mark for the reader to pass.
            read_ = write_ = start_;
            wrap_ = 0;
        } else {
            wrap_ = write_;
            write_ = start_;
        }
    }
    return true;
}

void ListScanObj::FreeBuffer(std::int32_t n) {
    if (n < 0 || n > size - freebytes) {
        status |= kScanBadRelease;
    } else if (n == 0) {
        if (wrap_ != 0 && read_ == wrap_) {
            read_ = start_;
            wrap_ = 0;
        }
    } else if (wrap_ != 0 && read_ <= wrap_ && read_ + static_cast<std::uint32_t>(n) > wrap_) {
        status |= kScanBadRelease;  // past the end of the data before the wrap
    } else {
        read_ += static_cast<std::uint32_t>(n);
        if (wrap_ != 0 && read_ == wrap_) {
            read_ = start_;
            wrap_ = 0;
        }
        freebytes += n;
        status &= ~kScanFinished;
    }
    status = (status & ~kScanEmpty) | (freebytes == size ? kScanEmpty : 0);
}

// The host's test pattern in the buffer: header words 0 request, 1 result, 2 last value (then
// the failing position), 3 first value (then the byte found), 4 passes (then the expected byte);
// pattern from byte 24. The walk never leaves the buffer.
void ListScanObj::CheckMemory() {
    std::int32_t h[5];
    std::memcpy(h, base_, sizeof h);
    if (h[0] != 1) return;
    const std::int32_t last = h[2];
    std::uint32_t p = 24;
    bool ok = true;
    std::int32_t found = 0, expected = 0;
    for (std::int32_t pass = 0; ok && pass < h[4]; ++pass) {
        const std::int32_t first = pass == 0 && h[3] < last ? h[3] : 1;
        for (std::int32_t j = first; j <= last; ++j, ++p) {
            expected = static_cast<std::int8_t>(j % 3 != 0 ? j : ~j);
            if (p >= static_cast<std::uint32_t>(size)) {
                ok = false;
                break;
            }
            found = static_cast<std::int8_t>(base_[p]);
            if (found != expected) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        const std::int32_t report[3] = {static_cast<std::int32_t>(p), found, expected};
        std::memcpy(base_ + 8, report, sizeof report);
    }
    const std::int32_t result = ok ? 1 : 2;
    std::memcpy(base_ + 4, &result, 4);
}

}  // namespace zmu::tasks
