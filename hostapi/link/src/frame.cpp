// The library state and the frame of every command.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "link.h"
#include "zmu/win/named_mutex.h"
#include "zmu/win/reporter.h"

namespace zmu::link {

namespace {

std::once_flag mutex_once;
std::unique_ptr<win::NamedMutex> library_mutex;

}  // namespace

std::int32_t& CommandHandle() {
    static std::int32_t handle = -1;
    return handle;
}

win::NamedMutex* LibraryMutex() {
    return library_mutex.get();
}

void CreateMutexOnce(std::int32_t base) {
    std::call_once(mutex_once, [base] {
        library_mutex = win::NamedMutex::open(
            win::format_text("%s%X", "ZmuT4Mutex", static_cast<unsigned>(base)));
    });
}

std::int32_t BasePort(std::int32_t fallback) {
    const char* text = std::getenv("TRANSPUTER");
    if (text == nullptr) return fallback;
    if (*text == '#') ++text;
    // Hexadecimal digits in either case; the first other character ends the number, and the
    // value wraps at 32 bits. OpenLink checks what comes out.
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

Frame::Frame() : mutex_(LibraryMutex()) {
    if (mutex_ == nullptr) return;
    const win::WaitResult r = mutex_->wait(win::kMutexWaitMs);
    held_ = r == win::WaitResult::acquired || r == win::WaitResult::abandoned;
}

Frame::~Frame() {
    Release();
}

std::int32_t Frame::Release() {
    if (released_) return 0;
    released_ = true;
    const std::int32_t released = mutex_ != nullptr && mutex_->release() ? 1 : 0;
    // A frame that ran without its mutex tries the release too, and learns that it failed; one
    // whose controller stopped answering reports that instead of the release.
    return failed_ ? kLinkFailed : released;
}

void Frame::Short(std::int32_t moved) {
    broken_ = true;
    // A handle the transport refuses (no start-up yet, or after ZmuClose) moves nothing and is
    // no failure of the controller.
    if (moved != -1) failed_ = true;
}

template <typename Byte, typename Transfer>
std::int32_t Frame::InPieces(Byte* p, std::size_t length, Transfer transfer) {
    std::int32_t total = 0;
    while (length > 0) {
        if (broken_) return total;
        const std::size_t n = std::min(length, kPiece);
        const std::int32_t moved = transfer(CommandHandle(), p, static_cast<std::int32_t>(n));
        if (moved != static_cast<std::int32_t>(n)) {
            Short(moved);
            return moved < 0 ? moved : total + moved;
        }
        total += moved;
        p += n;
        length -= n;
    }
    return total;
}

std::int32_t Frame::Put(const void* data, std::size_t length) {
    return InPieces(static_cast<const std::uint8_t*>(data), length, BoundLink().write);
}

std::int32_t Frame::Get(void* buffer, std::size_t length) {
    return InPieces(static_cast<std::uint8_t*>(buffer), length, BoundLink().read);
}

void Frame::Discard(std::int64_t length) {
    std::uint8_t sink[1024];
    length = std::min(length, kDiscardLimit);
    while (length > 0 && !broken_) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length, sizeof sink));
        Get(sink, n);
        length -= static_cast<std::int64_t>(n);
    }
}

std::int32_t Frame::GetCounted(void* buffer, std::int32_t room) {
    std::int32_t length = 0;
    if (Get(&length, 4) != 4 || length <= 0) return 0;
    const std::int32_t kept = std::min(length, std::max(room, 0));
    if (kept > 0) {
        const std::int32_t got = Get(buffer, static_cast<std::size_t>(kept));
        if (got != kept) return std::max(got, 0);  // cut short: what arrived
    }
    Discard(static_cast<std::int64_t>(length) - kept);
    return kept;
}

std::int32_t LinkMessage(const std::string& text) {
    return win::message_box(BoundLink().caption, text, win::MsgIcon::none);
}

}  // namespace zmu::link
