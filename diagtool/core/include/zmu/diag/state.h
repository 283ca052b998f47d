// The state the main window keeps for the whole run and shares with its pages.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zmu/diag/settings.h"

namespace zmu::diag {

inline constexpr std::size_t kLoaderMessageSize = 100000;
inline constexpr std::size_t kCiCopySize = 1000;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

struct WindowState {
    std::vector<char> loader_message =
        std::vector<char>(kLoaderMessageSize, '\0');  // loader and flash texts
    std::array<std::int32_t, kCiCopySize> ci_copy{};  // the last CI values read
    DiagSettings settings;                            // file names and the SU keys
    std::string default_board_id;                     // set by the board identification
    int expert = 0;                                   // non-zero: expert view
    bool txsym = false;                               // controller-kernel download option
    int model_code = 0;                               // 0, 4, 8, 16 or 32
    int ci_col = -1, ci_row = -1;                     // CI cell being edited
    std::unique_ptr<std::FILE, FileCloser> message_log;

    // Program-wide values.
    int card = 0;  // selected card index (-1: none)
    int card_count = 0;
    int running = -1;     // controller-running state: -1 before the first check
    int bridge_type = 0;  // of the selected card
    int reg_bank = 0;     // of the selected card, at the last bank rule
};

}  // namespace zmu::diag
