// A small controller for the axis-controller tests: a board window that holds SysGlobal, the 26
// GdC records and the spooler blocks, the module's records, a simulated board kernel (for the
// clocks and waits), and the record initialisation of the run-time as far as these tests need
// it (the library's unit tables, axis numbers, output words, motor types) with the controller
// reset that runs it (ControllerReset).
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "zmu/board/bootenv.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/objecthandles.h"

namespace zmu::motion::test {

inline constexpr std::uint32_t kWindowBytes = 8u << 20;

struct World {
    // `mode`: the board kernel's time mode (real time: threads on every core, no SCHED_FIFO);
    // `rt`: the mutex bound as zrmos_rt_mutex (none by default).
    explicit World(board::TimeMode mode = board::TimeMode::Simulated, board::Mutex* rt = nullptr)
        : rt_mutex(rt) {
        arena.resize(kWindowBytes / 8);
        window = std::make_unique<board::WindowAllocator>(arena.data(), kWindowBytes);
        window->reserve(0, 4096);  // the mailbox: offset 0 is the null reference
        const std::uint32_t gdc_at = *window->alloc(kAxisRecords * sizeof(wire::GdC), 8);
        const std::uint32_t sg_at = *window->alloc(sizeof(wire::SysGlobal), 8);
        gdc = static_cast<wire::GdC*>(window->ptr(gdc_at));
        sg = static_cast<wire::SysGlobal*>(window->ptr(sg_at));
        board::set_board_window(window.get());
        current = this;

        board::KernelConfig kc;
        kc.mode = mode;
        if (mode == board::TimeMode::RealTime) {
            kc.cpu = board::KernelConfig::kNoPinning;
            kc.fifo_scheduling = false;
        }
        kernel = board::Kernel::create(kc);

        sg->sampletime = 1000;
        os.count = kAxisRecords;
        motortypes.fill(0);
        options.fill(0);
        CtrlrRecords rec;
        rec.sysglobal = sg;
        rec.gdc = gdc;
        rec.cncp = &cp;
        rec.osinfo = &os;
        rec.axiscom = ac.data();
        rec.motortypeoptions = options.data();
        CtrlrAttach(rec, services());
        ObjectHandlesBind(&handles);
    }
    ~World() {
        ObjectHandlesBind(nullptr);
        kernel.reset();
        board::set_board_window(nullptr);
        board::set_boot_env(board::BootEnv{});
        current = nullptr;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The run-time's record initialisation, as far as the axis controllers rely on it.
    static void SysGlobalInit(int) { SetUnitTables(*current->sg); }
    static void GdCInit(int first) {
        if (!first) return;
        for (int a = 0; a < kAxisRecords; ++a) {
            wire::GdC& g = current->gdc[a];
            g.an = a;
            g.ctrlrflags |= 0x10;
            g.digoptr = *wire::Ref32<std::uint32_t>::To(current->span(), &g.digo);
        }
    }
    static void UpdateMotorType(wire::GdC& g, int) { g.motortype = current->motortypes[g.an]; }
    static AxisBootKeys BootKeys(int axis) {
        auto it = current->bootkeys.find(axis);
        return it == current->bootkeys.end() ? AxisBootKeys{} : it->second;
    }
    static void Terminate(int code) { current->terminated = code; }
    // The object handle table of the test: the handles in `objects` name valid objects; the
    // resource writes are kept in `written` (handle, value) and answered 0.
    struct Handles final : ObjectHandles {
        bool Valid(std::int32_t handle) const override {
            for (const std::int32_t h : current->objects)
                if (h == handle) return true;
            return false;
        }
        std::int32_t WriteIO(std::int32_t handle, std::int32_t* value) override {
            current->written.emplace_back(handle, *value);
            return 0;
        }
    };

    CtrlrServices services() {
        CtrlrServices s;
        s.UpdateMotorType = &UpdateMotorType;
        s.AxisBootKeysOf = &BootKeys;
        s.ZRMOSTerminate = &Terminate;
        s.verbose = &verbose;
        s.rt_mutex = rt_mutex;
        return s;
    }

    std::span<std::byte> span() {
        return {reinterpret_cast<std::byte*>(arena.data()), kWindowBytes};
    }

    // Sets up axis `a` as a servo axis of the classic example: a 5 mm lead screw and an encoder
    // of 1000 slits per revolution (800 increments per mm), ±10 V output.
    void LeadScrewAxis(int a) {
        wire::AXISCOM& x = ac[a];
        x.gf = {5.0, 0.0, wire::kUnitMm, wire::kUnitRev};
        x.slsp = {1000.0, 0.0, wire::kSlspSlits, wire::kUnitRev};
        x.jvl = {1.0, 0.0, wire::kUnitMm, wire::kTimeSec};
        x.jac = {1.0, 0.0, wire::kUnitMm, wire::kTimeSec};
    }

    std::vector<std::uint64_t> arena;  // 8-byte aligned window memory
    std::unique_ptr<board::WindowAllocator> window;
    wire::SysGlobal* sg = nullptr;
    wire::GdC* gdc = nullptr;
    wire::gcncp cp{};
    wire::tosinfos os{};
    std::array<wire::AXISCOM, kAxisRecords> ac{};
    std::array<std::int32_t, kAxisRecords> motortypes{};
    std::array<std::uint8_t, kAxisRecords> options{};
    std::map<int, AxisBootKeys> bootkeys;
    int terminated = -1;
    int verbose = 0;
    std::vector<std::int32_t> objects;                           // valid object handles
    std::vector<std::pair<std::int32_t, std::int32_t>> written;  // resource writes
    Handles handles;
    board::Mutex* rt_mutex = nullptr;
    std::unique_ptr<board::Kernel> kernel;

    static inline World* current = nullptr;
};

// The controller reset as the run-time runs it, as far as these tests need it: the run-time's
// record initialisation (the first reset fills the axis records), then the axis controllers'
// own reset.
inline bool ControllerReset() {
    const int first = CtrlrFirstReset() ? 1 : 0;
    World::SysGlobalInit(first);
    World::GdCInit(first);
    return CTRLRReset();
}

}  // namespace zmu::motion::test
