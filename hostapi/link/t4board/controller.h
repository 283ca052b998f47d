// The simulated older controller behind a link adapter: its boot loader and the command
// interpreter of its operating system, as far as the host libraries see them.
//
// Every command is read from the link exactly as its row of the command table
// (wire/linkcmds.h) gives it and answered with the acknowledge byte (the command byte) and the
// reply the host reads. The controller keeps 18 axis records, 100 CI and CD values, four tasks
// with their status words, value cells for the controller-wide writes and reads, a 64 KiB common
// buffer, the message texts, the recording record and the answer block of the last block
// command. Each command is logged as one line: its byte, its name and its operand bytes in
// hexadecimal, so that tests can compare what two host libraries sent.
//
// Power-on modes: running (the operating system answers), boot (the boot loader waits for an
// image), silent (nothing is read or answered, as with no controller behind the adapter). A reset
// through the adapter puts a running controller into its boot loader. A boot image starts with
// its total length (uint32, little-endian, the four bytes included); after the image the loader
// sends its boot frame (uint16 length, then that many bytes), waits for the host's answer frame
// 01 00 00 and starts the operating system.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zmu/portio/adapter.h"
#include "zmu/wire/linkcmds.h"

namespace zmu::t4board {

enum class PowerOn { Running, Boot, Silent };

struct Options {
    std::uint32_t base = 0x300;
    std::uint32_t depth = 1;
    std::string model = "ZMU-7T";
    PowerOn mode = PowerOn::Running;
    std::uint16_t boot_frame = 128;     // length of the boot frame the loader sends
    std::int32_t sample_time = 2000;    // microseconds
    std::int32_t axes = 18;             // axes the OS information block reports
    std::string message = "ZMU ready";  // message text 0
    // How long the link waits for the next byte of a command's operands (or for the host to take
    // the next byte of a reply) before it drops the command, as a real controller's link does: a
    // host that died half way through a command leaves no controller waiting for it for good.
    std::chrono::milliseconds operand_timeout{10000};
};

class Controller {
  public:
    Controller(portio::Adapter& adapter, const Options& options, std::FILE* log);
    // Serves the link until `stop` is set.
    void Run(const std::atomic<bool>& stop);

  private:
    struct Interrupted {};  // a reset or the stop ended the current exchange
    using Command = wire::link::Command;
    using Handler = void (Controller::*)(const Command&);
    static const std::map<wire::link::Shape, Handler> kHandlers;

    // Link access: the operand bytes (logged) and the reply; both throw Interrupted, also when
    // the host moves no byte for the operand time-out.
    void Read(void* to, std::size_t n);
    std::int32_t ReadInt();
    void Send(const void* from, std::size_t n);
    void SendInt(std::int32_t v) { Send(&v, 4); }
    void Ack(const Command& c) { Send(&c.byte, 1); }
    void LogLine(const std::string& what);

    void Serve(std::uint8_t byte);
    void BootLoader();

    // One handler per shape.
    void AxisWrite(const Command& c);
    void AxisRead(const Command& c);
    void BitWrite(const Command& c);
    void BitRead(const Command& c);
    std::vector<std::int32_t> AxisList();
    void ListCommand(const Command& c);
    void Task(const Command& c);
    void TaskStatus(const Command& c);
    void CommonRead(const Command& c);
    void CommonWrite(const Command& c);
    void TaskHeader(const Command& c);
    void TaskLine(const Command& c);
    void VarRead(const Command& c);
    void VarWrite(const Command& c);
    void Store(const Command& c);
    void Fetch(const Command& c);
    void Message(const Command& c);
    void ResetMotion(const Command& c);
    void SampleTime(const Command& c);
    void PointTable(const Command& c);
    void CamTable(const Command& c);
    void Recording(const Command& c);
    void Block(const Command& c);
    void BlockAnswer(const Command& c);
    void OsInfo(const Command& c);
    void Download(const Command& c);

    std::uint8_t* Axis(std::int32_t an);

    portio::Adapter& adapter_;
    Options options_;
    std::FILE* log_;
    const std::atomic<bool>* stop_ = nullptr;
    std::uint32_t resets_ = 0;
    PowerOn mode_;
    std::vector<std::uint8_t> operands_;  // of the command being served

    std::array<std::array<std::uint8_t, 240>, wire::link::kAxes> axes_{};
    std::array<std::int32_t, wire::link::kVariables> ci_{};
    std::array<double, wire::link::kVariables> cd_{};
    std::array<std::array<std::int32_t, 5>, wire::link::kTasks> tasks_{};
    std::array<std::vector<std::uint8_t>, wire::link::kTasks> task_headers_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> cells_;
    std::vector<std::uint8_t> common_ = std::vector<std::uint8_t>(65536);
    std::array<std::string, wire::link::kMessages> messages_;
    std::vector<std::uint8_t> answer_block_;
    std::map<std::int64_t, std::int32_t> block_values_;
    std::int32_t sysdata_loaded_ = 0;
};

}  // namespace zmu::t4board
