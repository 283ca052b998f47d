// The peers of the service's connections and their shares. The service listens on 127.0.0.1,
// where every client has the same address, so a peer is the process at the other end of a
// connection, found by asking the kernel for the other end's socket (its owner and inode, by its
// exact addresses and ports) and then reading the descriptors of that user's processes only; when
// that process cannot be seen (another user's, another namespace) the peer is the user that
// owns the other end, and failing that its address. Each connection also counts for its user, the
// owner of the other end in the same table. No process and no user holds more than its share of
// the connections, so one client that opens hundreds of them leaves room for the others, and
// several processes of one user leave room for the other users. A user's share also shrinks with
// what the others hold: no user holds more connections than the service has free, so the first
// user takes at most half, the next a quarter, and so on, and one who comes later still finds
// some.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zmu::zmut5x::testsrv {

// Who is at the other end of a connection: the process ("pid N", or "uid N" or "address A" when
// it cannot be seen) and its user ("uid N", or "address A" when the socket table does not show it).
struct PeerName {
    std::string process;
    std::string user;
};

// The other end of the connected loopback socket `fd` as the kernel's socket diagnostics show it
// (one socket asked for by its exact addresses and ports, no table read): the peer's address
// ("address A"), the other end's socket inode and its owner (0 and -1 when it cannot be seen).
struct SocketEnd {
    std::string address = "address unknown";
    unsigned long inode = 0;
    long uid = -1;
};
SocketEnd OtherEndOf(int fd);
// The user at `end`: "uid N", or its address when the owner cannot be seen.
std::string UserOf(const SocketEnd& end);

// The peer at `end`: its user, and the process of that user that holds the socket; `known` are
// the process numbers of peers seen before, looked at first. The descriptors of one user's
// processes are searched by one caller at a time.
PeerName PeerOf(const SocketEnd& end, const std::vector<int>& known);
// Both for the connected socket `fd`.
PeerName PeerOf(int fd, const std::vector<int>& known);

// Whether a user that holds `holds` of the `held_by_all` things (connections, streams, answer
// bytes) held of `in_all` may take `more`: it then holds no more than is left free for the others,
// so each user who comes finds room while the others hold all they may.
bool LeavesRoom(std::size_t holds, std::size_t held_by_all, std::size_t in_all,
                std::size_t more = 1);

// A connection's peer by number (one per name for the service's life): its process and its user.
struct Peer {
    int process = 0;
    int user = 0;
};

class PeerTable {
  public:
    // Connections served at once, and those one process and one user (all its processes) may
    // hold at once.
    static constexpr std::size_t kConnectionsInAll = 256;
    static constexpr std::size_t kConnectionsPerProcess = 64;
    static constexpr std::size_t kConnectionsPerUser = 128;

    // The peer's numbers when both its process and its user may hold one more connection (it is
    // then counted), else process -1. A user may when it holds fewer than its share and, with the
    // new one, no more than are left free (LeavesRoom).
    Peer Enter(const PeerName& name);
    // The same in two steps, so that a user's connections count before its process is searched
    // for: the user's number with process 0 (counted) or process -1 when the user may not hold
    // one more; then its process, which when full gives back the user's connection (process -1).
    Peer EnterUser(const std::string& user);
    bool EnterProcess(Peer& peer, const std::string& process);
    void Leave(Peer peer);
    // The process numbers of the peers that hold connections now.
    std::vector<int> Processes() const;

  private:
    // Connections held per name, processes and users each in a table of their own.
    struct Shares {
        std::map<std::string, int> numbers;
        std::map<int, std::size_t> connections;
        std::map<int, std::string> names;
        // The number of `name`, known from now on.
        int Number(const std::string& name);
        bool Full(int number, std::size_t share) const;
        std::size_t Held(int number) const;
        std::size_t HeldByAll() const;
        void Drop(int number);
    };
    mutable std::mutex lock_;
    Shares processes_, users_;
};

}  // namespace zmu::zmut5x::testsrv
