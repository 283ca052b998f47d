// The board-interrupt routine of the Tools page. The host library calls a plain function on its
// interrupt thread once per board interrupt; that function hands each call to the one attached
// sink (the window posts it to its own thread). Detaching waits for a sink call in progress, so a
// sink is never called after Detach returns.
#pragma once

#include <cstdint>
#include <functional>

namespace zmu::diag {

class BoardInterrupts {
  public:
    using Sink = std::function<void()>;
    // The routine to install with ZMUT5_SetBoardIntRoutine.
    static void Routine(int);
    static void Attach(Sink sink);
    static void Detach();
    // Calls of the routine since the program started (attached or not).
    static std::uint64_t Count();
};

}  // namespace zmu::diag
