// The wrappers of the seam (seam.h). Each SEAM line names a call by its linker symbol; the test
// program is linked with --wrap for each of them (zmu_runtime_seam() reads the symbols from the
// lines below), so that the run-time's calls reach the wrapper, and the wrapper's __real_ call
// reaches the function itself. A symbol that does not match its function fails the link.
#include "seam.h"

#include <cstddef>
#include <cstdint>

namespace runtime_test::wrappers {

using zmu::motion::Mode;
using zmu::motion::RecordingHeader;
using zmu::motion::SpoolStatus;
using I = std::int32_t;
using Axes = const std::int32_t*;

#define SEAM(Name, Symbol, Ret, Params, Args)                          \
    Ret Real##Name Params __asm__("__real_" Symbol);                   \
    Ret Wrap##Name Params __asm__("__wrap_" Symbol);                   \
    Ret Wrap##Name Params {                                            \
        return seam.Name != nullptr ? seam.Name Args : Real##Name Args; \
    }

// clang-format off
SEAM(MFjr, "_ZN3zmu6motion4MFjrEiPKiPKd", I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFja, "_ZN3zmu6motion4MFjaEiPKiPKd", I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFjhi, "_ZN3zmu6motion5MFjhiEiPKiPKd", I, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFjhl, "_ZN3zmu6motion5MFjhlEiPKi", I, (I n, Axes a), (n, a))
SEAM(MFjhr, "_ZN3zmu6motion5MFjhrEiPKi", I, (I n, Axes a), (n, a))
SEAM(MFjs, "_ZN3zmu6motion4MFjsEiPKi", I, (I n, Axes a), (n, a))
SEAM(MFaccstop, "_ZN3zmu6motion9MFaccstopEiPKi", std::uint32_t, (I n, Axes a), (n, a))
SEAM(MFssms, "_ZN3zmu6motion6MFssmsEiPKi", void, (I n, Axes a), (n, a))
SEAM(MFsstps, "_ZN3zmu6motion7MFsstpsEiPKi", void, (I n, Axes a), (n, a))
SEAM(MFsdels, "_ZN3zmu6motion7MFsdelsEiPKi", void, (I n, Axes a), (n, a))
SEAM(MFssf, "_ZN3zmu6motion5MFssfEiPKiidii", void,
     (I n, Axes a, I code, double v, I word, I task), (n, a, code, v, word, task))
SEAM(MFsstvl, "_ZN3zmu6motion7MFsstvlEiPKiPKd", void, (I n, Axes a, const double* v), (n, a, v))
SEAM(MFspd, "_ZN3zmu6motion5MFspdEiiPKd", SpoolStatus, (int axis, I n, const double* v),
     (axis, n, v))
SEAM(MFspvtd, "_ZN3zmu6motion7MFspvtdEiiPKd", SpoolStatus, (int axis, I n, const double* v),
     (axis, n, v))
SEAM(MFspda, "_ZN3zmu6motion6MFspdaEiiiPKd", SpoolStatus,
     (int axis, I n, I first, const double* v), (axis, n, first, v))
SEAM(MFspdr, "_ZN3zmu6motion6MFspdrEiiiPKd", SpoolStatus,
     (int axis, I n, I first, const double* v), (axis, n, first, v))
SEAM(MFml, "_ZN3zmu6motion4MFmlEiPKiPKdS4_RNS0_4ModeEi", I,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmh, "_ZN3zmu6motion4MFmhEiPKiPKdS4_RNS0_4ModeEi", void,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmlk, "_ZN3zmu6motion5MFmlkEiPKiPKdS4_RNS0_4ModeEi", I,
     (int n, Axes a, const double* p, const double* pos, Mode& m, I c), (n, a, p, pos, m, c))
SEAM(MFmc3d, "_ZN3zmu6motion6MFmc3dEiPKiPKdRNS0_4ModeE", void,
     (int n, Axes a, const double* p, Mode& m), (n, a, p, m))
SEAM(MFms, "_ZN3zmu6motion4MFmsEiPKi", I, (int n, Axes a), (n, a))
SEAM(MFexesspline, "_ZN3zmu6motion12MFexessplineEiPKiPKdii", void,
     (int n, Axes a, const double* h, I first, I last), (n, a, h, first, last))
SEAM(CTRLRCmd_as, "_ZN3zmu6motion11CTRLRCmd_asEii", void, (I code, I axis), (code, axis))
SEAM(CTRLRWaitSyncSema, "_ZN3zmu6motion17CTRLRWaitSyncSemaEiPKi", void, (int n, Axes a), (n, a))
SEAM(CTRLRSetSyncSema, "_ZN3zmu6motion16CTRLRSetSyncSemaEiPKi", void, (int n, Axes a), (n, a))
SEAM(CTRLRrdl_as, "_ZN3zmu6motion11CTRLRrdl_asEiiPNS0_15RecordingHeaderE", const double*,
     (I code, I axis, RecordingHeader* h), (code, axis, h))
SEAM(CTRLRolsr, "_ZN3zmu6motion9CTRLRolsrEPKSt4byte", void, (const std::byte* r), (r))
SEAM(TaskMotionEnds, "_ZN3zmu6motion14TaskMotionEndsEij", void, (I task, std::uint32_t axes),
     (task, axes))
SEAM(NDXRra, "_ZN3zmu7runtime6NDXRraEi", int, (I axis), (axis))
SEAM(NDXRrs, "_ZN3zmu7runtime6NDXRrsEv", int, (), ())
SEAM(NDXRshp, "_ZN3zmu7runtime7NDXRshpEid", int, (I axis, double pos), (axis, pos))
SEAM(EpmUpdateIfs, "_ZN3zmu7runtime12EpmUpdateIfsEv", std::int32_t, (), ())
SEAM(udelay, "_ZN3zmu5board6udelayEj", void, (std::uint32_t us), (us))
// clang-format on

#undef SEAM

}  // namespace runtime_test::wrappers
