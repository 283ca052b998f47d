// Inside the task library: the value of one object access in the caller's buffer, typed by the
// descriptor's data type (4 double, 5 float, 9 int64, else int32). A handler never reads or
// writes more than the caller's capacity.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zmu/wire/objdesc.h"

namespace zmu::tasks::detail {

enum : std::int32_t {
    kDtDouble = 4,
    kDtFloat = 5,
    kDtInt64 = 9,
};

class ObjValue {
  public:
    ObjValue(void* data, std::size_t capacity, std::int32_t dt)
        : data_(static_cast<std::uint8_t*>(data)),
          capacity_(data != nullptr ? capacity : 0),
          dt_(dt) {}

    std::size_t Width() const { return dt_ == kDtDouble || dt_ == kDtInt64 ? 8 : 4; }
    bool Fits() const { return capacity_ >= Width(); }

    // The value as a double (false: the caller's buffer is too small).
    bool Get(double& v) const {
        if (!Fits()) return false;
        switch (dt_) {
            case kDtDouble:
                std::memcpy(&v, data_, 8);
                return true;
            case kDtFloat: {
                float f;
                std::memcpy(&f, data_, 4);
                v = f;
                return true;
            }
            case kDtInt64: {
                std::int64_t i;
                std::memcpy(&i, data_, 8);
                v = static_cast<double>(i);
                return true;
            }
            default: {
                std::int32_t i;
                std::memcpy(&i, data_, 4);
                v = i;
                return true;
            }
        }
    }
    // The value as an int32 (a double or float is truncated, out of range is refused).
    bool Get(std::int32_t& v) const {
        double d = 0;
        if (!Get(d) || !(d >= -2147483648.0 && d < 2147483648.0)) return false;
        v = static_cast<std::int32_t>(d);
        return true;
    }
    // The value as an int64 (exact for int32 and int64 values).
    bool Get(std::int64_t& v) const {
        if (!Fits()) return false;
        if (dt_ == kDtInt64) {
            std::memcpy(&v, data_, 8);
            return true;
        }
        if (dt_ != kDtDouble && dt_ != kDtFloat) {
            std::int32_t i;
            std::memcpy(&i, data_, 4);
            v = i;
            return true;
        }
        double d = 0;
        if (!Get(d) || !(d >= -9.2e18 && d < 9.2e18)) return false;
        v = static_cast<std::int64_t>(d);
        return true;
    }

    // Writes the value in the caller's type; false when it does not fit.
    bool Put(double v) const {
        if (!Fits()) return false;
        switch (dt_) {
            case kDtDouble:
                std::memcpy(data_, &v, 8);
                return true;
            case kDtFloat: {
                const float f = static_cast<float>(v);
                std::memcpy(data_, &f, 4);
                return true;
            }
            case kDtInt64: {
                const std::int64_t i =
                    std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<std::int64_t>(v) : 0;
                std::memcpy(data_, &i, 8);
                return true;
            }
            default: {
                const std::int32_t i =
                    v >= -2147483648.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v) : 0;
                std::memcpy(data_, &i, 4);
                return true;
            }
        }
    }
    bool Put(std::int64_t v) const {
        if (!Fits()) return false;
        if (dt_ == kDtInt64) {
            std::memcpy(data_, &v, 8);
            return true;
        }
        if (dt_ == kDtDouble || dt_ == kDtFloat) return Put(static_cast<double>(v));
        const auto i = static_cast<std::int32_t>(v);
        std::memcpy(data_, &i, 4);
        return true;
    }
    bool Put(std::int32_t v) const { return Put(static_cast<std::int64_t>(v)); }
    bool Put(std::uint32_t v) const {
        return Put(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
    }

    std::uint8_t* Bytes() const { return data_; }
    std::size_t Capacity() const { return capacity_; }

  private:
    std::uint8_t* data_;
    std::size_t capacity_;
    std::int32_t dt_;
};

}  // namespace zmu::tasks::detail
