// The master's objects behind the opaque handles of ecrt.h.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "zmu/ethercat/ecrt.h"
#include "rates.h"
#include "zmu/ethercat/plant.h"

namespace zmu::ethercat {

enum class DatagramState { Init, Queued, Sent, Received, TimedOut, Error };

// The data pointer refers either to this object's own buffer or to memory held elsewhere. A copy
// of a datagram that owns its bytes would still point into the source's buffer, so Own has to be
// called on the copy.
struct Datagram {
    std::uint8_t cmd = 0;
    // With ADP 0xFFFF and ADO 0x0130 the field holds 0x0130FFFF.
    std::uint32_t address = 0;  // ADP | ADO << 16, or the logical address
    std::uint16_t size = 0;
    std::uint8_t* data = nullptr;  // own buffer or the domain's memory
    std::vector<std::uint8_t> buffer;
    std::uint16_t working_counter = 0;
    std::uint16_t expected = 0;
    DatagramState state = DatagramState::Init;
    int frame = -1;
    std::size_t frame_offset = 0;  // of the data within the frame
    // The pointer is taken again after assign, which may move the storage and clears old contents.
    // n must fit 16 bits: 65536 would leave size at 0 although the buffer has 65536 bytes.
    void Own(std::size_t n) {
        buffer.assign(n, 0);
        data = buffer.data();
        size = static_cast<std::uint16_t>(n);
    }
};

struct DomainFmmu {
    ec_slave_config* sc;
    std::uint8_t sync;
    std::uint8_t dir;
    std::uint32_t offset;  // in the domain
    std::uint32_t size;
};

}  // namespace zmu::ethercat

struct ec_domain {
    ec_master* master;
    std::uint32_t index;
    std::uint32_t logical_base = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> data;  // own memory, unless external memory was given
    std::uint8_t* external = nullptr;
    // When this points into the domain's own vector, resizing that vector can leave it dangling,
    // along with every datagram that carries the same memory.
    std::uint8_t* mem = nullptr;  // the process data after activation
    std::vector<zmu::ethercat::DomainFmmu> fmmus;
    // The master's queues hold plain pointers to datagrams, so growing or clearing this vector
    // while one of its elements is queued would invalidate them.
    std::vector<zmu::ethercat::Datagram> datagrams;
    std::uint16_t expected_wc = 0;
    std::uint16_t working_counter = 0;
    ec_wc_state_t wc_state = EC_WC_ZERO;
};

struct ec_sdo_request {
    ec_slave_config* sc;
    std::uint16_t index;
    std::uint8_t subindex;
    std::vector<std::uint8_t> data;
    std::size_t data_size = 0;
    bool write = false;
    ec_request_state_t state = EC_REQUEST_UNUSED;
    std::uint32_t countdown = 0;
    std::uint32_t abort_code = 0;
};

struct ec_reg_request {
    ec_slave_config* sc;
    std::vector<std::uint8_t> data;
    std::uint16_t address = 0;
    std::size_t transfer = 0;
    bool write = false;
    ec_request_state_t state = EC_REQUEST_UNUSED;
};

struct StartupSdo {
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint64_t value;
    // Counts the bytes of value that belong to the object; value has room for at most eight.
    std::size_t size;
};

struct ec_slave_config {
    ec_master* master;
    std::uint16_t alias;
    std::uint16_t position;
    std::uint32_t vendor_id;
    std::uint32_t product_code;
    // Stays -1 while no slave is attached, so check it before using it as an index.
    int slave = -1;  // ring position of the attached slave
    struct SyncConfig {
        bool set = false;
        std::uint8_t dir = 0;
        ec_watchdog_mode_t watchdog = EC_WD_DEFAULT;
        std::vector<zmu::ethercat::Pdo> pdos;
    };
    // Valid indices are 0 to 15; set tells a configured entry from one that still has its
    // defaults.
    std::array<SyncConfig, 16> syncs;
    std::uint16_t watchdog_divider = 0;    // 0: the slave's default
    std::uint16_t watchdog_intervals = 0;  // 0: the slave's default
    std::uint8_t allow_overlapping_pdos = 0;
    std::uint16_t dc_assign = 0;
    std::uint32_t sync0_cycle = 0;
    std::int32_t sync0_shift = 0;
    std::vector<StartupSdo> sdos;
    // Each request is allocated separately, so handles already given out stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<ec_sdo_request>> sdo_requests;
    std::vector<std::unique_ptr<ec_reg_request>> reg_requests;
};

struct ec_master {
    unsigned index = 0;
    std::unique_ptr<zmu::ethercat::Plant> plant;
    bool requested = false;
    bool active = false;
    int debug = 0;
    int rescan = 0;
    void (*request_cb)(void*) = nullptr;
    void (*release_cb)(void*) = nullptr;
    void* cb_data = nullptr;
    std::vector<std::unique_ptr<ec_domain>> domains;
    std::vector<std::unique_ptr<ec_slave_config>> configs;
    std::vector<std::uint8_t> requested_state;  // per slave, set by the state query
    std::vector<ec_slave_config*> config_of;    // per slave, from the activation on
    // Neither this list nor in_flight owns its entries. Both must let go of a datagram before the
    // domain holding it is destroyed.
    std::vector<zmu::ethercat::Datagram*> queue;
    std::vector<zmu::ethercat::Datagram*> in_flight;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::size_t> frame_size;
    std::vector<bool> frame_back;
    // These four live inside the master itself, so moving the master would break queued pointers
    // to them.
    zmu::ethercat::Datagram ref_sync, slave_sync, sync_monitor, systime_monitor;
    int ref_clock = -1;
    std::uint64_t app_time = 0;
    std::uint32_t cycle_ns = 1'000'000;
    ec_master_state_t state{};
    // Running totals, as RateMeter subtracts its last snapshot from them. Setting one back to 0
    // after a snapshot of 500 would give a difference of -500 unless the meter is reset too.
    std::uint64_t tx_frames = 0, rx_frames = 0, tx_bytes = 0, rx_bytes = 0;
    zmu::ethercat::RateMeter rates;
};
