// The simulated older controller.
#include "controller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <thread>

#include "zmu/sysdata/fileheader.h"
#include "zmu/files/output_check.h"

namespace zmu::t4board {

namespace {

using namespace std::chrono_literals;
namespace wl = wire::link;
using wl::Shape;

constexpr std::size_t kImageLimit = 1 << 20;  // boot images and downloads the memory holds
// The host's Download returns a non-zero status as its result, so these values stay clear of its
// own step codes, which start at 94.
constexpr std::uint8_t kStatusTooLarge = 20;
constexpr std::uint8_t kStatusBadType = 21;

// Three characters per byte, a blank and two digits: 0A and FF become " 0A FF". The leading blank
// separates the operands from the command name in the log.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(3 * bytes.size(), ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        s[3 * i + 1] = kDigits[bytes[i] >> 4];
        s[3 * i + 2] = kDigits[bytes[i] & 15];
    }
    return s;
}

// A value out of range becomes 0, not the nearest bound: with `high` 10, both 12 and -1 give 0.
// The result can therefore index a table of `high` entries.
std::int32_t Clamp(std::int32_t v, std::int32_t high) {
    return v >= 0 && v < high ? v : 0;
}

sysdata::ModelCode ModelCodeOf(const std::string& model) {
    return model == "ZMU-9" ? sysdata::kModelZmu9 : sysdata::kModelZmu7T;
}

}  // namespace

// Maps the shape of a command row to the method that serves it, so rows of one shape differ only
// in their field, size and reply. Serve looks a shape up with at(), which throws when it is
// absent, and Run catches only Interrupted; a new shape needs its entry here.
const std::map<Shape, Controller::Handler> Controller::kHandlers = {
    {Shape::AxisWrite, &Controller::AxisWrite},
    {Shape::AxisRead, &Controller::AxisRead},
    {Shape::BitWrite, &Controller::BitWrite},
    {Shape::BitRead, &Controller::BitRead},
    {Shape::AxisList, &Controller::ListCommand},
    {Shape::ListPerAxis, &Controller::ListCommand},
    {Shape::ListFixedPerAxis, &Controller::ListCommand},
    {Shape::ListFixed, &Controller::ListCommand},
    {Shape::Task, &Controller::Task},
    {Shape::TaskStatus, &Controller::TaskStatus},
    {Shape::CommonRead, &Controller::CommonRead},
    {Shape::CommonWrite, &Controller::CommonWrite},
    {Shape::TaskHeader, &Controller::TaskHeader},
    {Shape::TaskLine, &Controller::TaskLine},
    {Shape::VarRead, &Controller::VarRead},
    {Shape::VarWrite, &Controller::VarWrite},
    {Shape::Store, &Controller::Store},
    {Shape::StoreAck, &Controller::Store},
    {Shape::Fetch, &Controller::Fetch},
    {Shape::Message, &Controller::Message},
    {Shape::ResetMotion, &Controller::ResetMotion},
    {Shape::SampleTime, &Controller::SampleTime},
    {Shape::PointTable, &Controller::PointTable},
    {Shape::CamTable, &Controller::CamTable},
    {Shape::Recording, &Controller::Recording},
    {Shape::Block, &Controller::Block},
    {Shape::BlockAnswer, &Controller::BlockAnswer},
    {Shape::OsInfo, &Controller::OsInfo},
    {Shape::Download, &Controller::Download},
};

Controller::Controller(portio::Adapter& adapter, const Options& options, std::FILE* log)
    : adapter_(adapter), options_(options), log_(log), mode_(options.mode) {
    // A record starts with its own axis number, the same layout the host's NumberRecords gives its
    // array.
    for (std::size_t k = 0; k < axes_.size(); ++k) {
        const auto an = static_cast<std::int32_t>(k);
        std::memcpy(axes_[k].data(), &an, 4);
    }
    messages_[0] = options.message;
    for (std::size_t i = 1; i < messages_.size(); ++i)
        messages_[i] = "message " + std::to_string(i);
    // Resets counted before this point are taken as seen; Run reacts only to a count that differs
    // from this one.
    resets_ = adapter_.Resets();
}

void Controller::LogLine(const std::string& what) {
    if (log_ == nullptr) return;
    // A log that cannot be written is said at once, and the program's end is then not 0.
    if (std::fprintf(log_, "%s\n", what.c_str()) < 0 || std::fflush(log_) != 0)
        zmu_output_failed(log_ == stderr ? "standard error (the log)" : "the log", errno);
}

// Returns only when all n bytes are there; a stop, a reset or a silence longer than the operand
// time-out throws Interrupted. The time-out restarts with each piece that arrives, so a slow
// sender is not cut off. Bytes taken are also appended to operands_, which Serve logs and Block
// reads back.
void Controller::Read(void* to, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(to);
    std::size_t got = 0;
    auto moved = portio::Adapter::Clock::now();
    while (got < n) {
        if (stop_->load() || adapter_.Resets() != resets_) throw Interrupted{};
        const std::size_t k = adapter_.TakeMany(p + got, n - got);
        const auto now = portio::Adapter::Clock::now();
        if (k == 0) {
            if (now - moved > options_.operand_timeout) throw Interrupted{};
            // The short deadline brings the loop back to the stop flag and the time-out while the
            // host is silent.
            adapter_.WaitPeer(resets_, now + 100ms);
            continue;
        }
        moved = now;
        operands_.insert(operands_.end(), p + got, p + got + k);
        got += k;
    }
}

// Takes the four bytes in memory order, as the host's PutInt sends them.
std::int32_t Controller::ReadInt() {
    std::int32_t v;
    Read(&v, 4);
    return v;
}

// The counterpart of Read with the same three ways to be interrupted. The adapter may accept only
// part of the bytes, so the pointer and the rest advance by what it took.
void Controller::Send(const void* from, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(from);
    auto moved = portio::Adapter::Clock::now();
    while (n > 0) {
        if (stop_->load() || adapter_.Resets() != resets_) throw Interrupted{};
        const std::size_t k = adapter_.Give(p, n, resets_, portio::Adapter::Clock::now() + 100ms);
        const auto now = portio::Adapter::Clock::now();
        if (k == 0 && now - moved > options_.operand_timeout) throw Interrupted{};
        if (k != 0) moved = now;
        p += k;
        n -= k;
    }
}

// The controller's main loop: it follows resets, then either runs the boot loader or takes one
// command byte and serves it. Interrupted ends here, so an exchange that was cut short is dropped
// and the loop looks at the stop flag and the reset count again.
void Controller::Run(const std::atomic<bool>& stop) {
    // Read and Send test the flag through this pointer, so it is set before either can run.
    stop_ = &stop;
    while (!stop.load()) {
        // This comes before the reset check, so a silent controller stays silent through a reset.
        if (mode_ == PowerOn::Silent) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        if (adapter_.Resets() != resets_) {
            // The new count must be adopted before the next exchange, or Read and Send would keep
            // throwing Interrupted over the same reset.
            resets_ = adapter_.NoteReset();
            mode_ = PowerOn::Boot;
            LogLine("reset");
        }
        try {
            if (mode_ == PowerOn::Boot) {
                BootLoader();
                continue;
            }
            std::uint8_t byte;
            // The command byte is awaited here and not through Read, because the operand time-out
            // must not apply to the idle time between commands.
            if (adapter_.TakeMany(&byte, 1) == 0) {
                adapter_.WaitPeer(resets_, portio::Adapter::Clock::now() + 100ms);
                continue;
            }
            Serve(byte);
        } catch (const Interrupted&) {
        }
    }
}

// Serves one command whose byte has already been taken. An unknown byte has no known operand
// length, so only that byte is dropped and the next one is taken as a command.
void Controller::Serve(std::uint8_t byte) {
    operands_.clear();
    const Command* c = wl::RowOfByte(byte);
    if (c == nullptr) {
        LogLine(std::to_string(byte) + " unknown");
        return;
    }
    const std::string name(c->name);
    try {
        (this->*kHandlers.at(c->shape))(*c);
    } catch (const Interrupted&) {
        if (log_ != nullptr)
            LogLine(std::to_string(byte) + " " + name + Hex(operands_) + " (cut short)");
        // Passed on so that Run abandons the command; the log line above shows the operands that
        // did arrive.
        throw;
    }
    if (log_ != nullptr) LogLine(std::to_string(byte) + " " + name + Hex(operands_));
}

// One round of the boot: image in, boot frame out, three answer bytes in. Any way out before the
// last step leaves the mode at Boot, so Run starts another round.
void Controller::BootLoader() {
    std::uint32_t length = 0;
    Read(&length, 4);
    // The length counts its own four bytes, so an image of 1000 has 996 to follow; below 4 the
    // subtraction would wrap.
    if (length < 4 || length > kImageLimit) {
        LogLine("boot image refused, length " + std::to_string(length));
        return;
    }
    std::vector<std::uint8_t> image(length - 4);
    operands_.clear();
    // The image is read to empty the link and is not kept; clearing operands_ afterwards keeps it
    // out of the logged boot answer.
    Read(image.data(), image.size());
    operands_.clear();
    LogLine("boot image " + std::to_string(length) + " bytes");
    // Two length bytes, then boot_frame bytes holding the text, padded with zeros or cut to fit.
    // The host's ReadBootFrame accepts lengths from 6 to 1022 only.
    std::vector<std::uint8_t> frame(2 + options_.boot_frame, 0);
    std::memcpy(frame.data(), &options_.boot_frame, 2);
    const std::string text = "BOOT OS " + options_.model + " V2.53";
    std::memcpy(frame.data() + 2, text.data(),
                std::min<std::size_t>(text.size(), options_.boot_frame));
    Send(frame.data(), frame.size());
    std::uint8_t answer[3];
    Read(answer, 3);
    LogLine("boot answer" + Hex(operands_));
    operands_.clear();
    // Matches the answer the host's Boot sends. The loaded flag falls back to 0, so the host's
    // next InitFrom downloads the system data again.
    if (answer[0] == 1 && answer[1] == 0 && answer[2] == 0) {
        mode_ = PowerOn::Running;
        sysdata_loaded_ = 0;
    }
}

// Null for an axis that does not exist. Callers still read all operands and send a reply of full
// length, which keeps both ends in step.
std::uint8_t* Controller::Axis(std::int32_t an) {
    return an >= 0 && an < static_cast<std::int32_t>(axes_.size())
               ? axes_[static_cast<std::size_t>(an)].data()
               : nullptr;
}

void Controller::AxisWrite(const Command& c) {
    const std::int32_t an = ReadInt();
    std::vector<std::uint8_t> field(c.size);
    // Read before the axis is checked: bytes left on the link would be taken for the next
    // commands.
    Read(field.data(), field.size());
    if (std::uint8_t* record = Axis(an)) std::memcpy(record + c.field, field.data(), field.size());
}

void Controller::AxisRead(const Command& c) {
    const std::int32_t an = ReadInt();
    // An unknown axis is answered with zeros of the field's size.
    std::vector<std::uint8_t> field(c.size, 0);
    if (const std::uint8_t* record = Axis(an))
        std::memcpy(field.data(), record + c.field, field.size());
    Ack(c);
    Send(field.data(), field.size());
}

// Operands are the axis, the bit number and the new value, where any non-zero value sets the bit.
// Setting bit 3 of an empty word makes it 8. Bit numbers outside 0 to 31 are dropped, as the shift
// would be undefined. No acknowledge is sent.
void Controller::BitWrite(const Command& c) {
    std::int32_t v[3];
    Read(v, sizeof v);
    std::uint8_t* record = Axis(v[0]);
    if (record == nullptr || v[1] < 0 || v[1] > 31) return;
    std::uint32_t word;
    std::memcpy(&word, record + c.field, 4);
    word = v[2] ? word | (1u << v[1]) : word & ~(1u << v[1]);
    std::memcpy(record + c.field, &word, 4);
}

void Controller::BitRead(const Command& c) {
    std::int32_t v[2];
    Read(v, sizeof v);
    std::int32_t bit = 0;
    if (const std::uint8_t* record = Axis(v[0]); record != nullptr && v[1] >= 0 && v[1] <= 31) {
        std::uint32_t word;
        std::memcpy(&word, record + c.field, 4);
        bit = static_cast<std::int32_t>((word >> v[1]) & 1);
    }
    Ack(c);
    SendInt(bit);
}

// A count, then that many axis numbers; zero or less gives an empty list. Numbers of missing axes
// stay in the list, because ListCommand reads one double per entry.
std::vector<std::int32_t> Controller::AxisList() {
    const std::int32_t count = ReadInt();
    std::vector<std::int32_t> axes;
    for (std::int32_t i = 0; i < count; ++i) axes.push_back(ReadInt());
    return axes;
}

void Controller::ListCommand(const Command& c) {
    const std::vector<std::int32_t> axes = AxisList();
    std::vector<std::uint8_t> fixed(
        c.shape == Shape::ListPerAxis || c.shape == Shape::AxisList ? 0 : c.size);
    Read(fixed.data(), fixed.size());
    if (c.shape != Shape::ListPerAxis && c.shape != Shape::ListFixedPerAxis) return;
    for (std::int32_t an : axes) {
        double v;
        Read(&v, 8);
        // Jogs to a position: the target becomes the axis's position at once.
        if (std::uint8_t* record = Axis(an); record != nullptr && c.shape == Shape::ListPerAxis) {
            std::memcpy(record + c.field, &v, 8);
            std::memcpy(record + wl::at::rp, &v, 8);
        }
    }
}

void Controller::Task(const Command& c) {
    // The top bit is the single-step flag and the rest the task number: 0x80000002 is task 2 in
    // single step.
    const std::int32_t word = ReadInt();
    const std::int32_t task = Clamp(word & 0x7FFFFFFF, wl::kTasks);
    std::array<std::int32_t, 5>& status = tasks_[static_cast<std::size_t>(task)];
    status[0] = c.byte;            // the last task command
    status[1] += 1;                // commands so far
    status[2] = word < 0 ? 1 : 0;  // single step
    Ack(c);
}

void Controller::TaskStatus(const Command& c) {
    const std::int32_t task = Clamp(ReadInt(), wl::kTasks);
    Ack(c);
    // The reply is cut from the five status words, so the row's reply size may not exceed 20
    // bytes.
    Send(tasks_[static_cast<std::size_t>(task)].data(), c.reply);
}

void Controller::CommonRead(const Command& c) {
    const std::int32_t offset = ReadInt();
    const std::uint32_t count = static_cast<std::uint32_t>(ReadInt()) & 0xFFFF;
    // The sign is tested before the cast, and a count of at most 65535 cannot make the sum wrap.
    const bool fits = offset >= 0 && static_cast<std::size_t>(offset) + count <= common_.size();
    Ack(c);
    const std::uint8_t status = fits ? 0 : 0xFF;
    Send(&status, 1);
    // After status 0xFF no data follows, so the host must look at the status before it waits for
    // more.
    if (fits) Send(common_.data() + offset, count);
}

void Controller::CommonWrite(const Command& c) {
    const std::int32_t offset = ReadInt();
    const std::uint32_t count = static_cast<std::uint32_t>(ReadInt()) & 0xFFFF;
    std::vector<std::uint8_t> data(count);
    Read(data.data(), data.size());
    // A range that does not fit entirely changes nothing; its data has been read by then, and the
    // status tells the host.
    const bool fits = offset >= 0 && static_cast<std::size_t>(offset) + count <= common_.size();
    if (fits) std::copy(data.begin(), data.end(), common_.begin() + offset);
    Ack(c);
    const std::uint8_t status = fits ? 0 : 0xFF;
    Send(&status, 1);
}

void Controller::TaskHeader(const Command& c) {
    const std::int32_t task = Clamp(ReadInt(), wl::kTasks);
    const std::vector<std::uint8_t>& header = task_headers_[static_cast<std::size_t>(task)];
    Ack(c);
    // A task without a downloaded program has an empty header: length 0 and no bytes after it.
    SendInt(static_cast<std::int32_t>(header.size()));
    Send(header.data(), header.size());
}

void Controller::TaskLine(const Command& c) {
    const std::int32_t task = Clamp(ReadInt(), wl::kTasks);
    Ack(c);
    // The line reported is the number of task commands so far, as counted by Task, so it moves on
    // with each command.
    SendInt(tasks_[static_cast<std::size_t>(task)][1]);
}

// The row's size selects the table: 4 the integers, otherwise the doubles. An index of 100 or more
// returns the whole table, a negative one a single zero value. Double 7 is taken from byte 56.
void Controller::VarRead(const Command& c) {
    const std::int32_t index = ReadInt();
    Ack(c);
    const bool ints = c.size == 4;
    const auto* all =
        ints ? static_cast<const void*>(ci_.data()) : static_cast<const void*>(cd_.data());
    if (index >= 100) {
        Send(all, c.size * wl::kVariables);
        return;
    }
    std::uint8_t one[8] = {};
    if (index >= 0)
        std::memcpy(one, static_cast<const std::uint8_t*>(all) + c.size * index, c.size);
    Send(one, c.size);
}

void Controller::VarWrite(const Command& c) {
    const std::int32_t index = ReadInt();
    std::uint8_t one[8];
    Read(one, c.size);
    // Checked after the value has been read; unlike in VarRead, 100 and above do not mean the
    // whole table here.
    if (index < 0 || index >= 100) return;
    auto* all = c.size == 4 ? static_cast<void*>(ci_.data()) : static_cast<void*>(cd_.data());
    std::memcpy(static_cast<std::uint8_t*>(all) + c.size * index, one, c.size);
}

// Replaces the whole cell named by the row's field. Fetch rows with the same field read it back,
// and Recording looks up the cell of "lpr" this way.
void Controller::Store(const Command& c) {
    std::vector<std::uint8_t> bytes(c.size);
    Read(bytes.data(), bytes.size());
    cells_[c.field] = bytes;
    if (c.shape == Shape::StoreAck) Ack(c);
}

// Answers from the end of the cell: with a 12-byte cell and an 8-byte reply the last 8 bytes go
// out, with a 4-byte cell four zeros come first. A cell not stored yet gives zeros. The operand is
// read but does not affect the reply.
void Controller::Fetch(const Command& c) {
    std::vector<std::uint8_t> operand(c.size);
    Read(operand.data(), operand.size());
    std::vector<std::uint8_t> reply(c.reply, 0);
    const std::vector<std::uint8_t>& cell = cells_[c.field];
    const std::size_t n = std::min(cell.size(), reply.size());
    std::copy(cell.end() - static_cast<std::ptrdiff_t>(n), cell.end(),
              reply.end() - static_cast<std::ptrdiff_t>(n));
    Ack(c);
    Send(reply.data(), reply.size());
}

void Controller::Message(const Command& c) {
    const std::int32_t index = Clamp(ReadInt(), wl::kMessages);
    const std::string& text = messages_[static_cast<std::size_t>(index)];
    Ack(c);
    SendInt(static_cast<std::int32_t>(text.size()));
    Send(text.data(), text.size());
}

// Only acknowledges; axis records and tasks stay as they are.
void Controller::ResetMotion(const Command& c) {
    Ack(c);
}

void Controller::SampleTime(const Command& c) {
    Ack(c);
    SendInt(options_.sample_time);
}

// The points are read to keep the link in step and then dropped; a negative count reads none.
void Controller::PointTable(const Command& c) {
    ReadInt();
    const std::int32_t count = ReadInt();
    std::vector<std::uint8_t> points(count > 0 ? static_cast<std::size_t>(count) * c.size : 0);
    Read(points.data(), points.size());
}

void Controller::CamTable(const Command& c) {
    ReadInt();
    std::vector<std::uint8_t> table(c.size);
    Read(table.data(), table.size());
}

// The recording: the record of the last lpr gives the two doubles and two int32 of the reply;
// the values are a ramp that names the axis and the command.
void Controller::Recording(const Command& c) {
    const std::int32_t axis = ReadInt();
    std::vector<std::uint8_t> head(24, 0);
    // The first four bytes of the stored record are skipped. Without a record of the expected
    // length the head stays zero.
    const std::vector<std::uint8_t>& record = cells_[wl::Row("lpr").field];
    if (record.size() == wl::kRecordingRecord)
        std::copy(record.begin() + 4, record.end(), head.begin());
    std::vector<double> values(c.reply / 8);
    // For axis 2 and a command byte of 90, the third value would be 2000 + 90 + 1 = 2091.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = axis * 1000.0 + c.byte + 0.5 * static_cast<double>(i);
    Ack(c);
    Send(head.data(), head.size());
    Send(values.data(), c.reply);
}

// The block command: its head gives the length; answered sub-codes reply at once. The block
// (or the reply) becomes the answer block for command 114.
void Controller::Block(const Command& c) {
    std::uint16_t length = 0;
    Read(&length, 2);
    // The length includes its own two bytes, so anything smaller cannot be a block.
    if (length < 2) return;
    std::vector<std::uint8_t> rest(length - 2u);
    Read(rest.data(), rest.size());
    const std::uint16_t subcode =
        rest.size() >= 2 ? static_cast<std::uint16_t>(rest[0] | rest[1] << 8) : 0;
    // Operands that a short block does not carry count as 0.
    std::int32_t a = 0, b = 0;
    if (rest.size() >= 6) std::memcpy(&a, rest.data() + 2, 4);
    if (rest.size() >= 10) std::memcpy(&b, rest.data() + 6, 4);
    // operands_ holds everything read since Serve cleared it, so this is the complete block with
    // its length bytes.
    answer_block_.assign(operands_.begin(), operands_.end());
    // Sub-codes in write/read pairs: 6 and 5 (outputs), 7 and 8, 9 and 10; 3 and 4 read inputs.
    static const std::map<std::uint16_t, std::int32_t> kWrites = {{6, 5}, {7, 8}, {9, 10}};
    // Values are kept per (reading sub-code, channel); the input reading is a * 1000 + b, wrapping.
    auto key = [](std::int32_t sub, std::int32_t channel) {
        // The channel goes through unsigned so that a negative one cannot spill its sign into the
        // sub-code half.
        return std::int64_t{sub} << 32 | static_cast<std::uint32_t>(channel);
    };
    // Stored under the reading sub-code: sub-code 6 with channel 2 and value 1 is found again by
    // sub-code 5 on channel 2.
    if (auto w = kWrites.find(subcode); w != kWrites.end()) block_values_[key(w->second, a)] = b;
    if (!wl::BlockAnswered(subcode)) return;
    // Computed unsigned because signed overflow would be undefined; a = 2 and b = 5 give 2005.
    const auto input = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * 1000u +
                                                 static_cast<std::uint32_t>(b));
    // A channel that was not written reads as 0.
    std::int32_t value = subcode == 3 ? input : subcode == 4 ? a : block_values_[key(subcode, a)];
    answer_block_.assign(reinterpret_cast<std::uint8_t*>(&value),
                         reinterpret_cast<std::uint8_t*>(&value) + 4);
    Send(&c.byte, 1);
    SendInt(value);
}

// The block is not cleared by sending, so a repeated request gets the same answer.
void Controller::BlockAnswer(const Command& c) {
    Ack(c);
    SendInt(static_cast<std::int32_t>(answer_block_.size()));
    Send(answer_block_.data(), answer_block_.size());
}

void Controller::OsInfo(const Command& c) {
    std::uint8_t block[48] = {};
    const std::string text = "OS " + options_.model + " V2.53";
    // At most 39 characters, which leaves a NUL in the 40-byte text; the host's ModelOf compares
    // the text together with its NUL.
    std::memcpy(block, text.data(), std::min<std::size_t>(text.size(), 39));
    // Offsets 40 and 44 are `axes` and `loaded` of the host's 48-byte OsInfo.
    std::memcpy(block + 40, &options_.axes, 4);
    std::memcpy(block + 44, &sysdata_loaded_, 4);
    Ack(c);
    Send(block, sizeof block);
}

// A download: system data of this model or a task program; anything else is refused (21), and so
// is a file larger than the memory (20). After status 0 the rest follows in whole blocks.
void Controller::Download(const Command& c) {
    const std::int32_t size = ReadInt();
    std::vector<std::uint8_t> first(wl::kDownloadBlock);
    // The first block comes in full whatever the size says, so it is read before anything is
    // judged.
    Read(first.data(), first.size());
    sysdata::FileHeader header{};
    std::uint8_t status = 0;
    bool system = false;
    if (size < 0 || static_cast<std::size_t>(size) > kImageLimit) {
        status = kStatusTooLarge;
    } else if (!sysdata::DecodeHeaderArea(first, header)) {
        status = kStatusBadType;
    } else if (sysdata::IsSystemFile(header) &&
               sysdata::ModelFromSysfileHeader(header) == ModelCodeOf(options_.model)) {
        system = true;
    } else if (!sysdata::TextField(header.identification).starts_with("CNC")) {
        status = kStatusBadType;
    }
    Ack(c);
    Send(&status, 1);
    // The host stops after a non-zero status, so waiting for more blocks here would only run into
    // the time-out.
    if (status != 0) return;
    // The remainder rounded up to whole blocks: 3000 bytes leave 1976 after the first block, which
    // makes 2 more.
    const std::size_t blocks =
        size > 1024 ? (static_cast<std::size_t>(size) - 1024 + 1023) / 1024 : 0;
    std::vector<std::uint8_t> block(wl::kDownloadBlock);
    const std::size_t logged = operands_.size();
    for (std::size_t i = 0; i < blocks; ++i) Read(block.data(), block.size());
    operands_.resize(logged);  // the log keeps the size and the first block
    // Reached only when all blocks have arrived; a download cut short throws earlier and leaves
    // the loaded flag and the task headers unchanged.
    if (system) {
        sysdata_loaded_ = 1;
    } else {
        const std::int32_t task = Clamp(header.taskNumber, wl::kTasks);
        task_headers_[static_cast<std::size_t>(task)].assign(
            first.begin(), first.begin() + sysdata::kFileHeaderSize);
    }
}

}  // namespace zmu::t4board
