// The test service's peer lookup on loopback connections: the other end's socket is asked of the
// kernel by its exact addresses, which gives its owner and inode without reading the machine's
// socket table, and the process that holds it is found among its user's processes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "peers.h"

namespace {

using zmu::zmut5x::testsrv::OtherEndOf;
using zmu::zmut5x::testsrv::PeerName;
using zmu::zmut5x::testsrv::PeerOf;
using zmu::zmut5x::testsrv::SocketEnd;
using zmu::zmut5x::testsrv::UserOf;

// A listening loopback socket on a port of the system's choice.
int Listen(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

// A client process that connects to `port` and holds its connection until its parent ends it.
pid_t ConnectingChild(int port) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
    pause();
    _exit(0);
}

// The peer of the next connection to `listener`, whose client is a process of its own.
PeerName PeerOfAChild(int listener, int port) {
    const pid_t child = ConnectingChild(port);
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    PeerName name = PeerOf(fd, {});
    name.process += " of " + std::to_string(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fd);
    return name;
}

TEST(ServicePeers, TheOtherEndsOwnerAndProcessAreFound) {
    int port = 0;
    const int listener = Listen(port);
    ASSERT_GE(listener, 0);
    const PeerName name = PeerOfAChild(listener, port);
    EXPECT_EQ(name.user, "uid " + std::to_string(getuid()));
    const std::string child = name.process.substr(name.process.rfind(' ') + 1);
    EXPECT_EQ(name.process, "pid " + child + " of " + child);
    close(listener);
}

// The kernel is asked for the one socket at the other end: its inode is the client's socket's
// own, and its owner the client's user.
TEST(ServicePeers, TheKernelNamesTheOtherEndsSocket) {
    int port = 0;
    const int listener = Listen(port);
    ASSERT_GE(listener, 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    struct stat st {};
    ASSERT_EQ(fstat(client, &st), 0);
    const SocketEnd end = OtherEndOf(server);
    EXPECT_EQ(end.inode, st.st_ino);
    EXPECT_EQ(end.uid, static_cast<long>(getuid()));
    EXPECT_EQ(end.address, "address 127.0.0.1");
    EXPECT_EQ(UserOf(end), "uid " + std::to_string(getuid()));
    // The server's own end is no other end of a connection to itself.
    EXPECT_NE(OtherEndOf(client).inode, st.st_ino);
    close(server);
    close(client);
    close(listener);
}

}  // namespace
