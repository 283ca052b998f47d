/*
 * Plays scripted HTTP replies to a client on the loopback address, from a thread of its own. A
 * test queues replies; the thread accepts one connection at a time, takes the front reply, records
 * the request and sends the reply's bytes as they stand, so malformed HTTP goes out unchanged. The
 * queue and the recorded requests are shared by both threads under lock_. A reply must be queued
 * before the client connects, because a connection that finds the queue empty is closed
 * unanswered.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zmu::zmut5x::testing {

namespace {

// Binds to port 0, so the kernel picks a free port, which getsockname then reads back.
int Listen(std::uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("bind/listen");
    *port = ntohs(a.sin_port);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a client that has hung up into a false return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one HTTP request: the header, then as many body bytes as Content-Length says.
std::string ReadRequest(int fd) {
    std::string in;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (true) {
        const std::size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
            need = end + 4;
            const std::size_t cl = in.find("Content-Length: ");
            // A match beyond the header's end is body text and does not count. With the blank line
            // at offset 120 and a length of 30, need is 120 + 4 + 30 = 154; without the field the
            // header alone completes the request.
            if (cl != std::string::npos && cl < end) need += std::stoul(in.substr(cl + 16));
        }
        if (need != std::string::npos && in.size() >= need) return in;
        pollfd p{fd, POLLIN, 0};
        // Ten seconds of silence end the read with whatever has arrived.
        if (poll(&p, 1, 10000) <= 0) return in;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return in;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
    listener_ = Listen(&port_);
    // Started last, so port_ and listener_ are set before the thread reads them.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set under the lock so that a stalled Answer cannot miss the notification between testing
        // stop_ and going to sleep.
        stop_ = true;
    }
    stopped_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    // The listener is closed only after the join, since Serve may still be polling it.
    thread_.join();
    close(listener_);
}

std::string LoopbackPeer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/zmut5X";
}

void LoopbackPeer::Queue(ScriptedResponse r) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(std::move(r));
}

void LoopbackPeer::QueueXml(const std::string& xml, int status) {
    const char* reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Status";
    Queue({"HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml});
}

std::vector<std::string> LoopbackPeer::Requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

void LoopbackPeer::Serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stop_ again when nobody connects.
        if (poll(&p, 1, 100) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Answer(fd);
        close(fd);
    }
}

void LoopbackPeer::Answer(int fd) {
    ScriptedResponse r;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!queue_.empty()) {
            r = std::move(queue_.front());
            queue_.pop_front();
        } else {
            r.close = true;
        }
    }
    if (r.close) return;
    std::string request = ReadRequest(fd);
    {
        std::lock_guard<std::mutex> g(lock_);
        // Recorded before the reply goes out, so a client that has its answer finds the request in
        // Requests().
        requests_.push_back(std::move(request));
    }
    SendAll(fd, r.bytes);
    if (!r.endless.empty()) {
        // Whole repeats up to at least 64 KiB per send: a 14-byte text is repeated 4682 times,
        // giving 65548 bytes.
        std::string block;
        while (block.size() < 65536) block += r.endless;
        while (!stop_ && SendAll(fd, block)) {
        }
    }
    // Keeps the connection open and silent until the destructor runs; no other connection is
    // served meanwhile.
    if (r.stall) {
        std::unique_lock<std::mutex> g(lock_);
        stopped_.wait(g, [this] { return stop_.load(); });
    }
}

std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:zmut5api=\"urn:zmut5X\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The texts are inserted unescaped, so they must already be valid XML.
std::string FaultEnvelope(const std::string& code, const std::string& text,
                          const std::string& detail) {
    return Envelope("<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" + text +
                    "</faultstring>" + (detail.empty() ? "" : "<detail>" + detail + "</detail>") +
                    "</SOAP-ENV:Fault>");
}

std::string BodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string HeaderOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    // Keeps the CRLF of the last header line, so each line can be searched for with its ending.
    return end == std::string::npos ? request : request.substr(0, end + 2);
}

// The port was free a moment ago and has no listener now, so a connection to it is normally
// refused.
std::uint16_t ClosedPort() {
    std::uint16_t port = 0;
    const int fd = Listen(&port);
    close(fd);
    return port;
}

}  // namespace zmu::zmut5x::testing
