// CardDirectory: the mailbox (MXIDEV) of a card of the PCI library and its directory.
//
// It locates the mailbox in the RAM window by the bank register, attaches the card's transport
// to it and reads the directory: the axes' GDC records, the common variables, the system globals,
// the kernel's trace and handshake areas and the controller's PCI-configuration table. Every
// area the board names is checked against the window before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::zmut5 {

class BoardControl;
class CardConsole;
class CardLink;
class CardWindows;

class CardDirectory {
  public:
    CardDirectory(CardWindows& windows, CardLink& link, BoardControl& control, CardConsole& console)
        : windows_(windows), link_(link), control_(control), console_(console) {}

    // Locates the mailbox and reads its directory: 0, or 39 when the card has none.
    std::int32_t InitMxiDevice();
    // Locates the mailbox again (the bank register is read anew); null when there is none.
    std::byte* GetpMxiDev();
    // Forgets the directory (the windows are gone).
    void Clear();
    // The axis's GDC record; null without a directory or for an axis outside 0..25.
    std::byte* GetpGDC(std::int32_t axis) const;
    std::int32_t* ci() const { return ci_; }
    double* cd() const { return cd_; }
    std::byte* sysglobal() const { return sysglobal_; }
    std::byte* ostrace() const { return ostrace_; }
    std::int32_t ostrace_size() const { return ostrace_size_; }
    std::byte* handshake() const { return handshake_; }
    std::int32_t handshake_size() const { return handshake_size_; }
    // Fills the controller's PCI-configuration table (TX49): headers written, or -1.
    std::int32_t GetConfigs();
    std::int32_t GetRegBank16m() const { return register_bank_; }

  private:
    void LocateDirectory();

    CardWindows& windows_;
    CardLink& link_;
    BoardControl& control_;
    CardConsole& console_;
    std::int32_t register_bank_ = 0;
    std::int32_t* ci_ = nullptr;
    double* cd_ = nullptr;
    std::byte* gdc_ = nullptr;
    std::int32_t gdc_stride_ = 0;
    std::byte* sysglobal_ = nullptr;
    std::byte* ostrace_ = nullptr;
    std::int32_t ostrace_size_ = 0;
    std::byte* handshake_ = nullptr;
    std::int32_t handshake_size_ = 0;
    std::byte* pcicfg_ = nullptr;
    std::int32_t pcicfg_size_ = 0;
};

}  // namespace zmu::zmut5
