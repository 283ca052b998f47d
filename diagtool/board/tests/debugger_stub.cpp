// Stands in for the debugger: writes its argument vector, one argument a line, to the file named
// by DEBUGGER_STUB_OUT, then waits until it is ended. With DEBUGGER_STUB_IGNORE_TERM=1 it ignores
// SIGTERM (from before the file is written), like a debugger that does not let itself be asked.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    const char* ignore = std::getenv("DEBUGGER_STUB_IGNORE_TERM");
    if (ignore != nullptr && std::string_view(ignore) == "1") signal(SIGTERM, SIG_IGN);
    const char* out = std::getenv("DEBUGGER_STUB_OUT");
    if (out != nullptr) {
        const std::string_view tmp_suffix = ".tmp";
        char tmp[4096];
        std::snprintf(tmp, sizeof tmp, "%s%s", out, tmp_suffix.data());
        if (std::FILE* f = std::fopen(tmp, "w")) {
            for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
            std::rename(tmp, out);
        }
    }
    for (;;) pause();
}
