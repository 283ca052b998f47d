/*
 * Injected misbehaviour acts at two points: FindHook picks a hook from the control file, ApplyHook
 * runs it before the operation, and PadReply enlarges the reply's bytes afterwards. The kActions
 * table serves both the reading of a line and its execution, so a new action needs a row there.
 * The overlap counter is independent of the hooks: it counts with atomics and takes its mutex only
 * to write the report.
 */
#include "hooks.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "zmu/files/files.h"

namespace zmu::zmut5x::testsrv {

namespace {

// Writes `text` on the request's connection and ends the connection after it.
int AnswerRaw(struct soap* soap, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A send may take only part of the bytes, so the loop goes on from where it stopped; an
        // error ends it and the rest is dropped.
        const ssize_t n = ::send(soap->socket, p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::shutdown(soap->socket, SHUT_WR);
    soap->keep_alive = 0;
    // SOAP_STOP keeps gSOAP from sending a response of its own after these raw bytes.
    return soap->error = SOAP_STOP;
}

std::string HttpHead(long status, std::size_t length) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Injected\r\nContent-Type: text/xml; charset=utf-8\r\n" +
           "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

int Delay(struct soap*, const Hook& hook) {
    std::this_thread::sleep_for(std::chrono::milliseconds(hook.number));
    return SOAP_OK;
}

int Fault(struct soap* soap, const Hook& hook) {
    std::istringstream in(hook.text);
    std::string code, text;
    in >> code;
    std::getline(in >> std::ws, text);
    // The copy lives in the soap context's memory, since `text` ends with this function.
    const char* t = soap_strdup(soap, text.c_str());
    return code == "Server" ? soap_receiver_fault(soap, t, nullptr)
                            : soap_sender_fault(soap, t, nullptr);
}

int Status(struct soap* soap, const Hook& hook) {
    return AnswerRaw(soap, HttpHead(hook.number, 0));
}

int Close(struct soap* soap, const Hook&) {
    ::shutdown(soap->socket, SHUT_RDWR);
    soap->keep_alive = 0;
    return soap->error = SOAP_STOP;
}

int Wrong(struct soap* soap, const Hook& hook) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body><zmut5api:" +
        hook.text + "><val xsi:type=\"xsd:int\">1</val></zmut5api:" + hook.text +
        "></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    return AnswerRaw(soap, HttpHead(200, body.size()) + body);
}

// Oversize has nothing to do before the operation; its work is in PadReply.
int CarryOut(struct soap*, const Hook&) {
    return SOAP_OK;
}

// The actions: name, whether a number follows, and what happens before the operation.
constexpr struct {
    const char* name;
    HookAction action;
    bool numbered;
    int (*apply)(struct soap*, const Hook&);
} kActions[] = {
    {"delay", HookAction::delay, true, Delay},
    {"fault", HookAction::fault, false, Fault},
    {"status", HookAction::status, true, Status},
    {"close", HookAction::close, false, Close},
    {"wrong", HookAction::wrong, false, Wrong},
    {"oversize", HookAction::oversize, true, CarryOut},
};

// A control line read into a hook; false when its action is unknown or its number is missing.
bool ReadLine(std::istringstream& in, Hook& hook) {
    std::string action;
    in >> action;
    for (const auto& row : kActions) {
        if (action != row.name) continue;
        hook.action = row.action;
        // "delay 250" gives number 250, while "delay soon" fails here and FindHook goes on to the
        // next line.
        if (row.numbered && !(in >> hook.number)) return false;
        std::getline(in >> std::ws, hook.text);
        return true;
    }
    return false;
}

constexpr std::size_t kMaxControlFile = 1u << 20;

}  // namespace

Hook FindHook(const char* file, const char* operation) {
    Hook none;
    if (file == nullptr || operation == nullptr) return none;
    const char* colon = std::strchr(operation, ':');
    // "zmut5api:rdintobject" becomes "rdintobject"; a name without a prefix is compared whole.
    const std::string local = colon != nullptr ? colon + 1 : operation;
    // The control file as it is now: a regular file of a bounded size (a FIFO would hold the
    // worker, a device never end its lines).
    std::string text;
    if (zmu::files::ReadRegularFile(file, kMaxControlFile, text) != zmu::files::ReadStatus::Ok)
        return none;
    std::istringstream control(text);
    for (std::string line; std::getline(control, line);) {
        std::istringstream in(line);
        std::string op;
        Hook hook;
        if ((in >> op) && (op == local || op == "*") && ReadLine(in, hook)) return hook;
    }
    return none;
}

int ApplyHook(struct soap* soap, const Hook& hook) {
    for (const auto& row : kActions)
        if (row.action == hook.action) return row.apply(soap, hook);
    // HookAction::none has no row in the table, so a request without a hook ends up here.
    return SOAP_OK;
}

bool AnswersItself(const Hook& hook) {
    return hook.action == HookAction::status || hook.action == HookAction::close ||
           hook.action == HookAction::wrong;
}

void PadReply(struct soap* soap, const Hook& hook, ByteArray_& bytes) {
    if (hook.action != HookAction::oversize || hook.number <= bytes.length ||
        hook.number > kMaxPadding)
        return;
    auto* padded =
        static_cast<unsigned char*>(soap_malloc(soap, static_cast<std::size_t>(hook.number)));
    if (padded == nullptr) return;
    // A null or empty reply counts as 0 bytes and becomes all padding. With 3 bytes and number 8,
    // the 3 are kept and 5 'O' follow.
    const std::size_t had =
        bytes.length > 0 && bytes.bytes != nullptr ? static_cast<std::size_t>(bytes.length) : 0;
    if (had > 0) std::memcpy(padded, bytes.bytes, had);
    std::memset(padded + had, 'O', static_cast<std::size_t>(hook.number) - had);
    bytes.bytes = padded;
    // The number is at most kMaxPadding here, 67108864, which fits an int.
    bytes.length = static_cast<int>(hook.number);
}

// `device` indexes the arrays unchecked, so it must lie from 0 to kDevices - 1, and each Enter
// needs one Leave.
void OverlapCounter::Enter(int device) {
    const int now = ++now_[device];
    int peak = peak_[device].load();
    bool grew = false;
    // A failed exchange reloads `peak`. With now 3 and peak 2, if another thread stores 3 first,
    // the loop ends with `grew` false and only that thread reports.
    while (now > peak && !(grew = peak_[device].compare_exchange_weak(peak, now))) {
    }
    if (grew) Report();
}

void OverlapCounter::Leave(int device) {
    --now_[device];
}

void OverlapCounter::Report() {
    if (report_ == nullptr || names_ == nullptr) return;
    // The peaks are loaded under the lock and never fall, so a later report cannot put an older,
    // lower peak back into the file.
    std::lock_guard<std::mutex> g(report_lock_);
    std::string text;
    for (int d = 0; d < kDevices; ++d)
        text += std::string(names_[d]) + ' ' + std::to_string(peak_[d].load()) + '\n';
    files::WriteFileReplacing(report_, text);
}

}  // namespace zmu::zmut5x::testsrv
