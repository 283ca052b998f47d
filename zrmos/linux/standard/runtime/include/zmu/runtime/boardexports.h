// What the board kernel exports to the module beyond the services of platform/board: the board
// window and the shared records it keeps there for the module (the mailbox `MxiDev` at offset 0,
// `SysGlobal`, the 26 `GdC` records and `ZmuStatus`), and the folder that stands for the
// controller's /tmp (files the host sends and fetches). The records belong to the board and
// outlive every load of the module; the board program defines zmu_board_exports().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zmu/board/optionpeers.h"
#include "zmu/board/pcibus.h"
#include "zmu/board/window.h"

struct ZmuBoardExports {
    std::span<std::byte> window;             // the whole board window
    zmu::board::WindowAllocator* allocator;  // hands out the rest of the window
    std::uint32_t sysglobal;                 // window offsets of the shared records
    std::uint32_t gdc;                       // the first of 26 records
    std::uint32_t zmustatus;
    // The controller's file folder (the card's state directory's "files"); null or empty when
    // the board has none.
    const char* files_dir;
    // The folder that stands for the controller's root file system (the card's state directory's
    // "root"), where the board-software update installs; null or empty when the board has none.
    const char* root_dir;
    // The field-bus peers the board simulates (Interbus, power-stage modules); null: none.
    const zmu::board::OptionPeers* peers;
    // The PCI bus behind the board's initiator windows; null: none.
    zmu::board::PciBus* pci_bus;
};

// The board's exports, or null when the board has none (no window set up).
const ZmuBoardExports* zmu_board_exports();
