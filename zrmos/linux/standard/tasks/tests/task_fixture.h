// Test support for the task interpreter: a hand assembler on the compiler's emitter, and a loaded
// run-time on the simulated board whose tasks the tests step themselves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "module.h"
#include "records.h"
#include "tasks/nc.h"
#include "tasks/ncarea.h"
#include "zmu/wire/opcodes.h"
#include "zmu/compiler/session.h"

namespace tasks_test {

namespace op = zmu::wire::op;

// A task code file written instruction by instruction through the compiler's emitter (header,
// event vector block, code from byte 1536). Every instruction carries the line `line` (set with
// Line()).
class Asm {
  public:
    explicit Asm(std::int32_t task = 1) {
        path_ = std::filesystem::temp_directory_path() /
                ("zmu-tasks-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) +
                 ".cnc");
        session_.Begin(zmu::compiler::CompileMode::Compile, 26);
        zmu::compiler::OutputSpec spec;
        spec.path = path_.string();
        spec.sourceName = "TEST.SRC";
        spec.outputName = "TEST.CNC";
        spec.identification = "CNC ZMU-7100 V2.60";
        spec.dateText = "Sun Dec 13 12:00:00 2026\n";
        spec.taskNumber = task;
        e().Open(spec);
    }
    ~Asm() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    zmu::compiler::Emitter& e() { return session_.emitter(); }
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
        session_.End(false);
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    static inline int counter_ = 0;
    zmu::compiler::Session session_;
    std::filesystem::path path_;
    std::int32_t line_ = 1;
};

// The run-time loaded on the simulated board. Tests step tasks 1 to 3 themselves inside Locked
// (a board context holding mxi_mutex, so the task timer leaves every task alone); task 0 runs
// the start-up program as always.
class Rig {
  public:
    explicit Rig(runtime_test::KeyValues keys = {}) : board(keys) {
        EXPECT_EQ(board.Load(), 0) << board.log->text();
    }

    void Locked(const std::function<void()>& body) {
        ASSERT_TRUE(board.Run([&] {
            mxi_mutex.lock();
            body();
            mxi_mutex.unlock();
        }));
    }

    // Copies a task code file into the task's code memory and starts the task (as the download
    // and host command 57 do). Call inside Locked.
    static void Start(int task, const std::vector<std::uint8_t>& file) {
        std::int32_t size = 0;
        std::uint8_t* code = NCTaskCode(task, &size);
        ASSERT_NE(code, nullptr);
        ASSERT_LE(file.size(), static_cast<std::size_t>(size));
        NCCommand(58, task);
        CNCTskInit(task);
        std::memcpy(code, file.data(), file.size());
        NCCommand(57, task);
    }

    // Steps the task as the task timer would until it leaves the running state (a wait is
    // retried at once, with `tick` called first) or `limit` steps were made. Returns the steps.
    static int Run(int task, int limit = 100000, const std::function<void()>& tick = {}) {
        GdNcRecord& r = GdNcs[task];
        int steps = 0;
        while (steps < limit) {
            if (r.tskstate & kNcWaitTick) {
                r.tskstate &= ~kNcWaitTick;
                if (tick) tick();
            }
            if (r.tskstate != kNcRunning) break;
            NextNcOpcode(task);
            ++steps;
        }
        return steps;
    }

    static GdNcRecord& Task(int task) { return GdNcs[task]; }
    // Bytes of the stack in use.
    static std::int64_t StackDepth(int task) {
        return std::int64_t{GdNcs[task].sp.offset()} - NcAreas[task].StackOff();
    }
    // A global variable of the task (the stack area from its base).
    template <class T>
    static T Global(int task, std::uint32_t offset) {
        T v;
        std::memcpy(&v, GdNcs[task].stack + offset, sizeof v);
        return v;
    }

    runtime_test::Board board;
};

}  // namespace tasks_test
