// The peers of the service's connections and their shares. The service listens on 127.0.0.1,
// where every client has the same address, so a peer is the process at the other end of a
// connection, found through the kernel's table of TCP sockets and the processes' descriptors;
// when that process cannot be seen (another user's, another namespace) the peer is the user that
// owns the other end, and failing that its address. No peer holds more than its share of the
// connections, so one client that opens hundreds of them leaves room for the others.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zmu::zmut5x::testsrv {

// The peer of the connected socket `fd` ("pid N", "uid N" or "address A"); `known` are the
// process numbers of peers seen before, looked at first.
std::string PeerOf(int fd, const std::vector<int>& known);

class PeerTable {
public:
    // Connections one peer may hold at once (of the service's 256).
    static constexpr std::size_t kConnectionsPerPeer = 64;

    // The peer's number (one per name for the service's life) when it may hold one more
    // connection, else -1.
    int Enter(const std::string& peer);
    void Leave(int peer);
    // The process numbers of the peers that hold connections now.
    std::vector<int> Processes() const;

private:
    struct Entry {
        std::string name;
        std::size_t connections = 0;
    };
    mutable std::mutex lock_;
    std::map<std::string, int> numbers_;
    std::map<int, Entry> peers_;
};

}  // namespace zmu::zmut5x::testsrv
