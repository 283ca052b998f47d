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

class zmut5Xapi : public zmut5XapiProxy {
public:
    zmut5Xapi();
    // A proxy on another call context (not owned).
    explicit zmut5Xapi(struct soap* context);

    int send_ZmuT5Open(const char* url, const char*, char *DeviceFileName) override;
    int recv_ZmuT5Open(struct zmut5api__doZmut5OpenResult& result) override;
    int send_InitZmuSystem(const char* url, const char*, LONG64 hndl, char *SystemFileName) override;
    int recv_InitZmuSystem(struct zmut5api__doInitZmuSystemResponse& result) override;
    int send_rdf(const char* url, const char*, LONG64 hndl, int an) override;
    int recv_rdf(struct zmut5api__dordf& result) override;
    int send_readBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__BufferObjects object, int param) override;
    int recv_readBuffer(struct zmut5api__doreadBuffer& result) override;
    int send_rwBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__rwBufferObjects object, struct ByteArray_ *param) override;
    int recv_rwBuffer(struct zmut5api__dorwBuffer& result) override;
    int send_ZmuT5Close(const char* url, const char*, LONG64 hndl) override;
    int recv_ZmuT5Close(int& result) override;
    int send_ZmuT5CheckOSRunning(const char* url, const char*, LONG64 hndl, double TimeoutSeconds) override;
    int recv_ZmuT5CheckOSRunning(int& result) override;
    int send_BootFile(const char* url, const char*, LONG64 hndl, char *BootFileName) override;
    int recv_BootFile(int& result) override;
    int send_uf(const char* url, const char*, LONG64 hndl, int an, const struct zmut5api__FilterParams& filter) override;
    int recv_uf(struct zmut5api__NoResponse& out) override;
    int send_ssf(const char* url, const char*, LONG64 hndl, int an, int command, double val) override;
    int recv_ssf(struct zmut5api__NoResponse& out) override;
    int send_rdbitobject(const char* url, const char*, LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr) override;
    int recv_rdbitobject(int& val) override;
    int send_wrbitobject(const char* url, const char*, LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr, int val) override;
    int recv_wrbitobject(struct zmut5api__NoResponse& out) override;
    int send_rdintobject(const char* url, const char*, LONG64 hndl, enum zmut5api__IntObjects object, int an) override;
    int recv_rdintobject(int& val) override;
    int send_wrintobject(const char* url, const char*, LONG64 hndl, enum zmut5api__IntObjects object, int an, int val) override;
    int recv_wrintobject(struct zmut5api__NoResponse& out) override;
    int send_rddblobject(const char* url, const char*, LONG64 hndl, enum zmut5api__DblObjects object, int an) override;
    int recv_rddblobject(double& val) override;
    int send_wrdblobject(const char* url, const char*, LONG64 hndl, enum zmut5api__DblObjects object, int an, double val) override;
    int recv_wrdblobject(struct zmut5api__NoResponse& out) override;
    int send_fAs(const char* url, const char*, LONG64 hndl, enum zmut5api__AsObjects function, struct IntegerArray_ *asx) override;
    int recv_fAs(struct zmut5api__NoResponse& out) override;
    int send_fAsBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__AsBufferObjects function, struct IntegerArray_ *asx, struct ByteArray_ *buffer) override;
    int recv_fAsBuffer(struct zmut5api__NoResponse& out) override;
    int send_writeBuffer(const char* url, const char*, LONG64 hndl, enum zmut5api__BufferObjects function, struct ByteArray_ *buffer) override;
    int recv_writeBuffer(int& result) override;
    int send_fopenX(const char* url, const char*, char *filename, char *mode) override;
    int recv_fopenX(LONG64& result) override;
    int send_fcloseX(const char* url, const char*, LONG64 stream) override;
    int recv_fcloseX(int& result) override;
    int send_fremoveX(const char* url, const char*, char *filename) override;
    int recv_fremoveX(int& result) override;
    int send_fwriteX(const char* url, const char*, LONG64 stream, int size, int n, struct ByteArray_ *buffer) override;
    int recv_fwriteX(LONG64& result) override;
    int send_freadX(const char* url, const char*, LONG64 stream, int size, int n) override;
    int recv_freadX(struct zmut5api__doResultFread& result) override;
    int send_fgetsX(const char* url, const char*, LONG64 stream, int size) override;
    int recv_fgetsX(struct zmut5api__doResultFgets& result) override;
    int send_ftellX(const char* url, const char*, LONG64 stream) override;
    int recv_ftellX(LONG64& result) override;
    int send_fseekX(const char* url, const char*, LONG64 stream, LONG64 offset, int whence) override;
    int recv_fseekX(LONG64& result) override;
    int send_readdirX(const char* url, const char*, char *dirname) override;
    int recv_readdirX(struct zmut5api__doResultreaddirX& result) override;
    int send_lstatX(const char* url, const char*, char *filename) override;
    int recv_lstatX(struct zmut5api__doResultfstatX& result) override;

private:
    // Writes the request envelope (counted first for the Content-Length, then sent).
    template <class Request>
    int Send(const char* url, const Request& request, const char* name,
             void (*serialize)(struct soap*, const Request*),
             int (*put)(struct soap*, const Request*, const char*, const char*));
    template <class Request>
    int WriteEnvelope(const Request& request, const char* name,
                      int (*put)(struct soap*, const Request*, const char*, const char*));

    // Reads the response element `name` into `response` (a structure or NoResponse).
    template <class Response>
    int ReceiveStructure(Response& response, const char* name,
                         void (*defaults)(struct soap*, Response*),
                         Response* (*get)(struct soap*, Response*, const char*, const char*));
    // Reads a one-value response element and copies its value into `value`.
    template <class Value, class Response>
    int ReceiveValue(Value& value, const char* name,
                     Response* (*get)(struct soap*, Response*, const char*, const char*),
                     Value Response::*member);
    int BeginResponse();
    int EndResponse();
    int WrongResponse();
};
