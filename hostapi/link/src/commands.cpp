// The command families of the byte link.
#include "commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link.h"

namespace zmu::link {

namespace {

const std::uint8_t* Bytes(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}

// Records begin with their axis number. It is copied out bytewise because the caller's pointer
// need not be aligned for an int.
std::int32_t AxisNumber(const void* record) {
    std::int32_t an;
    std::memcpy(&an, record, 4);
    return an;
}

// An axis list the model can take: at most one entry per axis; with per-axis values every listed
// axis must be an axis of the model, since it selects an element of the caller's array.
bool ListFits(const std::int32_t* list, bool indexes) {
    if (list == nullptr || list[0] > static_cast<std::int32_t>(wire::link::kAxes)) return false;
    for (std::int32_t i = 1; indexes && i <= list[0]; ++i)
        if (!AxisIndex(list[i])) return false;
    return true;
}

}  // namespace

// Sends the command byte, the axis number and the row's size bytes from its field offset in the
// record. No acknowledge is read.
std::int32_t AxisWrite(const void* record, const Command& c) {
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(AxisNumber(record));
    f.Put(Bytes(record) + c.field, c.size);
    return f.Release();
}

std::int32_t AxisRead(void* record, const Command& c) {
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(AxisNumber(record));
    f.Ack();
    // Read into a copy first, so that a reply cut short leaves the field as it was.
    std::uint8_t field[240];
    // The row's size must not exceed the 240 bytes of the copy.
    if (f.Get(field, c.size) == c.size)
        std::memcpy(static_cast<std::uint8_t*>(record) + c.field, field, c.size);
    return f.Release();
}

std::int32_t BitWrite(std::int32_t axis, std::int32_t bit, std::int32_t value, const Command& c) {
    Frame f;
    f.PutByte(c.byte);
    const std::int32_t operands[3] = {axis, bit, value};
    // The row's size decides how much of the three operands goes out; 12 bytes send them all, and
    // more would read past the array.
    f.Put(operands, c.size);
    return f.Release();
}

std::int32_t BitRead(std::int32_t axis, std::int32_t bit, const Command& c) {
    std::int32_t reply = 0;
    const std::int32_t operands[2] = {axis, bit};
    // Ask copies only a complete reply, so a bit that could not be read comes back as the initial
    // 0.
    Ask(operands, sizeof operands, c, &reply, 4);
    return reply;
}

std::int32_t ListCommand(const std::int32_t* list, const Command& c, const void* fixed,
                         const void* per_axis, std::size_t offset, std::size_t stride) {
    // Checked before the Frame exists, so a refused list sends not even the command byte.
    if (!ListFits(list, per_axis != nullptr)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    const std::int32_t count = list[0];
    f.PutInt(count);
    for (std::int32_t i = 1; i <= count; ++i) f.PutInt(list[i]);
    if (fixed != nullptr) f.Put(fixed, c.size);
    // The values follow in list order, each found by its axis number and not by its place in the
    // list. With offset 24 and stride 8, axis 2 takes the 8 bytes at 24 + 16 = 40.
    if (per_axis != nullptr)
        for (std::int32_t i = 1; i <= count; ++i)
            f.Put(Bytes(per_axis) + offset + stride * static_cast<std::size_t>(list[i]), 8);
    return f.Release();
}

std::int32_t TaskCommand(std::int32_t task_word, const Command& c) {
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(task_word);
    f.Ack();
    return f.Release();
}

std::int32_t AskInt(std::int32_t operand, const Command& c, void* reply, std::size_t length) {
    return Ask(&operand, 4, c, reply, length);
}

std::int32_t Ask(const void* operands, std::size_t length, const Command& c, void* reply,
                 std::size_t reply_length) {
    Frame f;
    f.PutByte(c.byte);
    if (length > 0) f.Put(operands, length);
    f.Ack();
    if (reply_length > 0) {
        // Collected in a buffer of its own, so a short reply leaves the caller's memory untouched.
        std::vector<std::uint8_t> got(reply_length);
        if (f.Get(got.data(), reply_length) == static_cast<std::int32_t>(reply_length))
            std::memcpy(reply, got.data(), reply_length);
    }
    return f.Release();
}

std::int32_t Tell(const Command& c, const void* operands, std::size_t length) {
    Frame f;
    f.PutByte(c.byte);
    if (length > 0) f.Put(operands, length);
    return f.Release();
}

std::int32_t AskCounted(std::int32_t operand, const Command& c, void* buffer, std::int32_t room,
                        bool text) {
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(operand);
    f.Ack();
    if (buffer == nullptr) room = 0;
    // One byte is kept back for the NUL: a text room of 512 stores at most 511 bytes, and the
    // terminator goes directly after the last one kept.
    const std::int32_t kept = f.GetCounted(buffer, text ? room - 1 : room);
    if (text && room > 0) static_cast<char*>(buffer)[kept] = '\0';
    f.Release();
    return kept;
}

// The row's size includes the 4 head bytes, so it must lie between 4 and 64, and data must hold
// size - 4 bytes: a size of 12 takes 8 from the caller.
std::int32_t BlockCommand(const Command& c, const void* data) {
    std::uint8_t block[64] = {};
    const std::uint16_t head[2] = {c.size, c.field};
    std::memcpy(block, head, 4);
    std::memcpy(block + 4, data, c.size - 4u);
    Frame f;
    f.PutByte(static_cast<std::uint8_t>(wire::link::kBlockCommand));
    f.Put(block, c.size);
    std::int32_t reply = 0;
    // A row with a reply returns the controller's answer in place of the link status, and 0 when
    // fewer than 4 bytes arrive.
    if (c.reply != 0) {
        f.Ack();
        std::int32_t got = 0;
        if (f.Get(&got, 4) == 4) reply = got;
        f.Release();
        return reply;
    }
    return f.Release();
}

}  // namespace zmu::link
