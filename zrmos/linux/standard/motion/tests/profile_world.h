// The motion test world with the profile generator bound: the mailbox's user variables in the
// board window, spooler blocks allocated, and helpers that set up an axis in increments and
// samples, write elements into its spooler and run samples of CTRLRProfs. Used by the tests
// and the benchmarks.
#pragma once

#include <cstdlib>
#include <functional>
#include <vector>

#include "world.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/spooler.h"

namespace zmu::motion::test {

struct ProfileWorld : World {
    ProfileWorld() : ProfileWorld(ProfileDefaultServices()) {}
    explicit ProfileWorld(ProfileServices services,
                          board::TimeMode mode = board::TimeMode::Simulated,
                          board::Mutex* rt = nullptr)
        : World(mode, rt) {
        ci = static_cast<std::int32_t*>(window->ptr(*window->alloc(4 * 1000, 8)));
        cd = static_cast<double*>(window->ptr(*window->alloc(8 * 1000, 8)));
        services.ci = ci;
        services.cd = cd;
        ProfileAttach(services);
        if (!ControllerReset()) std::abort();  // no spooler blocks: the window is too small
        SplineClearState();
        cp.SHORTPROFILE = 5.0;
    }

    wire::GdC& g(int a) { return gdc[a]; }

    // Axis `a` closed, at position 0, in increments: one user unit is one increment, jog
    // values in increments per sample (squared).
    void Axis(int a, double acc = 0.01, double vmax = 10.0) {
        wire::GdC& x = gdc[a];
        wire::AXISCOM& s = ac[a];
        x.posunit.incr = 1.0;
        s.jac.incr = acc;
        x.jdec.incr = acc;
        s.jvl.incr = vmax;
        s.jtvl.incr = 0.0;
        s.hac.incr = acc;
        s.hvl.incr = vmax;
        s.sdec.incr = acc;
        x.ctrlrflags |= 0x1;  // translatoric
        x.axst |= wire::kAxstCl;
        x.dp = x.tp = x.pend = x.rp = 0.0;
    }

    // A rotary axis whose revolution has `rev` increments.
    void RotaryAxis(int a, double rev) {
        Axis(a);
        gdc[a].ctrlrflags &= ~0x1u;
        ac[a].gf.uden = wire::kUnitDeg;
        gdc[a].modrange = rev;
    }

    // One sample of the profile generator, inside the sample cycle as the sample interrupt
    // marks it.
    void Sample() {
        sg->samplecount += 1;
        sg->ioflags |= wire::kIoflagCycleRunning;
        CTRLRProfs();
        sg->ioflags &= static_cast<std::uint16_t>(~wire::kIoflagCycleRunning);
    }

    // Samples until the axis's profile ends (pe set); the number of samples, or -1.
    int RunToEnd(int a, int limit = 1000000, const std::function<void(int)>& each = {}) {
        for (int k = 1; k <= limit; ++k) {
            Sample();
            if (each) each(k);
            if ((gdc[a].axst & wire::kAxstPe) && gdc[a].profstate == kProfIdle &&
                gdc[a].nspooled == 0)
                return k;
        }
        return -1;
    }

    // Appends an element and starts the spooler.
    template <class T>
    SpoolStatus Put(int a, const T& element, std::int32_t length = sizeof(T)) {
        const SpoolStatus s = SpoolerPut(gdc[a], &element, length);
        gdc[a].ctrlrflags |= 0x20;
        gdc[a].axst &= ~wire::kAxstPe;
        return s;
    }
    SpoolStatus PutBytes(int a, const std::vector<std::uint8_t>& bytes) {
        const SpoolStatus s =
            SpoolerPut(gdc[a], bytes.data(), static_cast<std::int32_t>(bytes.size()));
        gdc[a].ctrlrflags |= 0x20;
        gdc[a].axst &= ~wire::kAxstPe;
        return s;
    }
    SpoolStatus Ssf(int a, std::int32_t code, double value, std::int32_t word = 0) {
        return Put(a, wire::SpecialFunctionElement{wire::kOpSpecialFunction, code, value, word, 0});
    }
    SpoolStatus Jog(int a, std::int32_t op, double target, double acc = 0.01, double vmax = 10,
                    double vend = 0, std::int32_t options = 0) {
        return Put(a, wire::JogElement{op, options, acc, acc, vmax, vend, target});
    }

    std::int32_t* ci = nullptr;
    double* cd = nullptr;
};

}  // namespace zmu::motion::test
