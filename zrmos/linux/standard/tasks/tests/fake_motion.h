// A recording fake of the axis controllers for the task library's tests: the functions of
// zmu_motion that the task library calls, defined by fake_motion.cpp (linked before the real
// library, whose definitions then stay out of the test programs). Each call is recorded as one
// line of `calls`; what the functions answer is set here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zmu/motion/axisvalues.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/mastersync.h"
#include "zmu/motion/objecthandles.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/transformation.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/transform.h"

namespace fake_motion {

// Every call, in order: "name n axis... [| value...]" and the path moves, spooler functions,
// end velocities, cut-velocity checks and spline starts as fake_motion.cpp writes them.
inline std::vector<std::string> calls;
// The spooler starts alone: "ssms n axis...".
inline std::vector<std::string> spooler_calls;

// Answers: the sync bits of MFaccstop, the cut-velocity check (non-zero: invalid) and the
// radius-source axes it sets (-1: leaves the mode record's), the path unit's length in every
// axis's unit (PathToAxisUnits), a full spline start list, a newest spline point of another run,
// the spline pool (Spl), and what the path moves write back into their mode record (flags added,
// path velocity).
inline std::uint32_t accstop_answer = 0;
inline std::int32_t cutvel_answer = 0;
inline std::int32_t cutvel_sources[2] = {-1, -1};
inline double path_unit = 1.0;
inline bool start_list_full = false;
inline bool newest_point_of_other_run = false;
inline zmu::motion::SplinePool pool;
inline std::int32_t move_flags = 0;
inline double move_pathvel = 0.0;
// The mode record the last path move was called with.
inline zmu::motion::Mode last_mode;
// The task words the task library pointed to the motion side (TaskWordsAt), by task.
inline zmu::motion::TaskWords task_words[4] = {};
// The ends of the tasks' runs: "task axes-mask" (hex).
inline std::vector<std::string> run_ends;
// What the flush of a transformation object's pending segment does (ExecuteLastProf, with the
// transformation's record); null: nothing.
inline void (*execute_last_prof)(zmu::wire::TcData* o) = nullptr;
// The plane record the transformation list writes (TransformationPlaneOf). Transformations and
// drives that register themselves are not kept: nothing here searches them.
inline zmu::motion::TransformationPlane plane;
// The registry of couplings (zmu/motion/couplings.h) as the objects leave it: the coupling
// registered on each axis, how many axes have one, and the set of position compensations. Not
// cleared by Reset: it belongs to the objects that registered, which let go themselves.
inline zmu::motion::AxisCoupling* couplings[zmu::wire::kMaxAxes] = {};
inline int couplings_bound = 0;
inline zmu::motion::PositionCompensation* compensation = nullptr;
// The couplings to a master posted for the profile generator (PostMasterSync), in order, and how
// often every post was dropped (ClearPostedMasterSyncs, which also empties the list).
struct PostedSync {
    int axis = 0;
    zmu::motion::MasterSync sync;
};
inline std::vector<PostedSync> posted_syncs;
inline int posts_cleared = 0;
// Where the axis controllers' records are and their services (CtrlrRecordsOf, CtrlrServicesOf;
// CtrlrAxisCount from the records' tosinfos):
// the controller's shared records that the task library, the EtherCAT master and its drive layer
// take from them (gcncp, the global record, the axis records with their count and system data,
// the status block) and the module stop, verbose flag and sample cycle's lock. Empty unless a
// test sets them (the task rig fills its world's); a test that does puts them back. An opening
// of a loop from the sample cycle (ctrlrOL) is recorded as "ol axis".
inline zmu::motion::CtrlrRecords ctrlr_records;
inline zmu::motion::CtrlrServices ctrlr_services;
// The profile generator's services (ProfileServicesOf): the interrupt line to the host that the
// tasks drop. Empty unless a test sets them (the task rig fills its world's).
inline zmu::motion::ProfileServices profile_services;
// The profile generator's globals (ProfileGlobalsOf): the look-ahead's reduction words that the
// resources read. Not cleared by Reset: a test that writes them sets them first.
inline zmu::motion::ProfileGlobals profile_globals;
// The object handle table registered with ObjectHandlesBind. Not cleared by Reset, as the
// couplings.
inline zmu::motion::ObjectHandles* object_handles = nullptr;

inline void Reset() {
    calls.clear();
    spooler_calls.clear();
    accstop_answer = 0;
    cutvel_answer = 0;
    cutvel_sources[0] = cutvel_sources[1] = -1;
    path_unit = 1.0;
    start_list_full = false;
    newest_point_of_other_run = false;
    pool = {};
    move_flags = 0;
    move_pathvel = 0.0;
    last_mode = {};
    run_ends.clear();
    execute_last_prof = nullptr;
    posted_syncs.clear();
    posts_cleared = 0;
}

inline std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// "name n axis... [| value...]"
inline std::string Record(const char* name, std::int32_t n, const std::int32_t* axes,
                          const double* v) {
    std::string s = std::string(name) + " " + std::to_string(n);
    for (std::int32_t i = 0; i < n; ++i) s += " " + std::to_string(axes[i]);
    if (v != nullptr) {
        s += " |";
        for (std::int32_t i = 0; i < n; ++i) s += " " + Num(v[i]);
    }
    return s;
}

}  // namespace fake_motion
