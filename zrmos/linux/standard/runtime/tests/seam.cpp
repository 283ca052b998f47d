// The wrappers of the seam (seam.h), one SEAM line per call: the slot's name, the function it
// stands for, and the wrapper's return type, parameters and arguments. Nothing names a linker
// symbol by hand: the build compiles this file once with ZMU_SEAM_LIST_SYMBOLS to find each
// function's symbol (seam_symbols.cmake), links the test program with --wrap for each of them
// and compiles the wrappers below with the symbols it found. The run-time's calls of a function
// then reach its wrapper, and the wrapper's __real_ call reaches the function itself.
//
// Checked at compile time: each wrapper, each slot of seam.h and each __real_ declaration has
// the type of the function it stands for, so a changed parameter list fails the build here.
// A function listed below without a slot, or a slot without its line, fails the build or the
// link (an undefined __wrap_ symbol).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "seam.h"

#ifdef ZMU_SEAM_LIST_SYMBOLS
// The symbol of each function, found by the build in the relocation of its own section
// (compiled with -ffunction-sections).
#define SEAM(Name, Function, Ret, Params, Args)          \
    extern "C" const void* zmu_seam_symbol_##Name() {    \
        return reinterpret_cast<const void*>(&Function); \
    }
#else
#include "seam_symbols.h"
#define SEAM(Name, Function, Ret, Params, Args)                               \
    decltype(Function) Real##Name __asm__("__real_" ZMU_SEAM_SYMBOL_##Name);  \
    Ret Wrap##Name Params __asm__("__wrap_" ZMU_SEAM_SYMBOL_##Name);          \
    Ret Wrap##Name Params {                                                   \
        return seam.Name != nullptr ? seam.Name Args : Real##Name Args;       \
    }                                                                         \
    static_assert(std::is_same_v<decltype(&Wrap##Name), decltype(&Function)>, \
                  "the wrapper of " #Name " must have the function's type");  \
    static_assert(std::is_same_v<decltype(Seam::Name), decltype(&Function)>,  \
                  "the slot " #Name " must have the function's type");
#endif

namespace runtime_test::wrappers {

using zmu::motion::Mode;
using zmu::motion::RecordingHeader;
using zmu::motion::SpoolStatus;
using I = std::int32_t;
using Axes = const std::int32_t*;

// clang-format off
SEAM(MFjr, zmu::motion::MFjr, I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFja, zmu::motion::MFja, I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFjhi, zmu::motion::MFjhi, I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFjhl, zmu::motion::MFjhl, I, (I n, Axes a), (n, a))
SEAM(MFjhr, zmu::motion::MFjhr, I, (I n, Axes a), (n, a))
SEAM(MFjs, zmu::motion::MFjs, I, (I n, Axes a), (n, a))
SEAM(MFaccstop, zmu::motion::MFaccstop, std::uint32_t, (I n, Axes a), (n, a))
SEAM(MFssms, zmu::motion::MFssms, void, (I n, Axes a), (n, a))
SEAM(MFsstps, zmu::motion::MFsstps, void, (I n, Axes a), (n, a))
SEAM(MFsdels, zmu::motion::MFsdels, void, (I n, Axes a), (n, a))
SEAM(MFssf, zmu::motion::MFssf, void,
     (I n, Axes a, I code, double v, I word, I task), (n, a, code, v, word, task))
SEAM(MFsstvl, zmu::motion::MFsstvl, void, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFspd, zmu::motion::MFspd, SpoolStatus, (int axis, I n, const double* v), (axis, n, v))
SEAM(MFspvtd, zmu::motion::MFspvtd, SpoolStatus, (int axis, I n, const double* v),
     (axis, n, v))
SEAM(MFspda, zmu::motion::MFspda, SpoolStatus,
     (int axis, I n, I first, const double* v), (axis, n, first, v))
SEAM(MFspdr, zmu::motion::MFspdr, SpoolStatus,
     (int axis, I n, I first, const double* v), (axis, n, first, v))
SEAM(MFml, zmu::motion::MFml, I,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmh, zmu::motion::MFmh, void,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmlk, zmu::motion::MFmlk, I,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmc3d, zmu::motion::MFmc3d, void, (int n, Axes a, const double* p, Mode& m), (n, a, p, m))
SEAM(MFms, zmu::motion::MFms, I, (int n, Axes a), (n, a))
SEAM(MFexesspline, zmu::motion::MFexesspline, void,
     (int n, Axes a, const double* h, I first, I last), (n, a, h, first, last))
SEAM(CTRLRCmd_as, zmu::motion::CTRLRCmd_as, void, (I code, I axis), (code, axis))
SEAM(CTRLRWaitSyncSema, zmu::motion::CTRLRWaitSyncSema, void, (int n, Axes a), (n, a))
SEAM(CTRLRSetSyncSema, zmu::motion::CTRLRSetSyncSema, void, (int n, Axes a), (n, a))
SEAM(CTRLRrdl_as, zmu::motion::CTRLRrdl_as, const double*,
     (I code, I axis, RecordingHeader* h), (code, axis, h))
SEAM(CTRLRolsr, zmu::motion::CTRLRolsr, void, (const std::byte* r), (r))
SEAM(TaskMotionEnds, zmu::motion::TaskMotionEnds, void, (I task, std::uint32_t axes),
     (task, axes))
SEAM(NDXRra, zmu::runtime::NDXRra, int, (I axis), (axis))
SEAM(NDXRrs, zmu::runtime::NDXRrs, int, (), ())
SEAM(NDXRshp, zmu::runtime::NDXRshp, int, (I axis, double pos), (axis, pos))
SEAM(EpmUpdateIfs, zmu::runtime::EpmUpdateIfs, std::int32_t, (), ())
SEAM(udelay, zmu::board::udelay, void, (std::uint32_t us), (us))
// clang-format on

}  // namespace runtime_test::wrappers

#undef SEAM
