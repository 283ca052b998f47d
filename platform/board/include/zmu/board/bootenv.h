// The boot environment store (the boot monitor's key=value variables) and the
// kernel's number conversion that boot values are read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zmu::board {

class BootEnv {
  public:
    // Longest key and value the store keeps; longer entries are refused.
    static constexpr size_t kMaxKey = 63;
    static constexpr size_t kMaxValue = 255;
    // Largest boot environment file read (thousands of entries of the longest kind).
    static constexpr size_t kMaxFile = size_t{1} << 20;
    // Refused lines named one by one in the log; the rest are counted in one line.
    static constexpr int kNamedBadLines = 8;

    // Reads a file of "key=value" lines. Values are kept byte for byte up to
    // the end of the line ("\r\n" and "\n" both end a line); empty lines and
    // lines starting with '#' are skipped; a later key replaces an earlier
    // one. Malformed or overlong lines are skipped with a warning in the log
    // (the first kNamedBadLines each, the rest counted in one line).
    // False (and the reason in *error) when the file cannot be read: missing,
    // unreadable, larger than kMaxFile bytes, or not a regular file (a
    // directory, a FIFO, a device), which is refused before anything is read
    // so that nothing blocks.
    bool load_file(const std::string& path, std::string* error = nullptr);
    void parse(std::string_view text);
    // False (and nothing stored) for an empty or overlong key, a key with '=',
    // an overlong value or a NUL byte.
    bool set(std::string_view key, std::string_view value);
    // The value, or null.
    const char* get(std::string_view key) const;
    size_t size() const { return vars_.size(); }

  private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// Installs the store that zmu_prom_getenv reads (replace it only while no
// controller code runs: returned texts point into it).
void set_boot_env(BootEnv env);
// The value of boot variable `name`, or null when it is not set.
const char* zmu_prom_getenv(const char* name);

// The kernel's unsigned conversion: base 0 detects the base from the prefix
// ("0x" followed by a hex digit: 16; a leading 0: 8; else 10); base 16 skips
// an optional "0x". No blanks or signs are accepted; conversion stops at the
// first character that is not a digit of the base; the result wraps at 32
// bits. `end` (optional) receives the first unconverted character.
uint32_t simple_strtoul(const char* s, const char** end, unsigned base);

}  // namespace zmu::board
