// The published copy lies in each axis's record (GdC::ownerspub); the controller writes it only
// when the owners change, with an odd sequence word while it writes, so a copy is taken again
// when the word was odd or changed under it.
#include "queue_owners.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"

namespace {

namespace wire = zmu::wire;

constexpr std::int32_t kCard = 0;
constexpr int kCopyTries = 1000;

// Looks the record's address up once per axis and keeps it in a static table. A lookup that leaves
// the pointer null is not remembered, so the next call asks again; an axis outside the table gives
// null before it can index it.
const std::byte* Record(std::int32_t axis) {
    static std::array<const std::byte*, wire::kMaxAxes> records{};
    if (axis < 0 || axis >= wire::kMaxAxes) return nullptr;
    auto& r = records[static_cast<std::size_t>(axis)];
    if (r == nullptr) {
        void* p = nullptr;
        zrMXI_GetpGDC(kCard, axis, &p);
        r = static_cast<const std::byte*>(p);
    }
    return r;
}

// The owners and, right after them under the same sequence word, the tree of runs.
struct Published {
    wire::QueueOwnersPub owners;
    wire::RunTreePub tree;
};
// Copy fills a Published with a single memcpy that starts at ownerspub, so the tree must follow
// the owners without a gap, both in the record and in the struct.
static_assert(offsetof(wire::GdC, runtree) ==
              offsetof(wire::GdC, ownerspub) + sizeof(wire::QueueOwnersPub));
static_assert(sizeof(Published) == sizeof(wire::QueueOwnersPub) + sizeof(wire::RunTreePub));

// A steady copy of the published owners of `axis`: false when none was had.
bool Copy(std::int32_t axis, Published& pub) {
    const std::byte* record = Record(axis);
    if (record == nullptr) return false;
    const std::byte* at = record + offsetof(wire::GdC, ownerspub);
    // The sequence word lies 4-aligned in the window: an atomic load of it is a plain load.
    auto* seq_word = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(at));
    // atomic_ref needs a non-const object, hence the cast above; only loads go through it, so
    // nothing is written to the window.
    std::atomic_ref<std::uint32_t> seq(*seq_word);
    for (int i = 0; i < kCopyTries; ++i) {
        const std::uint32_t before = seq.load(std::memory_order_acquire);
        std::memcpy(&pub, at, sizeof pub);
        // Keeps the second load of the sequence word from moving ahead of the copy; without it a
        // change during the memcpy could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        // With 6 before and 6 after, the copy is whole; 7 before means a write was under way, and
        // 6 before but 8 after means one happened during the copy, so both go round again.
        if (before % 2 == 0 && seq.load(std::memory_order_relaxed) == before) return true;
    }
    // pub then still holds the last attempt, possibly half old and half new, so callers must not
    // use it.
    return false;
}

}  // namespace

extern "C" int QueueOwnersOf(int32_t axis, AxisQueueOwners* q) {
    Published all{};
    std::memset(q, 0, sizeof *q);
    if (!Copy(axis, all)) return -1;
    const wire::QueueOwnersPub& pub = all.owners;
    // The count from the window bounds the loop over fixed arrays, so it is clamped first: 11
    // owners give count 8 and more 1, a negative count gives 0.
    q->count = pub.count < 0 ? 0 : std::min<int>(pub.count, kQueueOwnersShown);
    q->more = pub.more != 0 || pub.count > kQueueOwnersShown;
    for (int i = 0; i < q->count; ++i) {
        q->task[i] = pub.owners[i].task;
        q->run[i] = pub.owners[i].run;
    }
    for (int t = 0; t < kProgramTasks; ++t) q->taskruns[t] = pub.taskruns[t];
    return 0;
}

extern "C" int CurrentRunOf(int32_t task, uint32_t* run) {
    AxisQueueOwners q;
    // Axis 0's record serves for any task; on -1 *run is left untouched.
    if (task < 0 || task >= kProgramTasks || QueueOwnersOf(0, &q) != 0) return -1;
    *run = q.taskruns[task];
    return 0;
}

extern "C" int QueueHoldsOnly(int32_t axis, int32_t task, uint32_t run) {
    AxisQueueOwners q;
    if (QueueOwnersOf(axis, &q) != 0) return -1;
    // An empty queue answers 0, not 1, and so does a list cut short, since an owner not shown
    // could be another one.
    if (q.more || q.count == 0) return 0;
    for (int i = 0; i < q.count; ++i)
        if (q.task[i] != task || q.run[i] != run) return 0;
    return 1;
}

// With task 1's run 5 as both mine and current, a queue of task 1 run 5, task 1 run 4 and the host
// gives "an ended run of task 1, the host" and returns 2. Owners beyond the list add one to the
// count, however many they are, and the count holds even when text is cut to size.
extern "C" int OtherOwnersText(const AxisQueueOwners* q, const uint32_t mine[kProgramTasks],
                               const int mine_set[kProgramTasks], char* text, size_t size) {
    std::string all;
    int others = 0;
    for (int i = 0; i < q->count; ++i) {
        const std::int32_t t = q->task[i];
        const bool known = t >= 0 && t < kProgramTasks;
        // known is tested first because the host's -1 must not index mine_set or mine.
        if (known && mine_set[t] && mine[t] == q->run[i]) continue;
        char one[64];
        if (!known)
            std::snprintf(one, sizeof one, "the host");
        else if (q->run[i] == q->taskruns[t])
            std::snprintf(one, sizeof one, "task %d's current run", t);
        else
            std::snprintf(one, sizeof one, "an ended run of task %d", t);
        all += (all.empty() ? "" : ", ") + std::string(one);
        ++others;
    }
    if (q->more) {
        all += (all.empty() ? "" : ", ") + std::string("further owners");
        ++others;
    }
    if (size > 0) std::snprintf(text, size, "%s", all.c_str());
    return others;
}

// Starters and current runs come from the same steady copy, so comparing started with taskruns is
// meaningful.
extern "C" int RunStartersOf(RunStarters* s) {
    Published all{};
    std::memset(s, 0, sizeof *s);
    if (!Copy(0, all)) return -1;
    for (int t = 0; t < kProgramTasks; ++t) {
        s->task[t] = all.tree.starters[t].task;
        s->run[t] = all.tree.starters[t].run;
        s->started[t] = all.tree.starters[t].started;
        s->taskruns[t] = all.owners.taskruns[t];
    }
    return 0;
}

extern "C" int MotionOwnerOf(int32_t axis, int32_t* task, uint32_t* run) {
    Published all{};
    *task = wire::kNoMotionOwner;
    *run = 0;
    if (!Copy(axis, all)) return -1;
    *task = all.tree.motion.task;
    *run = all.tree.motion.run;
    return 0;
}

extern "C" uint32_t ControllerSamples(void) {
    static const std::byte* sysglobal = nullptr;
    if (sysglobal == nullptr) {
        void* p = nullptr;
        zrMXI_GetpSysGlobal(kCard, &p);
        sysglobal = static_cast<const std::byte*>(p);
    }
    std::uint32_t v = 0;
    if (sysglobal != nullptr)
        std::memcpy(&v, sysglobal + offsetof(wire::SysGlobal, samplecount), sizeof v);
    return v;
}
