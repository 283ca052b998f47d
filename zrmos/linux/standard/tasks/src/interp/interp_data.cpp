// The interpreter's data instructions: object accesses through descriptors in the code memory,
// the task's common buffer by byte offset, and the task's text line for the host console.
#include "interp_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zmu/board/log.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/objects.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks::data {

namespace {

constexpr std::uint32_t kDescriptorBytes = sizeof(ATDescriptor);

const char* const kReadFailed = KERN_ERR
    "Universal-Object-Interface Access QPL (Bool/Int/Flt)-Read failed! %i (%X hex) (BN %li AT "
    "%li DT %li DN %li I %li SI %li)\n";
const char* const kWriteFailed = KERN_ERR
    "Universal-Object-Interface Access QPL (Bool/Int/Flt)-Write failed! %i (%X hex) (BN %li AT "
    "%li DT %li DN %li I %li SI %li)\n";
const char* const kReadDoubleFailed = KERN_ERR
    "Universal-Object-Interface Access QPL (DBL)-Read failed! %i (%X hex) (BN %li AT %li DT %li "
    "DN %li I %li SI %li)\n";
const char* const kWriteDoubleFailed = KERN_ERR
    "Universal-Object-Interface Access QPL (DBL)-Write failed! %i (%X hex) (BN %li AT %li DT %li "
    "DN %li I %li SI %li)\n";
const char* const kReadInt64Failed = KERN_ERR
    "Universal-Object-Interface Access QPL (INT64)-Read failed! %i (%X hex) (BN %li AT %li DT "
    "%li DN %li I %li SI %li)\n";

// A DT equal to this makes ReadInt mark the four bytes it reads as a float; with other values they
// count as an integer.
constexpr std::int32_t kDtFloat = 5;

// The descriptor whose code address is operand 0: 4-aligned, wholly in the code from byte 1536.
ATDescriptor* Descriptor(NcTask& t, const NcOperands& o) {
    const std::int32_t a = o.Int(0);
    // The lower bound also rejects negative addresses. The sum is formed in 64 bits so that an
    // address near the top of the 32-bit range cannot wrap round and pass. Address 1538, for
    // example, stops the task because 1538 % 4 is 2.
    if (a < static_cast<std::int32_t>(kNcCodeOffset) || a % 4 != 0 ||
        std::int64_t{a} + kDescriptorBytes > std::int64_t{t.area.code_size}) {
        t.StopBadOperand(kNcErrInstruction, "descriptor address", a);
        return nullptr;
    }
    // This points into the task's code memory itself, so whatever is changed through it stays
    // there for the next run of the instruction.
    return reinterpret_cast<ATDescriptor*>(t.area.code + a);
}

// The casts fit the arguments to the shared format: %i, %X, then six %li. A new message must keep
// that order.
void Failed(NcTask& t, const char* message, std::int32_t answer, const ATDescriptor& d) {
    printk(message, answer, static_cast<unsigned>(answer), static_cast<long>(d.BN),
           static_cast<long>(d.AT), static_cast<long>(d.DT), static_cast<long>(d.DN),
           static_cast<long>(d.I), static_cast<long>(d.SI));
    t.Stop(kNcErrObject);
}

// Read: the value lands at the stack pointer, the handler may write at most `size` bytes.
void Read(NcTask& t, const NcOperands& o, std::uint32_t size, const char* failed,
          std::int32_t type) {
    ATDescriptor* d = Descriptor(t, o);
    if (d == nullptr) return;
    t.r.lasttype = type;
    // This value stands as the answer when AT is not a read, since the handler is not called then.
    std::int32_t answer = 1;
    if (d->AT == wire::kAtRead) {
        // Room is checked before the handler writes, but sp moves only once the answer is done.
        // With sp at 100 and size 8 the value fills 100 to 107 and sp becomes 108; a busy or
        // failed access leaves sp at 100.
        std::uint8_t* p = t.StackBytes(t.r.sp.offset(), size);
        if (p == nullptr) {
            t.Stop(kNcErrStackOverflow);
            return;
        }
        answer = HandleATDescriptor(d, p, size, kAtObjTask);
    }
    if (answer == wire::kObjDone) {
        // Kept so that a later TakeHandle followed by a Write can pass it on as SI.
        t.r.lasthandle = d->handle;
        t.r.sp = NcRef(t.r.sp.offset() + size);
    } else if (answer == wire::kObjBusy) {
        t.WaitTick(o.instruction);
    } else {
        Failed(t, failed, answer, *d);
    }
}

// Write: the top value of `size` bytes goes to the object.
void Write(NcTask& t, const NcOperands& o, std::uint32_t size, const char* failed) {
    ATDescriptor* d = Descriptor(t, o);
    if (d == nullptr) return;
    // After TakeHandle the handle of the last completed read replaces SI. It is stored in the
    // descriptor in code memory, so it remains there after this instruction.
    if (t.r.lasttype == kNcTypeHandle) d->SI = t.r.lasthandle;
    std::int32_t answer = 1;
    if (d->AT == wire::kAtWrite) {
        std::uint8_t* p = t.Top(size);
        if (p == nullptr) return;
        answer = HandleATDescriptor(d, p, size, kAtObjTask);
    }
    if (answer == wire::kObjDone) {
        // The value is dropped only after a completed write; while the object is busy it stays on
        // the stack for the next attempt.
        t.r.sp = NcRef(t.r.sp.offset() - size);
    } else if (answer == wire::kObjBusy) {
        t.WaitTick(o.instruction);
    } else {
        Failed(t, failed, answer, *d);
    }
}

}  // namespace

void ReadInt(NcTask& t, const NcOperands& o) {
    // DT is needed before Read can be given a type, so the descriptor is looked up here and again
    // in Read. A bad address returns here, so the stop is raised once.
    const ATDescriptor* d = Descriptor(t, o);
    if (d == nullptr) return;
    Read(t, o, 4, kReadFailed, d->DT == kDtFloat ? kNcTypeFloat : kNcTypeInteger);
}
void ReadDouble(NcTask& t, const NcOperands& o) {
    Read(t, o, 8, kReadDoubleFailed, kNcTypeDouble);
}
void ReadInt64(NcTask& t, const NcOperands& o) {
    Read(t, o, 8, kReadInt64Failed, kNcTypeInt64);
}
void WriteInt(NcTask& t, const NcOperands& o) {
    Write(t, o, 4, kWriteFailed);
}
void WriteDouble(NcTask& t, const NcOperands& o) {
    Write(t, o, 8, kWriteDoubleFailed);
}

// Converts in place, as both types take 8 bytes, so sp stays. The low word is taken unsigned and
// only the high word carries the sign: -1 is low 4294967295 and high -1, giving 4294967295 -
// 4294967296 = -1. Beyond 53 significant bits the result is rounded.
void Int64ToDouble(NcTask& t, const NcOperands&) {
    std::uint8_t* p = t.Top(8);
    if (p == nullptr) return;
    const double v = static_cast<double>(Load<std::uint32_t>(p)) +
                     static_cast<double>(Load<std::int32_t>(p + 4)) * 4294967296.0;
    Put(p, v);
    t.r.lasttype = kNcTypeDouble;
}

// Moves nothing on the stack; it only changes the type mark that Write tests. Another object read
// sets the mark anew and so cancels it.
void TakeHandle(NcTask& t, const NcOperands&) {
    t.r.lasttype = kNcTypeHandle;
}

// ---- Common buffer ----

namespace {

// `sizeof(T)` bytes of the common buffer at `offset`: not negative, inside, aligned to the size;
// else error 2048.
template <class T>
std::uint8_t* Common(NcTask& t, std::int32_t offset) {
    const std::uint32_t size = t.area.cbuf_size;
    // The size is tested before the subtraction, which would wrap for a buffer smaller than T.
    // With 10 bytes and a double the last offset in range is 2. Alignment counts from cbuf_off
    // plus the offset: with cbuf_off 4, a double may lie at offset 4 but not at 0.
    if (offset < 0 || size < sizeof(T) || static_cast<std::uint32_t>(offset) > size - sizeof(T) ||
        (t.area.cbuf_off + static_cast<std::uint32_t>(offset)) % sizeof(T) != 0) {
        t.StopBadOperand(kNcErrCommonBuffer, "common buffer offset", offset);
        return nullptr;
    }
    return t.area.cbuf + offset;
}

template <class T>
void ReadCommon(NcTask& t, std::int32_t type) {
    std::int32_t offset;
    if (!t.PopValue(offset)) return;
    const std::uint8_t* p = Common<T>(t, offset);
    // Outside the buffer the value pushed is 0 and the task has stopped.
    t.PushValue(p != nullptr ? Load<T>(p) : T{}, type);
}

template <class T>
void WriteCommon(NcTask& t) {
    T v;
    std::int32_t offset;
    // The value lies on top and the offset beneath it, so a program pushes the offset first. Both
    // are gone from the stack even if the offset is then refused.
    if (!t.PopValue(v) || !t.PopValue(offset)) return;
    std::uint8_t* p = Common<T>(t, offset);
    if (p != nullptr) Put(p, v);
}

// The string operand and its length (the operand layout found its NUL).
std::size_t StringLength(const NcOperands& o) {
    return strnlen(reinterpret_cast<const char*>(o.At(0)), o.laidOut.size());
}

}  // namespace

void ReadCbInt(NcTask& t, const NcOperands&) {
    ReadCommon<std::int32_t>(t, kNcTypeInteger);
}
void WriteCbInt(NcTask& t, const NcOperands&) {
    WriteCommon<std::int32_t>(t);
}
void ReadCbSingle(NcTask& t, const NcOperands&) {
    ReadCommon<float>(t, kNcTypeFloat);
}
void WriteCbSingle(NcTask& t, const NcOperands&) {
    WriteCommon<float>(t);
}
void ReadCbDouble(NcTask& t, const NcOperands&) {
    ReadCommon<double>(t, kNcTypeDouble);
}
void WriteCbDouble(NcTask& t, const NcOperands&) {
    WriteCommon<double>(t);
}

void WriteCbString(NcTask& t, const NcOperands& o) {
    const std::uint32_t size = t.area.cbuf_size;
    if (size == 0) return;
    // Copies to the start of the buffer, cut to fit and always ended by a NUL. With size 4,
    // "ABCDE" gives n = min(6, 4) = 4 and leaves "ABC". The return on size 0 keeps n - 1 from
    // wrapping.
    const std::size_t n = std::min<std::size_t>(StringLength(o) + 1, size);
    std::memcpy(t.area.cbuf, o.At(0), n);
    t.area.cbuf[n - 1] = 0;
}

// ---- Text line ----

namespace {

std::uint32_t TextBase(const NcTask& t) {
    return t.area.rec_off + static_cast<std::uint32_t>(offsetof(GdNcRecord, tskstr));
}

// Appends at the write pointer; at most 511 characters are kept, the pointer stays on the NUL.
// A pointer outside the text buffer starts at its beginning.
void Append(NcTask& t, const char* s, std::size_t n) {
    const std::uint32_t base = TextBase(t);
    // The subtraction wraps if the write pointer lies below the buffer, which is why the next line
    // also compares the offsets themselves.
    std::uint32_t pos = t.r.textwrite.offset() - base;
    if (t.r.textwrite.offset() < base || pos >= static_cast<std::uint32_t>(kNcTextSize)) pos = 0;
    // pos is at most 511 here, so the room left cannot go below zero. At pos 509 a text of 5
    // characters is cut to 2 and the NUL lands at 511.
    n = std::min<std::size_t>(n, kNcTextSize - 1 - pos);
    std::memcpy(t.r.tskstr + pos, s, n);
    pos += static_cast<std::uint32_t>(n);
    t.r.tskstr[pos] = '\0';
    t.r.textwrite = NcRef(base + pos);
}

// A completed line not yet fetched becomes an overrun when more text arrives.
void TextFlags(NcTask& t, std::int32_t set) {
    std::int32_t info = t.r.tskinfo;
    // The old flags are tested before the new ones are added, so the first completed line does not
    // count as its own overrun. Nothing is cleared here.
    if (info & kNcInfoLineComplete) info |= kNcInfoTextOverrun;
    t.r.tskinfo = info | set;
}

}  // namespace

void TextString(NcTask& t, const NcOperands& o) {
    Append(t, reinterpret_cast<const char*>(o.At(0)), StringLength(o));
    TextFlags(t, kNcInfoTextPresent);
}

void TextLine(NcTask& t, const NcOperands& o) {
    Append(t, reinterpret_cast<const char*>(o.At(0)), StringLength(o));
    // Only the write pointer goes back; the finished line stays readable until the next Append
    // overwrites it from the start.
    t.r.textwrite = NcRef(TextBase(t));
    TextFlags(t, kNcInfoLineComplete);
}

void TextInt(NcTask& t, const NcOperands&) {
    // The value is taken at sp itself, not below it as Top does for Write, and sp is not moved.
    const std::uint8_t* p = t.StackBytes(t.r.sp.offset(), 4);
    if (p == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    // The longest result, -2147483648, needs 11 characters and the NUL.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%i", Load<std::int32_t>(p));
    Append(t, text, static_cast<std::size_t>(n));
    TextFlags(t, kNcInfoTextPresent);
}

void TextDouble(NcTask& t, const NcOperands&) {
    const std::uint8_t* p = t.StackBytes(t.r.sp.offset(), 8);
    if (p == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    const double v = Load<double>(p);
    char text[kNcTextSize];
    // Values above 0.01 print in fixed form, 2.5 as 2.500000. The rest, zero and negative values
    // included, use the exponent form: 0.005 becomes 5.000000E-03.
    const int n = std::snprintf(text, sizeof text, v > 0.01 ? "%.6f" : "%.6E", v);
    // snprintf returns the length the full text would need, so it is limited to what the array
    // holds.
    Append(t, text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
    TextFlags(t, kNcInfoTextPresent);
}

}  // namespace zmu::tasks::data
