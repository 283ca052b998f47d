// The connection of the test service: the deadlines of the wait for a request, of its head, of
// the whole request and of its answer; requests that arrive back to back; HTTP heads the service
// refuses with their status; the answer bytes held from the service's budget.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "proxy.h"
#include "service.h"
#include "wire_forms.h"

namespace zmu::zmut5x::testsrv {

namespace {

using Clock = std::chrono::steady_clock;

// The reason phrases of the statuses the service answers a head with.
constexpr struct {
    int status;
    const char* reason;
} kHeadStatuses[] = {
    {400, "Bad Request"},     {411, "Length Required"},     {413, "Content Too Large"},
    {501, "Not Implemented"}, {503, "Service Unavailable"},
};

const char* ReasonOf(int status) {
    for (const auto& row : kHeadStatuses)
        if (row.status == status) return row.reason;
    return "Error";
}

// 0 when `value` is a Content-Length the service takes (then in `length`), else the status that
// refuses it: 400 for anything but decimal digits (a sign, a second number, nothing), 413 beyond
// the largest request the service reads.
int LengthStatus(const char* value, std::uint64_t& length) {
    std::string text(value != nullptr ? value : "");
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return 400;
    const std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
    if (digits > 19) return 413;
    length = std::stoull(text);
    return length > kMaxMessageBytes ? 413 : 0;
}

// Milliseconds from `now` until `end` for poll, at least 1.
int MillisecondsUntil(Clock::time_point end, Clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 1, 1000LL * kIoTimeoutSeconds));
}

// A character reference's value names a character of the 8-bit text XML allows.
bool TextCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFF);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// How long a refused request's body is read on at most, so that the close does not reset the
// connection before the client read the answer; shorter than the Retry-After of a 503, so that a
// client that waits as told finds the refused request's memory given back.
constexpr std::chrono::milliseconds kLinger{500};

}  // namespace

void ReferenceScan::Scan(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        const bool hex = at == At::hex_mark || at == At::hex;
        const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (at == At::text || at == At::ampersand) {
            // "&#" opens a reference; "&" alone an entity, which the engine checks itself.
            at = c == '&' ? At::ampersand : at == At::ampersand && c == '#' ? At::hash : At::text;
        } else if (at == At::hash && c == 'x') {
            at = At::hex_mark;
        } else if (digit >= 0) {
            value = at == At::hash || at == At::hex_mark ? 0 : value;
            value = std::min<std::uint32_t>(
                value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x1000000);
            at = hex ? At::hex : At::decimal;
        } else {
            // The reference ends: closed by ';' after its digits, naming a character of the text.
            bad |= c != ';' || at == At::hash || at == At::hex_mark || !TextCharacter(value);
            at = c == '&' ? At::ampersand : At::text;
        }
    }
}

bool ByteBudget::Take(std::size_t n, int user) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = by_user_.find(user);
    if (!LeavesRoom(it != by_user_.end() ? it->second : 0, held_, limit_, n)) return false;
    held_ += n;
    by_user_[user] += n;
    return true;
}

void ByteBudget::Give(std::size_t n, int user) {
    if (n == 0) return;
    std::lock_guard<std::mutex> g(lock_);
    held_ -= n;
    if ((by_user_[user] -= n) == 0) by_user_.erase(user);
}

bool TestService::Hold(std::size_t n) {
    if (!state_.answers.Take(n, peer_.user)) return false;
    held_ += n;
    return true;
}

void TestService::Unhold() {
    state_.answers.Give(held_, peer_.user);
    held_ = 0;
}

int TestService::HoldRequest(std::uint64_t length) {
    UnholdRequest();
    const std::size_t n = static_cast<std::size_t>(length) * kRequestMemoryFactor;
    if (!state_.requests.Holds(n)) return 413;
    if (!state_.requests.Take(n, peer_.user)) return 503;
    request_held_ = n;
    return 0;
}

void TestService::UnholdRequest() {
    state_.requests.Give(request_held_, peer_.user);
    request_held_ = 0;
    decoded_ = 0;
    decode_held_ = 0;
    refused_ = 0;
}

bool TestService::HoldDecoded(std::size_t bytes) {
    if (refused_ != 0) return false;  // refused once, the request takes nothing more
    decoded_ += bytes;
    if (decoded_ <= decode_held_) return true;
    const std::size_t more = std::max(kDecodeStep, decoded_ - decode_held_);
    if (!state_.requests.Holds(request_held_ + more)) {
        refused_ = 413;
        return false;
    }
    if (!state_.requests.Take(more, peer_.user)) {
        refused_ = 503;
        return false;
    }
    request_held_ += more;
    decode_held_ += more;
    return true;
}

bool TestService::Decoded(struct soap* s, std::size_t bytes) {
    // The listener's context (no service yet) reads no message.
    auto* self = static_cast<TestService*>(s->user);
    return self == nullptr || self->HoldDecoded(bytes);
}

int TestService::Busy() {
    return soap_receiverfault(
        "the service holds as many answer bytes as it may now; try again later", nullptr);
}

int TestService::Pad(ByteArray_& bytes) {
    if (hook_.action != HookAction::oversize || hook_.number <= bytes.length ||
        hook_.number > kMaxPadding)
        return SOAP_OK;
    if (!Hold(static_cast<std::size_t>(hook_.number))) return Busy();
    PadReply(soap, hook_, bytes);
    return SOAP_OK;
}

int TestService::AfterAnswer(struct soap* s) {
    // The answer is sent: what the request and its answer allocated goes now, not when the
    // connection ends, and its bytes go back to the budget.
    soap_destroy(s);
    soap_end(s);
    static_cast<TestService*>(s->user)->Unhold();
    static_cast<TestService*>(s->user)->UnholdRequest();
    return SOAP_OK;
}

int TestService::Respond(struct soap* s, int status, ULONG64 count) {
    auto* self = static_cast<TestService*>(s->user);
    // Reading the request took more than the request budget gives (where the engine answers
    // itself, as for a header): the budget's status, not the engine's fault.
    if (self->refused_ != 0) return self->RefuseHead(self->refused_);
    self->LeaveDevice();
    self->phase_ = Phase::answered;
    // The head's "Keep-Alive: timeout=" is the engine's read time-out: the wait for the next
    // request in whole seconds while the head is written.
    const int read_timeout = s->recv_timeout;
    s->recv_timeout = static_cast<int>(self->state_.idle_limit / std::chrono::seconds(1));
    const int result = self->engine_response_(s, status, count);
    s->recv_timeout = read_timeout;
    return result;
}

void TestService::RequestStarts(Clock::time_point first) {
    // From the request's first byte: its head within the head's limit, the whole of it within
    // the request's.
    phase_ = Phase::head;
    request_end_ = first + state_.request_limit;
    deadline_ = std::min(first + state_.header_limit, request_end_);
    head_status_ = 0;
    length_given_ = false;
}

std::size_t TestService::Receive(struct soap* s, char* buffer, std::size_t length) {
    auto* self = static_cast<TestService*>(s->user);
    const auto now = Clock::now();
    // The wait for the next request starts with the first read after an answer.
    if (self->phase_ == Phase::answered) {
        self->phase_ = Phase::waiting;
        self->deadline_ = now + self->state_.idle_limit;
        self->answer_end_ = {};
    }
    if (self->phase_ == Phase::over) return 0;
    if (now >= self->deadline_) return self->End(s);
    if (self->phase_ == Phase::body) {
        // The body ends where its length says: the engine never reads the next bytes as this
        // request's, and a read past the end means the XML was not closed within it.
        if (self->received_ >= self->request_ends_) return self->BodyEnded(s);
        length = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, self->request_ends_ - self->received_));
    }
    // The engine waits at most until the deadline for the next bytes (a negative time-out counts
    // microseconds); what arrives does not move it.
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(self->deadline_ - now).count();
    s->recv_timeout =
        -static_cast<int>(std::clamp<long long>(left, 1, 1000000LL * kIoTimeoutSeconds));
    const std::size_t n = self->engine_receive_(s, buffer, length);
    // Nothing within the deadline (or the client's end): the wait or the head is over.
    if (n == 0) return self->End(s);
    self->received_ += n;
    if (self->phase_ == Phase::body) self->references_.Scan(buffer, n);
    if (self->phase_ == Phase::waiting) self->RequestStarts(Clock::now());
    return n;
}

std::size_t TestService::End(struct soap* s) {
    // No answer and no further request on this connection: the engine reads no more bytes
    // (also not a head it would take as whole) and the connection closes.
    phase_ = Phase::over;
    s->keep_alive = 0;
    pipelined_.clear();
    shutdown(s->socket, SHUT_RDWR);
    return 0;
}

int TestService::ParseField(struct soap* s, const char* key, const char* value) {
    auto* self = static_cast<TestService*>(s->user);
    if (strcasecmp(key, "Content-Length") == 0) {
        std::uint64_t length = 0;
        const int status = LengthStatus(value, length);
        // A second length that differs from the first leaves the body's end unknown.
        const bool differs = status == 0 && self->length_given_ && length != s->length;
        if (self->head_status_ == 0 && (status != 0 || differs))
            self->head_status_ = status != 0 ? status : 400;
        self->length_given_ = true;
        if (status != 0) return SOAP_OK;
    } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
        // The service reads bodies of a stated length only (no chunks).
        if (strcasecmp(value != nullptr ? value : "", "identity") != 0 && self->head_status_ == 0)
            self->head_status_ = 501;
        return SOAP_OK;
    }
    return self->engine_field_(s, key, value);
}

int TestService::ParseHead(struct soap* s) {
    auto* self = static_cast<TestService*>(s->user);
    const int status = self->engine_parse_(s);
    if (self->phase_ == Phase::over) return SOAP_EOF;
    if (self->head_status_ == 0 && s->status == SOAP_POST && !self->length_given_)
        self->head_status_ = 411;
    if (self->head_status_ != 0) return self->RefuseHead(self->head_status_);
    // The body's memory is counted from its head on; what the budget cannot hold is refused
    // before a byte of the body is read.
    if (s->status == SOAP_POST && status == SOAP_OK)
        if (const int refused = self->HoldRequest(s->length); refused != 0)
            return self->RefuseHead(refused);
    // The body is read until the whole request's deadline, however its bytes trickle in; it ends
    // where its length says, which is where the next request starts.
    self->phase_ = Phase::body;
    self->deadline_ = self->request_end_;
    self->request_ends_ = self->received_ - s->buflen + s->bufidx + s->length;
    self->KeepNextRequest(s);
    // The body's bytes that came with its head; the rest is scanned as it is received.
    self->references_ = ReferenceScan{};
    self->references_.Scan(s->buf + s->bufidx, s->buflen - s->bufidx);
    return status;
}

void TestService::KeepNextRequest(struct soap* s) {
    pipelined_.clear();
    const std::uint64_t buffer_start = received_ - s->buflen;
    if (request_ends_ >= received_ || request_ends_ < buffer_start) return;
    const std::size_t from = static_cast<std::size_t>(request_ends_ - buffer_start);
    pipelined_.assign(s->buf + from, s->buf + s->buflen);
    s->buflen = from;
}

std::size_t TestService::BodyEnded(struct soap* s) {
    RefuseHead(400);
    s->error = SOAP_EOF;
    return 0;
}

int TestService::RefuseHead(int status) {
    // A budget that is full now may have room in a moment.
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
                             (status == 503 ? "\r\nRetry-After: 1" : "") +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    LeaveDevice();
    Send(soap, head.data(), head.size());
    // The client may still be sending its body: read on a moment (kLinger, never past the
    // request's deadline, however slowly the bytes come), so that the close does not reset the
    // connection before the client has read the answer.
    shutdown(soap->socket, SHUT_WR);
    const auto now = Clock::now();
    const auto end = request_end_ > now ? std::min(now + kLinger, request_end_) : now;
    char sink[65536];
    pollfd p{soap->socket, POLLIN, 0};
    for (auto t = now; t < end && poll(&p, 1, MillisecondsUntil(end, t)) == 1 &&
                       recv(soap->socket, sink, sizeof sink, 0) > 0;
         t = Clock::now()) {
    }
    End(soap);
    return soap->error = SOAP_STOP;
}

int TestService::BeginRequest(struct soap* s) {
    auto* self = static_cast<TestService*>(s->user);
    if (self->pipelined_.empty() || self->phase_ == Phase::over) return SOAP_OK;
    // The next request's bytes that came with the last one are its first bytes.
    const std::size_t n = std::min(self->pipelined_.size(), sizeof s->buf);
    std::memcpy(s->buf, self->pipelined_.data(), n);
    s->buflen = n;
    s->bufidx = 0;
    self->pipelined_.clear();
    self->answer_end_ = {};
    self->RequestStarts(Clock::now());
    return SOAP_OK;
}

int TestService::EndRequest(struct soap* s) {
    auto* self = static_cast<TestService*>(s->user);
    // The engine never read past the body's end (Receive); the bytes after it, read with the
    // head, are kept (KeepNextRequest) as the start of the next request. When the body was not
    // read to its end, where the next request starts is unknown, so the connection ends after
    // this answer.
    if (!s->keep_alive || self->received_ < self->request_ends_) {
        self->pipelined_.clear();
        s->keep_alive = 0;
    }
    // Read whole, before it is carried out: a name the engine cut at a NUL (or read with another
    // character) is never used.
    if (self->references_.bad) return soap_sender_fault(s, kBadReference, nullptr);
    return SOAP_OK;
}

int TestService::Send(struct soap* s, const char* data, std::size_t length) {
    auto* self = static_cast<TestService*>(s->user);
    const auto start = Clock::now();
    if (self->answer_end_ == Clock::time_point{})
        self->answer_end_ = start + self->state_.answer_limit;
    while (length > 0) {
        // Each wait for the client to take bytes within the send limit, all of them within the
        // answer's deadline.
        const auto now = Clock::now();
        if (now >= self->answer_end_) return self->Abandon();
        const auto until = std::min(now + self->state_.send_limit, self->answer_end_);
        pollfd p{s->socket, POLLOUT, 0};
        const int ready = poll(&p, 1, MillisecondsUntil(until, now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return self->Abandon();
        const ssize_t n = ::send(s->socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return self->Abandon();
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return SOAP_OK;
}

int TestService::Abandon() {
    // The close resets the connection: the bytes the client did not take are dropped at once
    // rather than kept for it.
    phase_ = Phase::over;
    soap->keep_alive = 0;
    pipelined_.clear();
    const linger drop{1, 0};
    setsockopt(soap->socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    soap->errnum = ETIMEDOUT;
    return soap->error = SOAP_EOF;
}

}  // namespace zmu::zmut5x::testsrv
