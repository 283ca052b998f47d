// The scanner's control words through the object exports of libzmut5.so (object type 1100,
// device 0): a write of word `i`, and a read (-1 when refused).
#pragma once

#include <cstdint>

#include "zmut5.h"

namespace zmut5_test {

inline std::int32_t ScannerControl(std::int32_t i, std::int32_t v) {
    ATDescriptor d{0, 2, 3, 1100, 0, i, 0};
    return wrOptionInt(&d, &v);
}
inline std::int32_t ScannerValue(std::int32_t i) {
    ATDescriptor d{0, 1, 3, 1100, 0, i, 0};
    std::int32_t v = -1;
    return rdOptionInt(&d, &v) == 4 ? v : -1;
}

}  // namespace zmut5_test
