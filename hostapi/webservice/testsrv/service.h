// The test service: the controller's SOAP service (the generated skeleton) carried out on one
// virtual card through the PCI host library in this process, with the files of the controller
// under one root directory.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "soapzmut5XapiService.h"
#include "handles.h"
#include "hooks.h"
#include "peers.h"
#include "streams.h"

namespace zmu::zmut5x::testsrv {

// The bytes that answers in service, or requests in service, hold in memory, all connections
// together, bounded: what would pass the bound, or leave less free than its user would then hold
// (LeavesRoom), is refused (an answer with a Server fault, a request at its head) rather than held.
class ByteBudget {
  public:
    static constexpr std::size_t kDefault = std::size_t{256} << 20;
    void SetLimit(std::size_t limit) { limit_ = limit; }
    // Whether `n` bytes could ever be taken by one user, with nothing else held.
    bool Holds(std::size_t n) const { return LeavesRoom(0, 0, limit_, n); }
    // Takes `n` bytes for user number `user` (PeerTable); false (nothing taken) when it may not.
    bool Take(std::size_t n, int user);
    void Give(std::size_t n, int user);

  private:
    std::size_t limit_ = kDefault;
    std::mutex lock_;
    std::size_t held_ = 0;
    std::map<int, std::size_t> by_user_;
};

// What every connection of one service shares.
struct ServiceState {
    std::int32_t card = 0;  // the virtual card behind the device table's one name
    int root_fd = -1;       // the root of the controller's files (O_PATH)
    std::mutex device;      // one command at a time on the card
    HandleTable handles;    // remote handles the opens gave, each its user's
    StreamTable streams;
    // Test hook: one line per request ("operation"), when a log was asked for.
    std::FILE* request_log = nullptr;
    std::mutex request_log_lock;
    // Test hooks: the control file read before every request (null: none), and the requests in
    // service at once per device.
    const char* hooks = nullptr;
    OverlapCounter overlap;
    std::atomic<bool> initialised{false};  // an InitZmuSystem succeeded
    PeerTable peers;
    // How long a connection may wait for its next request, how long a request's HTTP head may
    // take from its first byte, and how long the whole request (head and body) may take from its
    // first byte; none is renewed by bytes that trickle in.
    std::chrono::milliseconds idle_limit{30000};
    std::chrono::milliseconds header_limit{10000};
    std::chrono::milliseconds request_limit{30000};
    // How long one send of an answer may wait for the client to take bytes, and how long a whole
    // answer may take from its first byte: a client that does not read loses its connection.
    std::chrono::milliseconds send_limit{10000};
    std::chrono::milliseconds answer_limit{30000};
    ByteBudget answers;
    // The memory of requests in service: every request's body from its head on, counted at
    // kRequestMemoryFactor times its stated length (the engine keeps its text while it decodes it),
    // and what its reading allocates beyond that (array items, independent elements: the
    // serializers' taker, wire_forms.h) as it is allocated, in steps of kDecodeStep.
    ByteBudget requests;
};

inline constexpr std::size_t kRequestMemoryFactor = 2;
inline constexpr std::size_t kDecodeStep = std::size_t{256} << 10;

// `n` bytes copied into the call's memory (an empty array when they cannot be had).
ByteArray_ Bytes(struct soap* soap, const void* data, std::size_t n);

// The device names of the service and the card each stands for (never opened as paths).
bool KnownDevice(const char* name);
// The device table's names, in its order (the overlap counter's devices).
const char* const* DeviceNames();

// The Client fault's text of a request with a character reference to no character of its text.
inline constexpr const char* kBadReference =
    "a character reference names no 8-bit text character (such as &#0;, one beyond 255, or one not "
    "closed by ';')";

// The Client fault's text of an object code or operation the service does not carry out.
inline constexpr const char* kNotOffered = "object or operation not offered by the test service";

// After a name beneath the root could not be opened: whether the name stays beneath the root but
// names no file (the command answers with its own "file not found" status) rather than leading
// out of the root or failing otherwise (a Client fault).
inline bool MissingBeneath() {
    return errno == ENOENT;
}

// The character references of a request's body, scanned as its bytes pass: one that names no
// character of the service's 8-bit text (NUL, a control character XML does not allow, a value
// beyond 255, no digits) or that is not closed by ';' marks the request as bad. The engine would
// read such a reference as a NUL that cuts a name short, or as another character.
struct ReferenceScan {
    enum class At { text, ampersand, hash, decimal, hex_mark, hex } at = At::text;
    std::uint32_t value = 0;
    bool bad = false;
    void Scan(const char* bytes, std::size_t n);
};

class TestService : public zmut5XapiService {
  public:
    // The service of one connection, of peer number `peer` (PeerTable).
    TestService(struct soap* soap, ServiceState& state, Peer peer)
        : zmut5XapiService(soap), state_(state), peer_(peer) {
        soap->user = this;
        engine_response_ = soap->fresponse;
        soap->fresponse = Respond;
        engine_receive_ = soap->frecv;
        soap->frecv = Receive;
        engine_parse_ = soap->fparse;
        soap->fparse = ParseHead;
        engine_field_ = soap->fparsehdr;
        soap->fparsehdr = ParseField;
        soap->fsend = Send;
        // The engine's own send time-out (whole seconds) never counts: Send keeps the limits.
        soap->send_timeout =
            std::max(1, static_cast<int>(state.send_limit / std::chrono::seconds(1)));
        soap->fprepareinitrecv = BeginRequest;
        soap->fpreparefinalrecv = EndRequest;
        soap->fserveloop = AfterAnswer;
    }
    ~TestService() override {
        Unhold();
        UnholdRequest();
    }

    // Connections are served on call contexts of their own (main.cpp), never on copies.
    zmut5XapiService* copy() override { return nullptr; }
    // Logs the request's operation and applies its hook (test hooks), then runs it.
    int dispatch(struct soap* soap) override;
    using zmut5XapiService::dispatch;
    // The generated dispatch, ending the connection when memory ran out, or with the request
    // budget's status when its reading took more than the budget gives.
    int Carry(struct soap* soap);
    // The serializers' taker (wire_forms.h) for the service's connections.
    static bool Decoded(struct soap* soap, std::size_t bytes);

    int ZmuT5Open(char* DeviceFileName, zmut5api__doZmut5OpenResult& result) override;
    int InitZmuSystem(LONG64 hndl, char* SystemFileName,
                      zmut5api__doInitZmuSystemResponse& result) override;
    int rdf(LONG64 hndl, int an, zmut5api__dordf& result) override;
    int readBuffer(LONG64 hndl, zmut5api__BufferObjects object, int param,
                   zmut5api__doreadBuffer& result) override;
    int rwBuffer(LONG64 hndl, zmut5api__rwBufferObjects object, ByteArray_* param,
                 zmut5api__dorwBuffer& result) override;
    int ZmuT5Close(LONG64 hndl, int& result) override;
    int ZmuT5CheckOSRunning(LONG64 hndl, double TimeoutSeconds, int& result) override;
    int BootFile(LONG64 hndl, char* BootFileName, int& result) override;
    int uf(LONG64 hndl, int an, const zmut5api__FilterParams& filter,
           zmut5api__NoResponse& out) override;
    int ssf(LONG64 hndl, int an, int command, double val, zmut5api__NoResponse& out) override;
    int rdbitobject(LONG64 hndl, zmut5api__BitObjects object, int an, int bitnr, int& val) override;
    int wrbitobject(LONG64 hndl, zmut5api__BitObjects object, int an, int bitnr, int val,
                    zmut5api__NoResponse& out) override;
    int rdintobject(LONG64 hndl, zmut5api__IntObjects object, int an, int& val) override;
    int wrintobject(LONG64 hndl, zmut5api__IntObjects object, int an, int val,
                    zmut5api__NoResponse& out) override;
    int rddblobject(LONG64 hndl, zmut5api__DblObjects object, int an, double& val) override;
    int wrdblobject(LONG64 hndl, zmut5api__DblObjects object, int an, double val,
                    zmut5api__NoResponse& out) override;
    int fAs(LONG64 hndl, zmut5api__AsObjects function, IntegerArray_* asx,
            zmut5api__NoResponse& out) override;
    int fAsBuffer(LONG64 hndl, zmut5api__AsBufferObjects function, IntegerArray_* asx,
                  ByteArray_* buffer, zmut5api__NoResponse& out) override;
    int writeBuffer(LONG64 hndl, zmut5api__BufferObjects function, ByteArray_* buffer,
                    int& result) override;
    int fopenX(char* filename, char* mode, LONG64& result) override;
    int fcloseX(LONG64 stream, int& result) override;
    int fremoveX(char* filename, int& result) override;
    int fwriteX(LONG64 stream, int size, int n, ByteArray_* buffer, LONG64& result) override;
    int freadX(LONG64 stream, int size, int n, zmut5api__doResultFread& result) override;
    int fgetsX(LONG64 stream, int size, zmut5api__doResultFgets& result) override;
    int ftellX(LONG64 stream, LONG64& result) override;
    int fseekX(LONG64 stream, LONG64 offset, int whence, LONG64& result) override;
    int readdirX(char* dirname, zmut5api__doResultreaddirX& result) override;
    int lstatX(char* filename, zmut5api__doResultfstatX& result) override;

  private:
    bool KnownHandle(LONG64 hndl);
    // SOAP_OK for a known handle once the controller was initialised (InitZmuSystem); else the
    // fault: before it the PCI library has no card, and its calls would answer nothing.
    int Ready(LONG64 hndl);
    int Refuse(const char* why) { return soap_senderfault(why, nullptr); }
    // A file name beneath the root as a path the PCI library can open ("/proc/self/fd/N" of an
    // open descriptor, kept in `fd` until the caller closes it).
    bool BeneathPath(const char* name, int& fd, std::string& path);
    // writeBuffer's task file: the file named beneath the root loaded by txbf.
    int LoadTask(const ByteArray_* buffer, int& result);

    // Takes `n` bytes of the answer in service from the service's budget (given back once the
    // answer is sent or the connection ends); false when the budget has no room for them.
    bool Hold(std::size_t n);
    void Unhold();
    // The request's memory, from its head's stated length: taken from the request budget (SOAP_OK)
    // or refused with the head's status (413: more than the budget could ever hold; 503: not now).
    int HoldRequest(std::uint64_t length);
    void UnholdRequest();
    // What reading the request allocates beyond its text, taken from the request budget as it
    // grows; false when the budget refuses, the status that answers the request then noted (413
    // when one user could never hold it, else 503).
    bool HoldDecoded(std::size_t bytes);
    // The request's body has ended where its length says while the engine reads on: its XML is not
    // closed, answered 400.
    std::size_t BodyEnded(struct soap* soap);
    // After a request's head: bytes the engine read past its body's end are the next request's.
    void KeepNextRequest(struct soap* soap);
    // The Server fault of an answer the budget has no room for.
    int Busy();
    // The hook's padding of a reply's bytes (oversize), held from the budget; SOAP_OK or the fault.
    int Pad(ByteArray_& bytes);

    // The request leaves the device's overlap count (once).
    void LeaveDevice();
    // The engine's answer-head writer, entered first by the overlap count.
    static int Respond(struct soap* soap, int status, ULONG64 count);
    // The engine's reader and HTTP head parser, entered first by the deadlines of the wait for a
    // request, of its head and of the whole request: a read past the deadline reads nothing,
    // which ends the connection.
    static std::size_t Receive(struct soap* soap, char* buffer, std::size_t length);
    static int ParseHead(struct soap* soap);
    // Each field of the HTTP head: a Content-Length the service cannot take and a Transfer-Encoding
    // are noted for their HTTP status instead of being handed on.
    static int ParseField(struct soap* soap, const char* key, const char* value);
    // The engine's writer: every send of an answer within the send limit and the answer's deadline.
    static int Send(struct soap* soap, const char* data, std::size_t length);
    // At the start and the end of a request's reading: bytes of the next request that arrived with
    // this one (sent before its answer) are kept and read first for the next request.
    static int BeginRequest(struct soap* soap);
    static int EndRequest(struct soap* soap);
    // After each answer: the request's memory freed and its answer bytes given back.
    static int AfterAnswer(struct soap* soap);
    // Ends the connection at its deadline: reads nothing (0).
    std::size_t End(struct soap* soap);
    // Ends a connection whose client does not take its answer, its unsent bytes dropped.
    int Abandon();
    // Answers a request whose head the service refuses with the bare HTTP `status`, then closes.
    int RefuseHead(int status);
    // The request's first byte has arrived at `first`: the deadlines of its head and of the whole.
    void RequestStarts(std::chrono::steady_clock::time_point first);

    // Where a connection stands for its deadlines (`over`: past one, closing).
    enum class Phase { answered, waiting, head, body, over };

    ServiceState& state_;
    Peer peer_;
    Hook hook_;               // the hook of the request in service
    bool in_device_ = false;  // the request counts in its device's overlap
    Phase phase_ = Phase::answered;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point request_end_{};  // the whole request's deadline
    std::chrono::steady_clock::time_point
        answer_end_{};              // the answer's deadline, from its first send
    std::size_t held_ = 0;          // bytes of the answer in service held from the budget
    std::size_t request_held_ = 0;  // bytes of the request in service held from its budget
    std::size_t decoded_ = 0;       // bytes its reading allocated beyond its text
    std::size_t decode_held_ = 0;   // of request_held_, those held for decoding
    int refused_ = 0;               // the HTTP status that refuses the request in service (0: none)
    ReferenceScan references_;      // the character references of the request's body
    std::uint64_t received_ = 0;    // bytes read from the connection so far
    std::uint64_t request_ends_ = 0;  // where the request in service ends among them
    std::string pipelined_;           // bytes of the next request read with this one
    int head_status_ = 0;             // the HTTP status that refuses the request's head (0: none)
    bool length_given_ = false;       // the head has a Content-Length
    int (*engine_field_)(struct soap*, const char*, const char*) = nullptr;
    int (*engine_response_)(struct soap*, int, ULONG64) = nullptr;
    std::size_t (*engine_receive_)(struct soap*, char*, std::size_t) = nullptr;
    int (*engine_parse_)(struct soap*) = nullptr;
};

}  // namespace zmu::zmut5x::testsrv
