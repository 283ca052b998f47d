// The CI value dialog's target: which grid cells address a CI word, and where the word lies in
// the mailbox.
#pragma once

#include <cstddef>
#include <optional>

namespace zmu::diag {

// Byte offset of CI word 0 in the mailbox.
inline constexpr std::size_t kCiMailboxOffset = 141152;

// The CI number a cell of the CI grid shows: value rows 1 to 25 and columns 1 to 4 hold CI
// 4(row-1)+(column-1); a header cell (row or column 0) or a cell outside the grid holds none.
std::optional<int> CiIndexOfCell(int column, int row);

}  // namespace zmu::diag
