// An in-process board for the run-time's tests: the simulated card in simulated time with
// private memory, the kernel log captured, and the module loaded and unloaded in a context of
// its own, as the board program does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "module.h"
#include "cycle/ndxr.h"
#include "ground/records.h"
#include "startup/startup.h"
#include "zmu/board/log.h"
#include "zmu/zmuboard/simcard.h"

namespace runtime_test {

using KeyValues = std::initializer_list<std::pair<const char*, const char*>>;

inline zmu::board::BootEnv Env(KeyValues keys) {
    zmu::board::BootEnv env;
    for (const auto& [k, v] : keys) env.set(k, v);
    return env;
}

// One sample-cycle state change of the cycle trace ("ndxr: T us state A -> B SetTO(N)").
struct Transition {
    long long t_us;
    int from, to;
    int setto;
};

inline std::vector<Transition> CycleTrace(const std::string& log) {
    std::vector<Transition> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        Transition t;
        if (std::sscanf(line.c_str(), "ndxr: %lld us state %d -> %d SetTO(%d)", &t.t_us, &t.from,
                        &t.to, &t.setto) == 4)
            out.push_back(t);
    }
    return out;
}

// Board times (µs) of the watchdog entries of the cycle trace in state `state`.
inline std::vector<long long> WatchdogTrace(const std::string& log, int state) {
    std::vector<long long> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long long t;
        int s, setto;
        if (std::sscanf(line.c_str(), "ndxr: %lld us watchdog in state %d SetTO(%d)", &t, &s,
                        &setto) == 3 &&
            s == state && setto == 100)
            out.push_back(t);
    }
    return out;
}

class Board {
  public:
    // `files_dir`: the controller's file folder, `root_dir` its root file system's sandbox (none
    // when empty).
    explicit Board(KeyValues keys = {}, zmu::board::BoardClocks clocks = {},
                   std::string files_dir = {}, std::string root_dir = {}) {
        zmuboard::SimCardOptions o;
        o.shared_memory = false;
        o.env = Env(keys);
        o.clocks = clocks;
        o.plant_axes = 0;
        o.files_dir = std::move(files_dir);
        o.root_dir = std::move(root_dir);
        card = std::make_unique<zmuboard::SimCard>(std::move(o));
        log = std::make_unique<zmu::board::LogCapture>();
    }
    // A board of the given options, in private memory.
    explicit Board(zmuboard::SimCardOptions o) {
        o.shared_memory = false;
        card = std::make_unique<zmuboard::SimCard>(std::move(o));
        log = std::make_unique<zmu::board::LogCapture>();
    }
    ~Board() {
        if (loaded) Unload();
        log.reset();
        card.reset();
    }

    zmu::board::Kernel& kernel() { return card->kernel(); }
    std::int64_t now_us() { return kernel().now_ns() / 1000; }

    // Runs `body` in a new context of `kind` until it ends (or `limit_ms` of board time pass).
    bool Run(std::function<void()> body,
             zmu::board::ContextKind kind = zmu::board::ContextKind::Main,
             int priority = zmu::board::kDefaultPriority, std::int64_t limit_ms = 60000) {
        zmu::board::Context& c = kernel().spawn("test", kind, std::move(body), priority);
        return kernel().run_until_done(c, kernel().now_ns() + limit_ms * 1'000'000);
    }

    int Load(bool trace = false) {
        zmu::runtime::ndxr_trace = trace ? zmu::runtime::kNdxrTraceAll : 0;
        int result = 1;
        Run([&] { result = init_module(); });
        loaded = result == 0;
        return result;
    }
    void Unload() {
        Run([] { cleanup_module(); });
        loaded = false;
    }
    void RunForMs(std::int64_t ms) { kernel().run_for(ms * 1'000'000); }

    bool Logged(const std::string& text) const { return log->contains(text); }

    std::unique_ptr<zmuboard::SimCard> card;
    std::unique_ptr<zmu::board::LogCapture> log;
    bool loaded = false;
};

}  // namespace runtime_test
