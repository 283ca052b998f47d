// Raw SOAP requests of the service's wire form for the tests that talk HTTP to the test service
// themselves (service_http_test.cpp, service_limits_test.cpp, service_hog.cpp), and one exchange
// of a request and its answer on a connected socket.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace zmut5x_test {

// One element of a request, typed: <name xsi:type="type">value</name>.
inline std::string Field(const std::string& name, const std::string& type,
                         const std::string& value) {
    return "<" + name + " xsi:type=\"" + type + "\">" + value + "</" + name + ">";
}

// The envelope of operation `op` with the request element's children `fields`, then `after` (more
// elements of the Body after the request element).
inline std::string Envelope(const std::string& op, const std::string& fields,
                            const std::string& after = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body><zmut5api:" +
           op + " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" + fields +
           "</zmut5api:" + op + ">" + after + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

// The HTTP POST of `body`.
inline std::string Post(const std::string& body) {
    return "POST /zmut5X HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One SOAP request of the service's wire form: operation `op` with the typed `fields`.
inline std::string Request(const std::string& op, const std::string& fields) {
    return Post(Envelope(op, fields));
}

// Sends `request` on `fd` and reads its answer whole (head and as much body as its
// Content-Length says); empty when the connection ends first or nothing comes for 30 s.
inline std::string Exchange(int fd, const std::string& request) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return "";
    std::string in;
    for (;;) {
        const std::size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            const std::size_t at = in.find("Content-Length: ");
            const std::size_t length = at < head ? std::stoul(in.substr(at + 16)) : 0;
            if (in.size() >= head + 4 + length) return in;
        }
        pollfd p{fd, POLLIN, 0};
        char buffer[65536];
        if (poll(&p, 1, 30000) != 1) return "";
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return "";
        in.append(buffer, static_cast<std::size_t>(n));
    }
}

// The text of the first element `name` of an answer that holds text rather than elements (empty
// when there is none).
inline std::string ValueOf(const std::string& answer, const std::string& name) {
    for (std::size_t open = answer.find("<" + name + ">"), typed = answer.find("<" + name + " ");
         ;) {
        const std::size_t at = std::min(open, typed);
        if (at == std::string::npos) return "";
        const std::size_t from = answer.find('>', at) + 1;
        if (from < answer.size() && answer[from] != '<')
            return answer.substr(from, answer.find('<', from) - from);
        (at == open ? open : typed) = answer.find("<" + name + (at == open ? ">" : " "), from);
    }
}

}  // namespace zmut5x_test
