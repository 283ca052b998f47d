// A scripted controller for the panels' requests: answers from a script (then "done"), values by
// sub-index, every request recorded as "rd|wr BN DN I SI [value]".
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zmu/diagctrl/optionport.h"

namespace diagctrl_test {

class FakePort : public zmu::diagctrl::OptionPort {
  public:
    std::int32_t rdOptionInt(zmu::diagctrl::ATDescriptor* d, std::int32_t* value) override {
        log.push_back(Text("rd", *d, nullptr));
        const std::int32_t a = Next();
        if (a == zmu::diagctrl::kAnswerDone) *value = values[{d->I, d->SI}];
        return a;
    }
    std::int32_t wrOptionInt(zmu::diagctrl::ATDescriptor* d, std::int32_t* value) override {
        log.push_back(Text("wr", *d, value));
        return Next();
    }
    void WaitMs(int ms) override { waits.push_back(ms); }

    std::deque<std::int32_t> answers;                                      // answers first, then 4
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> values;  // (index, sub-index)
    std::vector<std::string> log;
    std::vector<int> waits;

  private:
    std::int32_t Next() {
        if (answers.empty()) return zmu::diagctrl::kAnswerDone;
        const std::int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    static std::string Text(const char* kind, const zmu::diagctrl::ATDescriptor& d,
                            const std::int32_t* v) {
        std::string s = std::string(kind) + " " + std::to_string(d.BN) + " " +
                        std::to_string(d.DN) + " " + std::to_string(d.I) + " " +
                        std::to_string(d.SI);
        if (v) s += " " + std::to_string(*v);
        return s;
    }
};

}  // namespace diagctrl_test
