// Sync groups: axes that run one interpolated path move keep their spoolers in step. A group
// lives in the profile state of its lowest-numbered member (the owner); entries carry the axis
// in bits 0..23 and the caller's flags in bits 24..31, and are ordered and compared by the axis.
// Also the two pointer-wrap checks of the ring.
#include <algorithm>
#include <atomic>

#include "profile_internal.h"

namespace zmu::motion {

using namespace detail;

namespace {

constexpr std::int32_t kAxisBits = 0xFFFFFF;
constexpr std::uint32_t kGuard = 0x1;
static_assert(kAxisRecords <= 32, "one bit per axis");

// Axes that may be listed in a group owned by a lower-numbered axis: a bit is set whenever the
// axis enters a list and cleared once SpoolerSyncCheckEntries has taken it out of every lower
// group (entries never precede their owner). A set bit only means "look"; idle axes, which
// leave their groups every sample, then skip the search through the lower groups.
std::atomic<std::uint32_t> g_maybe_listed{~0u};

std::int32_t Key(std::int32_t entry) {
    return entry & kAxisBits;
}

void MarkListed(std::int32_t entry) {
    if (Key(entry) < kAxisRecords)
        g_maybe_listed.fetch_or(1u << Key(entry), std::memory_order_relaxed);
}

SyncGroup& GroupOf(int axis) {
    return g_paxes[static_cast<std::size_t>(axis)].sync;
}

// Inserts `entry` at list position `pos` (the rest moves up by one place).
void InsertAt(SyncGroup& s, int pos, std::int32_t entry) {
    RtLock lock;
    for (int k = s.synccount; k > pos; --k) s.synclist[k] = s.synclist[k - 1];
    s.synclist[pos] = entry;
    MarkListed(entry);
    s.synccount += 1;
    s.syncage[Key(entry)] = 0;
}

// Appends the entries [first, last) (sorted, above every entry of the list).
void AppendAll(SyncGroup& s, const std::int32_t* first, const std::int32_t* last) {
    RtLock lock;
    for (; first != last && s.synccount < kAxisRecords; ++first) {
        s.synclist[s.synccount++] = *first;
        MarkListed(*first);
        s.syncage[Key(*first)] = 0;
    }
}

// The owner of a new group whose lowest axis is `first`: the owner of a group that already
// holds `first` (the lowest such owner), so that a move joining a running group extends it;
// else `first` itself. Registering {3, 1, 2} and then {2, 5} gives one group 1, 2, 3, 5.
int OwnerFor(std::int32_t first) {
    for (int i = 0; i < first; ++i) {
        const SyncGroup& s = GroupOf(i);
        for (int k = 0; k < s.synccount; ++k)
            if (Key(s.synclist[k]) == first) return i;
    }
    return first;
}

}  // namespace

void CheckSpptrin(GdC& g) {
    if (g.spwr.offset() - g.spbase.offset() >= static_cast<std::uint32_t>(RingSize(g))) {
        g.spwr = g.spbase;
        PAxis(g).spwrlaps += 1;
    }
}

void CheckSpptrout(GdC& g) {
    if (g.sprd.offset() - g.spbase.offset() >= static_cast<std::uint32_t>(RingSize(g)))
        g.sprd = g.spbase;
}

void SpoolerSyncCheckEntry(int n, const std::int32_t* entries) {
    std::array<std::int32_t, kAxisRecords> sorted{};
    int count = 0;
    for (int i = 0; i < n && count < kAxisRecords; ++i)
        if (Key(entries[i]) < kAxisRecords) sorted[count++] = entries[i];
    if (count == 0) return;
    // Exchange sort: every later entry with a smaller key swaps into place i.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (Key(sorted[j]) < Key(sorted[i])) std::swap(sorted[i], sorted[j]);

    // A move that names an axis twice registers it once.
    int unique = 0;
    for (int i = 0; i < count; ++i)
        if (unique == 0 || Key(sorted[i]) != Key(sorted[unique - 1])) sorted[unique++] = sorted[i];
    count = unique;

    SyncGroup& s = GroupOf(OwnerFor(Key(sorted[0])));
    s.syncguard |= kGuard;
    int j = 0;
    for (int pos = 0; pos < kAxisRecords && j < count; ++pos) {
        if (pos >= s.synccount) {
            AppendAll(s, sorted.data() + j, sorted.data() + count);
            return;
        }
        const std::int32_t have = Key(s.synclist[pos]);
        const std::int32_t next = Key(sorted[j]);
        if (have < next) continue;
        if (have > next) InsertAt(s, pos, sorted[j]);
        ++j;
    }
}

void SpoolerSyncRemoveEntry(GdC& g) {
    SyncGroup& a = PAxis(g).sync;
    const int n = a.synccount;
    if (n >= 2) {
        // The next member takes the group over; members it already had stay.
        SyncGroup& m = GroupOf(Key(a.synclist[1]));
        std::array<std::int32_t, kAxisRecords> merged{};
        int count = 0;
        int i = 1, k = 0;
        while ((i < n || k < m.synccount) && count < kAxisRecords) {
            std::int32_t e;
            if (k >= m.synccount || (i < n && Key(a.synclist[i]) < Key(m.synclist[k]))) {
                e = a.synclist[i++];
            } else if (i >= n || Key(m.synclist[k]) < Key(a.synclist[i])) {
                e = m.synclist[k++];
            } else {
                e = a.synclist[i++];
                ++k;
            }
            merged[count++] = e;
        }
        for (int x = 1; x < n; ++x) m.syncage[Key(a.synclist[x])] = 0;
        for (int x = 0; x < count; ++x) MarkListed(merged[x]);
        m.synclist = merged;
        m.synccount = count;
    }
    a.synccount = 0;
    a.syncguard = 0;
    SpoolerSyncCheckEntries(g);
}

void SpoolerSyncCheckEntries(GdC& g) {
    const int axis = AxisOf(g);
    const std::uint32_t bit = 1u << axis;
    if (!(g_maybe_listed.load(std::memory_order_relaxed) & bit)) return;
    for (int i = 0; i < axis; ++i)
        if (GroupOf(i).synccount != 0) SpoolerSyncRemoveAxis(Axis(i), axis);
    g_maybe_listed.fetch_and(~bit, std::memory_order_relaxed);
}

void SpoolerSyncRemoveAxis(GdC& owner, std::int32_t axis) {
    SyncGroup& s = PAxis(owner).sync;
    const std::int32_t key = Key(axis);
    for (int k = 0; k < s.synccount; ++k) {
        if (Key(s.synclist[k]) != key) continue;
        for (int j = k + 1; j < s.synccount; ++j) s.synclist[j - 1] = s.synclist[j];
        s.synccount -= 1;
        return;
    }
}

void SpoolerSyncMonitor() {
    const int n = AxisCount();
    GdC* const records = &Axis(0);
    for (int o = 0; o < n; ++o) {
        SyncGroup& s = GroupOf(o);
        if (s.synccount < 2) continue;
        const std::int32_t line = records[o].pcapndx;
        for (int k = 1; k < s.synccount; ++k) {
            const std::int32_t m = Key(s.synclist[k]);
            if (m >= kAxisRecords) continue;
            GdC& member = records[m];
            if (member.pcapndx == line) {
                s.syncage[m] = 0;
                continue;
            }
            s.syncage[m] += 1;
            if (s.syncage[m] >= 3 && !(member.axst & wire::kAxstSaf)) {
                SetBits(member.axst, wire::kAxstSaf);
                GroupOf(m).syncguard |= s.syncguard & kGuard;
            }
        }
    }
}

}  // namespace zmu::motion
