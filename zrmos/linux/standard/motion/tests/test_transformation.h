// A transformation of the test worlds: a data record and a segment list of its own, registered
// with the contour segments for as long as it lives. The plane values start as a controller
// without transformation objects has them (axes 0, 1, 2, radius change 0.2, no rotation) and
// go back to them at the end. A cleared spooler leaves the record alone: the tests set its
// pending state themselves.
#pragma once

#include <vector>

#include "zmu/motion/transformation.h"
#include "zmu/wire/transform.h"

namespace zmu::motion::test {

class TestTransformation final : public Transformation {
  public:
    explicit TestTransformation(wire::TcData& record) : record_(record) {
        TransformationPlaneOf() = {};
        RegisterTransformation(*this);
    }
    ~TestTransformation() override {
        UnregisterTransformation(*this);
        TransformationPlaneOf() = {};
    }

    bool InUse() const override { return in_use; }
    wire::TcData& Record() override { return record_; }
    void SpoolerCleared() override {}
    bool WaitBehind(const wire::StoredSegment& s) override {
        waiting.push_back(s);
        return true;
    }
    void RunWaiting(void (*run)(const wire::StoredSegment& s)) override {
        for (const wire::StoredSegment& s : waiting) run(s);
    }
    void ForgetWaiting() override { waiting.clear(); }
    // The jog follow-up of each jog of one of its axes.
    double ClearForJog(int) override { return jog_change; }

    std::vector<wire::StoredSegment> waiting;
    bool in_use = true;
    double jog_change = 0.0;

  private:
    wire::TcData& record_;
};

}  // namespace zmu::motion::test
