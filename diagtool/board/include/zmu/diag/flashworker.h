// The flash and loader worker: one thread that runs one job at a time (flash erase, ELF loads,
// the board-software update). A job offered while one runs is refused; each job writes its own
// message text; what a job reports and its end are posted to the GUI thread, which never sleeps
// waiting for it; destroying the worker waits for a running job.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zmu/diag/boardcalls.h"
#include "zmu/diag/state.h"

namespace zmu::diag {

class FlashWorker {
  public:
    // Runs a function on the GUI thread (the program posts it to its event loop).
    using Post = std::function<void(std::function<void()>)>;

    struct Context {
        std::string message;                           // the job's own message text
        std::function<void(const std::string&)> show;  // posts a text to the job's `shown`
    };
    struct Job {
        std::string name;
        std::function<int(Context&)> run;                                  // on the worker
        std::function<void(const std::string&)> shown;                     // on the GUI thread
        std::function<void(int result, const std::string& message)> done;  // on the GUI thread
    };

    explicit FlashWorker(Post post);
    ~FlashWorker();
    FlashWorker(const FlashWorker&) = delete;
    FlashWorker& operator=(const FlashWorker&) = delete;

    // False (nothing started) while a job runs.
    bool Start(Job job);
    bool busy() const;
    // The running job's name, empty when idle.
    std::string running() const;
    // Blocks until no job runs (tests, and the destructor).
    void WaitIdle();

  private:
    void Loop();
    Post post_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The loader's argument vectors.
enum class LoadKind { pmon_download, pmon_verify, zrmos_download };
// "PCIBOOT", the option ("-vf", "-vfc", "-v" with txsym, else "-vn") and the file; nothing for a
// file name longer than 259 characters (refused, never cut).
std::optional<std::vector<std::string>> LoaderArguments(LoadKind kind, const std::string& file,
                                                        bool txsym);

// The jobs of the flash erase and of an ELF load, with their message texts.
FlashWorker::Job EraseJob(LoaderCalls& calls, int card,
                          std::function<void(int, const std::string&)> done);
FlashWorker::Job LoadJob(LoaderCalls& calls, int card, std::vector<std::string> argv,
                         std::function<void(int, const std::string&)> done);

}  // namespace zmu::diag
