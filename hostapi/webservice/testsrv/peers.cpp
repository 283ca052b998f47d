/*
 * Turns a connected IPv4 socket into names for the client behind it and counts connections under
 * those names. OtherEndOf gets the inode and owner of the far socket, and PeerOf then looks
 * through /proc for the process that has this inode open. What cannot be found falls back to a
 * coarser name. PeerTable maps names to numbers and keeps its counts under one mutex, while the
 * /proc search runs outside that mutex, under a lock per user. Leave takes the Peer that a
 * successful entry filled in.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zmu::zmut5x::testsrv {

namespace {

// The other end of a loopback connection: its socket's inode and its owner.
struct OtherEnd {
    unsigned long inode = 0;
    long uid = -1;
};

// One socket's entry asked of the kernel's socket diagnostics by its exact addresses and ports
// (no table is scanned): the TCP socket whose own address is `own` and whose remote one is `other`.
OtherEnd AskKernel(const sockaddr_in& own, const sockaddr_in& other) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return {};
    // A reply that does not come within one second ends the recv, and the caller gets inode 0 and
    // uid -1.
    const timeval wait{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr head;
        inet_diag_req_v2 request;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // Ports and addresses stay in network byte order, as sockaddr_in holds them and the kernel's
    // request expects them.
    ask.request.id.idiag_sport = own.sin_port;
    ask.request.id.idiag_dport = other.sin_port;
    ask.request.id.idiag_src[0] = own.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = other.sin_addr.s_addr;
    // Both halves at this value switch off the cookie comparison; any other value would have to
    // match the socket's own cookie.
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    OtherEnd found;
    alignas(nlmsghdr) char reply[8192];
    if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
        // A socket that is not found comes back as an error message of another type, so found
        // keeps its defaults.
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) &&
            h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            found = {m->idiag_inode, static_cast<long>(m->idiag_uid)};
        }
    }
    close(fd);
    return found;
}

// Entries of /proc/PID/fd are symbolic links, and a socket's link text carries its inode, which is
// compared with `link`. A directory that cannot be opened counts as not holding the socket.
bool HoldsSocket(int pid, const std::string& link) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    // The longest socket text is 29 characters (8, up to 20 digits, 1). A longer target is cut at
    // 63 and so cannot match.
    char target[64];
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string fd = dir + "/" + e->d_name;
        const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        // readlink writes no terminator, which is why one byte of the buffer was held back.
        target[n] = '\0';
        if (link == target) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// Whether process `pid` runs as user `uid` (the owner of its /proc entry).
bool RunsAs(long pid, long uid) {
    struct stat st {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 &&
           static_cast<long>(st.st_uid) == uid;
}

// One search at a time per user: the descriptors of a user's processes are read by one
// connection's thread at a time, so a user who connects in a flood does not take the machine
// from the others.
std::mutex& SearchLock(long uid) {
    static std::mutex table_lock;
    static std::map<long, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> g(table_lock);
    // The entry is filled under table_lock, so two threads that bring a new uid get the same
    // mutex. Entries are not erased, so the reference stays valid after table_lock is released.
    auto& lock = locks[uid];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

// The process of user `uid` that holds the socket `inode`: the known ones first, then that
// user's processes only (no other user's descriptors are read); -1 when none can be seen.
int ProcessOf(unsigned long inode, long uid, const std::vector<int>& known) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    const int self = static_cast<int>(getpid());
    std::lock_guard<std::mutex> g(SearchLock(uid));
    // The owner is checked again because a process number may have passed to another user's
    // process since it was recorded.
    for (const int pid : known)
        if (pid != self && RunsAs(pid, uid) && HoldsSocket(pid, link)) return pid;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    int found = -1;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are a number to the last character are processes; "self" or "12x" is
        // passed over.
        if (end == e->d_name || *end != '\0' || pid == self || !RunsAs(pid, uid)) continue;
        if (HoldsSocket(static_cast<int>(pid), link)) {
            found = static_cast<int>(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace

SocketEnd OtherEndOf(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t n = sizeof peer, m = sizeof self;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 ||
        peer.sin_family != AF_INET || getsockname(fd, reinterpret_cast<sockaddr*>(&self), &m) != 0)
        return {};
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    // The arguments are swapped because the question is put from the far end: with the client on
    // port 50000 and the service on 8080, the source port asked for is 50000.
    const OtherEnd other = AskKernel(peer, self);
    return {std::string("address ") + address, other.inode, other.uid};
}

std::string UserOf(const SocketEnd& end) {
    // The inode is tested as well as the uid, since a socket already detached from its process can
    // be reported with inode 0 and uid 0.
    return end.inode == 0 || end.uid < 0 ? end.address : "uid " + std::to_string(end.uid);
}

// Without a visible process both names are the user's, so such connections of one user share a
// single process entry.
PeerName PeerOf(const SocketEnd& end, const std::vector<int>& known) {
    const std::string user = UserOf(end);
    if (end.inode == 0 || end.uid < 0) return {user, user};
    if (const int pid = ProcessOf(end.inode, end.uid, known); pid > 0)
        return {"pid " + std::to_string(pid), user};
    return {user, user};
}

PeerName PeerOf(int fd, const std::vector<int>& known) {
    return PeerOf(OtherEndOf(fd), known);
}

// Numbers start at 1, as the size is read before the insertion, which leaves 0 free for a process
// not yet entered.
int PeerTable::Shares::Number(const std::string& name) {
    const auto [at, added] = numbers.emplace(name, static_cast<int>(numbers.size()) + 1);
    if (added) names[at->second] = name;
    return at->second;
}

bool PeerTable::Shares::Full(int number, std::size_t share) const {
    const auto it = connections.find(number);
    return it != connections.end() && it->second >= share;
}

// An entry goes when its count reaches zero, so Processes lists current holders only. An unknown
// number, such as -1, changes nothing.
void PeerTable::Shares::Drop(int number) {
    auto it = connections.find(number);
    if (it == connections.end()) return;
    if (--it->second == 0) connections.erase(it);
}

// The comparisons come before the subtractions they protect, as the values are unsigned. With 256
// in all, a lone user at 127 may take one more (128 <= 128) but at 128 may not (129 <= 127 fails).
// A second user then stops at 64.
bool LeavesRoom(std::size_t holds, std::size_t held_by_all, std::size_t in_all, std::size_t more) {
    // With `more`: the user's part no more than what is left free.
    return more <= in_all && held_by_all <= in_all - more &&
           holds + more <= in_all - (held_by_all + more);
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

// Check and count happen under one lock, so two threads cannot both take the last place.
Peer PeerTable::EnterUser(const std::string& user) {
    std::lock_guard<std::mutex> g(lock_);
    const int number = users_.Number(user);
    if (users_.Full(number, kConnectionsPerUser) ||
        !LeavesRoom(users_.Held(number), users_.HeldByAll(), kConnectionsInAll))
        return {-1, -1};
    ++users_.connections[number];
    return {0, number};
}

// Expects a peer that EnterUser has counted. On refusal that count is returned and the peer
// overwritten, so a later Leave with it drops nothing.
bool PeerTable::EnterProcess(Peer& peer, const std::string& process) {
    std::lock_guard<std::mutex> g(lock_);
    const int number = processes_.Number(process);
    if (processes_.Full(number, kConnectionsPerProcess)) {
        users_.Drop(peer.user);
        peer = {-1, -1};
        return false;
    }
    ++processes_.connections[number];
    peer.process = number;
    return true;
}

Peer PeerTable::Enter(const PeerName& name) {
    Peer peer = EnterUser(name.user);
    if (peer.user >= 0) EnterProcess(peer, name.process);
    return peer;
}

void PeerTable::Leave(Peer peer) {
    std::lock_guard<std::mutex> g(lock_);
    // Process 0 means the connection ended between the two steps, when only the user was counted.
    if (peer.process > 0) processes_.Drop(peer.process);
    users_.Drop(peer.user);
}

std::vector<int> PeerTable::Processes() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<int> pids;
    for (const auto& [number, held] : processes_.connections) {
        const std::string& name = processes_.names.at(number);
        // The process table also holds "uid" and "address" names, which are skipped; "pid 4321"
        // gives 4321.
        if (name.rfind("pid ", 0) == 0) pids.push_back(std::atoi(name.c_str() + 4));
    }
    return pids;
}

}  // namespace zmu::zmut5x::testsrv
