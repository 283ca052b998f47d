// Test support for the task library: a hand assembler on the compiler's code writer, and a small
// controller for the interpreter: a board window with the mailbox at offset 0, the task records
// and memories NCInit places in it, the module's records, and the services of the run-time as
// test doubles (LEDs and the line to the host, system variables, low-speed timer, boot keys).
// The axis controllers are the recording fake of fake_motion.h where a test program links it
// (reset with every rig). The task library links without the run-time; the tests step the tasks
// themselves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/wire/opcodes.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/services.h"
#include "fake_motion.h"
#include "ncarea.h"

namespace tasks_test {

namespace op = zmu::wire::op;

// A task code file written instruction by instruction through the compiler's writer (header,
// event vector block, code from byte 1536). Every instruction carries the line `line` (set with
// Line()).
class Asm {
  public:
    explicit Asm(std::int32_t task = 1) {
        path_ =
            std::filesystem::temp_directory_path() /
            ("zmu-tasks-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".cnc");
        zmu::compiler::OutputSpec spec;
        spec.path = path_.string();
        spec.sourceName = "TEST.SRC";
        spec.outputName = "TEST.CNC";
        spec.identification = "CNC ZMU-7100 V2.60";
        spec.dateText = "Sun Dec 13 12:00:00 2026\n";
        spec.taskNumber = task;
        writer_ = std::make_unique<zmu::compiler::TaskCodeWriter>(spec);
    }
    ~Asm() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    zmu::compiler::TaskCodeWriter& e() { return *writer_; }
    std::uint32_t Here() { return e().Address(); }
    Asm& Line(std::int32_t line) {
        line_ = line;
        return *this;
    }

    Asm& Op(std::uint16_t opcode) {
        e().OpcodeWithLine(opcode, line_);
        return *this;
    }
    Asm& Op(std::uint16_t opcode, std::int32_t a) {
        Op(opcode);
        e().Int32(a);
        return *this;
    }
    Asm& Op(std::uint16_t opcode, std::int32_t a, std::int32_t b) {
        Op(opcode, a);
        e().Int32(b);
        return *this;
    }
    Asm& Op(std::uint16_t opcode, std::int32_t a, std::int32_t b, std::int32_t c) {
        Op(opcode, a, b);
        e().Int32(c);
        return *this;
    }
    Asm& PushI(std::int32_t v) { return Op(op::PushInteger, v); }
    Asm& PushF(float v) {
        Op(op::PushSingle);
        e().Float(v);
        return *this;
    }
    Asm& PushD(double v) {
        Op(op::PushDouble);
        e().Double(v);
        return *this;
    }
    Asm& Ari(std::int32_t operation) { return Op(op::Operator, operation); }
    // A forward jump or call; Resolve(index) makes the current address its target.
    int Forward(std::uint16_t opcode) {
        const int index = e().AddPatch();
        Op(opcode, 0);
        return index;
    }
    void Resolve(int index) { e().ResolvePatch(index); }
    void Handler(int event, std::uint32_t address) {
        e().SetEventHandler(event, static_cast<std::int32_t>(address));
    }
    // Raw words (for broken code).
    Asm& Word(std::uint32_t w) {
        e().Int32(static_cast<std::int32_t>(w));
        return *this;
    }

    // The finished file.
    std::vector<std::uint8_t> File() {
        writer_->Finish();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    static inline int counter_ = 0;
    std::unique_ptr<zmu::compiler::TaskCodeWriter> writer_;
    std::filesystem::path path_;
    std::int32_t line_ = 1;
};

// ---- The controller around the tasks ------------------------------------------------------

using KeyValues = std::initializer_list<std::pair<const char*, const char*>>;

inline constexpr std::uint32_t kWindowBytes = 4u << 20;

// The records the tasks reach besides their own (the world's, bound by Rig: the mailbox in the
// task library's table, the others in the axis controllers' fake, as the run-time binds them
// into the axis controllers' tables).
inline zmu::wire::gcncp gcncp{};
inline zmu::wire::MxiDev* MxiDev = nullptr;
inline zmu::wire::ZmuStatus* ZmuStatus = nullptr;
// The low-speed timer in µs.
inline double TimerLowSpeed = 0.0;

// The machine functions as test doubles: LED and line states (1 dark or dropped), the task
// control calls reach NCCommand.
inline std::int32_t led_dark[4] = {1, 1, 1, 1};  // red, yellow, green, line to the host
inline std::int32_t MFRdLedRd() {
    return led_dark[0];
}
inline std::int32_t MFRdLedYl() {
    return led_dark[1];
}
inline std::int32_t MFRdLedGn() {
    return led_dark[2];
}
inline std::int32_t MFRdIrqPc() {
    return led_dark[3];
}

// System variables by (number, axis): reads give what was stored (0 before), writes store;
// indexed variables use the index as axis. `sysvar_calls` names every call.
inline std::map<std::pair<std::int32_t, std::int32_t>, double> sysvars;
inline std::vector<std::string> sysvar_calls;
// Spooler starts of the axis controllers' fake: "ssms n axis...".
using fake_motion::spooler_calls;

class Rig {
  public:
    explicit Rig(KeyValues keys = {}) {
        for (const auto& [k, v] : keys) keys_[k] = v;
        current_ = this;
        arena_.resize(kWindowBytes / 8);
        window_ = std::make_unique<zmu::board::WindowAllocator>(arena_.data(), kWindowBytes);
        window_->reserve(0, sizeof(zmu::wire::MxiDev));  // the mailbox at offset 0
        const std::uint32_t status_at = *window_->alloc(sizeof(zmu::wire::ZmuStatus), 8);
        zmu::board::set_board_window(window_.get());
        MxiDev = static_cast<zmu::wire::MxiDev*>(window_->ptr(0));
        ZmuStatus = static_cast<zmu::wire::ZmuStatus*>(window_->ptr(status_at));
        gcncp = {};
        TimerLowSpeed = 0.0;
        for (std::int32_t& l : led_dark) l = 1;
        sysvars.clear();
        sysvar_calls.clear();
        fake_motion::Reset();
        osinfo.count = 3;
        fake_motion::ctrlr_records.cncp = &gcncp;
        fake_motion::ctrlr_records.status = ZmuStatus;
        fake_motion::ctrlr_records.osinfo = &osinfo;
        fake_motion::ctrlr_services.ZRMOSTerminate = [](int reason) {
            current_->terminated = reason;
        };
        fake_motion::ctrlr_services.verbose = &current_->verbose;
        fake_motion::profile_services.MFWrIrqPc = [](std::int32_t v) { led_dark[3] = v == 1; };
        zmu::tasks::TaskAttach({MxiDev}, Services());
        EXPECT_EQ(zmu::tasks::NCInit(), 0) << log.text();
    }
    ~Rig() {
        zmu::tasks::NCFreeMemory();
        zmu::tasks::TaskAttach({}, {});
        fake_motion::ctrlr_records = {};
        fake_motion::ctrlr_services = {};
        fake_motion::profile_services = {};
        zmu::board::set_board_window(nullptr);
        MxiDev = nullptr;
        ZmuStatus = nullptr;
        current_ = nullptr;
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Runs `body`; the task timer of a controller would hold mxi_mutex meanwhile, here nothing
    // else steps the tasks.
    void Locked(const std::function<void()>& body) { body(); }

    // Copies a task code file into the task's code memory and starts the task (as the download
    // and host command 57 do).
    static void Start(int task, const std::vector<std::uint8_t>& file) {
        std::int32_t size = 0;
        std::uint8_t* code = zmu::tasks::NCTaskCode(task, &size);
        ASSERT_NE(code, nullptr);
        ASSERT_LE(file.size(), static_cast<std::size_t>(size));
        zmu::tasks::NCCommand(58, task);
        zmu::tasks::CNCTskInit(task);
        zmu::tasks::NCReleaseTaskObjects(task);
        std::memcpy(code, file.data(), file.size());
        zmu::tasks::NCCommand(57, task);
    }

    // Steps the task as the task timer would until it leaves the running state (a wait is
    // retried at once, with `tick` called first) or `limit` steps were made. Returns the steps.
    static int Run(int task, int limit = 100000, const std::function<void()>& tick = {}) {
        zmu::tasks::GdNcRecord& r = zmu::tasks::GdNcs[task];
        int steps = 0;
        while (steps < limit) {
            if (r.tskstate & zmu::tasks::kNcWaitTick) {
                r.tskstate &= ~zmu::tasks::kNcWaitTick;
                if (tick) tick();
            }
            if (r.tskstate != zmu::tasks::kNcRunning) break;
            zmu::tasks::NextNcOpcode(task);
            ++steps;
        }
        return steps;
    }

    static zmu::tasks::GdNcRecord& Task(int task) { return zmu::tasks::GdNcs[task]; }
    // Bytes of the stack in use.
    static std::int64_t StackDepth(int task) {
        return std::int64_t{zmu::tasks::GdNcs[task].sp.offset()} -
               zmu::tasks::NcAreas[task].StackOff();
    }
    // A global variable of the task (the stack area from its base).
    template <class T>
    static T Global(int task, std::uint32_t offset) {
        T v;
        std::memcpy(&v, zmu::tasks::GdNcs[task].stack + offset, sizeof v);
        return v;
    }

    // The whole board window.
    static std::span<std::byte> Window() {
        return {reinterpret_cast<std::byte*>(current_->arena_.data()), kWindowBytes};
    }

    bool Logged(const std::string& text) const { return log.contains(text); }

    // The configured axes (the count of the system's tosinfos that the axis controllers hold).
    zmu::wire::tosinfos osinfo{};
    std::int32_t& axes = osinfo.count;
    int terminated = -1;  // the reason of the last stop sequence, -1 none
    int verbose = 0;
    zmu::board::LogCapture log;

  private:
    static zmu::tasks::TaskServices Services() {
        zmu::tasks::TaskServices s;
        s.MFWrLedRd = [](std::int32_t v) { led_dark[0] = v == 1; };
        s.MFWrLedYl = [](std::int32_t v) { led_dark[1] = v == 1; };
        s.MFWrLedGn = [](std::int32_t v) { led_dark[2] = v == 1; };
        s.MFRdLedRd = MFRdLedRd;
        s.MFRdLedYl = MFRdLedYl;
        s.MFRdLedGn = MFRdLedGn;
        s.MFRdIrqPc = MFRdIrqPc;
        s.MFCncTaskControl = [](std::int32_t code, std::int32_t task) {
            return zmu::tasks::NCCommand(code, task);
        };
        s.MFaqrDouble = [](std::int32_t n, std::int32_t a) { return Read("rd", n, a); };
        s.MFaqrInt = [](std::int32_t n, std::int32_t a) {
            return static_cast<std::int32_t>(Read("ri", n, a));
        };
        s.MFaqrBool = [](std::int32_t n, std::int32_t a, std::int32_t bit) {
            const auto v = static_cast<std::uint32_t>(Read("rb", n, a));
            return bit >= 1 && bit <= 32 ? static_cast<std::int32_t>((v >> (bit - 1)) & 1u) : 0;
        };
        s.MFaqwDouble = [](std::int32_t n, std::int32_t a, double v) { Write("wd", n, a, v); };
        s.MFaqwInt = [](std::int32_t n, std::int32_t a, std::int32_t v) { Write("wi", n, a, v); };
        s.MFaqwBool = [](std::int32_t n, std::int32_t a, std::int32_t bit, std::int32_t v) {
            auto w = static_cast<std::uint32_t>(sysvars[{n, a}]);
            if (bit >= 1 && bit <= 32) w = v ? w | (1u << (bit - 1)) : w & ~(1u << (bit - 1));
            Write("wb", n, a, w);
        };
        s.MFaqrIntNdx = [](std::int32_t n, std::int32_t i, std::int32_t, std::int32_t* r) {
            *r = static_cast<std::int32_t>(Read("rin", n, i));
            return std::int32_t{zmu::tasks::kNdxOk};
        };
        s.MFaqwIntNdx = [](std::int32_t n, std::int32_t i, std::int32_t, std::int32_t v) {
            Write("win", n, i, v);
            return std::int32_t{zmu::tasks::kNdxOk};
        };
        s.MFaqrDoubleNdx = [](std::int32_t n, std::int32_t i, std::int32_t, double* r) {
            *r = Read("rdn", n, i);
            return std::int32_t{zmu::tasks::kNdxOk};
        };
        s.MFaqwDoubleNdx = [](std::int32_t n, std::int32_t i, std::int32_t, double v) {
            Write("wdn", n, i, v);
            return std::int32_t{zmu::tasks::kNdxOk};
        };
        s.timer_low_speed = &TimerLowSpeed;
        s.BootKeyIndexNumber = [](const char* name, int index) -> std::uint32_t {
            const auto it = current_->keys_.find(name + std::to_string(index));
            if (it == current_->keys_.end()) return 0;
            return static_cast<std::uint32_t>(std::strtoul(it->second.c_str(), nullptr, 0));
        };
        return s;
    }
    static double Read(const char* kind, std::int32_t n, std::int32_t a) {
        sysvar_calls.push_back(std::string(kind) + " " + std::to_string(n) + " " +
                               std::to_string(a));
        const auto it = sysvars.find({n, a});
        return it == sysvars.end() ? 0.0 : it->second;
    }
    static void Write(const char* kind, std::int32_t n, std::int32_t a, double v) {
        sysvar_calls.push_back(std::string(kind) + " " + std::to_string(n) + " " +
                               std::to_string(a) + " " + std::to_string(v));
        sysvars[{n, a}] = v;
    }

    static inline Rig* current_ = nullptr;
    std::map<std::string, std::string> keys_;
    std::vector<std::uint64_t> arena_;  // 8-byte aligned window memory
    std::unique_ptr<zmu::board::WindowAllocator> window_;
};

}  // namespace tasks_test
