// The library's proxy of the controller's SOAP service: the generated client class with each
// operation's request and response closing what the generated code writes and reads differently
// from the service's wire forms:
//   - "SOAP-ENV:encodingStyle" on the request element, not on the Body;
//   - the response element checked by its qualified name and, when it carries one, its xsi:type;
//     any other element there is read as a SOAP fault (status 3 when there is none), never as an
//     empty answer;
//   - no SOAPAction field, no SOAP Header.
// The call rules of every call (number format, time-outs, bounds, 8-bit strings, lingering) are
// set once on the call context by `ApplyCallRules`.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "operations.h"
#include "soapzmut5XapiProxy.h"

namespace zmu::zmut5x {

// Seconds a call may wait for the service to accept or deliver bytes once connected.
inline constexpr int kIoTimeoutSeconds = 60;

// The call rules on a call context: "%.18G" doubles, lingering off with a zero linger time on
// every socket, the connect time-out (the engine's unit: seconds, or microseconds when negative,
// none when 0), the send and receive time-outs, the reply bounds, strings byte for byte (the
// engine's 8-bit mode), and HTTP keep-alive only when `keep_alive`.
void ApplyCallRules(struct soap* soap, int connect_timeout, bool keep_alive);

// The engine status of a fault read from a reply, by its fault code (as the engine writes it,
// with the namespace table's prefixes): server, client, mustUnderstand, version mismatch, or
// SOAP_FAULT for any other code.
int FaultStatus(const char* code);

}  // namespace zmu::zmut5x

// The operations are called by their request structure: `proxy.Call<zmut5api__rdintobject>(hndl,
// code, an, value)` sends the fields in the row's order (operations.h) and reads the reply into
// the last argument; the status is the engine's. The generated per-operation calls, which write
// and read the generated forms, are not reachable through this class.
class zmut5Xapi : private zmut5XapiProxy {
  public:
    zmut5Xapi();
    // A proxy on another call context (not owned).
    explicit zmut5Xapi(struct soap* context);

    using zmut5XapiProxy::soap;
    using zmut5XapiProxy::soap_endpoint;

    template <class Request, class... Args>
    int Call(Args&&... args);

    // The two halves of a call (a reply can be read alone from an input set on the context).
    template <class Request>
    int Send(const Request& request);
    template <class Request>
    int Receive(typename zmu::zmut5x::Operation<Request>::Reply& reply);

  private:
    // Writes the request envelope (counted first for the Content-Length, then sent).
    template <class Row>
    int WriteEnvelope(const typename Row::R& request);
    // Reads the response element of a row into `reply`.
    template <class Row>
    int ReceiveStructure(typename Row::Reply& reply);
    template <class Row>
    int ReceiveValue(typename Row::Reply& reply);
    int BeginResponse();
    int EndResponse();
    int WrongResponse();
};

template <class Request, class... Args>
int zmut5Xapi::Call(Args&&... args) {
    using Row = zmu::zmut5x::Operation<Request>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(Row::kFields)>;
    static_assert(sizeof...(Args) == kFields + 1, "the request's fields, then the reply");
    auto all = std::forward_as_tuple(std::forward<Args>(args)...);
    Request request;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((request.*std::get<I>(Row::kFields) = std::get<I>(all)), ...);
    }
    (std::make_index_sequence<kFields>{});
    return Send(request) || Receive<Request>(std::get<kFields>(all)) ? soap->error : SOAP_OK;
}

template <class Row>
int zmut5Xapi::WriteEnvelope(const typename Row::R& request) {
    soap->encodingStyle = nullptr;  // not on the Body
    if (soap_envelope_begin_out(soap) || soap_body_begin_out(soap)) return soap->error;
    // The encoding style goes on the request element, which the next element written is.
    soap->encodingStyle = "";
    soap->encoding = 1;
    if (Row::kPut(soap, &request, Row::kRequest, "") || soap_body_end_out(soap) ||
        soap_envelope_end_out(soap))
        return soap->error;
    return SOAP_OK;
}

template <class Request>
int zmut5Xapi::Send(const Request& request) {
    using Row = zmu::zmut5x::Operation<Request>;
    if (soap == nullptr) return SOAP_EOM;
    if (soap_endpoint == nullptr) soap_endpoint = "http://localhost:10001";
    soap_begin(soap);
    soap_set_version(soap, 1);
    soap->header = nullptr;
    Row::kSerialize(soap, &request);
    if (soap_begin_count(soap)) return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) && WriteEnvelope<Row>(request)) return soap->error;
    if (soap_end_count(soap)) return soap->error;
    if (soap_connect(soap, soap_endpoint, nullptr) || WriteEnvelope<Row>(request) ||
        soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

template <class Row>
int zmut5Xapi::ReceiveStructure(typename Row::Reply& reply) {
    if (soap == nullptr) return SOAP_EOM;
    Row::kDefault(soap, &reply);
    if (BeginResponse()) return soap->error;
    Row::kGet(soap, &reply, Row::kResponse, Row::kResponse);
    if (soap->error) return WrongResponse();
    return EndResponse();
}

template <class Row>
int zmut5Xapi::ReceiveValue(typename Row::Reply& reply) {
    using Reply = typename Row::Reply;
    if (soap == nullptr) return SOAP_EOM;
    reply = Reply();
    if (BeginResponse()) return soap->error;
    const typename Row::Response* response =
        Row::kGet(soap, nullptr, Row::kResponse, Row::kResponse);
    if (response == nullptr || soap->error) return WrongResponse();
    if (EndResponse()) return soap->error;
    reply = response->*Row::kMember;
    return SOAP_OK;
}

template <class Request>
int zmut5Xapi::Receive(typename zmu::zmut5x::Operation<Request>::Reply& reply) {
    using Row = zmu::zmut5x::Operation<Request>;
    if constexpr (zmu::zmut5x::ValueResponse<Row>)
        return ReceiveValue<Row>(reply);
    else
        return ReceiveStructure<Row>(reply);
}
