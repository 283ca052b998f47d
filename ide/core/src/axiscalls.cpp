// AxisCalls over the bound library's entry-point table.
#include "zmu/ide/axiscalls.h"

#include "zmu/ide/binding.h"
#include "zmu/ide/graphfile.h"
#include "zmu/ide/onlinerules.h"

namespace zmu::ide {
namespace {

using wire::AxisRecord;

// The methods hand their arguments on unchanged and let call() choose between local and web by
// whether h is null, so a function used here must take the same arguments in both forms, apart
// from the leading handle.
class BoundAxisCalls : public AxisCalls {
  public:
    explicit BoundAxisCalls(const ZmuLibraryBinding& b) : b_(b) {}

    std::int32_t record(const char* name, void* h, AxisRecord* r) override {
        return call(name, h, r);
    }
    std::int32_t list(const char* name, void* h, std::int32_t* axes) override {
        return call(name, h, axes);
    }
    std::int32_t jog(const char* name, void* h, std::int32_t* axes, AxisRecord* records) override {
        return call(name, h, axes, records);
    }
    std::int32_t rs(void* h) override { return call("rs", h); }
    std::int32_t olsr(void* h, const OpenLoopStepRecord* r) override { return call("olsr", h, r); }
    std::int32_t lpr(void* h, LatchParams* p) override { return call("lpr", h, p); }
    std::int32_t table(const char* name, void* h, LatchParams* header, double* values) override {
        return call(name, h, header, values);
    }
    std::int32_t rdSampleTime(void* h, std::int32_t* us) override {
        return call("rdSampleTime", h, us);
    }
    std::int32_t rdAsmSecureParams(void* h, std::int32_t module, void* block) override {
        return call("rdAsmSecureParams", h, module, block);
    }

  private:
    // The local slot with the arguments, or the web slot with the handle first; -1 when the
    // entry is not bound.
    template <class... Args>
    std::int32_t call(const char* name, void* h, Args... args) {
        // The function type is built from the static types of the arguments, so these must match
        // the library's signature: jog() with a null handle calls an int32 function of (int32*,
        // AxisRecord*), and with a handle the same behind a void*. The slot is looked up on each
        // call, so a library bound later is used from the next call on.
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, Args...)>(name);
            return f ? f(h, args...) : -1;
        }
        auto f = b_.local<std::int32_t (*)(Args...)>(name);
        return f ? f(args...) : -1;
    }

    const ZmuLibraryBinding& b_;
};

}  // namespace

// The result keeps a reference to `binding`, which must outlive it.
std::unique_ptr<AxisCalls> MakeBoundAxisCalls(const ZmuLibraryBinding& binding) {
    return std::make_unique<BoundAxisCalls>(binding);
}

}  // namespace zmu::ide
