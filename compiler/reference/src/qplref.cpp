// qplref: writes the language reference pages from the compiler's tables and the description
// table, or checks that the pages in a folder are what it would write.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "zmu/reference/reference.h"

namespace {

constexpr const char* kUsage =
    "usage: qplref --write DIR | --check DIR | --help\n"
    "Writes the language reference pages (statements.md, sysvars.md, din.md) into DIR, made\n"
    "from the compiler's tables and the description table; --check DIR writes nothing and\n"
    "names each page of DIR that differs and each name the description table misses or has\n"
    "too many. Exit 0 done (or all current), 1 a page differs, a file cannot be written or\n"
    "the table does not fit the names, 2 a wrong command line.\n";

// A file that cannot be opened gives an empty string, so under --check a missing page counts as
// one that differs from any page with text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string();
}

// A problem sets status to 1 and the run goes on, so one run names them all. Misfits of the
// description table do not stop --write: the pages are still written, and the exit code is 1.
int Run(bool write, const std::string& dir) {
    namespace ref = zmu::reference;
    const auto names = ref::CollectNames();
    int status = 0;
    for (const std::string& p : ref::CoverageProblems(names, ref::Descriptions())) {
        std::fprintf(stderr, "qplref: %s\n", p.c_str());
        status = 1;
    }
    for (const ref::Page& page : ref::RenderPages(names, ref::Descriptions())) {
        const std::string path = dir + "/" + page.file;
        if (!write) {
            if (ReadFile(path) != page.text) {
                std::fprintf(stderr, "qplref: %s differs from what qplref writes\n", path.c_str());
                status = 1;
            }
            continue;
        }
        // Binary mode here and in ReadFile keeps line ends untouched, so a written page compares
        // equal byte for byte. The folder must already exist, since opening a stream creates none.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << page.text;
        // The flush pushes buffered text out before the test, so a failed open and a failed write
        // both show here.
        if (!out.flush()) {
            std::fprintf(stderr, "qplref: %s cannot be written\n", path.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The count is tested first, so strcmp never sees a missing argument.
    if (argc != 3 ||
        (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "qplref: wrong command line%s%s\n%s", argc > 1 ? ": " : "",
                     argc > 1 ? argv[1] : "", kUsage);
        return 2;
    }
    return Run(std::strcmp(argv[1], "--write") == 0, argv[2]);
}
