// The recording fake of the axis controllers (fake_motion.h).
#include "fake_motion.h"

#include <algorithm>
#include <cstring>

#include "zmu/motion/axislists.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/cutdir.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/path.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"

namespace fake_motion {
namespace {

// A path move: the entries in hex, the values (or "-"), the element code, the mode record's
// flags in hex and task, and the `count` doubles of the profile array.
void PathRecord(const char* name, int n, const std::int32_t* entries, const double* profile,
                int count, const double* v, zmu::motion::Mode& mode, std::int32_t code) {
    // Large enough for the longest text formatted below: the code, flags and task line takes at
    // most 51 characters (two signed 32-bit decimals of 11, one hex word of 8, and the labels)
    // plus the terminator. The number of entries and values is unbounded, so those are appended to
    // the string one at a time.
    char text[64];
    std::string s = std::string(name) + " " + std::to_string(n);
    for (int i = 0; i < n; ++i) {
        // The cast prints a negative entry as its two's complement, so -1 appears as ffffffff and
        // 18 as 12.
        std::snprintf(text, sizeof text, " %x", static_cast<unsigned>(entries[i]));
        s += text;
    }
    // The dash keeps a call without values distinguishable from one whose values are all zero. The
    // loop after it repeats the null test because v may be null while n is positive.
    s += v != nullptr ? " |" : " -";
    for (int i = 0; v != nullptr && i < n; ++i) s += " " + Num(v[i]);
    std::snprintf(text, sizeof text, " code %i flags %x task %i p", code,
                  static_cast<unsigned>(mode.flags), mode.task);
    s += text;
    for (int i = 0; i < count; ++i) s += " " + Num(profile[i]);
    calls.push_back(s);
    // The text and this copy are both taken before the mode is changed, so they show what the
    // caller passed in. The two writes after it play the motion side's answer: move_flags bits are
    // added to those already set, while pathvel is replaced outright.
    last_mode = mode;
    mode.flags |= move_flags;
    mode.pathvel = move_pathvel;
}

// For calls that carry axes but no values; Record gets a null value pointer.
void List(const char* name, std::int32_t n, const std::int32_t* axes) {
    calls.push_back(Record(name, n, axes, nullptr));
}

// A recording request: "axis start end position-unit time-unit".
std::string RecordingRequest(const std::byte* request) {
    zmu::motion::MfRecordingRequest r;
    // Copied out rather than cast, because a byte pointer promises no alignment for the doubles.
    // It reads the full size of the record, so the caller must supply at least that many bytes.
    std::memcpy(&r, request, sizeof r);
    return std::to_string(r.axis) + " " + Num(r.delay) + " " + Num(r.end) + " " +
           std::to_string(r.posunit) + " " + std::to_string(r.timeunit);
}

}  // namespace
}  // namespace fake_motion

namespace zmu::motion {

using fake_motion::calls;
using fake_motion::List;
using fake_motion::Record;

// Each recorder appends to the one shared list, so a test can check the order of calls across
// different functions as well as their arguments. The result here is fixed at 0, whereas MFaccstop
// and CheckCutVelAxis return answers held in fake_motion variables.
std::int32_t MFjr(std::int32_t n, const std::int32_t* axes, const double* values) {
    calls.push_back(Record("jr", n, axes, values));
    return 0;
}
std::int32_t MFja(std::int32_t n, const std::int32_t* axes, const double* values) {
    calls.push_back(Record("ja", n, axes, values));
    return 0;
}
std::int32_t MFjhi(std::int32_t n, const std::int32_t* axes, const double* values) {
    calls.push_back(Record("jhi", n, axes, values));
    return 0;
}
std::int32_t MFjhl(std::int32_t n, const std::int32_t* axes) {
    List("jhl", n, axes);
    return 0;
}
std::int32_t MFjhr(std::int32_t n, const std::int32_t* axes) {
    List("jhr", n, axes);
    return 0;
}
std::int32_t MFjs(std::int32_t n, const std::int32_t* axes) {
    List("js", n, axes);
    return 0;
}
std::uint32_t MFaccstop(std::int32_t n, const std::int32_t* axes) {
    List("accstop", n, axes);
    return fake_motion::accstop_answer;
}
// Whose jogs these are is the motion side's bookkeeping: nothing to record.
// The list forms: "cmd code n axis...", "utrovr n axis...", "azo v", "lpr request",
// "lprs n axis... | request".
std::int32_t MFCmdCtrlr(std::int32_t code, std::int32_t n, const std::int32_t* axes) {
    // The temporary string lives until the end of this full expression, so the pointer from
    // c_str() stays valid for as long as List runs.
    List(("cmd " + std::to_string(code)).c_str(), n, axes);
    return 0;
}
void MFutrovr(std::int32_t n, const std::int32_t* axes) {
    List("utrovr", n, axes);
}
void MFazo(std::int32_t v) {
    calls.push_back("azo " + std::to_string(v));
}
void MFlpr_as(const std::byte* request) {
    calls.push_back("lpr " + fake_motion::RecordingRequest(request));
}
void MFlprs(std::int32_t n, const std::int32_t* axes, const std::byte* request) {
    calls.push_back(Record("lprs", n, axes, nullptr) + " | " +
                    fake_motion::RecordingRequest(request));
}

void MFssms(std::int32_t n, const std::int32_t* axes) {
    List("ssms", n, axes);
    // Start calls go into a second list as well, which the other spooler functions here leave
    // alone, so starts can be checked without filtering the full record.
    fake_motion::spooler_calls.push_back(Record("ssms", n, axes, nullptr));
}
void MFssmsr(std::int32_t n, const std::int32_t* axes) {
    List("ssmsr", n, axes);
}
// Forwards without the task number, so the record reads the same as for a direct MFssms call and
// lands in both lists. TaskSsmsFor, TaskSsmsr and TaskSdels drop their extra arguments in the same
// way.
void TaskSsms(std::int32_t, std::int32_t n, const std::int32_t* axes) {
    MFssms(n, axes);
}
void TaskSsmsFor(std::int32_t, bool, std::int32_t n, const std::int32_t* axes) {
    MFssms(n, axes);
}
void TaskSsmsr(std::int32_t, std::int32_t n, const std::int32_t* axes) {
    MFssmsr(n, axes);
}
void MFsstps(std::int32_t n, const std::int32_t* axes) {
    List("sstps", n, axes);
}
void MFsdels(std::int32_t n, const std::int32_t* axes) {
    List("sdels", n, axes);
}
void TaskSdels(std::int32_t, std::int32_t n, const std::int32_t* axes) {
    MFsdels(n, axes);
}
std::int32_t MFms(int n, const std::int32_t* axes) {
    List("ms", n, axes);
    return 0;
}
void MFsstvl(std::int32_t n, const std::int32_t* axes, const double* vend) {
    // Only the first value is read, whatever n is, so vend must point to at least one double.
    calls.push_back(Record("sstvl", n, axes, nullptr) + " v " + fake_motion::Num(*vend));
}
// The unnamed last argument is accepted but leaves no trace in the record.
void MFssf(std::int32_t n, const std::int32_t* axes, std::int32_t subcode, double value,
           std::int32_t lineorpcap, std::int32_t) {
    calls.push_back(Record("ssf", n, axes, nullptr) + " v " + fake_motion::Num(value) + " mode " +
                    std::to_string(subcode) + " word " + std::to_string(lineorpcap));
}

std::int32_t MFml(int n, const std::int32_t* axes, const double profile[3], const double* pos,
                  Mode& mode, std::int32_t opcode) {
    fake_motion::PathRecord("ml", n, axes, profile, 3, pos, mode, opcode);
    return 0;
}
void MFmh(int n, const std::int32_t* axes, const double circle[6], const double* pos, Mode& mode,
          std::int32_t command) {
    fake_motion::PathRecord("mh", n, axes, circle, 6, pos, mode, command);
}
// The task library hands every chained segment the six doubles of the circle record.
std::int32_t MFmlk(int n, const std::int32_t* axes, const double* profile, const double* pos,
                   Mode& mode, std::int32_t command) {
    fake_motion::PathRecord("mlk", n, axes, profile, 6, pos, mode, command);
    return 0;
}
void MFmc3d(int n, const std::int32_t* axes, const double circle[10], Mode& mode) {
    // This call takes neither positions nor a code, so its record always shows the dash and code
    // 0.
    fake_motion::PathRecord("mc3d", n, axes, circle, 10, nullptr, mode, 0);
}

// Reads list[0] unconditionally, so the list needs at least one entry. A negative source means
// "leave the mode's field as it is": with sources {2, -1}, cutvelsrc1 becomes 2 and cutvelsrc2
// keeps the caller's value.
int CheckCutVelAxis(std::int32_t* list, Mode& mode) {
    calls.push_back("cutvel " + std::to_string(list[0]));
    if (fake_motion::cutvel_sources[0] >= 0) mode.cutvelsrc1 = fake_motion::cutvel_sources[0];
    if (fake_motion::cutvel_sources[1] >= 0) mode.cutvelsrc2 = fake_motion::cutvel_sources[1];
    return fake_motion::cutvel_answer;
}

double PathToAxisUnits(std::int32_t, double value) {
    return value * fake_motion::path_unit;
}

void MfExecuteLastProf() {
    calls.push_back("lastprof");
}
void ExecuteLastProf(Transformation* t) {
    // Does nothing unless a test has installed the hook, which then receives the transformation's
    // record, or null when there is no transformation.
    if (fake_motion::execute_last_prof != nullptr)
        fake_motion::execute_last_prof(t != nullptr ? &t->Record() : nullptr);
}

// No run of the fake ever ends: nothing held back is given up.
void GiveUpEndedHeld(Transformation&, const char*) {}

void RegisterTransformation(Transformation&) {}
void UnregisterTransformation(Transformation&) {}
TransformationPlane& TransformationPlaneOf() {
    return fake_motion::plane;
}

void RegisterDrive(int, Drive&) {}

const CtrlrRecords& CtrlrRecordsOf() {
    return fake_motion::ctrlr_records;
}
const CtrlrServices& CtrlrServicesOf() {
    return fake_motion::ctrlr_services;
}
int CtrlrAxisCount() {
    const zmu::wire::tosinfos* os = fake_motion::ctrlr_records.osinfo;
    // Without an osinfo record there are no axes. Otherwise the count is held within 0 to
    // kAxisRecords, so a count of -1 gives 0.
    return os == nullptr ? 0 : std::clamp(os->count, 0, kAxisRecords);
}
void ctrlrOL(GdC& g) {
    calls.push_back("ol " + std::to_string(g.an));
}

void RunTakesAxes(std::int32_t, std::int32_t, const std::int32_t*) {}
QueueFor::QueueFor(std::int32_t task) : task_(task) {}
QueueFor::~QueueFor() {}
void TaskMotionFails(std::int32_t) {}
// Tasks outside 0 to 3 are ignored. The pointers inside the words are kept, not what they point
// to, so the task's state and line words must outlive their use here.
void TaskWordsAt(std::int32_t task, const TaskWords& words) {
    if (task >= 0 && task < 4) fake_motion::task_words[task] = words;
}
bool TaskRuns(std::int32_t task) {
    const TaskWords* w = task >= 0 && task < 4 ? &fake_motion::task_words[task] : nullptr;
    // Reads the state word afresh on each call and masks out the ignored bits before comparing:
    // state 0x12 with ignored 0x10 and running 2 counts as running. A task whose state pointer is
    // null does not run.
    return w != nullptr && w->state != nullptr &&
           (*w->state & ~w->state_ignored) == w->state_running;
}
std::int32_t* TaskLineWord(std::int32_t task) {
    return task >= 0 && task < 4 ? fake_motion::task_words[task].line : nullptr;
}
void TaskMotionEnds(std::int32_t task, std::uint32_t axes) {
    char text[32];
    // The task is decimal and the axes word hex: task 1 with axes 0x12 gives "1 12".
    std::snprintf(text, sizeof text, "%i %x", task, axes);
    fake_motion::run_ends.push_back(text);
}

void CouplingBind(int axis, AxisCoupling* coupling) {
    if (axis < 0 || axis >= wire::kMaxAxes) return;
    AxisCoupling*& entry = fake_motion::couplings[axis];
    // Must come before the entry is overwritten, since it compares new with old: binding an empty
    // axis adds 1, replacing one coupling by another adds 0, clearing a bound axis subtracts 1,
    // and clearing an empty one adds 0. AnyCouplingBound relies on this count instead of searching
    // the table.
    fake_motion::couplings_bound += (coupling != nullptr) - (entry != nullptr);
    entry = coupling;
}
void CouplingUnbind(int axis, const AxisCoupling* coupling) {
    if (axis < 0 || axis >= wire::kMaxAxes || coupling == nullptr) return;
    // Clears the axis only while this coupling still holds it, so a late unbind by a coupling that
    // has been replaced does not remove its successor. Going through CouplingBind keeps the count
    // right.
    if (fake_motion::couplings[axis] == coupling) CouplingBind(axis, nullptr);
}
AxisCoupling* CouplingOf(int axis) {
    return axis >= 0 && axis < wire::kMaxAxes ? fake_motion::couplings[axis] : nullptr;
}
bool AnyCouplingBound() {
    return fake_motion::couplings_bound != 0;
}
std::int32_t CouplingDriving(int axis, std::int32_t* master) {
    const AxisCoupling* c = CouplingOf(axis);
    // With no coupling, or an axis out of range, the answer is -1 and *master is left untouched.
    return c != nullptr ? c->Drives(axis, master) : -1;
}
void CompensationBind(PositionCompensation* set) {
    fake_motion::compensation = set;
}
PositionCompensation* CompensationOf() {
    return fake_motion::compensation;
}

void PostMasterSync(int axis, const MasterSync& sync) {
    fake_motion::posted_syncs.push_back({axis, sync});
}
void ClearPostedMasterSyncs() {
    fake_motion::posted_syncs.clear();
    // Counts every clear, even of an empty list, so a test can tell that the call was made.
    ++fake_motion::posts_cleared;
}

void ObjectHandlesBind(ObjectHandles* handles) {
    fake_motion::object_handles = handles;
}

// The axis values are the run-time's in the tests' world: they reach the recording services.
bool ReadAxisValue(std::int32_t, std::int32_t, double&) {
    return false;
}
const AxisValue* StoreAxisValue(std::int32_t, std::int32_t, double) {
    return nullptr;
}
void CTRLRCmd_as(std::int32_t code, std::int32_t axis) {
    calls.push_back("axcmd " + std::to_string(code) + " " + std::to_string(axis));
}

const ProfileServices& ProfileServicesOf() {
    return fake_motion::profile_services;
}
ProfileGlobals& ProfileGlobalsOf() {
    return fake_motion::profile_globals;
}

SplinePool& Spl() {
    return fake_motion::pool;
}
bool NewestSplinePointOfRun(std::int32_t) {
    // Ignores its argument; the test's flag has the opposite sense, so the answer is true while
    // the flag is false.
    return !fake_motion::newest_point_of_other_run;
}

bool SplineRecordSsf(std::int32_t axis, std::int32_t code, double value) {
    // Recorded before the answer is chosen, so a request refused because the list is full still
    // appears among the calls.
    calls.push_back("startlist " + std::to_string(axis) + " " + std::to_string(code) + " " +
                    fake_motion::Num(value));
    return !fake_motion::start_list_full;
}

}  // namespace zmu::motion
