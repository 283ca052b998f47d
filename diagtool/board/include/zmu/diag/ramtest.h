// The Tools page's RAM test (Init Ram, Test Ram, Init and Test Ram) and the mailbox tools
// (benchmark, CI test, W-test) over a board window. The RAM test writes the board's SDRAM, so it
// is refused while the controller runs (it would overwrite the running controller's records);
// the mailbox tools hold the card mutex around their accesses, so that another program's
// commands on the card wait.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zmu::diag {

class CardMutex;

// A window of 32-bit words as the test sees it (a mapped board window, or a fake in tests).
class WordWindow {
  public:
    virtual ~WordWindow() = default;
    virtual std::uint64_t words() const = 0;
    virtual std::uint32_t read(std::uint64_t word) = 0;
    virtual void write(std::uint64_t word, std::uint32_t value) = 0;
    // The host address of a word, for the mismatch lines.
    virtual std::uint64_t address(std::uint64_t word) const = 0;
};

// A mapped window in this process's memory (volatile accesses).
class MappedWords : public WordWindow {
  public:
    explicit MappedWords(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t words() const override { return bytes_.size() / 4; }
    std::uint32_t read(std::uint64_t word) override;
    void write(std::uint64_t word, std::uint32_t value) override;
    std::uint64_t address(std::uint64_t word) const override;

  private:
    std::span<std::uint8_t> bytes_;
};

// The word range the RAM test uses by bridge type (1: words 0x40000 to 0x80000, 2: 0x80800 to
// 0x80C00); an empty range for another type.
struct WordRange {
    std::uint64_t first = 0, end = 0;
};
WordRange RamTestRange(int bridge_type);

inline constexpr int kRamTestMaxErrors = 100;
inline constexpr char kRamTestRefused[] = "Ram test refused: the controller is running!";

// What a RAM test run shows: memo lines, the debug label's text, beeps.
struct RamTestView {
    std::vector<std::string> memo;
    bool clear_memo = false;
    std::string debug_label;
    int beeps = 0;
};

// The RAM test state of the main window (its run counter).
class RamTest {
  public:
    // Init Ram: "RAM Start Adr: " and the pattern 0x03020100 + 0x04040404 per word.
    void Init(WordWindow* window, int bridge_type, RamTestView& view);
    // Test Ram: running index written and read back; at most 100 mismatch lines.
    int Test(WordWindow* window, int bridge_type, RamTestView& view,
             bool from_init_and_test = false);
    // Init and Test Ram, `runs` times; refused while the controller runs.
    void InitAndTest(WordWindow* window, int bridge_type, int runs, bool controller_running,
                     RamTestView& view);
    int counter() const { return counter_; }

  private:
    int counter_ = 0;
};

// The mailbox tools. Each holds `mutex` (may be null: nothing held) around its mailbox accesses.
inline constexpr std::uint64_t kMailboxCommandData = 28504;  // byte offset of the command data
inline constexpr std::uint64_t kMailboxCiOffset = 141152;    // byte offset of CI[0]

struct BenchResult {
    std::vector<std::string> lines;  // heading and ten buffer lines
};
// 500 passes over the first 10,000 words of the command data: read each and write it back.
BenchResult Benchmark(WordWindow& mailbox, CardMutex* mutex, int passes = 500);
// CI word 20 cleared and incremented `count` times in the mailbox.
void Ci20Test(WordWindow& mailbox, CardMutex* mutex, std::int64_t count = 10'000'000);
// `count` times: 0 into the first command-data word, then `delay` (1 µs on the board).
void WTest(WordWindow& mailbox, CardMutex* mutex, const std::function<void()>& delay,
           std::int64_t count = 1'000'000);

}  // namespace zmu::diag
