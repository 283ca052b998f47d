// Board programs of the multi-card tests: `count` zmuboard processes on consecutive card numbers
// of this test process, each in paced time with its own state folder and link trace
// (--mxi-trace), and a SYSTEM.DAT made by parmake for their sessions.
#pragma once

#include <signal.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support.h"

namespace zmut5mc_test {

using zmut5_test::Child;
using zmut5_test::ClaimedCards;
using zmut5_test::TempDir;

class Boards {
  public:
    explicit Boards(unsigned count, const std::string& env = "NumberAxis=4\n") : cards_(count) {
        std::ofstream(work_ / "boot.env") << env;
        for (unsigned i = 0; i < count; ++i) {
            const std::string card = std::to_string(cards_[i]);
            const std::string trace = (work_ / ("mxi" + card + ".trace")).string();
            const std::string state = (work_ / ("state" + card)).string();
            std::filesystem::create_directories(state);
            traces_.push_back(trace);
            boards_.push_back(std::make_unique<Child>(
                std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "paced", "--env",
                                         (work_ / "boot.env").string(), "--mxi-trace", trace},
                std::vector<std::string>{"XDG_STATE_HOME=" + state}));
        }
        for (unsigned i = 0; i < count; ++i)
            if (!boards_[i]->WaitFor("card " + std::to_string(cards_[i]) + " running", 30000))
                return;
        Child parmake({PARMAKE, "ZMU7100"}, {}, work_.path());
        running_ = parmake.Wait(30000) == 0;
    }
    ~Boards() {
        for (auto& b : boards_) b->Kill(SIGCONT);
        for (auto& b : boards_) b->Kill(SIGTERM);
        for (auto& b : boards_) b->Wait(20000);
    }
    Boards(const Boards&) = delete;
    Boards& operator=(const Boards&) = delete;

    bool ok() const { return running_; }
    unsigned card(std::size_t i) const { return cards_[i]; }
    std::string system_file() const { return (work_ / "system.dat").string(); }
    const TempDir& work() const { return work_; }
    Child& board(std::size_t i) { return *boards_[i]; }

    // ZMU_VCARDS for the boards first .. first + count - 1 (the library's card 0 is `first`).
    std::string Bus(std::size_t first, std::size_t count) const {
        return "ZMU_VCARDS=" + std::to_string(cards_[first]) + "-" +
               std::to_string(cards_[first + count - 1]);
    }

    // The complete lines of board i's link trace.
    std::vector<std::string> Trace(std::size_t i) const {
        std::ifstream f(traces_[i]);
        std::stringstream all;
        all << f.rdbuf();
        std::vector<std::string> lines;
        std::string text = all.str();
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }

  private:
    ClaimedCards cards_;
    TempDir work_;
    std::vector<std::string> traces_;
    std::vector<std::unique_ptr<Child>> boards_;
    bool running_ = false;
};

}  // namespace zmut5mc_test
