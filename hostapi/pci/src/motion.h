// What the motion exports share: the axes of a checked axis list in list order, and the check of
// a single axis number.
#pragma once

#include <array>
#include <cstdint>

#include "zmu/wire/axes.h"

namespace zmu::zmut5 {

inline bool IsAxisNumber(std::int32_t axis) {
    return axis >= 0 && axis < wire::kMaxAxes;
}

// The axis numbers (bits 0..23 of each entry) of a list that ValidAxisList accepted, in list
// order; the count is bits 0..23 of the count word, whatever its flag bits say.
class ListedAxes {
  public:
    explicit ListedAxes(const std::int32_t* list) : n_(list[0] & 0xFFFFFF) {
        for (std::int32_t i = 0; i < n_; ++i)
            axes_[static_cast<std::size_t>(i)] = list[i + 1] & 0xFFFFFF;
    }
    const std::int32_t* begin() const { return axes_.data(); }
    const std::int32_t* end() const { return axes_.data() + n_; }
    std::int32_t size() const { return n_; }

  private:
    std::int32_t n_;
    std::array<std::int32_t, wire::kMaxAxes> axes_{};
};

}  // namespace zmu::zmut5
