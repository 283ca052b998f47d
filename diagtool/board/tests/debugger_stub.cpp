// Stands in for the debugger: writes its argument vector, one argument a line, to the file named
// by DEBUGGER_STUB_OUT, then waits until it is ended.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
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
