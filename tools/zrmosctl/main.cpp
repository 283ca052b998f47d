// zrmosctl: the /proc entries and the sysctl status tree "zrmos" of the run-time on card N, as
// the board program serves them on its control socket (zmu/wire/statustree.h).
//
//   zrmosctl --card N                      every entry: "path = text"
//   zrmosctl --card N --list               every entry and directory with its mode
//   zrmosctl --card N --proc NAME          the text of /proc/NAME
//   zrmosctl --card N PATH...              the text of each entry, as it reads
//   zrmosctl --card N PATH=VALUE...        writes VALUE to each entry
//
// PATH is below /proc/sys, with "/" or "." between its parts (zrmos/status/timer/isr or
// zrmos.status.timer.isr). Exit status: 0 done, 1 an entry refused or the board program does not
// answer, 2 a bad command line.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/statustree.h"
#include "zmu/files/output_check.h"

namespace tree = zmu::wire::statustree;

namespace {

// A negative `result` is a negated errno value. It starts as -EIO, so an exchange that breaks off
// before a whole reply header arrives reads as an I/O error.
struct Answer {
    std::int32_t result = -EIO;
    std::string text;
};

// One connection to the board program's control socket, used for strictly alternating requests and
// replies. Pass it by reference, as All and One do: the destructor closes the descriptor, and a
// copy would close it a second time.
class Control {
  public:
    // Does not throw when the connection fails; it leaves `fd_` at -1, so check connected() before
    // the first Ask.
    explicit Control(unsigned card) {
        const std::string path =
            zmu::board::vcard::state_dir(card) + "/" + zmu::wire::axrt::kControlSocket;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The terminating zero must fit too: with a `sun_path` of 108 bytes, a path of 107
        // characters is accepted and one of 108 is not.
        if (path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        // A sequenced-packet socket keeps message boundaries, so one send is one whole request and
        // one recv one whole reply, with no framing needed.
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Control() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // Sends one request and blocks until its reply comes. `length` and `position` matter to reads
    // in pieces; a write takes its length from `text` instead.
    Answer Ask(tree::Op op, std::string_view path, std::string_view text = {},
               std::uint32_t length = 0, std::int64_t position = 0) {
        // The header carries both lengths because path and text follow it with no separator.
        // Writing "10" to zrmos/status/timer/isr sends the lengths 22 and 2, then 24 bytes.
        tree::Request rq{op, static_cast<std::uint32_t>(path.size()),
                         op == tree::kOpWrite ? static_cast<std::uint32_t>(text.size()) : length, 0,
                         position};
        std::string message(reinterpret_cast<const char*>(&rq), sizeof rq);
        message.append(path).append(text);
        Answer a;
        // MSG_NOSIGNAL turns a connection closed by the other end into an error return; otherwise
        // SIGPIPE would end the program without a message.
        if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) < 0) return a;
        std::vector<char> buffer(sizeof(tree::Reply) + tree::kMaxText);
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        // Covers a failed recv (-1), a closed connection (0) and a truncated header. The cast
        // keeps the comparison signed; as an unsigned value, -1 would pass as a huge length.
        if (n < static_cast<ssize_t>(sizeof(tree::Reply))) return a;
        tree::Reply reply;
        // Copied out because the character buffer need not be aligned for a Reply.
        std::memcpy(&reply, buffer.data(), sizeof reply);
        a.result = reply.result;
        const std::size_t have = static_cast<std::size_t>(n) - sizeof reply;
        // Takes the smaller of the length announced and the bytes received, so the text never runs
        // past what recv delivered.
        a.text.assign(buffer.data() + sizeof reply, std::min<std::size_t>(have, reply.length));
        return a;
    }

    // The whole text of an entry; nothing after printing why when it cannot be read.
    std::optional<std::string> Read(const std::string& path) {
        std::string text;
        // Advances by the bytes received, not the bytes asked for, so short replies leave no gap.
        // With full replies, a text of 5000 bytes comes as 4096 at position 0 and 904 at 4096, and
        // the read at 5000 finds the end.
        for (std::int64_t position = 0;;) {
            const Answer a = Ask(tree::kOpRead, path, {}, 4096, position);
            // An error in a later piece drops the pieces already read: the caller gets the whole
            // text or none.
            if (a.result < 0) return Fail(path, a.result);
            // An empty text ends the loop even with a positive result, since the position would no
            // longer move.
            if (a.result == 0 || a.text.empty()) return text;
            text += a.text;
            position += static_cast<std::int64_t>(a.text.size());
        }
    }

    // Takes the negative result as it came. The return type lets Read return the call directly;
    // other callers use it only for the message.
    static std::nullopt_t Fail(const std::string& what, std::int32_t error) {
        std::fprintf(stderr, "zrmosctl: %s: %s\n", what.c_str(), std::strerror(-error));
        return std::nullopt;
    }

  private:
    int fd_ = -1;
};

// Slashes pass unchanged, so both spellings, even mixed in one path, give the same result.
std::string PathOf(std::string_view arg) {
    std::string p(arg);
    std::replace(p.begin(), p.end(), '.', '/');
    return p;
}

// Asks for the list once, then reads entry by entry. One that cannot be read is reported and makes
// the exit status 1, but the rest are still printed.
int All(Control& c) {
    const Answer list = c.Ask(tree::kOpList, {});
    if (list.result < 0) return Control::Fail("list", list.result), 1;
    int status = 0;
    std::size_t at = 0;
    while (at < list.text.size()) {
        std::size_t end = list.text.find('\n', at);
        if (end == std::string::npos) end = list.text.size();
        const std::string line = list.text.substr(at, end - at);
        at = end + 1;
        const std::size_t blank = line.find(' ');
        // A list line is a mode, a blank and a path, and a directory's path ends in a slash. The
        // blank is tested first, so back() is not called on an empty line.
        if (blank == std::string::npos || line.back() == '/') continue;
        const std::string path = line.substr(blank + 1);
        const auto text = c.Read(path);
        if (!text) {
            status = 1;
            continue;
        }
        // Trailing newlines go, so that a one-line entry stays on one line after its path;
        // newlines inside the text remain.
        std::string value = *text;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        std::printf("%s = %s\n", path.c_str(), value.c_str());
    }
    return status;
}

int One(Control& c, std::string_view arg) {
    // The first "=" splits the argument, so the value may contain more of them. Only the path part
    // goes through PathOf: a.b=1.5 writes "1.5" to a/b.
    const std::size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
        const std::string path = PathOf(arg.substr(0, eq));
        const Answer a = c.Ask(tree::kOpWrite, path, arg.substr(eq + 1));
        return a.result < 0 ? (Control::Fail(path, a.result), 1) : 0;
    }
    const auto text = c.Read(PathOf(arg));
    if (!text) return 1;
    // Written by length and unchanged, so zero bytes and the final newline come out as the entry
    // has them.
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

constexpr const char* kUsage =
    "usage: zrmosctl --card N [--list | --proc NAME | PATH | PATH=VALUE ...]\n";

// A wrong command line: what is wrong, then the usage; exit status 2.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "zrmosctl: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

int Help() {
    std::printf(
        "%sReads and writes the status tree and the /proc entries of the controller on\n"
        "virtual card N (the board program zmuboard serves them).\n"
        "  (no more arguments)  every entry: \"path = text\"\n"
        "  --list               every entry and directory with its mode\n"
        "  --proc NAME          the text of /proc/NAME\n"
        "  PATH                 the text of the entry (zrmos/status/timer/isr or "
        "zrmos.status.timer.isr)\n"
        "  PATH=VALUE           writes VALUE to the entry\n"
        "Exit: 0 done, 1 an entry refused or no board program answers, 2 bad command line.\n",
        kUsage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zrmosctl");
    // Help wins wherever it stands, even beside a wrong option.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return Help();
    // Checks every argument before anything is connected or written, so a misspelt option after
    // some PATH=VALUE leaves no half-done work. A card of -1 is therefore reported as an unknown
    // option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const bool known = arg == "--card" || arg == "--list" || arg == "--proc";
        if (arg.size() > 1 && arg[0] == '-' && !known)
            return Usage("unknown option '" + std::string(arg) + "'");
    }
    if (argc < 2 || std::string_view(argv[1]) != "--card") return Usage("--card N comes first");
    if (argc < 3) return Usage("--card needs a value");
    unsigned card = 0;
    const std::string_view number = argv[2];
    // The end pointer must reach the end of the argument, or "12x" would pass as card 12.
    const auto r = std::from_chars(number.data(), number.data() + number.size(), card);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size() || card > 255)
        return Usage("bad card number '" + std::string(number) + "': give 0 to 255");
    Control c(card);
    if (!c.connected()) {
        std::fprintf(stderr, "zrmosctl: card %u: no board program serves its status tree\n", card);
        return 1;
    }
    if (argc == 3) return All(c);
    const std::string_view first = argv[3];
    if (first == "--list") {
        const Answer a = c.Ask(tree::kOpList, {});
        std::fwrite(a.text.data(), 1, a.text.size(), stdout);
        return a.result < 0 ? 1 : 0;
    }
    if (first == "--proc") {
        if (argc != 5) return Usage("--proc takes exactly one NAME");
        // The name goes out as given, without PathOf, and the text is taken from a single reply.
        const Answer a = c.Ask(tree::kOpProcRead, argv[4]);
        if (a.result < 0) return Control::Fail(argv[4], a.result), 1;
        std::fwrite(a.text.data(), 1, a.text.size(), stdout);
        return 0;
    }
    // Arguments are handled in order and a refused one does not stop the next; the maximum keeps
    // its 1 when later ones succeed.
    int status = 0;
    for (int i = 3; i < argc; ++i) status = std::max(status, One(c, argv[i]));
    return status;
}
