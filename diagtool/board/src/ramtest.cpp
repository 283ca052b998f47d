/*
 * Tests board RAM through a word window and exercises the mailbox under the card mutex. RamTest
 * picks a word range by bridge type, fills it with a pattern, then writes and checks word indices,
 * leaving its texts in a view for the caller to show. InitAndTest repeats both steps and owns
 * counter_, which Test consults to decide when to clear the memo and refresh the label. Positions
 * are word indices throughout; bytes appear only in constants and printed addresses.
 */
#include "zmu/diag/ramtest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zmu/diag/cardmutex.h"
#include "zmu/diag/memview.h"

namespace zmu::diag {

namespace {

constexpr char kNotMapped[] = "Ram could not be mapped!\n";
constexpr std::uint32_t kPatternFirst = 0x03020100;
constexpr std::uint32_t kPatternStep = 0x04040404;
constexpr std::uint64_t kBenchWords = 10000;
constexpr std::uint64_t kBenchBufferWords = 100000;
constexpr std::uint64_t kBenchLines = 10;
constexpr std::uint64_t kCi20 = kMailboxCiOffset / 4 + 20;

struct RangeRow {
    int bridge_type;
    WordRange range;
};
// Ends are exclusive. For type 1 the range starts at byte 0x100000 and covers 0x40000 words, which
// is 1 MiB.
constexpr RangeRow kRanges[] = {
    {1, {0x40000, 0x80000}},
    {2, {0x80800, 0x80C00}},
};

std::string Hex8(std::uint64_t v) {
    char t[24];
    std::snprintf(t, sizeof t, "%08" PRIX64, v);
    return t;
}

// The range when the window holds it whole.
bool Usable(WordWindow* w, WordRange r) {
    // The second test rejects the empty range that RamTestRange returns for an unknown bridge
    // type.
    return w != nullptr && r.end > r.first && r.end <= w->words();
}

}  // namespace

std::uint32_t MappedWords::read(std::uint64_t word) {
    // Words past the end read as 0 and writes there are dropped, so callers see no error.
    if (word >= words()) return 0;
    std::uint32_t v;
    std::memcpy(&v,
                const_cast<const std::uint8_t*>(
                    static_cast<volatile std::uint8_t*>(bytes_.data() + word * 4)),
                4);
    return v;
}

void MappedWords::write(std::uint64_t word, std::uint32_t value) {
    if (word < words()) std::memcpy(bytes_.data() + word * 4, &value, 4);
}

std::uint64_t MappedWords::address(std::uint64_t word) const {
    return reinterpret_cast<std::uintptr_t>(bytes_.data()) + word * 4;
}

WordRange RamTestRange(int bridge_type) {
    for (const RangeRow& r : kRanges)
        if (r.bridge_type == bridge_type) return r.range;
    return {};
}

void RamTest::Init(WordWindow* w, int bridge_type, RamTestView& view) {
    const WordRange r = RamTestRange(bridge_type);
    if (!Usable(w, r)) {
        view.memo.push_back(kNotMapped);
        std::fputs(kNotMapped, stdout);
        return;
    }
    view.memo.push_back("RAM Start Adr: " + Hex8(r.first));
    std::uint32_t value = kPatternFirst;
    // Writes 0x03020100, 0x07060504 and so on. The sum is unsigned and carries between bytes:
    // 0xFFFEFDFC is followed by 0x04030200.
    for (std::uint64_t i = r.first; i < r.end; ++i, value += kPatternStep) w->write(i, value);
}

int RamTest::Test(WordWindow* w, int bridge_type, RamTestView& view, bool from_init_and_test) {
    const WordRange r = RamTestRange(bridge_type);
    if (!Usable(w, r)) {
        view.memo.push_back(kNotMapped);
        // -1 means the test could not run, as opposed to 0 for no errors.
        return -1;
    }
    // Only the first pass of a series clears the memo, so later passes add to it.
    if (counter_ == 0) view.clear_memo = true, view.memo.clear();
    // The whole range is written before anything is read back. If two addresses reached the same
    // cell, the earlier one would then show the later index.
    for (std::uint64_t i = r.first; i < r.end; ++i)
        w->write(i, static_cast<std::uint32_t>(i - r.first));
    int errors = 0;
    for (std::uint64_t i = r.first; i < r.end; ++i) {
        const auto expected = static_cast<std::uint32_t>(i - r.first);
        const std::uint32_t found = w->read(i);
        if (found == expected) continue;
        view.debug_label =
            "Mem: " + Hex8(w->address(i)) + " Soll: " + Hex8(expected) + " Ist: " + Hex8(found);
        view.memo.push_back(view.debug_label);
        // The abort comes at one error more than the limit, and that last error is already in the
        // memo.
        if (++errors > kRamTestMaxErrors) {
            view.memo.push_back("Check aborted (max. error reched)!");
            break;
        }
    }
    view.memo.push_back("Errors: " + std::to_string(errors));
    if (errors == 0) ++view.beeps;
    if (from_init_and_test) {
        if (counter_ == 0) view.debug_label.clear();
        // The label shows the counter at 0, 5, 10 and so on; on other passes it keeps its last
        // text, possibly a mismatch.
        if (counter_ % 5 == 0) view.debug_label = "Cntr: " + std::to_string(counter_);
    }
    return errors;
}

void RamTest::InitAndTest(WordWindow* w, int bridge_type, int runs, bool controller_running,
                          RamTestView& view) {
    if (controller_running) {
        view.memo.push_back(kRamTestRefused);
        return;
    }
    view.debug_label = "Cntr: 0";
    // Must be reset before the loop, because Test treats 0 as the start of a series.
    counter_ = 0;
    while (counter_ < runs) {
        Init(w, bridge_type, view);
        Test(w, bridge_type, view, true);
        ++counter_;
    }
    view.debug_label = "Cntr: " + std::to_string(counter_);
}

BenchResult Benchmark(WordWindow& mailbox, CardMutex* mutex, int passes) {
    std::vector<std::uint32_t> buffer(kBenchBufferWords);
    const std::uint64_t first = kMailboxCommandData / 4;
    {
        CardMutexHold hold(mutex);
        for (int p = 0; p < passes; ++p)
            for (std::uint64_t i = 0; i < kBenchWords && first + i < mailbox.words(); ++i) {
                // Each word is written back as read, so the contents stay the same while the mutex
                // keeps cooperating users out. Words beyond the mailbox stay 0 in the buffer and
                // print that way.
                buffer[i] = mailbox.read(first + i);
                mailbox.write(first + i, buffer[i]);
            }
    }
    BenchResult r;
    r.lines.push_back(kBenchHeading);
    for (std::uint64_t i = 0; i < kBenchLines; ++i)
        r.lines.push_back(Hex8(kMailboxCommandData + i * 4) + ": " + Hex8(buffer[i]));
    return r;
}

void Ci20Test(WordWindow& mailbox, CardMutex* mutex, std::int64_t count) {
    CardMutexHold hold(mutex);
    mailbox.write(kCi20, 0);
    // If nothing else writes the word, it ends up equal to count, modulo 2^32.
    for (std::int64_t i = 0; i < count; ++i) mailbox.write(kCi20, mailbox.read(kCi20) + 1);
}

void WTest(WordWindow& mailbox, CardMutex* mutex, const std::function<void()>& delay,
           std::int64_t count) {
    CardMutexHold hold(mutex);
    for (std::int64_t i = 0; i < count; ++i) {
        mailbox.write(kMailboxCommandData / 4, 0);
        // The delay runs with the mutex still held, so a long one blocks other users of the card.
        if (delay) delay();
    }
}

}  // namespace zmu::diag
