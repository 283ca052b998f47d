// One host process of the concurrent file transfers: it starts a session on the selected card
// and then, round after round, sends a file of its own (name "pK.bin", contents of its own for
// each round) to the controller, fetches it back into another local file and compares.
//
//   zmut5_transfer_client K ROUNDS WORKDIR
//
// Prints one summary line: rounds whose transfers succeeded, rounds with a reported failure, and
// "wrong": rounds in which a transfer reported success but the file fetched back is not what
// this process sent. Exit status 0 when nothing was wrong and some rounds succeeded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zmut5.h"
#include "zmu/files/output_check.h"

namespace {

std::vector<char> Contents(unsigned process, unsigned round) {
    std::vector<char> v(40000 + (round * 7919u + process * 104729u) % 200000u);
    std::uint32_t x = (process + 1) * 2654435761u + round * 40503u;
    for (char& c : v) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return v;
}

std::vector<char> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5_transfer_client");
    constexpr const char* kUsage = "usage: zmut5_transfer_client K ROUNDS WORKDIR\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%sA test client: ROUNDS file transfers of its own (number K) in WORKDIR.\n",
                    kUsage);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "zmut5_transfer_client: unknown option: '%s'\n%s", argv[i],
                         kUsage);
            return 2;
        }
    if (argc != 4) {
        std::fprintf(stderr, "zmut5_transfer_client: wrong argument: '%s'\n%s",
                     argc > 4   ? argv[4]
                     : argc > 1 ? argv[1]
                                : "",
                     kUsage);
        return 2;
    }
    const unsigned k = static_cast<unsigned>(std::atoi(argv[1]));
    const int rounds = std::atoi(argv[2]);
    const std::string dir = argv[3];
    MsgToScreen(0);
    ZmuOsInfo info;
    if (const std::int32_t r = zmuinit2(&info); r != 0) {
        std::fprintf(stderr, "transfer client %u: start-up status %d\n", k, static_cast<int>(r));
        return 3;
    }
    const std::string name = "p" + std::to_string(k) + ".bin";
    const std::string sent_path = dir + "/" + name;
    const std::string back_path = dir + "/back" + std::to_string(k) + ".bin";
    int ok = 0, failed = 0, wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<char> contents = Contents(k, static_cast<unsigned>(round));
        std::ofstream(sent_path, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (wrFile(sent_path.c_str()) != 0) {
            ++failed;
            continue;
        }
        const std::int32_t size = ecFileToRead(name.c_str());
        if (size < 0) {
            ++failed;
            continue;
        }
        const std::int32_t got = ReqSendFileBlock(back_path.c_str());
        if (got < 0) {
            ++failed;
            continue;
        }
        const std::vector<char> back = Slurp(back_path);
        if (back != contents || static_cast<std::size_t>(size) != contents.size() ||
            static_cast<std::size_t>(got) != contents.size())
            ++wrong;
        else
            ++ok;
    }
    std::printf("process %u: ok %d failed %d wrong %d\n", k, ok, failed, wrong);
    ZmuClose();
    return wrong == 0 && ok > 0 ? 0 : 1;
}
