// The object interface: handle lists, the dispatch by object type, and the handle table. Handles
// that name no object (forged, stale, out of range) from the host or from task code are refused
// and change nothing; objects of a task whose code is replaced or reset live on.
#include "zmu/tasks/objects.h"

#include <cstring>
#include <random>

#include "probe_objects.h"
#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::tasks::DeviceObj;
using zmu::tasks::ListDeviceObj;
using zmu::wire::ATDescriptor;

ATDescriptor Descriptor(std::int32_t at, std::int32_t dt, std::int32_t dn, std::int32_t i,
                        std::int32_t si = 0, std::int32_t bn = ProbeObjects::kBn) {
    return {0, at, dt, bn, dn, i, si};
}

TEST(HandleList, SearchesCheckAndClean) {
    Rig rig;
    ListDeviceObj list;
    DeviceObj* a = new DeviceObj;
    DeviceObj* b = new DeviceObj;
    DeviceObj* c = new DeviceObj;
    list.Add(a);
    list.Add(b);
    list.Add(c);  // head to end: c, b, a
    EXPECT_EQ(list.Top()->obj, a);
    EXPECT_EQ(b->state, zmu::tasks::kObjCleaned);
    EXPECT_EQ(b->DN, -1);

    ATDescriptor d = Descriptor(1, 2, 3, 4, 5);
    ASSERT_TRUE(list.Validate(*b, d, zmu::tasks::kAtObjHost));
    EXPECT_NE(d.handle, 0);
    EXPECT_EQ(d.handle, b->Handle());
    EXPECT_TRUE(b->Valid());
    EXPECT_EQ(list.FindInvalid()->obj, a) << "the invalid object nearer the end";
    EXPECT_EQ(list.FindInvalidTop()->obj, c);
    EXPECT_EQ(list.FindValid(d)->obj, b);
    ATDescriptor other = d;
    other.SI = 6;
    EXPECT_EQ(list.FindValid(other), nullptr);

    EXPECT_EQ(list.CheckValid(d), zmu::tasks::kHandleOk);
    EXPECT_EQ(gcncp.ERRORREG & zmu::wire::kErrorregCommand, 0u);
    EXPECT_EQ(list.CheckValid(other), zmu::tasks::kHandleRedefined);
    EXPECT_TRUE(rig.Logged("No valid Handle found at ObjectInterfaceCall (Redefined Data?)\n"));
    EXPECT_NE(gcncp.ERRORREG & zmu::wire::kErrorregCommand, 0u);

    rig.log.clear();
    list.Report();
    EXPECT_EQ(rig.log.text(), "");

    // A task's descriptor, in its code memory, keeps the handle in its handle word.
    std::int32_t size = 0;
    std::uint8_t* code = NCTaskCode(1, &size);
    ASSERT_NE(code, nullptr);
    const ATDescriptor task_d = Descriptor(1, 2, 7, 8, 9);
    constexpr std::uint32_t kAt = 1600;
    std::memcpy(code + kAt, &task_d, sizeof task_d);
    auto* in_code = reinterpret_cast<ATDescriptor*>(code + kAt);
    ASSERT_TRUE(list.Validate(*a, *in_code, zmu::tasks::kAtObjTask));
    std::int32_t word = 0;
    std::memcpy(&word, code + kAt, sizeof word);
    EXPECT_EQ(word, a->Handle());
    EXPECT_NE(word, 0);

    const std::int32_t kept = d.handle;
    gcncp.ERRORREG = 0;
    list.Clean();
    std::memcpy(&word, code + kAt, sizeof word);
    EXPECT_EQ(word, 0) << "the task's handle word is cleared";
    EXPECT_FALSE(a->Valid());
    EXPECT_FALSE(b->Valid());
    EXPECT_EQ(b->state, zmu::tasks::kObjCleaned);
    EXPECT_EQ(b->BN, 0);
    EXPECT_EQ(b->SI, -1);
    EXPECT_EQ(list.Top(), nullptr);
    EXPECT_EQ(list.Head()->obj, c) << "nodes stay for reuse";
    EXPECT_EQ(list.CheckValid(d), zmu::tasks::kHandleCleaned) << "a host keeping " << kept;
    EXPECT_TRUE(rig.Logged("No valid Handle found at ObjectInterfaceCall (Cleaned?)\n"));
    EXPECT_NE(gcncp.ERRORREG & zmu::wire::kErrorregCommand, 0u);
    EXPECT_EQ(list.Error(), 0);
}

TEST(HandleList, AddTopChainsBehindAValidTop) {
    Rig rig;
    ListDeviceObj list;
    DeviceObj* first = new DeviceObj;
    ListDeviceObj::Node* n1 = list.AddTop(first);
    EXPECT_EQ(list.Head(), n1);
    EXPECT_EQ(list.Top(), n1);
    ATDescriptor d = Descriptor(1, 2, 0, 1);
    ASSERT_TRUE(list.Validate(*first, d, zmu::tasks::kAtObjHost));
    ListDeviceObj::Node* n2 = list.AddTop(new DeviceObj);
    EXPECT_EQ(list.Head(), n1);
    EXPECT_EQ(n1->next, n2);
    EXPECT_EQ(list.Top(), n2);
    EXPECT_EQ(n2->next, nullptr);
    // Behind an invalid top the new node is not linked; with an invalid head it begins the list.
    list.Clean();
    ListDeviceObj::Node* n3 = list.AddTop(new DeviceObj);
    EXPECT_EQ(list.Head(), n3);
    EXPECT_EQ(list.Top(), n3);
    // Every node is deleted with the list (the sanitizer build checks for leaks).
}

TEST(HandleATDescriptor, TypesWithoutAHandlerAnswerAsUnknown) {
    Rig rig;
    std::int32_t value = 0x5a5a5a5a;
    // Said once per module life: earlier tests of this process may have said it already.
    for (zmu::tasks::ObjectType& row : zmu::tasks::ObjectTypes()) row.reported = false;
    for (const zmu::tasks::ObjectType& row : zmu::tasks::ObjectTypes()) {
        SCOPED_TRACE(row.handler);
        // Built types have tests of their own (transform_test.cpp, the tasks_objects and
        // tasks_ethercat programs); a row without a handler answers as unknown.
        if (row.run != nullptr) continue;
        ATDescriptor d = Descriptor(1, 2, 0, 0, 0, row.bn);
        rig.log.clear();
        EXPECT_EQ(HandleATDescriptor(&d, &value, sizeof value, 1), zmu::wire::kObjUnknownType);
        EXPECT_TRUE(rig.Logged(std::string(row.handler) + ": object type " +
                               std::to_string(row.bn) + " is not built"));
        rig.log.clear();
        EXPECT_EQ(HandleATDescriptor(&d, &value, sizeof value, 0), zmu::wire::kObjUnknownType);
        EXPECT_EQ(rig.log.text(), "") << "said once";
        EXPECT_EQ(d.handle, 0);
    }
    for (std::int32_t bn : {std::int32_t{zmu::wire::kBnPowerStage},
                            std::int32_t{zmu::wire::kBnInterbus}, 0, -1, 1201}) {
        ATDescriptor d = Descriptor(1, 2, 0, 0, 0, bn);
        EXPECT_EQ(HandleATDescriptor(&d, &value, sizeof value, 1), zmu::wire::kObjUnknownType);
    }
    EXPECT_EQ(rig.log.text(), "") << "an unknown type answers without a message";
    EXPECT_EQ(value, 0x5a5a5a5a);
    EXPECT_EQ(HandleATDescriptor(nullptr, &value, sizeof value, 1), zmu::wire::kObjUnknownType);
}

TEST(DeviceObjSetHandleInvalid, FreesLiveHandlesOnlyAndAlwaysClearsTheCell) {
    Rig rig;
    ProbeObjects probes;
    std::int32_t value = 0;
    ATDescriptor d = Descriptor(1, 2, 1, 7);
    ASSERT_EQ(HandleATDescriptor(&d, &value, 4, 1), zmu::wire::kObjDone);
    EXPECT_EQ(value, 70);
    const std::int32_t live = d.handle;

    std::int32_t cell = 0;
    EXPECT_EQ(DeviceObjSetHandleInvalid(&cell), 1);
    EXPECT_EQ(cell, 0);
    const std::uint32_t slots = zmu::tasks::HandleTableUsed();
    for (std::int32_t forged : {live + 1, live ^ 0x1000, live & 0xFFF, -live, 0x7FFFFFFF,
                                static_cast<std::int32_t>(0x80000000), live + 4096}) {
        cell = forged;
        EXPECT_EQ(DeviceObjSetHandleInvalid(&cell), 1);
        EXPECT_EQ(cell, 0);
        EXPECT_TRUE(probes.lists[1].Named(live) != nullptr) << forged << " freed the object";
    }
    EXPECT_EQ(zmu::tasks::HandleTableUsed(), slots);

    cell = live;
    EXPECT_EQ(DeviceObjSetHandleInvalid(&cell), 1);
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(probes.lists[1].Named(live), nullptr);
    value = 1234;
    EXPECT_EQ(HandleATDescriptor(&d, &value, 4, 1), zmu::tasks::kHandleCleaned);
    EXPECT_EQ(value, 1234);
    // The freed slot serves the next object under another handle.
    ATDescriptor again = Descriptor(1, 2, 1, 7);
    ASSERT_EQ(HandleATDescriptor(&again, &value, 4, 1), zmu::wire::kObjDone);
    EXPECT_NE(again.handle, live);
    EXPECT_EQ(HandleATDescriptor(&d, &value, 4, 1), zmu::tasks::kHandleCleaned) << "stale";
}

// The descriptor of a task access lies in its code memory; `at` is its code address.
ATDescriptor* InCode(int task, std::uint32_t at, const ATDescriptor& d) {
    std::uint8_t* code = NCTaskCode(task, nullptr);
    std::memcpy(code + at, &d, sizeof d);
    return reinterpret_cast<ATDescriptor*>(code + at);
}

// Objects live until they are freed, cleaned or the kernel stops. A reset of the task that made
// them leaves them and their cells as they are (the code stays, and its next run uses the same
// handles); a download unlinks the cells in the replaced code, so that a later `Clean` never
// writes into the new program, and the object stays valid under its handle.
TEST(Handles, ResetAndDownloadKeepTheTasksObjects) {
    Rig rig;
    ProbeObjects probes;
    constexpr std::uint32_t at = 4000;
    std::int32_t value = 0;
    for (const char* how : {"reset", "download"}) {
        SCOPED_TRACE(how);
        const bool reset = std::string(how) == "reset";
        ATDescriptor* d = InCode(1, at, Descriptor(1, 2, 0, 3));
        ASSERT_EQ(HandleATDescriptor(d, &value, 4, zmu::tasks::kAtObjTask), zmu::wire::kObjDone);
        const std::int32_t handle = d->handle;
        ASSERT_NE(handle, 0);
        DeviceObj* o = probes.lists[0].Named(handle);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->cell.task, 1);
        EXPECT_EQ(o->cell.offset, at);
        if (reset) {
            NCCommand(213, 1);
            EXPECT_EQ(d->handle, handle) << "the program keeps its handle";
        } else {
            // The new program holds the old handle's bits exactly where the cell was.
            Asm a;
            a.Op(op::End);
            std::vector<std::uint8_t> file = a.File();
            file.resize(at + 28, 0);
            std::memcpy(file.data() + at, &handle, 4);
            Rig::Start(1, file);
        }
        EXPECT_TRUE(o->Valid());
        EXPECT_EQ(o->Handle(), handle);
        EXPECT_EQ(probes.lists[0].Named(handle), o);
        if (reset) {
            EXPECT_EQ(o->cell.task, 1);
            probes.lists[0].Clean();
            EXPECT_EQ(d->handle, 0) << "Clean clears the kept program's cell";
            continue;
        }
        EXPECT_EQ(o->cell.task, -1);
        const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
        probes.lists[0].Clean();
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Rig::Window().begin()))
            << "Clean wrote into the window";
    }
}

// An access that finds a valid object with the same key writes the object's handle into its
// descriptor: the handle that other descriptors hold stays good (a cam by its number through
// two variables in turn). An object made valid anew gets a new handle.
TEST(Handles, AnObjectFoundAgainKeepsItsHandle) {
    Rig rig;
    ListDeviceObj list;
    DeviceObj* o = new DeviceObj;
    list.Add(o);
    ATDescriptor first = Descriptor(1, 2, 1, 9);
    ATDescriptor second = first;
    ASSERT_TRUE(list.Validate(*o, first, zmu::tasks::kAtObjHost));
    ASSERT_EQ(list.FindValid(second)->obj, o);
    ASSERT_TRUE(list.Validate(*o, second, zmu::tasks::kAtObjHost));
    EXPECT_EQ(second.handle, first.handle);
    EXPECT_EQ(list.CheckValid(first), zmu::tasks::kHandleOk) << rig.log.text();
    EXPECT_EQ(list.CheckValid(second), zmu::tasks::kHandleOk) << rig.log.text();
    const std::int32_t kept = first.handle;
    zmu::tasks::DeviceObjInvalidate(*o);
    ATDescriptor again = Descriptor(1, 2, 1, 9);
    ASSERT_TRUE(list.Validate(*o, again, zmu::tasks::kAtObjHost));
    EXPECT_NE(again.handle, kept) << "an object made valid anew gets a new handle";
    EXPECT_EQ(list.Named(kept), nullptr);
}

bool LiveIn(const ListDeviceObj& list, std::int32_t handle) {
    for (auto* n = list.Head(); n != nullptr; n = n->next)
        if (n->obj->Valid() && n->obj->Handle() == handle) return true;
    return false;
}

// Random descriptors whose handles name no object of the type's list for the caller: every one
// is refused, and neither the window, the value buffer nor any object changes.
TEST(Handles, RandomDescriptorsWithForgedStaleOrOutOfRangeHandlesChangeNothing) {
    Rig rig;
    ProbeObjects probes;
    std::mt19937 rng(20261214);
    auto pick = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
    constexpr std::uint32_t kCell = 6000;  // code address of the task descriptors
    std::vector<std::int32_t> issued;      // every handle ever given out
    std::int32_t value = 0;

    for (int round = 0; round < 40; ++round) {
        // Live objects for both callers; some freed or cleaned again (stale handles).
        for (int k = 0; k < 8; ++k) {
            const std::int32_t caller = pick(2);
            ATDescriptor local = Descriptor(1 + pick(2), 2, pick(3), pick(50), pick(3));
            ATDescriptor* d =
                caller == 0 ? InCode(1, kCell + 32 * static_cast<std::uint32_t>(k), local) : &local;
            ASSERT_EQ(HandleATDescriptor(d, &value, 4, caller), zmu::wire::kObjDone);
            issued.push_back(d->handle);
            if (pick(3) == 0) {
                std::int32_t cell = d->handle;
                DeviceObjSetHandleInvalid(&cell);
            }
        }
        if (pick(5) == 0) probes.lists[pick(2)].Clean();

        struct State {
            std::int32_t state;
            std::int32_t handle, words[6];
            std::uint8_t value[8];
        };
        auto states = [&] {
            std::vector<State> all;
            for (ListDeviceObj& l : probes.lists)
                for (auto* n = l.Head(); n != nullptr; n = n->next) {
                    const auto& o = static_cast<const ProbeObj&>(*n->obj);
                    State s{o.state, o.Handle(), {o.BN, o.DT, o.AT, o.DN, o.I, o.SI}, {}};
                    std::memcpy(s.value, o.value, 8);
                    all.push_back(s);
                }
            return all;
        };
        const std::vector<State> objects = states();
        const std::vector<std::byte> window(Rig::Window().begin(), Rig::Window().end());
        const std::uint32_t used = zmu::tasks::HandleTableUsed();

        for (int k = 0; k < 300; ++k) {
            const std::int32_t caller = pick(2);
            std::int32_t handle = 0;
            switch (pick(5)) {
                case 0:
                    handle = static_cast<std::int32_t>(rng());
                    break;
                case 1:
                    handle = issued[static_cast<std::size_t>(
                        pick(static_cast<std::uint32_t>(issued.size())))];
                    break;
                case 2:
                    handle = -1 - pick(1 << 20);
                    break;
                case 3:
                    handle = 1 + pick(4095);
                    break;
                default:
                    handle = issued.back() + 1 + pick(1 << 16);
                    break;
            }
            // Object types: the probe's, or one that no handler serves (the built types answer
            // their function reads with a value of 0, as they should).
            ATDescriptor local{
                handle,  pick(4),  pick(10), pick(4) == 0 ? 1400 + pick(100) : ProbeObjects::kBn,
                pick(3), pick(50), pick(3)};
            // Only handles that name no valid object of the caller's list are tried here (the
            // lists themselves are the oracle, not the handle table).
            if (LiveIn(probes.lists[caller], handle)) continue;
            std::uint8_t data[16];
            std::memset(data, 0xA5, sizeof data);
            ATDescriptor* d = caller == 0 ? InCode(1, kCell - 64, local) : &local;
            const std::int32_t answer = HandleATDescriptor(d, data, 8, caller);
            EXPECT_NE(answer, zmu::wire::kObjDone) << "handle " << handle;
            EXPECT_NE(answer, zmu::wire::kObjBusy);
            EXPECT_EQ(std::memcmp(d, &local, sizeof local), 0) << "descriptor changed";
            for (std::uint8_t byte : data) ASSERT_EQ(byte, 0xA5) << "value written";
            // Freeing: only handles that name no object at all (a live handle of the other
            // caller's list may be freed by anyone who holds it).
            if (!LiveIn(probes.lists[0], handle) && !LiveIn(probes.lists[1], handle)) {
                std::int32_t cell = handle;
                DeviceObjSetHandleInvalid(&cell);
                EXPECT_EQ(cell, 0);
            }
        }
        // The descriptor slot of the refused task accesses back to what it was, then the
        // window must be as before.
        std::memcpy(NCTaskCode(1, nullptr) + kCell - 64,
                    window.data() + NcAreas[1].code_off + kCell - 64, sizeof(ATDescriptor));
        ASSERT_TRUE(std::equal(window.begin(), window.end(), Rig::Window().begin()))
            << "round " << round;
        const std::vector<State> after = states();
        ASSERT_EQ(after.size(), objects.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(std::memcmp(&after[i], &objects[i], sizeof(State)), 0) << "object " << i;
        EXPECT_EQ(zmu::tasks::HandleTableUsed(), used);
    }
}

}  // namespace
}  // namespace tasks_test
