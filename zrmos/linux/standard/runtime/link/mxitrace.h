// The link trace: while the board program has set a sink (`zmuboard --mxi-trace FILE`), every
// command the dispatcher runs is handed to it as one line: the command number, each item the
// handler read from the command data, each item it wrote into the reply data, and the result
// word:
//
//     mxi 2058 in 4:01000000 4:0a000000 out 4:05000000 1:6869210000 result 2058
//
// An item is its alignment and its bytes in hexadecimal, in the order the handler took them;
// `result -` means no result word was written. Tests compare the items with what a host program
// passed and received. Without a sink nothing is recorded.
#pragma once

#include <cstddef>
#include <cstdint>

// The sink the board program sets (looked up by this name in the loaded module).
extern "C" {
extern void (*mxi_trace)(const char* line, std::size_t length);
}

namespace zmu::runtime {

void MxiTraceBegin(std::int32_t command);
void MxiTraceRead(const std::byte* at, std::size_t length, std::size_t alignment);
void MxiTraceWrite(const std::byte* at, std::size_t length, std::size_t alignment);
void MxiTraceResult(std::int32_t value);
void MxiTraceEnd();

}  // namespace zmu::runtime
