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

void DeleteScan(struct soap*, struct soap_plugin* p) { delete static_cast<AttributeScan*>(p->data); }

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
    if (soap_lookup_plugin(soap, kAttributeBoundId) == nullptr) soap_register_plugin(soap, AttributeBound);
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
    {"SOAP-ENV:Server", SOAP_SVR_FAULT},         {"SOAP-ENV:Receiver", SOAP_SVR_FAULT},
    {"SOAP-ENV:Client", SOAP_CLI_FAULT},         {"SOAP-ENV:Sender", SOAP_CLI_FAULT},
    {"SOAP-ENV:MustUnderstand", SOAP_MUSTUNDERSTAND}, {"SOAP-ENV:VersionMismatch", SOAP_VERSIONMISMATCH},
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

template <class Request>
int zmut5Xapi::WriteEnvelope(const Request& request, const char* name,
                             int (*put)(struct soap*, const Request*, const char*, const char*)) {
    soap->encodingStyle = nullptr;  // not on the Body
    if (soap_envelope_begin_out(soap) || soap_body_begin_out(soap)) return soap->error;
    // The encoding style goes on the request element, which the next element written is.
    soap->encodingStyle = "";
    soap->encoding = 1;
    if (put(soap, &request, name, "") || soap_body_end_out(soap) || soap_envelope_end_out(soap))
        return soap->error;
    return SOAP_OK;
}

template <class Request>
int zmut5Xapi::Send(const char* url, const Request& request, const char* name,
                    void (*serialize)(struct soap*, const Request*),
                    int (*put)(struct soap*, const Request*, const char*, const char*)) {
    if (soap == nullptr) return SOAP_EOM;
    if (url != nullptr) soap_endpoint = url;
    if (soap_endpoint == nullptr) soap_endpoint = "http://localhost:10001";
    soap_begin(soap);
    soap_set_version(soap, 1);
    soap->header = nullptr;
    serialize(soap, &request);
    if (soap_begin_count(soap)) return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) && WriteEnvelope(request, name, put)) return soap->error;
    if (soap_end_count(soap)) return soap->error;
    if (soap_connect(soap, soap_endpoint, nullptr) || WriteEnvelope(request, name, put) || soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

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
    if (soap_recv_fault(soap, 1) == SOAP_FAULT) soap->error = zmu::zmut5x::FaultStatus(*soap_faultcode(soap));
    return soap->error;
}

int zmut5Xapi::EndResponse() {
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap)) return soap_closesock(soap);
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
        const std::string text = std::string("Unexpected element '") + soap->tag + "' in place of the response";
        soap_set_sender_error(soap, soap_strdup(soap, text.c_str()), nullptr, SOAP_TAG_MISMATCH);
    }
    return soap_closesock(soap);
}

template <class Response>
int zmut5Xapi::ReceiveStructure(Response& response, const char* name, void (*defaults)(struct soap*, Response*),
                                Response* (*get)(struct soap*, Response*, const char*, const char*)) {
    if (soap == nullptr) return SOAP_EOM;
    defaults(soap, &response);
    if (BeginResponse()) return soap->error;
    get(soap, &response, name, name);
    if (soap->error) return WrongResponse();
    return EndResponse();
}

template <class Value, class Response>
int zmut5Xapi::ReceiveValue(Value& value, const char* name,
                            Response* (*get)(struct soap*, Response*, const char*, const char*),
                            Value Response::*member) {
    if (soap == nullptr) return SOAP_EOM;
    value = Value();
    if (BeginResponse()) return soap->error;
    const Response* response = get(soap, nullptr, name, name);
    if (response == nullptr || soap->error) return WrongResponse();
    if (EndResponse()) return soap->error;
    value = response->*member;
    return SOAP_OK;
}

// ----- The operations, in the service's order -----

int zmut5Xapi::send_ZmuT5Open(const char* url, const char*, char *DeviceFileName) {
    zmut5api__ZmuT5Open request;
    request.DeviceFileName = DeviceFileName;
    return Send(url, request, "zmut5api:ZmuT5Open", soap_serialize_zmut5api__ZmuT5Open, soap_put_zmut5api__ZmuT5Open);
}

int zmut5Xapi::recv_ZmuT5Open(struct zmut5api__doZmut5OpenResult& result) {
    return ReceiveStructure(result, "zmut5api:doZmut5OpenResult", soap_default_zmut5api__doZmut5OpenResult, soap_get_zmut5api__doZmut5OpenResult);
}

int zmut5Xapi::send_InitZmuSystem(const char* url, const char*, LONG64 hndl, char *SystemFileName) {
    zmut5api__InitZmuSystem request;
    request.hndl = hndl;
    request.SystemFileName = SystemFileName;
    return Send(url, request, "zmut5api:InitZmuSystem", soap_serialize_zmut5api__InitZmuSystem, soap_put_zmut5api__InitZmuSystem);
}

int zmut5Xapi::recv_InitZmuSystem(struct zmut5api__doInitZmuSystemResponse& result) {
    return ReceiveStructure(result, "zmut5api:doInitZmuSystemResponse", soap_default_zmut5api__doInitZmuSystemResponse, soap_get_zmut5api__doInitZmuSystemResponse);
}

int zmut5Xapi::send_rdf(const char* url, const char*, LONG64 hndl, int an) {
    zmut5api__rdf request;
    request.hndl = hndl;
    request.an = an;
    return Send(url, request, "zmut5api:rdf", soap_serialize_zmut5api__rdf, soap_put_zmut5api__rdf);
}

int zmut5Xapi::recv_rdf(struct zmut5api__dordf& result) {
    return ReceiveStructure(result, "zmut5api:dordf", soap_default_zmut5api__dordf, soap_get_zmut5api__dordf);
}

int zmut5Xapi::send_readBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__BufferObjects object, int param) {
    zmut5api__readBuffer request;
    request.hndl = hndl;
    request.object = object;
    request.param = param;
    return Send(url, request, "zmut5api:readBuffer", soap_serialize_zmut5api__readBuffer, soap_put_zmut5api__readBuffer);
}

int zmut5Xapi::recv_readBuffer(struct zmut5api__doreadBuffer& result) {
    return ReceiveStructure(result, "zmut5api:doreadBuffer", soap_default_zmut5api__doreadBuffer, soap_get_zmut5api__doreadBuffer);
}

int zmut5Xapi::send_rwBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__rwBufferObjects object, struct ByteArray_ *param) {
    zmut5api__rwBuffer request;
    request.hndl = hndl;
    request.object = object;
    request.param = param;
    return Send(url, request, "zmut5api:rwBuffer", soap_serialize_zmut5api__rwBuffer, soap_put_zmut5api__rwBuffer);
}

int zmut5Xapi::recv_rwBuffer(struct zmut5api__dorwBuffer& result) {
    return ReceiveStructure(result, "zmut5api:dorwBuffer", soap_default_zmut5api__dorwBuffer, soap_get_zmut5api__dorwBuffer);
}

int zmut5Xapi::send_ZmuT5Close(const char* url, const char*, LONG64 hndl) {
    zmut5api__ZmuT5Close request;
    request.hndl = hndl;
    return Send(url, request, "zmut5api:ZmuT5Close", soap_serialize_zmut5api__ZmuT5Close, soap_put_zmut5api__ZmuT5Close);
}

int zmut5Xapi::recv_ZmuT5Close(int& result) {
    return ReceiveValue(result, "zmut5api:ZmuT5CloseResponse", soap_get_zmut5api__ZmuT5CloseResponse, &zmut5api__ZmuT5CloseResponse::result);
}

int zmut5Xapi::send_ZmuT5CheckOSRunning(const char* url, const char*, LONG64 hndl, double TimeoutSeconds) {
    zmut5api__ZmuT5CheckOSRunning request;
    request.hndl = hndl;
    request.TimeoutSeconds = TimeoutSeconds;
    return Send(url, request, "zmut5api:ZmuT5CheckOSRunning", soap_serialize_zmut5api__ZmuT5CheckOSRunning, soap_put_zmut5api__ZmuT5CheckOSRunning);
}

int zmut5Xapi::recv_ZmuT5CheckOSRunning(int& result) {
    return ReceiveValue(result, "zmut5api:ZmuT5CheckOSRunningResponse", soap_get_zmut5api__ZmuT5CheckOSRunningResponse, &zmut5api__ZmuT5CheckOSRunningResponse::result);
}

int zmut5Xapi::send_BootFile(const char* url, const char*, LONG64 hndl, char *BootFileName) {
    zmut5api__BootFile request;
    request.hndl = hndl;
    request.BootFileName = BootFileName;
    return Send(url, request, "zmut5api:BootFile", soap_serialize_zmut5api__BootFile, soap_put_zmut5api__BootFile);
}

int zmut5Xapi::recv_BootFile(int& result) {
    return ReceiveValue(result, "zmut5api:BootFileResponse", soap_get_zmut5api__BootFileResponse, &zmut5api__BootFileResponse::result);
}

int zmut5Xapi::send_uf(const char* url, const char*, LONG64 hndl, int an, const struct zmut5api__FilterParams& filter) {
    zmut5api__uf request;
    request.hndl = hndl;
    request.an = an;
    request.filter = filter;
    return Send(url, request, "zmut5api:uf", soap_serialize_zmut5api__uf, soap_put_zmut5api__uf);
}

int zmut5Xapi::recv_uf(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_ssf(const char* url, const char*, LONG64 hndl, int an, int command, double val) {
    zmut5api__ssf request;
    request.hndl = hndl;
    request.an = an;
    request.command = command;
    request.val = val;
    return Send(url, request, "zmut5api:ssf", soap_serialize_zmut5api__ssf, soap_put_zmut5api__ssf);
}

int zmut5Xapi::recv_ssf(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_rdbitobject(const char* url, const char*, LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr) {
    zmut5api__rdbitobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    request.bitnr = bitnr;
    return Send(url, request, "zmut5api:rdbitobject", soap_serialize_zmut5api__rdbitobject, soap_put_zmut5api__rdbitobject);
}

int zmut5Xapi::recv_rdbitobject(int& val) {
    return ReceiveValue(val, "zmut5api:rdbitobjectResponse", soap_get_zmut5api__rdbitobjectResponse, &zmut5api__rdbitobjectResponse::val);
}

int zmut5Xapi::send_wrbitobject(const char* url, const char*, LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr, int val) {
    zmut5api__wrbitobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    request.bitnr = bitnr;
    request.val = val;
    return Send(url, request, "zmut5api:wrbitobject", soap_serialize_zmut5api__wrbitobject, soap_put_zmut5api__wrbitobject);
}

int zmut5Xapi::recv_wrbitobject(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_rdintobject(const char* url, const char*, LONG64 hndl, enum zmut5api__IntObjects object, int an) {
    zmut5api__rdintobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    return Send(url, request, "zmut5api:rdintobject", soap_serialize_zmut5api__rdintobject, soap_put_zmut5api__rdintobject);
}

int zmut5Xapi::recv_rdintobject(int& val) {
    return ReceiveValue(val, "zmut5api:rdintobjectResponse", soap_get_zmut5api__rdintobjectResponse, &zmut5api__rdintobjectResponse::val);
}

int zmut5Xapi::send_wrintobject(const char* url, const char*, LONG64 hndl, enum zmut5api__IntObjects object, int an, int val) {
    zmut5api__wrintobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    request.val = val;
    return Send(url, request, "zmut5api:wrintobject", soap_serialize_zmut5api__wrintobject, soap_put_zmut5api__wrintobject);
}

int zmut5Xapi::recv_wrintobject(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_rddblobject(const char* url, const char*, LONG64 hndl, enum zmut5api__DblObjects object, int an) {
    zmut5api__rddblobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    return Send(url, request, "zmut5api:rddblobject", soap_serialize_zmut5api__rddblobject, soap_put_zmut5api__rddblobject);
}

int zmut5Xapi::recv_rddblobject(double& val) {
    return ReceiveValue(val, "zmut5api:rddblobjectResponse", soap_get_zmut5api__rddblobjectResponse, &zmut5api__rddblobjectResponse::val);
}

int zmut5Xapi::send_wrdblobject(const char* url, const char*, LONG64 hndl, enum zmut5api__DblObjects object, int an, double val) {
    zmut5api__wrdblobject request;
    request.hndl = hndl;
    request.object = object;
    request.an = an;
    request.val = val;
    return Send(url, request, "zmut5api:wrdblobject", soap_serialize_zmut5api__wrdblobject, soap_put_zmut5api__wrdblobject);
}

int zmut5Xapi::recv_wrdblobject(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_fAs(const char* url, const char*, LONG64 hndl, enum zmut5api__AsObjects function, struct IntegerArray_ *asx) {
    zmut5api__fAs request;
    request.hndl = hndl;
    request.function = function;
    request.asx = asx;
    return Send(url, request, "zmut5api:fAs", soap_serialize_zmut5api__fAs, soap_put_zmut5api__fAs);
}

int zmut5Xapi::recv_fAs(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_fAsBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__AsBufferObjects function, struct IntegerArray_ *asx, struct ByteArray_ *buffer) {
    zmut5api__fAsBuffer request;
    request.hndl = hndl;
    request.function = function;
    request.asx = asx;
    request.buffer = buffer;
    return Send(url, request, "zmut5api:fAsBuffer", soap_serialize_zmut5api__fAsBuffer, soap_put_zmut5api__fAsBuffer);
}

int zmut5Xapi::recv_fAsBuffer(struct zmut5api__NoResponse& out) {
    return ReceiveStructure(out, "zmut5api:NoResponse", soap_default_zmut5api__NoResponse, soap_get_zmut5api__NoResponse);
}

int zmut5Xapi::send_writeBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__BufferObjects function, struct ByteArray_ *buffer) {
    zmut5api__writeBuffer request;
    request.hndl = hndl;
    request.function = function;
    request.buffer = buffer;
    return Send(url, request, "zmut5api:writeBuffer", soap_serialize_zmut5api__writeBuffer, soap_put_zmut5api__writeBuffer);
}

int zmut5Xapi::recv_writeBuffer(int& result) {
    return ReceiveValue(result, "zmut5api:writeBufferResponse", soap_get_zmut5api__writeBufferResponse, &zmut5api__writeBufferResponse::result);
}

int zmut5Xapi::send_fopenX(const char* url, const char*, char *filename, char *mode) {
    zmut5api__fopenX request;
    request.filename = filename;
    request.mode = mode;
    return Send(url, request, "zmut5api:fopenX", soap_serialize_zmut5api__fopenX, soap_put_zmut5api__fopenX);
}

int zmut5Xapi::recv_fopenX(LONG64& result) {
    return ReceiveValue(result, "zmut5api:fopenXResponse", soap_get_zmut5api__fopenXResponse, &zmut5api__fopenXResponse::result);
}

int zmut5Xapi::send_fcloseX(const char* url, const char*, LONG64 stream) {
    zmut5api__fcloseX request;
    request.stream = stream;
    return Send(url, request, "zmut5api:fcloseX", soap_serialize_zmut5api__fcloseX, soap_put_zmut5api__fcloseX);
}

int zmut5Xapi::recv_fcloseX(int& result) {
    return ReceiveValue(result, "zmut5api:fcloseXResponse", soap_get_zmut5api__fcloseXResponse, &zmut5api__fcloseXResponse::result);
}

int zmut5Xapi::send_fremoveX(const char* url, const char*, char *filename) {
    zmut5api__fremoveX request;
    request.filename = filename;
    return Send(url, request, "zmut5api:fremoveX", soap_serialize_zmut5api__fremoveX, soap_put_zmut5api__fremoveX);
}

int zmut5Xapi::recv_fremoveX(int& result) {
    return ReceiveValue(result, "zmut5api:fremoveXResponse", soap_get_zmut5api__fremoveXResponse, &zmut5api__fremoveXResponse::result);
}

int zmut5Xapi::send_fwriteX(const char* url, const char*, LONG64 stream, int size, int n, struct ByteArray_ *buffer) {
    zmut5api__fwriteX request;
    request.stream = stream;
    request.size = size;
    request.n = n;
    request.buffer = buffer;
    return Send(url, request, "zmut5api:fwriteX", soap_serialize_zmut5api__fwriteX, soap_put_zmut5api__fwriteX);
}

int zmut5Xapi::recv_fwriteX(LONG64& result) {
    return ReceiveValue(result, "zmut5api:fwriteXResponse", soap_get_zmut5api__fwriteXResponse, &zmut5api__fwriteXResponse::result);
}

int zmut5Xapi::send_freadX(const char* url, const char*, LONG64 stream, int size, int n) {
    zmut5api__freadX request;
    request.stream = stream;
    request.size = size;
    request.n = n;
    return Send(url, request, "zmut5api:freadX", soap_serialize_zmut5api__freadX, soap_put_zmut5api__freadX);
}

int zmut5Xapi::recv_freadX(struct zmut5api__doResultFread& result) {
    return ReceiveStructure(result, "zmut5api:doResultFread", soap_default_zmut5api__doResultFread, soap_get_zmut5api__doResultFread);
}

int zmut5Xapi::send_fgetsX(const char* url, const char*, LONG64 stream, int size) {
    zmut5api__fgetsX request;
    request.stream = stream;
    request.size = size;
    return Send(url, request, "zmut5api:fgetsX", soap_serialize_zmut5api__fgetsX, soap_put_zmut5api__fgetsX);
}

int zmut5Xapi::recv_fgetsX(struct zmut5api__doResultFgets& result) {
    return ReceiveStructure(result, "zmut5api:doResultFgets", soap_default_zmut5api__doResultFgets, soap_get_zmut5api__doResultFgets);
}

int zmut5Xapi::send_ftellX(const char* url, const char*, LONG64 stream) {
    zmut5api__ftellX request;
    request.stream = stream;
    return Send(url, request, "zmut5api:ftellX", soap_serialize_zmut5api__ftellX, soap_put_zmut5api__ftellX);
}

int zmut5Xapi::recv_ftellX(LONG64& result) {
    return ReceiveValue(result, "zmut5api:ftellXResponse", soap_get_zmut5api__ftellXResponse, &zmut5api__ftellXResponse::result);
}

int zmut5Xapi::send_fseekX(const char* url, const char*, LONG64 stream, LONG64 offset, int whence) {
    zmut5api__fseekX request;
    request.stream = stream;
    request.offset = offset;
    request.whence = whence;
    return Send(url, request, "zmut5api:fseekX", soap_serialize_zmut5api__fseekX, soap_put_zmut5api__fseekX);
}

int zmut5Xapi::recv_fseekX(LONG64& result) {
    return ReceiveValue(result, "zmut5api:fseekXResponse", soap_get_zmut5api__fseekXResponse, &zmut5api__fseekXResponse::result);
}

int zmut5Xapi::send_readdirX(const char* url, const char*, char *dirname) {
    zmut5api__readdirX request;
    request.dirname = dirname;
    return Send(url, request, "zmut5api:readdirX", soap_serialize_zmut5api__readdirX, soap_put_zmut5api__readdirX);
}

int zmut5Xapi::recv_readdirX(struct zmut5api__doResultreaddirX& result) {
    return ReceiveStructure(result, "zmut5api:doResultreaddirX", soap_default_zmut5api__doResultreaddirX, soap_get_zmut5api__doResultreaddirX);
}

int zmut5Xapi::send_lstatX(const char* url, const char*, char *filename) {
    zmut5api__lstatX request;
    request.filename = filename;
    return Send(url, request, "zmut5api:lstatX", soap_serialize_zmut5api__lstatX, soap_put_zmut5api__lstatX);
}

int zmut5Xapi::recv_lstatX(struct zmut5api__doResultfstatX& result) {
    return ReceiveStructure(result, "zmut5api:doResultfstatX", soap_default_zmut5api__doResultfstatX, soap_get_zmut5api__doResultfstatX);
}
