// The controller's shared records for a benchmark that runs the libraries above the axis
// controllers without the run-time: the common task parameters, the global record, the status
// block and a number of axis records with their count, bound into the axis controllers' tables
// (CtrlrRecordsOf) for as long as they live.
#pragma once

#include <cstdint>
#include <vector>

#include "zmu/motion/ctrlr.h"

namespace bench {

struct SharedRecords {
    explicit SharedRecords(int count) : axes(static_cast<std::size_t>(count)) {
        osinfo.count = count;
        zmu::motion::CtrlrRecords r;
        r.sysglobal = &sysglobal;
        r.cncp = &cncp;
        r.status = &status;
        r.gdc = axes.data();
        r.osinfo = &osinfo;
        zmu::motion::CtrlrAttach(r, {});
    }
    ~SharedRecords() { zmu::motion::CtrlrAttach({}, {}); }
    SharedRecords(const SharedRecords&) = delete;
    SharedRecords& operator=(const SharedRecords&) = delete;

    zmu::wire::SysGlobal sysglobal{};
    zmu::wire::gcncp cncp{};
    zmu::wire::ZmuStatus status{};
    std::vector<zmu::wire::GdC> axes;
    zmu::wire::tosinfos osinfo{};
};

}  // namespace bench
