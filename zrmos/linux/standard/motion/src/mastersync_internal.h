// The slot of an axis's posted coupling to a master (mastersync.h), for the tests that hold a
// post half done.
#pragma once

#include <array>
#include <cstdint>

#include "zmu/motion/mastersync.h"
#include "zmu/wire/axes.h"

namespace zmu::motion::detail {

struct PostedMasterSync {
    MasterSync block;
    // A post not yet taken by the sample (set with release order after the block is complete),
    // and whether a post with restart was among them.
    bool pending = false;
    bool restart = false;
    // Odd while a post changes the block.
    std::uint32_t sequence = 0;
};

extern std::array<PostedMasterSync, wire::kMaxAxes> g_posted_syncs;

}  // namespace zmu::motion::detail
