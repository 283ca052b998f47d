// Ids that the service hands out to its clients (remote handles, stream ids): 64 bits from the
// kernel's random source, so that no client can tell another's ids from its own.
#pragma once

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace zmu::zmut5x::testsrv {

// A random non-zero 64-bit id from the kernel's random source (getrandom); 0 when the kernel gives
// none.
inline std::int64_t RandomId() {
    for (;;) {
        std::uint64_t v = 0;
        std::size_t got = 0;
        while (got < sizeof v) {
            const ssize_t n = getrandom(reinterpret_cast<char*>(&v) + got, sizeof v - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (errno != EINTR)
                return 0;
        }
        if (v != 0) return static_cast<std::int64_t>(v);
    }
}

}  // namespace zmu::zmut5x::testsrv
