#include "proxy.h"

#include <sys/socket.h>

#include <cstring>
#include <new>
#include <string>

#include "wire_forms.h"

namespace zmu::zmut5x {

namespace {

// ---- A bound on the attributes of one element ---------------------------------------------
// The engine keeps an element's attributes in a list that it searches for every new one, so an
// element with tens of thousands of attributes costs quadratic time. The received bytes are
// scanned on their way in (the transport's receive function is wrapped): inside a tag every '='
// outside quotes is one attribute, and a tag with more than kMaxAttributes ends the message
// there, as if the connection had closed. The scan carries its state from one receive to the next
// and starts anew after the end of the input.

constexpr std::size_t kMaxAttributes = 256;
constexpr char kAttributeBoundId[] = "zmu-attribute-bound";

struct AttributeScan {
    std::size_t (*receive)(struct soap*, char*, std::size_t) = nullptr;
    enum class In { text, tag, quote } in = In::text;
    char quote = 0;
    std::size_t attributes = 0;

    // False once a tag has too many attributes.
    bool Scan(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = p[i];
            if (in == In::text) {
                if (c == '<') in = In::tag, attributes = 0;
            } else if (in == In::quote) {
                if (c == quote) in = In::tag;
            } else if (c == '"' || c == '\'') {
                in = In::quote, quote = c;
            } else if (c == '>') {
                in = In::text;
            } else if (c == '=' && ++attributes > kMaxAttributes) {
                return false;
            }
        }
        return true;
    }
};

std::size_t ReceiveBounded(struct soap* soap, char* buffer, std::size_t length) {
    auto* scan = static_cast<AttributeScan*>(soap_lookup_plugin(soap, kAttributeBoundId));
    if (scan == nullptr) return 0;
    const std::size_t n = scan->receive(soap, buffer, length);
    if (n > 0 && scan->Scan(buffer, n)) return n;
    // The end of the input (or of a refused message): the next message starts anew.
    scan->in = AttributeScan::In::text;
    return 0;
}

int CopyScan(struct soap*, struct soap_plugin* to, struct soap_plugin* from) {
    to->data = new (std::nothrow) AttributeScan(*static_cast<AttributeScan*>(from->data));
    return to->data != nullptr ? SOAP_OK : SOAP_EOM;
}

void DeleteScan(struct soap*, struct soap_plugin* p) {
    delete static_cast<AttributeScan*>(p->data);
}

int AttributeBound(struct soap* soap, struct soap_plugin* p, void*) {
    auto* scan = new (std::nothrow) AttributeScan;
    if (scan == nullptr) return SOAP_EOM;
    scan->receive = soap->frecv;
    soap->frecv = ReceiveBounded;
    p->id = kAttributeBoundId;
    p->data = scan;
    p->fcopy = CopyScan;
    p->fdelete = DeleteScan;
    return SOAP_OK;
}

}  // namespace

void ApplyCallRules(struct soap* soap, int connect_timeout, bool keep_alive) {
    if (soap_lookup_plugin(soap, kAttributeBoundId) == nullptr)
        soap_register_plugin(soap, AttributeBound);
    soap->double_format = "%.18G";
    soap->connect_flags |= SO_LINGER;
    soap->linger_time = 0;
    soap->connect_timeout = connect_timeout;
    soap->send_timeout = kIoTimeoutSeconds;
    soap->recv_timeout = kIoTimeoutSeconds;
    soap->recv_maxlength = kMaxMessageBytes;
    soap->maxlength = static_cast<long>(kMaxMessageBytes);
    soap_clr_imode(soap, SOAP_C_UTFSTRING);
    soap_clr_omode(soap, SOAP_C_UTFSTRING);
    if (keep_alive) {
        soap->omode = SOAP_IO_KEEPALIVE;
        soap->mode = SOAP_IO_KEEPALIVE;
        // The engine keeps a connection after a reply only when its input mode asks for it too.
        soap_set_imode(soap, SOAP_IO_KEEPALIVE);
    }
    // Messages are written as trees: no value is shared, so no multi-reference pass walks the
    // engine's whole pointer table after every message (the bytes written are the same).
    soap_set_omode(soap, SOAP_XML_TREE);
}

namespace {

// The status of each fault code. The engine reads a fault code into the namespace table's
// prefixes, but then matches it against the prefixes the reply declared, so a service that binds
// the envelope namespace to another prefix would have every fault counted as "another code".
constexpr struct {
    const char* code;
    int status;
} kFaultCodes[] = {
    {"SOAP-ENV:Server", SOAP_SVR_FAULT},
    {"SOAP-ENV:Receiver", SOAP_SVR_FAULT},
    {"SOAP-ENV:Client", SOAP_CLI_FAULT},
    {"SOAP-ENV:Sender", SOAP_CLI_FAULT},
    {"SOAP-ENV:MustUnderstand", SOAP_MUSTUNDERSTAND},
    {"SOAP-ENV:VersionMismatch", SOAP_VERSIONMISMATCH},
};

}  // namespace

int FaultStatus(const char* code) {
    if (code == nullptr) return SOAP_FAULT;
    for (const auto& row : kFaultCodes)
        if (std::strcmp(row.code, code) == 0) return row.status;
    return SOAP_FAULT;
}

}  // namespace zmu::zmut5x

zmut5Xapi::zmut5Xapi() = default;

zmut5Xapi::zmut5Xapi(struct soap* context) : zmut5XapiProxy(context) {}

// Reads up to the Body. A reply that ends before its first element is "no input" (-1); one whose
// first element is not a SOAP envelope is no SOAP message (the engine would report the HTTP
// status for both).
int zmut5Xapi::BeginResponse() {
    if (soap_begin_recv(soap)) return soap_closesock(soap);
    if (soap_peek_element(soap)) {
        if (soap->error != SOAP_EOF) soap->error = SOAP_VERSIONMISMATCH;
        return soap_closesock(soap);
    }
    if (soap_match_tag(soap, soap->tag, "SOAP-ENV:Envelope")) {
        soap->error = SOAP_VERSIONMISMATCH;
        return soap_closesock(soap);
    }
    if (soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
        return soap_closesock(soap);
    if (soap_peek_element(soap) == SOAP_EOF) return soap_closesock(soap);
    soap->error = SOAP_OK;
    if (soap_recv_fault(soap, 1) == SOAP_FAULT)
        soap->error = zmu::zmut5x::FaultStatus(*soap_faultcode(soap));
    return soap->error;
}

int zmut5Xapi::EndResponse() {
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap_closesock(soap);
    return soap_closesock(soap);
}

// Another element than the response directly inside the Body, and no fault there (a fault was
// read before the response): a tag mismatch, with a client fault that names the element.
int zmut5Xapi::WrongResponse() {
    if (soap->error == SOAP_TAG_MISMATCH && soap->level == 2) {
        // A reply cut inside the element's tag: the input ended.
        if (soap_getchar(soap) == EOF) {
            soap->error = SOAP_EOF;
            return soap_closesock(soap);
        }
        const std::string text =
            std::string("Unexpected element '") + soap->tag + "' in place of the response";
        soap_set_sender_error(soap, soap_strdup(soap, text.c_str()), nullptr, SOAP_TAG_MISMATCH);
    }
    return soap_closesock(soap);
}
