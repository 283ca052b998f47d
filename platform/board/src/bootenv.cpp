// The boot environment store and the kernel's unsigned number conversion.
#include "zmu/board/bootenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "zmu/board/log.h"

namespace zmu::board {

namespace {

// Guards g_env for set_boot_env and zmu_prom_getenv. A BootEnv takes no lock of its own, so it is
// filled by load_file, parse or set first and then handed over whole.
std::mutex g_lock;
BootEnv g_env;

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above any digit value (z gives 35), so a terminator or punctuation ends the digit loop
    // in simple_strtoul.
    return 99;
}

bool is_hex_digit(char c) {
    return digit_value(c) < 16;
}

}  // namespace

// Parsed entries are added to those already held, and a repeated key takes the later value.
// Malformed lines are only logged, so the result is still true; false means the file could not be
// read or was too large, and nothing was parsed.
bool BootEnv::load_file(const std::string& path, std::string* error) {
    const auto fail = [error](const char* reason) {
        if (error) *error = reason;
        return false;
    };
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    static const std::string kTooLarge = "larger than " + std::to_string(kMaxFile) + " bytes";
    if (static_cast<uint64_t>(st.st_size) > kMaxFile) {
        ::close(fd);
        return fail(kTooLarge.c_str());
    }
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    // A file that grows while it is read is refused at the bound.
    while (text.size() <= kMaxFile && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    // Saved before close(), which may change errno.
    const int read_errno = errno;
    ::close(fd);
    if (text.size() > kMaxFile) return fail(kTooLarge.c_str());
    if (n < 0) return fail(std::strerror(read_errno));
    parse(text);
    return true;
}

void BootEnv::parse(std::string_view text) {
    int line_no = 0, bad = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        // The split is at the first '=', so "a=b=c" stores "b=c" under "a". A line such as "=x"
        // has an empty key, which set() refuses.
        if (eq == std::string_view::npos || !set(line.substr(0, eq), line.substr(eq + 1))) {
            // Only the first kNamedBadLines bad lines get a message each; the rest are counted and
            // reported once after the loop, so a wrong file cannot flood the log.
            if (++bad <= kNamedBadLines)
                printk(KERN_WARNING
                       "bootenv: line %d is not a key=value entry within %zu/%zu bytes; skipped\n",
                       line_no, kMaxKey, kMaxValue);
        }
    }
    if (bad > kNamedBadLines)
        printk(KERN_WARNING
               "bootenv: %d more lines are not key=value entries within %zu/%zu bytes; skipped\n",
               bad - kNamedBadLines, kMaxKey, kMaxValue);
}

bool BootEnv::set(std::string_view key, std::string_view value) {
    if (key.empty() || key.size() > kMaxKey || value.size() > kMaxValue) return false;
    if (key.find('=') != std::string_view::npos) return false;
    // Values are handed out as C strings by get(), where an embedded NUL would cut them short.
    if (key.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos)
        return false;
    vars_.insert_or_assign(std::string(key), std::string(value));
    return true;
}

// The pointer leads into the stored string, so it must not be used once that entry is replaced or
// the store is gone.
const char* BootEnv::get(std::string_view key) const {
    auto it = vars_.find(key);
    return it == vars_.end() ? nullptr : it->second.c_str();
}

void set_boot_env(BootEnv env) {
    std::lock_guard<std::mutex> l(g_lock);
    g_env = std::move(env);
}

const char* zmu_prom_getenv(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> l(g_lock);
    return g_env.get(name);
}

uint32_t simple_strtoul(const char* s, const char** end, unsigned base) {
    if (!s) return 0;
    if (base == 0) {
        if (s[0] == '0') {
            // "0x1f" is read in base 16 and gives 31, "017" in base 8 gives 15. "0xg" has no hex
            // digit after the prefix, so it is octal: the value is 0 and *end points at the 'x'.
            base = ((s[1] == 'x' || s[1] == 'X') && is_hex_digit(s[2])) ? 16 : 8;
        } else {
            base = 10;
        }
    }
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    uint32_t value = 0;
    for (int d; (d = digit_value(*s)) < static_cast<int>(base); ++s) {
        // Unsigned arithmetic wraps modulo 2^32; a number that is too large is not reported.
        value = value * base + static_cast<uint32_t>(d);
    }
    if (end) *end = s;
    return value;
}

}  // namespace zmu::board
