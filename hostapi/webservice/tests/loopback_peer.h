// A scripted HTTP peer on 127.0.0.1 for the web-service tests: it accepts connections on a port
// of its own, reads one HTTP request per connection (header and Content-Length body), keeps it,
// answers it with the next response of its queue, and closes the connection. A response may also
// stall (send part of it, then nothing until the peer stops) or close without answering.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zmu::zmut5x::testing {

struct ScriptedResponse {
    std::string bytes{};    // sent as they stand
    bool stall = false;     // after the bytes, keep the connection open and send nothing more
    bool close = false;     // close at once without reading the request or answering
    std::string endless{};  // after the bytes, send this again and again until the client goes
};

class LoopbackPeer {
  public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const;

    void Queue(ScriptedResponse r);
    // An HTTP 200 response carrying `xml` as text/xml.
    void QueueXml(const std::string& xml, int status = 200);

    // The requests received so far (header and body as sent).
    std::vector<std::string> Requests();
    std::size_t Connections() const { return connections_.load(); }

  private:
    void Serve();
    void Answer(int fd);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex lock_;
    std::condition_variable stopped_;
    std::deque<ScriptedResponse> queue_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A SOAP 1.1 envelope around `body` with the usual prefixes bound.
std::string Envelope(const std::string& body);
// A SOAP fault with that code and text.
std::string FaultEnvelope(const std::string& code, const std::string& text,
                          const std::string& detail = "");

// The part of a request after the HTTP header.
std::string BodyOf(const std::string& request);
std::string HeaderOf(const std::string& request);

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t ClosedPort();

}  // namespace zmu::zmut5x::testing
