#include "connection.h"

#include <new>

#include "zmu/win/reporter.h"

namespace zmu::zmut5x {

std::string MutexName(const char* device) {
    return std::string("ZmuT5XMutex") + (device != nullptr ? device : "");
}

std::int32_t WindowsXpProbe() {
    return 0;
}

std::string FaultText(struct soap* soap) {
    if (soap == nullptr || soap->error == SOAP_OK) return {};
    const char** code = soap_faultcode(soap);
    if (code == nullptr || *code == nullptr) {
        soap_set_fault(soap);
        code = soap_faultcode(soap);
    }
    const char* text = soap_fault_string(soap);
    const char* detail = soap_fault_detail(soap);
    return win::format_text("SOAP FAULT: %s\n\"%s\"\nFault Detail: %s\n",
                            code != nullptr && *code != nullptr ? *code : "",
                            text != nullptr ? text : "",
                            detail != nullptr && *detail != '\0' ? detail : "not available.");
}

std::int32_t FinishCall(ZmuT5XConnection& c, const char* name) {
    struct soap* soap = c.proxy->soap;
    const std::int32_t status = soap != nullptr ? ToCallStatus(soap->error) : kStatusOutOfMemory;
    if (status != kStatusOk) {
        ++c.errors;
        if (c.routine != nullptr) c.routine(status, name);
    }
    if (soap != nullptr) {
        soap_dealloc(soap, nullptr);
        soap_delete(soap, nullptr);
        soap_end(soap);
    }
    return status;
}

namespace {

// The open's result of a call that did not deliver the service's answer: a connection that
// could not be made, or a reply that did not come in time, is 504; every other failure 500.
std::int32_t OpenFailure(std::int32_t status) {
    return status == kStatusTcp || status == kStatusNoInput ? ZMUT5X_NOT_REACHED
                                                            : ZMUT5X_OPEN_FAILED;
}

}  // namespace

ZmuT5XConnection* OpenConnection(const char* url, const char* device, std::int32_t connect_timeout,
                                 std::int32_t* result) {
    auto c = std::unique_ptr<ZmuT5XConnection>(new (std::nothrow) ZmuT5XConnection);
    if (!c) {
        *result = ZMUT5X_OPEN_FAILED;
        return nullptr;
    }
    c->has_url = url != nullptr;
    if (url != nullptr) c->url = url;
    c->proxy.reset(new (std::nothrow) zmut5Xapi);
    if (!c->proxy || c->proxy->soap == nullptr) {
        *result = ZMUT5X_OPEN_FAILED;
        return c.release();
    }
    // The connection keeps its TCP connection from call to call (HTTP keep-alive): a new TCP
    // connection per call costs the service a connection set-up and a new worker each time. A
    // connection the service closed is noticed before the next request and made anew.
    ApplyCallRules(c->proxy->soap, connect_timeout, kKeepConnection);
    if (c->has_url) c->proxy->soap_endpoint = c->url.c_str();
    c->mutex = win::NamedMutex::open(MutexName(device));

    zmut5api__doZmut5OpenResult reply;
    const std::int32_t status = RunFrame(*c, "ZmuT5XOpen", [&](zmut5Xapi& proxy) {
        proxy.Call<zmut5api__ZmuT5Open>(const_cast<char*>(device), reply);
    });
    if (status != kStatusOk) {
        *result = OpenFailure(status);
    } else {
        c->hndl = reply.result.hndl;
        *result = reply.result.result;
    }
    return c.release();
}

std::int32_t CloseConnection(ZmuT5XConnection* c) {
    if (c == nullptr) return ZMUT5X_NOT_OPEN;
    std::int32_t result = ZMUT5X_NOT_OPEN;
    if (c->hndl != 0 && c->proxy) {
        int reply = 0;
        RunFrame(*c, "ZmuT5Close",
                 [&](zmut5Xapi& proxy) { proxy.Call<zmut5api__ZmuT5Close>(c->hndl, reply); });
        result = reply;
    }
    delete c;
    return result;
}

}  // namespace zmu::zmut5x
