/*
 * Runs loader jobs one at a time on a background thread, and builds the jobs and loader argument
 * lists handed to it. Start stores a job and wakes Loop, which runs it with the lock released and
 * passes its progress text and result to the post function given at construction. lock_ guards
 * busy_, stop_ and job_, and wake_ signals both new work and the return to idle.
 */
#include "zmu/diag/flashworker.h"

#include "zmu/diag/reset.h"

namespace zmu::diag {

FlashWorker::FlashWorker(Post post) : post_(std::move(post)), thread_([this] { Loop(); }) {}

FlashWorker::~FlashWorker() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();  // a running job ends first
}

bool FlashWorker::Start(Job job) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // A second job is refused, not queued; the caller has to look at the result.
        if (busy_ || stop_) return false;
        busy_ = true;
        job_ = std::move(job);
    }
    wake_.notify_all();
    return true;
}

bool FlashWorker::busy() const {
    std::lock_guard<std::mutex> g(lock_);
    return busy_;
}

std::string FlashWorker::running() const {
    std::lock_guard<std::mutex> g(lock_);
    // job_ stays filled for the whole run because Loop works on a copy, so the name can be read
    // here.
    return busy_ && job_ ? job_->name : std::string();
}

void FlashWorker::WaitIdle() {
    std::unique_lock<std::mutex> g(lock_);
    wake_.wait(g, [this] { return !busy_; });
}

void FlashWorker::Loop() {
    for (;;) {
        std::unique_lock<std::mutex> g(lock_);
        // A job accepted before the stop still runs, since the exit below needs job_ to be empty.
        wake_.wait(g, [this] { return stop_ || job_.has_value(); });
        if (!job_) return;  // stopped while idle
        Job job = *job_;
        g.unlock();

        Context ctx;
        ctx.message.reserve(kLoaderMessageSize);
        ctx.show = [this, shown = job.shown](const std::string& text) {
            if (shown) post_([shown, text] { shown(text); });
        };
        const int result = job.run ? job.run(ctx) : -1;
        // The result is posted before busy_ drops, so a done handler may still find the worker
        // busy.
        if (job.done)
            post_([done = job.done, result, message = ctx.message] { done(result, message); });

        g.lock();
        job_.reset();
        busy_ = false;
        g.unlock();
        wake_.notify_all();
    }
}

std::optional<std::vector<std::string>> LoaderArguments(LoadKind kind, const std::string& file,
                                                        bool txsym) {
    if (file.empty() || file.size() > kMaxFileName) return std::nullopt;
    // txsym counts only for kinds other than the two pmon ones: pmon_verify gives {"PCIBOOT",
    // "-vfc", file} either way.
    const char* option = kind == LoadKind::pmon_download ? "-vf"
                         : kind == LoadKind::pmon_verify ? "-vfc"
                         : txsym                         ? "-v"
                                                         : "-vn";
    return std::vector<std::string>{"PCIBOOT", option, file};
}

FlashWorker::Job EraseJob(LoaderCalls& calls, int card,
                          std::function<void(int, const std::string&)> done) {
    // The job keeps a reference to calls, which must outlive the run.
    return {"flash erase",
            [&calls, card](FlashWorker::Context& c) { return calls.FlashErase(card, c.message); },
            nullptr, std::move(done)};
}

FlashWorker::Job LoadJob(LoaderCalls& calls, int card, std::vector<std::string> argv,
                         std::function<void(int, const std::string&)> done) {
    return {"load " + (argv.empty() ? std::string() : argv.back()),
            [&calls, card, argv](FlashWorker::Context& c) {
                return calls.ElfFileLoad(card, argv, c.message);
            },
            nullptr, std::move(done)};
}

}  // namespace zmu::diag
