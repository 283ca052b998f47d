// Couplings of an axis's profile time to a master axis, as the object interface's
// synchronisation parameters set them, and the record where they wait for the sample.
//
// The owner of the parameters (the task library's synchronisation resource) posts the whole
// coupling of an axis with PostMasterSync wherever a write changes it; the profile generator
// takes what was posted at the start of the axis's sample (TakePostedMasterSync), once per post.
// The library never asks the owner: the posted block and its pending flag are its own.
//
// One writer at a time (the object interface's lock) and the sample cycle as the reader: a
// sequence word brackets every post (odd meanwhile), and the sample takes no copy while a post
// is under way or during which the word moved; the block then waits for a later sample. The
// count of posted blocks is raised before a block becomes pending and lowered once it was taken,
// so it is never below the true number: 0 means that no axis needs to be looked at.
#pragma once

#include <cstdint>

namespace zmu::motion {

// A coupling of an axis's profile time to a master axis. `state` 0 ends the coupling; 1 arms it
// (the axis's profile time stays 0 until the master reaches `start` + `offs2`, from then on it
// follows the master); 5 arms it once (from that point on the profile time runs by the axis's
// own override again). The coupled profile time is
// (*`master_value` - start - offs2) * ratio / scale samples.
struct MasterSync {
    std::int32_t state = 0;
    std::int32_t master = 0;               // master axis
    const double* master_value = nullptr;  // the master's position that drives the time
    double start = 0.0;                    // start offset, master increments
    double offs2 = 0.0;                    // second offset, master increments
    double ratio = 1.0;
    double scale = 1.0;  // master increments per sample of profile time
    // A new coupling (or its end); false: new values for the coupling that runs, which the
    // slave takes without a jump (see TakeMasterSync of the profile generator).
    bool restart = true;
};

// Posts the coupling of `axis` (0 .. kMaxAxes-1; others are ignored) for its next sample. A
// post with `restart` keeps it set until the sample takes the block, so a new coupling is not
// lost behind new values posted before that sample.
void PostMasterSync(int axis, const MasterSync& sync);
// The sample's take-over: true once after posts for `axis`, with the whole block (`restart` set
// when any post since the last take-over had it); false when nothing was posted since then, or
// while a post changes the block.
bool TakePostedMasterSync(int axis, MasterSync& out);
// Whether any axis may have a posted block (false: none has).
bool AnyMasterSyncPosted();
// Every posted block dropped, the blocks back to their start values.
void ClearPostedMasterSyncs();

}  // namespace zmu::motion
