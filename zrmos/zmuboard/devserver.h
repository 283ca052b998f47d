// The sockets through which the controller's own user space reaches the run-time: the character
// device "axrt" (socket "dev/axrt" of the card's state directory, mode 0660, libaxrt on the
// other side) and the control socket of the /proc entries and the sysctl tree ("dev/zrmosctl",
// the tool zrmosctl). Both speak the messages of zmu/wire/axrt.h and zmu/wire/statustree.h.
//
// Each socket has a thread that accepts connections and reads their messages; every handler of
// the module runs in a board context of its own kind (DevicePath for the device, Service for the
// tree), one request at a time, while the thread waits for it. A connection to the device is
// one open file: its first message opens a minor, its end releases the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "zmu/board/kernel.h"

namespace zmuboard {

class DeviceServer {
  public:
    DeviceServer(zmu::board::Kernel& kernel, std::filesystem::path state_dir);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Creates both sockets and their board contexts (after the module registered its device;
    // without one the device socket refuses every open with -ENODEV). False with `error` set when
    // a socket cannot be made.
    bool Start(std::string* error);
    // Ends the sockets (no new requests, every open file released, the sockets removed) and the
    // board contexts, from the thread that drives the board. Requests in work finish in their
    // contexts: only while one is in work does the call run the board (in steps of 1 ms of board
    // time); otherwise board time stands still while the sockets' threads end, however long the
    // host takes for that.
    void Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zmuboard
