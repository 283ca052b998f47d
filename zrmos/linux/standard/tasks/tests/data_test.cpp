// The object, common buffer and text instructions: hand-assembled programs for each instruction
// and its edge cases, and a program compiled by kvcc that uses all three kinds on the
// interpreter.
#include <cmath>

#include "kvcc_support.h"
#include "probe_objects.h"
#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;
using zmu::wire::ATDescriptor;

// Places a descriptor in the code (jumped over); its code address.
std::uint32_t Inline(Asm& a, const ATDescriptor& d) {
    // The jump's target is not known until the descriptor has been written, so it is left open
    // here and filled in by Resolve. Without the jump the interpreter would run into the
    // descriptor's words as instructions.
    const int over = a.Forward(op::Jump);
    const std::uint32_t at = a.Here();
    // The order must be that of the ATDescriptor fields, because InCode and the interpreter read
    // these seven words (28 bytes) back as that struct.
    for (std::int32_t w : {d.handle, d.AT, d.DT, d.BN, d.DN, d.I, d.SI})
        a.Word(static_cast<std::uint32_t>(w));
    a.Resolve(over);
    return at;
}

// The handle starts at 0, meaning no object has been found yet. The arguments are not in the
// struct's order: Probe(1, 2, 3, 4, 1400) gives AT 1, DT 2, I 3, DN 4 and BN 1400.
ATDescriptor Probe(std::int32_t at, std::int32_t dt, std::int32_t i, std::int32_t dn = 0,
                   std::int32_t bn = ProbeObjects::kBn) {
    return {0, at, dt, bn, dn, i, 0};
}

// Refers to the live code memory, not to a copy, so it shows the handle that the interpreter wrote
// there. The program must have been loaded by Start first.
const ATDescriptor& InCode(std::uint32_t at) {
    return *reinterpret_cast<const ATDescriptor*>(NCTaskCode(kTask, nullptr) + at);
}

struct ReadCase {
    std::uint16_t opcode;
    std::int32_t dt;
    // Stack bytes of one value; a boolean still takes a whole 4-byte word.
    std::uint32_t bytes;
    std::int32_t type;
};

TEST(ObjectInstructions, ReadsPushTheValueAndKeepTheHandleInTheCode) {
    const ReadCase cases[] = {
        {op::LoadBusInteger, 2, 4, kNcTypeInteger}, {op::LoadBusSingle, 5, 4, kNcTypeFloat},
        {op::LoadBusBoolean, 1, 4, kNcTypeInteger}, {op::LoadBusDouble, 4, 8, kNcTypeDouble},
        {op::LoadBusInt64, 9, 8, kNcTypeInt64},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.opcode);
        // A new rig and new probes for each case let the call and handle counts below start from
        // nothing.
        Rig rig;
        ProbeObjects probes;
        Asm a;
        const std::uint32_t at = Inline(a, Probe(1, c.dt, 4));
        // Both reads use one descriptor: the first has to look the object up and store its handle,
        // the second should go straight through that handle.
        a.Op(c.opcode, static_cast<std::int32_t>(at)).Op(c.opcode, static_cast<std::int32_t>(at));
        a.Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        const GdNcRecord& r = Rig::Task(kTask);
        ASSERT_EQ(r.tskerr, 0) << rig.log.text();
        EXPECT_EQ(Rig::StackDepth(kTask), 2 * c.bytes);
        EXPECT_EQ(r.lasttype, c.type);
        EXPECT_NE(InCode(at).handle, 0);
        EXPECT_EQ(r.lasthandle, InCode(at).handle);
        // The probe's value follows from the index: index 4 gives 40 as an integer and 6.0 as a
        // double. For the 8-byte integer this reads the low word, which lies at the lower address.
        if (c.dt == 4)
            EXPECT_EQ(Rig::Global<double>(kTask, 0), 6.0);
        else
            EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 0), 40);
        // Two calls but one table entry: the value is fetched afresh each time, while the object
        // is created once.
        EXPECT_EQ(probes.calls, 2);
        EXPECT_EQ(zmu::tasks::HandleTableUsed(), 1u) << "the second read found the object";
    }
}

TEST(ObjectInstructions, WritesTakeTheTopValue) {
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {{op::StoreBusInteger, 4},
                                                             {op::StoreBusSingle, 4},
                                                             {op::StoreBusBoolean, 4},
                                                             {op::StoreBusDouble, 8}};
    for (const auto& [opcode, bytes] : cases) {
        SCOPED_TRACE(opcode);
        Rig rig;
        ProbeObjects probes;
        Asm a;
        // The access type 2 makes this a write descriptor, and the data type follows the operand
        // size: 4 for the double, 2 for the 4-byte values.
        const std::uint32_t at = Inline(a, Probe(2, bytes == 8 ? 4 : 2, 1));
        if (bytes == 8)
            a.PushD(2.5);
        else
            a.PushI(77);
        a.Op(opcode, static_cast<std::int32_t>(at)).Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        ASSERT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(Rig::StackDepth(kTask), 0);
        // Looks the object up by the handle that the write left in the descriptor, which shows
        // that the handle names the object that received the value.
        auto* o = static_cast<ProbeObj*>(probes.lists[0].Named(InCode(at).handle));
        ASSERT_NE(o, nullptr);
        if (bytes == 8) {
            double v;
            std::memcpy(&v, o->value, 8);
            EXPECT_EQ(v, 2.5);
        } else {
            std::int32_t v;
            // The single and boolean stores also get the integer 77 and must pass the word on
            // unchanged; the boolean store does not reduce it to 1.
            std::memcpy(&v, o->value, 4);
            EXPECT_EQ(v, 77);
        }
    }
}

TEST(ObjectInstructions, ABusyObjectIsRetriedEachTickWithTheStackUnchanged) {
    Rig rig;
    ProbeObjects probes;
    // The probe refuses three accesses, one for each round of the loop below, so the fourth
    // attempt succeeds.
    probes.busy = 3;
    Asm a;
    const std::uint32_t at = Inline(a, Probe(1, 2, 2, ProbeObjects::kBusyDevice));
    // Taken after the descriptor was placed, so it is the address of the read instruction itself,
    // to which the task must return on every retry.
    const std::uint32_t read = a.Here();
    a.Op(op::LoadBusInteger, static_cast<std::int32_t>(at)).Op(op::Stop);
    Rig::Start(kTask, a.File());
    GdNcRecord& r = Rig::Task(kTask);
    for (int tick = 0; tick < 3; ++tick) {
        while (r.tskstate == kNcRunning) NextNcOpcode(kTask);
        EXPECT_EQ(r.tskstate, kNcWaitTick);
        // The instruction pointer counts from the start of the window and read from the start of
        // the code, hence the added code offset. Still pointing at the read is what makes the next
        // tick repeat it.
        EXPECT_EQ(r.ip.offset(), NcAreas[kTask].code_off + read);
        EXPECT_EQ(Rig::StackDepth(kTask), 0);
        // Plays the part of the tick: without clearing this bit the task would keep waiting and
        // the inner loop would not step it.
        r.tskstate &= ~kNcWaitTick;
    }
    Rig::Run(kTask);
    EXPECT_EQ(r.tskerr, 0);
    // Index 2 gives 2 * 10 = 20, pushed once although the instruction was tried four times.
    EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 0), 20);
}

struct FailCase {
    const char* what;
    std::uint16_t opcode;
    ATDescriptor d;
    // Some entries give just the start of the log line, without the list of descriptor fields.
    const char* message;
};

TEST(ObjectInstructions, FailuresStopWithError512AndTheMessage) {
    // The number in the message tells the failures apart: -1 for an object type that is not
    // registered, 1 for a descriptor whose direction does not fit the instruction. The last case
    // starts with a nonzero handle, so the lookup by handle fails before any object is created.
    const FailCase cases[] = {
        {"unknown type", op::LoadBusInteger, Probe(1, 2, 3, 4, 1400),
         "Universal-Object-Interface Access QPL (Bool/Int/Flt)-Read failed! -1 (FFFFFFFF hex) "
         "(BN 1400 AT 1 DT 2 DN 4 I 3 SI 0)\n"},
        {"read with a write descriptor", op::LoadBusDouble, Probe(2, 4, 3),
         "Universal-Object-Interface Access QPL (DBL)-Read failed! 1 (1 hex) (BN 1000 AT 2 DT 4 "
         "DN 0 I 3 SI 0)\n"},
        {"int64 read refused", op::LoadBusInt64, Probe(1, 9, 3, 0, 1400),
         "Universal-Object-Interface Access QPL (INT64)-Read failed! -1"},
        {"write with a read descriptor", op::StoreBusInteger, Probe(1, 2, 3),
         "Universal-Object-Interface Access QPL (Bool/Int/Flt)-Write failed! 1 (1 hex)"},
        {"double write of an unknown type", op::StoreBusDouble, Probe(2, 4, 3, 0, 7),
         "Universal-Object-Interface Access QPL (DBL)-Write failed! -1"},
        {"forged handle",
         op::LoadBusInteger,
         {0x12345, 1, 2, ProbeObjects::kBn, 0, 3, 0},
         "No valid Handle found at ObjectInterfaceCall (Cleaned?)"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ProbeObjects probes;
        Asm a;
        const std::uint32_t at = Inline(a, c.d);
        // The pushed double gives the failing instruction 8 bytes that it must not touch. A write
        // has to leave its operand in place as well when the access fails.
        a.PushD(1.0).Line(7).Op(c.opcode, static_cast<std::int32_t>(at)).Op(op::Stop);
        Rig::Start(kTask, a.File());
        // Copied after Start, which loads the program, and before Run, so a difference can come
        // only from the run.
        const std::vector<std::uint8_t> code(NCTaskCode(kTask, nullptr),
                                             NCTaskCode(kTask, nullptr) + 8192);
        Rig::Run(kTask);
        const GdNcRecord& r = Rig::Task(kTask);
        EXPECT_EQ(r.tskerr, kNcErrObject);
        EXPECT_EQ(r.tskerrline, 7);
        EXPECT_TRUE(rig.Logged(c.message)) << rig.log.text();
        EXPECT_EQ(Rig::StackDepth(kTask), 8) << "the stack is left as it was";
        // In particular the descriptor's handle must stay as it was: a handle stored by a failed
        // access would name no object the next time.
        EXPECT_TRUE(std::equal(code.begin(), code.end(), NCTaskCode(kTask, nullptr)))
            << "the code memory changed";
        EXPECT_EQ(zmu::tasks::HandleTableUsed(), 0u);
    }
}

TEST(ObjectInstructions, DescriptorAddressesOutsideTheCodeAreRefused) {
    // 0 and 1024 lie below offset 1536, where the program starts, 1534 is just under it, and 1538
    // is not a multiple of 4. 99996 is inside the default 100000 bytes, but a descriptor of 28
    // bytes there would reach 100024.
    for (std::int32_t at : {0, 1024, 1534, 1538, 99996, 100000, -4}) {
        SCOPED_TRACE(at);
        Rig rig;
        ProbeObjects probes;
        Asm a;
        a.Op(op::LoadBusInteger, at).Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
        EXPECT_TRUE(rig.Logged("descriptor address " + std::to_string(at)));
        // The address has to be refused before the interface is called, since the descriptor's
        // words cannot be read from there.
        EXPECT_EQ(probes.calls, 0);
    }
}

TEST(ObjectInstructions, AfterPtrTheWriteTakesTheLastHandleAsSubIndex) {
    Rig rig;
    ProbeObjects probes;
    Asm a;
    const std::uint32_t first = Inline(a, Probe(1, 2, 5));
    const std::uint32_t second = Inline(a, Probe(2, 2, 6));
    a.Op(op::LoadBusInteger, static_cast<std::int32_t>(first));
    // The read leaves its handle as the last one, and Ptr tells the next object instruction to use
    // it. The value the read pushed also serves as the operand of the write.
    a.Op(op::Ptr).Op(op::StoreBusInteger, static_cast<std::int32_t>(second)).Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    ASSERT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(InCode(second).SI, InCode(first).handle);
    // The write through the pointer does not replace the last handle with its own.
    EXPECT_EQ(Rig::Task(kTask).lasthandle, InCode(first).handle);
}

TEST(ObjectInstructions, Int64ToDoubleTakesTheLowWordUnsigned) {
    // The value is high * 4294967296 plus the low word taken as unsigned. So low 0x80000000 with
    // high 0 gives 2147483648; a signed low word would give the negative of it. Low 0xFFFFFFFF
    // with high -1 gives -4294967296 + 4294967295 = -1.
    const struct {
        std::uint32_t low;
        std::int32_t high;
        double value;
    } cases[] = {{0xFFFFFFFFu, -1, -1.0},
                 {5, 1, 4294967301.0},
                 {0x80000000u, 0, 2147483648.0},
                 {0, std::numeric_limits<std::int32_t>::min(), -9223372036854775808.0}};
    for (const auto& c : cases) {
        Rig rig;
        Asm a;
        // The low word goes first and the high word on top, the order in which an 8-byte integer
        // lies in memory.
        a.PushI(static_cast<std::int32_t>(c.low)).PushI(c.high).Op(op::Int64ToDouble);
        a.Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Global<double>(kTask, 0), c.value);
        EXPECT_EQ(Rig::StackDepth(kTask), 8);
        EXPECT_EQ(Rig::Task(kTask).lasttype, kNcTypeDouble);
    }
}

// ---- Common buffer ----

struct CommonCase {
    const char* what;
    std::uint16_t opcode;
    std::int32_t offset;  // from the buffer size when negative below -1000
    bool ok;
};

TEST(CommonBuffer, AccessesInsideTheBufferOnly) {
    constexpr std::int32_t kSize = 1000;    // the default
    constexpr std::int32_t kEnd = -100000;  // offset kEnd + n: size + n
    // An access must lie wholly inside the buffer and start at a multiple of its own size, so a
    // double at 12 is refused although there is room. For 0x7FFFFFFC, adding the size of 4 no
    // longer fits in 32 signed bits, so a bound check done that way would wrap.
    const CommonCase cases[] = {
        {"int at size - 4", op::ReadCBI, kEnd - 4, true},
        {"int at size - 3", op::ReadCBI, kEnd - 3, false},
        {"int unaligned", op::ReadCBI, 2, false},
        {"int negative", op::ReadCBI, -4, false},
        {"int far out", op::ReadCBI, 0x7FFFFFFC, false},
        {"single at size - 4", op::ReadCBS, kEnd - 4, true},
        {"double at size - 8", op::ReadCBD, kEnd - 8, true},
        {"double at size - 4", op::ReadCBD, kEnd - 4, false},
        {"double 4-aligned", op::ReadCBD, 12, false},
        {"int write at 0", op::WriteCBI, 0, true},
        {"int write at size", op::WriteCBI, kEnd, false},
        {"single write negative", op::WriteCBS, -1, false},
        {"double write at size - 8", op::WriteCBD, kEnd - 8, true},
        {"double write at size - 6", op::WriteCBD, kEnd - 6, false},
    };
    for (const CommonCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // kEnd - 4 becomes 1000 + (-100004 + 100000) = 996. The limit at kEnd + 100 keeps ordinary
        // negative offsets such as -4 out of this conversion.
        const std::int32_t offset = c.offset <= kEnd + 100 ? kSize + (c.offset - kEnd) : c.offset;
        const bool is_double = c.opcode == op::ReadCBD || c.opcode == op::WriteCBD;
        const bool is_write =
            c.opcode == op::WriteCBI || c.opcode == op::WriteCBS || c.opcode == op::WriteCBD;
        Asm a;
        // The offset goes below the value, so a write finds its operand on top.
        a.PushI(offset);
        if (is_write) {
            if (is_double)
                a.PushD(-3.25);
            else
                a.PushI(0x11223344);
        }
        a.Op(c.opcode).Op(op::Stop);
        std::uint8_t* cb = NcAreas[kTask].cbuf;
        // The pattern gives neighbouring bytes different values, so a read from a wrong offset or
        // a stray write shows up. It must be in place before the window is copied.
        for (std::int32_t i = 0; i < kSize; ++i) cb[i] = static_cast<std::uint8_t>(i * 7);
        Rig::Start(kTask, a.File());
        const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
        Rig::Run(kTask);
        const GdNcRecord& r = Rig::Task(kTask);
        EXPECT_EQ(r.tskerr, c.ok ? 0 : kNcErrCommonBuffer) << rig.log.text();
        const std::size_t cb_at = NcAreas[kTask].cbuf_off;
        // Compares the whole window, not only the buffer, so a write that lands in another task's
        // memory is found too. The task's own record is left out because running changes it.
        for (std::size_t i = 0; i < Rig::Window().size(); ++i) {
            const bool in_record =
                i >= NcAreas[kTask].rec_off && i < NcAreas[kTask].rec_off + kGdNcSize;
            // A refused write has no target bytes, so then the buffer itself must be unchanged.
            const bool target = c.ok && is_write && i >= cb_at + static_cast<std::size_t>(offset) &&
                                i < cb_at + static_cast<std::size_t>(offset) + (is_double ? 8 : 4);
            if (in_record || target) continue;
            ASSERT_EQ(before[i], Rig::Window()[i]) << "byte " << i << " changed";
        }
        if (!is_write) {
            // Even a refused read pushes a value of its size, so the depth is the same with and
            // without the error.
            EXPECT_EQ(Rig::StackDepth(kTask), is_double ? 8 : 4) << "a read always pushes";
            if (c.ok && c.opcode == op::ReadCBI) {
                std::int32_t v;
                std::memcpy(&v, cb + offset, 4);
                EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 0), v);
            }
        } else if (c.ok) {
            // Both the offset and the value are gone after a write that succeeded.
            EXPECT_EQ(Rig::StackDepth(kTask), 0);
            if (is_double) {
                double v;
                std::memcpy(&v, cb + offset, 8);
                EXPECT_EQ(v, -3.25);
            }
        }
    }
}

TEST(CommonBuffer, WriteCbCopiesTheStringAndCutsItToTheBuffer) {
    // The key carries the task number at its end, so this shrinks the buffer of task 1 alone to 8
    // bytes.
    Rig rig({{"SZCBUF1", "8"}});
    Asm a;
    a.Op(op::WriteCommonBuffer);
    a.e().String("abcdefghijk");
    // The string lies in the code behind its instruction. If the interpreter skipped just the part
    // it copied, it would run into the remaining letters instead of this push.
    a.PushI(5).Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
    EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 0), 5) << "the next instruction ran";
    // Of the 11 characters 7 are kept, because the eighth byte is needed for the terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(NcAreas[kTask].cbuf)), "abcdefg");
    EXPECT_EQ(NcAreas[kTask].cbuf[8], 0) << "nothing beyond the buffer";
}

// ---- Text ----

std::string Text() {
    return Rig::Task(kTask).tskstr;
}
std::uint32_t TextPosition() {
    // Turns the window offset of the write pointer into an index within the text: what remains
    // after the record's offset and the field's place in it are taken away.
    return Rig::Task(kTask).textwrite.offset() - NcAreas[kTask].rec_off -
           static_cast<std::uint32_t>(offsetof(GdNcRecord, tskstr));
}

TEST(Text, ValuesStringsAndTheLineFlags) {
    // The format goes by the signed value, not by its magnitude: 0.01 and -2.5 are expected with
    // an exponent, 0.011 and 12345.5 in fixed form.
    const struct {
        double value;
        const char* text;
    } doubles[] = {{0.01, "1.000000E-02"},
                   {0.011, "0.011000"},
                   {-2.5, "-2.500000E+00"},
                   {12345.5, "12345.500000"}};
    for (const auto& c : doubles) {
        Rig rig;
        Asm a;
        // The value is released before it is written, so WriteDouble takes it from the bytes just
        // above the new stack top. Nothing may be pushed in between.
        a.PushD(c.value).Op(op::Release, 8).Op(op::WriteDouble).Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(Rig::Task(kTask).tskinfo & 7, kNcInfoTextPresent);
    }
    Rig rig;
    Asm a;
    a.Op(op::WriteText);
    a.e().String("n=");
    a.PushI(-42).Op(op::Release, 4).Op(op::WriteInteger);
    a.Op(op::WriteLine);
    a.e().String("!");
    // Ends the first run; the instructions behind it are reached only when the task is set running
    // again further down.
    a.Op(op::Stop);
    a.Op(op::WriteText);
    a.e().String("x");
    a.Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    GdNcRecord& r = Rig::Task(kTask);
    EXPECT_EQ(Text(), "n=-42!");
    EXPECT_EQ(TextPosition(), 0u) << "a completed line starts the next one at the beginning";
    EXPECT_EQ(r.tskinfo & 7, kNcInfoTextPresent | kNcInfoLineComplete);
    // More text before the host fetched the line: overrun.
    r.tskstate = kNcRunning;
    Rig::Run(kTask);
    EXPECT_EQ(Text(), "x");
    // All three low bits are set now: text present, line complete, and the overrun.
    EXPECT_EQ(r.tskinfo & 7, 7);
}

TEST(Text, AtMost511CharactersAreKept) {
    Rig rig;
    Asm a;
    const std::string chunk(100, 'a');
    // Six chunks make 600 characters: five fit whole, the sixth is cut after 11, and the number
    // written afterwards finds no room at all.
    for (int i = 0; i < 6; ++i) {
        a.Op(op::WriteText);
        a.e().String(chunk);
    }
    a.PushI(7).Op(op::Release, 4).Op(op::WriteInteger).Op(op::Stop);
    Rig::Start(kTask, a.File());
    const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
    Rig::Run(kTask);
    // Text that is too long is cut silently and does not stop the task.
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
    EXPECT_EQ(Text(), std::string(511, 'a'));
    EXPECT_EQ(TextPosition(), 511u);
    EXPECT_EQ(Rig::Task(kTask).tskstr[511], 0);
    // The field holds 512 bytes, 511 characters and the zero; the 48 bytes behind it show whether
    // a write ran over.
    const std::size_t after_text = NcAreas[kTask].rec_off + offsetof(GdNcRecord, tskstr) + 512;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(after_text),
                           before.begin() + static_cast<std::ptrdiff_t>(after_text + 48),
                           Rig::Window().begin() + static_cast<std::ptrdiff_t>(after_text)));
}

TEST(Text, AWritePointerOutsideTheBufferStartsAtTheBeginning) {
    // One offset lies below the text, one so high that adding a length can wrap round to a small
    // number, and one exactly at the end of the text, the first position that is no longer valid.
    for (std::uint32_t bent : {0x10u, 0xFFFFFFF0u, 512u}) {
        Rig rig;
        Asm a;
        a.Op(op::WriteText);
        a.e().String("ok");
        a.Op(op::Stop);
        Rig::Start(kTask, a.File());
        const std::uint32_t base = NcAreas[kTask].rec_off + offsetof(GdNcRecord, tskstr);
        // Set after Start so that the run itself meets the bent pointer.
        Rig::Task(kTask).textwrite = NcRef(bent == 512u ? base + bent : bent);
        const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
        Rig::Run(kTask);
        EXPECT_EQ(Text(), "ok");
        EXPECT_EQ(TextPosition(), 2u);
        for (std::size_t i = 0; i < Rig::Window().size(); ++i) {
            // The text belongs to the record, so changes there are expected; a byte written
            // through the bent pointer would show up outside it.
            if (i >= NcAreas[kTask].rec_off && i < NcAreas[kTask].rec_off + kGdNcSize) continue;
            ASSERT_EQ(before[i], Rig::Window()[i]) << "byte " << i;
        }
    }
}

// ---- End to end: a compiled program ----

TEST(Compiled, ObjectCommonBufferAndTextStatementsRunOnTheInterpreter) {
    Rig rig;
    ProbeObjects probes;
    // Index 4 reads as 40, so the loop ends with i = 40 + 3 = 43, and index 2 reads as 3.0. The
    // string with its zero takes bytes 0 to 5, the integer 8 to 11 and the double 16 to 23, so the
    // three do not overlap and keep to their alignment.
    const std::string source = R"(VAR src: INTEGER AT %IW 1000.0.4.0;
    dst: INTEGER AT %QW 1000.0.9.0;
    rd: DOUBLE AT %IR 1000.0.2.0;
    i, k: INTEGER;
    x: DOUBLE;
BEGIN
  WRITECB('hello');
  FOR k := 1 TO 3 DO
  BEGIN
    i := src + k;
    dst := i;
  END;
  x := rd;
  WRCBI(8, i);
  WRCBD(16, x * 2.0);
  CI[0] := RDCBI(8);
  CD[0] := RDCBD(16);
  WRITE('i=', i);
  WRITELN(' x=', x);
END.
)";
    Rig::Start(kTask, Kvcc(source));
    Rig::Run(kTask);
    const GdNcRecord& r = Rig::Task(kTask);
    ASSERT_EQ(r.tskerr, 0) << rig.log.text();
    EXPECT_EQ(MxiDev->CI[0], 43);
    // The double went through the buffer as 3.0 * 2.0.
    EXPECT_EQ(MxiDev->CD[0], 6.0);
    std::int32_t written = 0;
    // The program has a single write descriptor, so the one object with the write access type must
    // be dst.
    for (auto* n = probes.lists[0].Head(); n != nullptr; n = n->next)
        if (n->obj->AT == zmu::wire::kAtWrite)
            std::memcpy(&written, static_cast<ProbeObj*>(n->obj)->value, 4);
    EXPECT_EQ(written, 43);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(NcAreas[kTask].cbuf)), "hello");
    EXPECT_EQ(Text(), "i=43 x=3.000000");
    EXPECT_EQ(r.tskinfo & 7, kNcInfoTextPresent | kNcInfoLineComplete);
    // src and dst are each used three times in the loop, yet with rd there are only three entries.
    EXPECT_EQ(zmu::tasks::HandleTableUsed(), 3u) << "one object per descriptor, found again";
}

}  // namespace
}  // namespace tasks_test
