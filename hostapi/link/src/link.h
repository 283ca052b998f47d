// The command layer of the older-generation host libraries (ZMUT4, KT4715) and the services it
// needs of its transport.
//
// Both libraries are the same command layer over a different transport: ZMUT4 polls the adapter's
// ports through the real-time kit's port access, KT4715 hands each transfer to the other vendor's
// card driver. Each library binds its transport in one place (`BoundLink`).
//
// Every command is one frame under the library's named mutex "ZmuT4Mutex<BASE>": the command byte,
// the operands, and for a command with an answer the acknowledge byte and the reply. Transfers are
// not checked by the commands (a reply field that does not arrive keeps its former contents), but
// once a transfer of a frame comes back short the frame moves nothing more: the controller is not
// answering, and the rest of the exchange would only add one time-out after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zmu::win {
class NamedMutex;
}

namespace zmu::link {

struct LinkServices {
    std::int32_t (*open)(std::int32_t base);
    std::int32_t (*close)(std::int32_t handle);
    std::int32_t (*read)(std::int32_t handle, void* buffer, std::int32_t length);
    std::int32_t (*write)(std::int32_t handle, const void* data, std::int32_t length);
    std::int32_t (*reset)(std::int32_t handle);
    void (*preset_failures)(std::int32_t count);  // the handshake of zmuinit2
    std::int32_t (*select_irq)(std::int32_t line);
    std::int32_t (*select_window)(std::int32_t address);
    std::int32_t (*end_session)();  // ZmuClose
    const char* caption;            // of the library's message boxes
    // ZMUT4 reports a link that cannot be opened (zmuinit 1; zmuinit2 1, 2, 3); KT4715 returns 0.
    bool init_reports_failures;
};

// The transport of this library.
const LinkServices& BoundLink();

// ---- Library state ------------------------------------------------------------------------------
// The link handle of the last zmuinit or zmuinit2 (-1 before).
std::int32_t& CommandHandle();
// The named mutex, created once per process by the first start-up or boot with its base port.
win::NamedMutex* LibraryMutex();
void CreateMutexOnce(std::int32_t base);

// The base port from the environment variable TRANSPUTER ("#2A0" or "2A0"), or `fallback` when it
// is not set.
std::int32_t BasePort(std::int32_t fallback);

// ---- The frame of one command --------------------------------------------------------------
class Frame {
  public:
    // Waits for the library's mutex (5000 ms) when there is one; runs without it after a time-out.
    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The result of the release: 1 when the mutex was held and is now released, else 0; but
    // kLinkFailed once a transfer of the frame came back short (the controller did not take or
    // give its bytes). Called once; the destructor releases a frame not released yet.
    std::int32_t Release();
    static constexpr std::int32_t kLinkFailed = -3;

    // Transfers on the command handle. Each returns what the transport returned (the count moved
    // or its failure code); nothing moves once a transfer of this frame has come back short.
    // Long transfers go in pieces of at most kPiece bytes (the transport counts 16 bits).
    std::int32_t Put(const void* data, std::size_t length);
    std::int32_t PutByte(std::uint8_t b) { return Put(&b, 1); }
    std::int32_t PutInt(std::int32_t v) { return Put(&v, 4); }
    std::int32_t PutDouble(double v) { return Put(&v, 8); }
    std::int32_t Get(void* buffer, std::size_t length);
    // Reads and drops up to `length` bytes (at most kDiscardLimit).
    void Discard(std::int64_t length);
    // The acknowledge byte (value not used).
    void Ack() {
        std::uint8_t ack = 0;
        Get(&ack, 1);
    }
    // An int32 length, then at most `room` of its bytes into `buffer`; the rest is read and
    // dropped. Returns the number of bytes stored (fewer when the reply stops short); a negative
    // length stores nothing.
    std::int32_t GetCounted(void* buffer, std::int32_t room);
    bool broken() const { return broken_; }

    static constexpr std::size_t kPiece = 32768;
    static constexpr std::int64_t kDiscardLimit = 65536;

  private:
    win::NamedMutex* mutex_ = nullptr;
    bool held_ = false;
    bool released_ = false;
    bool broken_ = false;
    bool failed_ = false;
    void Short(std::int32_t moved);
    // The bytes at `p` moved by `transfer` (the transport's read or write) in pieces of at most
    // kPiece bytes.
    template <typename Byte, typename Transfer>
    std::int32_t InPieces(Byte* p, std::size_t length, Transfer transfer);
};

// Shows a message box with the library's caption and an OK button.
std::int32_t LinkMessage(const std::string& text);

}  // namespace zmu::link
