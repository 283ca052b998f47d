// The file exports of libzmut5x.so: one remote call each on the service's streams, and the copy
// of a local file to the controller.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "connection.h"
#include "reports.h"
#include "zmut5x.h"
#include "zmu/files/files.h"

using namespace zmu::zmut5x;

namespace {

// Carries file operations to streams held by the service, each named by the 64-bit number that
// fopenX returns and the later calls take back. Most exports make one call inside RunFrame and
// copy the reply into the caller's buffer within the size the caller gave. The directory and lstat
// exports work in two steps instead, because the list they hand out stays in call memory until a
// second call with a null list. The local file copy is built from the same open, write and close
// calls.
constexpr std::size_t kCopyBlock = 10000;

// size x count in 64 bits; false for a negative value or a product beyond what one call carries.
bool Bytes(std::int32_t size, std::int32_t count, std::size_t& bytes) {
    // Negative values are refused first, since two of them would multiply to a positive size.
    if (size < 0 || count < 0) return false;
    const std::int64_t product = static_cast<std::int64_t>(size) * count;
    // The buffer length travels as an int. 65536 x 32767 still fits, while 65536 x 32768 is
    // 2147483648, one too many, and is refused.
    if (product > std::numeric_limits<int>::max()) return false;
    bytes = static_cast<std::size_t>(product);
    return true;
}

// unique_ptr runs its deleter only on a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {

// The first call of a list pair runs the operation without the frame's error step and memory
// release (the list lives in the call memory); the second runs only those steps.
template <class Reply, class Call>
int32_t ListPair(ZmuT5XConnection* c, const char* name, ResultDirectoryList* list, Call call) {
    if (c == nullptr) return 0;
    // The device mutex is taken before the context lock and, both being locals, they are released
    // in reverse order. They are not held between the two calls of a pair, so the list should be
    // used before another framed call releases the call memory.
    zmu::host::MutexFrame device(c->mutex.get());
    std::lock_guard<std::recursive_mutex> context(c->context);
    if (list == nullptr) {
        FinishCall(*c, name);
        return 0;
    }
    Reply reply{};
    // The outcome is not looked at here and 0 is returned either way; an error stays with the
    // connection until the second call runs the error step.
    call(*c->proxy, reply);
    *list = reply.result;
    return 0;
}

}  // namespace

extern "C" {

int64_t fopenX(ZmuT5XConnection* c, const char* name, const char* mode) {
    if (c == nullptr) return 0;
    // 0 stands for no stream, and it is what the caller gets when the request never went out.
    LONG64 stream = 0;
    RunFrame(*c, "fopenX", [&](zmut5Xapi& p) {
        p.Call<zmut5api__fopenX>(const_cast<char*>(name), const_cast<char*>(mode), stream);
    });
    return stream;
}

int32_t fcloseX(ZmuT5XConnection* c, int64_t stream) {
    if (c == nullptr) return 0;
    int result = 0;
    RunFrame(*c, "fcloseX", [&](zmut5Xapi& p) { p.Call<zmut5api__fcloseX>(stream, result); });
    return result;
}

int32_t fremoveX(ZmuT5XConnection* c, const char* name) {
    if (c == nullptr) return 0;
    int result = 0;
    RunFrame(*c, "fremoveX",
             [&](zmut5Xapi& p) { p.Call<zmut5api__fremoveX>(const_cast<char*>(name), result); });
    return result;
}

int64_t fwriteX(ZmuT5XConnection* c, const void* data, int32_t size, int32_t count,
                int64_t stream) {
    std::size_t bytes = 0;
    if (c == nullptr || data == nullptr || !Bytes(size, count, bytes)) return 0;
    // Points straight at the caller's data without a copy, so the data must stay valid until the
    // export returns.
    ByteArray_ buffer{static_cast<unsigned char*>(const_cast<void*>(data)),
                      static_cast<int>(bytes)};
    LONG64 result = 0;
    if (RunFrame(*c, "fwriteX", [&](zmut5Xapi& p) {
            p.Call<zmut5api__fwriteX>(stream, size, count, &buffer, result);
        }) != kStatusOk)
        return 0;
    return result;
}

int32_t freadX(ZmuT5XConnection* c, void* buffer, int32_t size, int32_t count, int64_t stream) {
    std::size_t capacity = 0;
    if (c == nullptr || buffer == nullptr || !Bytes(size, count, capacity)) return 0;
    std::int32_t result = 0;
    RunFrame(*c, "freadX", [&](zmut5Xapi& p) {
        zmut5api__doResultFread reply{};
        // This failure is shown with the fault text, cut to 1023 characters, inside the frame
        // while the soap context still holds the error.
        if (p.Call<zmut5api__freadX>(stream, size, count, reply) != SOAP_OK) {
            ShowMessage("zmut5Xsrvr: freadX", FaultText(p.soap).substr(0, 1023));
            return;
        }
        const auto& bytes = reply.result.buffer;
        const std::size_t n =
            bytes.length > 0 && bytes.bytes != nullptr ? static_cast<std::size_t>(bytes.length) : 0;
        if (n > 0)
            std::memcpy(buffer, bytes.bytes, std::min(n, capacity));  // never beyond size x count
        // Elements that arrived whole, whatever count the service claims.
        const std::size_t arrived =
            size > 0 ? std::min(n, capacity) / static_cast<std::size_t>(size) : 0;
        // The claimed count is held between 0 and what arrived. With size 4, a reply of 10 bytes
        // claiming 5 elements returns 2, because only two are whole. A size of 0 gives 0 without
        // dividing.
        result = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(reply.result.result, 0, static_cast<std::int64_t>(arrived)));
    });
    return result;
}

void fgetsX(ZmuT5XConnection* c, char* buffer, int32_t size, int64_t stream, char** text) {
    // Cleared before the checks, so every early return and every failed call leaves the caller
    // with a null text.
    if (text != nullptr) *text = nullptr;
    if (c == nullptr || buffer == nullptr || size <= 0) return;
    RunFrame(*c, "fgetsX", [&](zmut5Xapi& p) {
        zmut5api__doResultFgets reply{};
        if (p.Call<zmut5api__fgetsX>(stream, size, reply) != SOAP_OK) return;
        const auto& bytes = reply.result.buffer;
        const std::size_t n =
            bytes.length > 0 && bytes.bytes != nullptr ? static_cast<std::size_t>(bytes.length) : 0;
        // One byte is kept for the terminator: with size 8 a reply of 20 bytes gives 7 and the
        // NUL, and with size 1 only the NUL is written.
        const std::size_t copied = std::min(n, static_cast<std::size_t>(size) - 1);
        if (copied > 0) std::memcpy(buffer, bytes.bytes, copied);
        buffer[copied] = '\0';  // NUL-terminated inside `size`
        // The service's result only says whether a line was read; the pointer handed back is the
        // caller's own buffer.
        if (text != nullptr && reply.result.result != 0) *text = buffer;
    });
}

int64_t ftellX(ZmuT5XConnection* c, int64_t stream) {
    if (c == nullptr) return 0;
    LONG64 result = 0;
    RunFrame(*c, "ftellX", [&](zmut5Xapi& p) { p.Call<zmut5api__ftellX>(stream, result); });
    return result;
}

int32_t fseekX(ZmuT5XConnection* c, int64_t stream, int64_t offset, int32_t whence) {
    if (c == nullptr) return 0;
    LONG64 result = 0;
    RunFrame(*c, "fseekX",
             [&](zmut5Xapi& p) { p.Call<zmut5api__fseekX>(stream, offset, whence, result); });
    return static_cast<std::int32_t>(result);
}

int32_t readdirX(ZmuT5XConnection* c, const char* dirname, ResultDirectoryList* list) {
    return ListPair<zmut5api__doResultreaddirX>(
        c, "readdirX", list, [&](zmut5Xapi& p, zmut5api__doResultreaddirX& r) {
            p.Call<zmut5api__readdirX>(const_cast<char*>(dirname), r);
        });
}

int32_t lstatX(ZmuT5XConnection* c, const char* filename, ResultDirectoryList* list) {
    return ListPair<zmut5api__doResultfstatX>(
        c, "lstatX", list, [&](zmut5Xapi& p, zmut5api__doResultfstatX& r) {
            p.Call<zmut5api__lstatX>(const_cast<char*>(filename), r);
        });
}

// 0 only when every block was written whole and the close succeeded: a truncated copy is never
// reported as copied.
int32_t TransferFileToRemoteSystem(ZmuT5XConnection* c, const char* local_name,
                                   const char* remote_name) {
    // The results tell the stages apart: 1 when the local file could not be used, 2 when the
    // remote one did not open, 3 when the copy or the close was not complete.
    if (c == nullptr || local_name == nullptr) return 1;
    // A regular local file only: a FIFO would hold the copy, a device never end it.
    std::unique_ptr<std::FILE, FileCloser> local(zmu::files::OpenRegularStream(local_name));
    if (!local) return 1;
    const std::int64_t stream = fopenX(c, remote_name, "wb");
    if (stream == 0) return 2;
    bool whole = true;
    unsigned char block[kCopyBlock];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, local.get());
        if (n == 0) break;
        // An element size of 1 makes the result a byte count that compares directly with n. A
        // short write only clears the flag: the loop goes on, and the remote stream is still
        // closed below.
        if (fwriteX(c, block, 1, static_cast<std::int32_t>(n), stream) !=
            static_cast<std::int64_t>(n))
            whole = false;
    }
    // fread returns 0 both at the end of the file and on a read error; only ferror separates the
    // two.
    if (std::ferror(local.get())) whole = false;
    // Starts as EOF and is tested together with the frame's status, so a close that never reached
    // the service cannot pass for a good one.
    int closed = EOF;
    if (RunFrame(*c, "fcloseX", [&](zmut5Xapi& p) { p.Call<zmut5api__fcloseX>(stream, closed); }) !=
            kStatusOk ||
        closed != 0)
        whole = false;
    return whole ? 0 : 3;
}

}  // extern "C"
