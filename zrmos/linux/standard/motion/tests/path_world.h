// The motion test world set up for path moves: six translatoric axes of 1000 increments per mm,
// path units mm, velocities in mm/s and accelerations in mm/s² (1 ms samples), and a recorder of
// the `dp` trace of a list of axes.
#pragma once

#include <array>
#include <vector>

#include "profile_world.h"
#include "zmu/motion/path.h"

namespace zmu::motion::test {

struct PathWorld : ProfileWorld {
    static constexpr double kIncrPerMm = 1000.0;

    PathWorld() { SetUpAxes(); }

    // Path units and the axes; again after a reset of the records.
    void SetUpAxes() {
        cp.pathunit = cp.PU = cp.accunit = wire::kUnitMm;
        cp.TU = cp.acctime = wire::kTimeSec;
        cp.MODEREG = 0;
        for (int a = 0; a < 6; ++a) {
            Axis(a);
            StoreUnitRecord(gdc[a], gdcrec::kMetre, {1.0, kIncrPerMm * 1000.0, 2, 0});
        }
        DPL.fill(0.0);
        VDNL.fill(0.0);
        g_lookahead = {};
    }

    using Point = std::vector<double>;

    // Gives axis 0 a spooler of `bytes` (the others keep theirs): a new reset of the records.
    void LargeSpooler(std::int32_t bytes) {
        CTRLRFreeMemory();
        CtrlrAttach(CtrlrRecordsOf(), CtrlrServicesOf());
        DefaultMSM[0] = bytes;
        if (!ControllerReset()) std::abort();
        SetUpAxes();
    }

    // Samples until every listed axis has finished; the dp of the axes per sample (the first
    // entry is the position before the first sample).
    std::vector<Point> Trace(const std::vector<int>& axes, int limit = 200000) {
        std::vector<Point> t;
        auto take = [&] {
            Point p;
            for (int a : axes) p.push_back(gdc[a].dp);
            t.push_back(p);
        };
        take();
        for (int k = 0; k < limit; ++k) {
            Sample();
            take();
            bool done = true;
            for (int a : axes)
                done = done && (gdc[a].axst & wire::kAxstPe) && gdc[a].profstate == kProfIdle &&
                       gdc[a].nspooled == 0;
            if (done) return t;
        }
        return {};
    }
};

inline double Dist(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

}  // namespace zmu::motion::test
