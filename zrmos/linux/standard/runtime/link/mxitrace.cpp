/*
 * Collects what one command reads and writes and hands it to the sink as a single text line.
 * MxiTraceBegin decides whether the command is traced and empties the buffers, the read and write
 * calls add items while it runs, and MxiTraceEnd joins both buffers with the result and calls the
 * sink. The calls share one set of globals without a lock, so traced commands must not overlap.
 */
#include "link/mxitrace.h"

#include <cstdio>

void (*mxi_trace)(const char* line, std::size_t length) = nullptr;

namespace zmu::runtime {

namespace {

// The items read and written by one command, each in hexadecimal; the whole command data and the
// whole reply data fit, anything beyond is cut.
class Items {
  public:
    void Clear() { used_ = 0; }
    void Append(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n && used_ < sizeof text_; ++i) text_[used_++] = text[i];
    }
    void Number(const char* format, long long value) {
        char text[32];
        // snprintf returns the length it wanted, not the length it stored, so a format's output
        // must stay under 32 characters; the longest possible here, a space, 20 characters of
        // number and a colon, needs 22.
        const int n = std::snprintf(text, sizeof text, format, value);
        if (n > 0) Append(text, static_cast<std::size_t>(n));
    }
    void Item(const std::byte* at, std::size_t length, std::size_t alignment) {
        static const char kHex[] = "0123456789abcdef";
        Number(" %lld:", static_cast<long long>(alignment));
        for (std::size_t i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned>(at[i]);
            const char pair[2] = {kHex[b >> 4], kHex[b & 15]};
            Append(pair, 2);
        }
    }
    const char* text() const { return text_; }
    std::size_t size() const { return used_; }

  private:
    char text_[256 * 1024];
    std::size_t used_ = 0;
};

Items read_items;
Items written_items;
// Two full buffers, 4 characters for " out" and at most 20 for the result fit, because the extra
// 64 cover the last two.
char line[2 * 256 * 1024 + 64];
bool active = false;
bool result_written = false;
std::int32_t result = 0;

}  // namespace

void MxiTraceBegin(std::int32_t command) {
    // Latched for the whole command, so a sink set halfway through does not receive a line without
    // its beginning.
    active = mxi_trace != nullptr;
    if (!active) return;
    read_items.Clear();
    written_items.Clear();
    read_items.Number("mxi %lld in", command);
    result_written = false;
}

void MxiTraceRead(const std::byte* at, std::size_t length, std::size_t alignment) {
    if (active) read_items.Item(at, length, alignment);
}

void MxiTraceWrite(const std::byte* at, std::size_t length, std::size_t alignment) {
    if (active) written_items.Item(at, length, alignment);
}

void MxiTraceResult(std::int32_t value) {
    result_written = true;
    result = value;
}

void MxiTraceEnd() {
    if (!active) return;
    active = false;
    // The buffers have no terminating zero; the precision arguments carry their lengths instead.
    int n = std::snprintf(line, sizeof line, "%.*s out%.*s", static_cast<int>(read_items.size()),
                          read_items.text(), static_cast<int>(written_items.size()),
                          written_items.text());
    std::size_t used = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (result_written)
        n = std::snprintf(line + used, sizeof line - used, " result %d\n", result);
    else
        n = std::snprintf(line + used, sizeof line - used, " result -\n");
    used += n > 0 ? static_cast<std::size_t>(n) : 0;
    if (mxi_trace != nullptr) mxi_trace(line, used);
}

}  // namespace zmu::runtime
