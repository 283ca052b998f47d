// The register interpreter of the "GT64xxx" page: a register list (BASE.DAT) names registers by
// offset, a register description (BASE.CFG) explains their bit fields, and the report (BASE.RPT)
// shows each register's live value in hexadecimal and binary with its described fields. The live
// values come through a bounded register reader: an offset outside its window is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zmu::diagctrl::regint {

inline constexpr std::size_t kWindowSize = 4096;  // the bridge's internal register window
inline constexpr std::size_t kLinePiece = 255;    // longer lines are taken in pieces
inline constexpr const char* kBaseName = "64011";

class RegisterReader {
  public:
    virtual ~RegisterReader() = default;
    // The 32-bit register at `offset`, or none when it does not lie wholly in the window.
    virtual std::optional<std::uint32_t> Read(std::uint32_t offset) const = 0;
};

// A register window in memory (a mapped window, or a dump file's bytes), little-endian words.
class WindowReader : public RegisterReader {
  public:
    explicit WindowReader(std::span<const std::uint8_t> window) : window_(window) {}
    std::optional<std::uint32_t> Read(std::uint32_t offset) const override;

  private:
    std::span<const std::uint8_t> window_;
};

struct Files {
    std::string list, description, report;
};
// BASE.DAT, BASE.CFG and BASE.RPT.
Files FilesOf(const std::string& base);
// The report's place: beside the base name, or in $XDG_CACHE_HOME/diagtool/ (else
// ~/.cache/diagtool/) when the base name's folder cannot be written.
std::string ReportPath(const std::string& base);

// The interpreter's entry: 1 when argc is below 2; argv[1] is the base name. 0 after a complete
// run, -1 when a file could not be opened. The list and the description are opened read-only.
int InterpretRegisters(int argc, const char* const* argv, const RegisterReader& regs,
                       const std::string& date_text, const std::string& report_path = {});

// "10100101" for 0xA5.
std::string ByteToBinary(std::uint8_t b);

}  // namespace zmu::diagctrl::regint
