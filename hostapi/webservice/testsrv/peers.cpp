#include "peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zmu::zmut5x::testsrv {

namespace {

// The other end of a loopback connection in the kernel's socket table: its inode and its user.
struct OtherEnd {
    unsigned long inode = 0;
    long uid = -1;
};

// "ADDRESS:PORT" as the kernel's table writes a socket's address (the address's four bytes as
// one native word, both in upper-case hexadecimal).
std::string TableAddress(const sockaddr_in& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(a.sin_port)));
    return text;
}

// The socket whose own address is the peer's and whose remote address is ours.
OtherEnd FindOtherEnd(const sockaddr_in& peer, const sockaddr_in& self) {
    const std::string local = TableAddress(peer), remote = TableAddress(self);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char own[64], other[64];
        unsigned state = 0;
        long uid = -1;
        unsigned long inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*s %63s %63s %x %*s %*s %*s %ld %*s %lu", own, other, &state, &uid,
                        &inode) != 5)
            continue;
        if (local == own && remote == other) return {inode, uid};
    }
    return {};
}

bool HoldsSocket(int pid, const std::string& link) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    char target[64];
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string fd = dir + "/" + e->d_name;
        const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (link == target) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The process that holds the socket `inode`: the known ones first, then every process; -1 when
// none can be seen.
int ProcessOf(unsigned long inode, const std::vector<int>& known) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    const int self = static_cast<int>(getpid());
    for (const int pid : known)
        if (pid != self && HoldsSocket(pid, link)) return pid;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    int found = -1;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid == self) continue;
        if (HoldsSocket(static_cast<int>(pid), link)) {
            found = static_cast<int>(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace

PeerName PeerOf(int fd, const std::vector<int>& known) {
    sockaddr_in peer{}, self{};
    socklen_t n = sizeof peer, m = sizeof self;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &m) != 0)
        return {"address unknown", "address unknown"};
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const OtherEnd other = FindOtherEnd(peer, self);
    if (other.inode == 0 || other.uid < 0) return {std::string("address ") + address, std::string("address ") + address};
    const std::string user = "uid " + std::to_string(other.uid);
    if (const int pid = ProcessOf(other.inode, known); pid > 0) return {"pid " + std::to_string(pid), user};
    return {user, user};
}

int PeerTable::Shares::Number(const std::string& name) {
    const auto [at, added] = numbers.emplace(name, static_cast<int>(numbers.size()) + 1);
    if (added) names[at->second] = name;
    return at->second;
}

bool PeerTable::Shares::Full(int number, std::size_t share) const {
    const auto it = connections.find(number);
    return it != connections.end() && it->second >= share;
}

void PeerTable::Shares::Drop(int number) {
    auto it = connections.find(number);
    if (it == connections.end()) return;
    if (--it->second == 0) connections.erase(it);
}

bool LeavesRoom(std::size_t holds, std::size_t held_by_all, std::size_t in_all, std::size_t more) {
    // With `more`: the user's part no more than what is left free.
    return more <= in_all && held_by_all <= in_all - more && holds + more <= in_all - (held_by_all + more);
}

std::size_t PeerTable::Shares::Held(int number) const {
    const auto it = connections.find(number);
    return it != connections.end() ? it->second : 0;
}

std::size_t PeerTable::Shares::HeldByAll() const {
    std::size_t n = 0;
    for (const auto& [number, held] : connections) n += held;
    return n;
}

Peer PeerTable::Enter(const PeerName& name) {
    std::lock_guard<std::mutex> g(lock_);
    const Peer peer{processes_.Number(name.process), users_.Number(name.user)};
    if (processes_.Full(peer.process, kConnectionsPerProcess) || users_.Full(peer.user, kConnectionsPerUser) ||
        !LeavesRoom(users_.Held(peer.user), users_.HeldByAll(), kConnectionsInAll))
        return {-1, -1};
    ++processes_.connections[peer.process];
    ++users_.connections[peer.user];
    return peer;
}

void PeerTable::Leave(Peer peer) {
    std::lock_guard<std::mutex> g(lock_);
    processes_.Drop(peer.process);
    users_.Drop(peer.user);
}

std::vector<int> PeerTable::Processes() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<int> pids;
    for (const auto& [number, held] : processes_.connections) {
        const std::string& name = processes_.names.at(number);
        if (name.rfind("pid ", 0) == 0) pids.push_back(std::atoi(name.c_str() + 4));
    }
    return pids;
}

}  // namespace zmu::zmut5x::testsrv
