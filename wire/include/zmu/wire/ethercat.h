// The EtherCAT master's query records as they cross the mailbox (host commands 2511 to 2519):
// 32-bit little-endian layout, natural alignment, one network device per master, rate arrays
// of 3 entries, texts of 64 bytes. Fields marked (in) are filled from the command's parameters,
// the master fills the rest. Records are copied whole, fill bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire {

// These records are both request and answer for the EtherCAT queries: the caller writes the key
// fields, the record travels as one block of bytes, and the same block comes back with the
// remaining fields filled. Keys grow with depth, from a slave to its sync manager, then to a PDO
// and a PDO entry, while domains and their FMMUs form a second, shorter chain. The bytes are the
// contract between the two sides, so gaps are written out as fill members and the assertions below
// the structs stop the build when a size or a checked offset moves. The domain-data record at the
// end stands apart, because it holds a pointer.
inline constexpr int kEcRates = 3;
inline constexpr int kEcTextSize = 64;
// An EtherCAT slave controller has at most four ports, so the array in the slave record has a
// fixed length and needs no count of its own.
inline constexpr int kEcPorts = 4;

// Master record, 240 bytes.
struct ec_ioctl_master_t {
    std::uint32_t slave_count;                  // 0
    std::uint32_t config_count;                 // 4
    std::uint32_t domain_count;                 // 8
    std::uint32_t eoe_handler_count;            // 12
    std::uint8_t phase;                         // 16
    std::uint8_t active;                        // 17
    std::uint8_t scan_busy;                     // 18
    // This fill is not padding the compiler would add by itself. A byte array has alignment 1, so
    // without it address would start at 19 and link_state would land at 26, while dev_tx_count
    // would still be aligned up to 32 and the record would keep its 240 bytes. Only the offset
    // checks would notice.
    std::uint8_t fill19[5];                     // 19
    std::uint8_t address[6];                    // 24: device MAC address
    std::uint8_t attached;                      // 30
    std::uint8_t link_state;                    // 31
    std::uint64_t dev_tx_count;                 // 32
    std::uint64_t dev_rx_count;                 // 40
    std::uint64_t dev_tx_bytes;                 // 48
    std::uint64_t dev_rx_bytes;                 // 56
    std::uint64_t dev_tx_errors;                // 64
    // Each rate array takes 3 * 4 = 12 bytes, so the four of them run from 72 to 119 and
    // num_devices follows at 120. The rates are signed although the counters above are unsigned,
    // so mind the conversion when combining them.
    std::int32_t dev_tx_frame_rates[kEcRates];  // 72
    std::int32_t dev_rx_frame_rates[kEcRates];  // 84
    std::int32_t dev_tx_byte_rates[kEcRates];   // 96
    std::int32_t dev_rx_byte_rates[kEcRates];   // 108
    std::uint32_t num_devices;                  // 120
    // Naming the gap makes it an ordinary member with a defined value when the record is cleared,
    // where compiler padding may hold anything. It also fixes tx_count at 128 on ABIs that align
    // 64-bit integers in a struct to only 4 bytes.
    std::uint8_t fill124[4];                    // 124
    std::uint64_t tx_count;                     // 128
    std::uint64_t rx_count;                     // 136
    std::uint64_t tx_bytes;                     // 144
    std::uint64_t rx_bytes;                     // 152
    std::int32_t tx_frame_rates[kEcRates];      // 160
    std::int32_t rx_frame_rates[kEcRates];      // 172
    std::int32_t tx_byte_rates[kEcRates];       // 184
    std::int32_t rx_byte_rates[kEcRates];       // 196
    // The fifth 12-byte array of this group ends at 160 + 5 * 12 = 220, which is not a multiple of
    // 8, hence the four fill bytes before app_time.
    std::int32_t loss_rates[kEcRates];          // 208
    std::uint8_t fill220[4];                    // 220
    std::uint64_t app_time;                     // 224
    std::uint16_t ref_clock;                    // 232: reference clock position
    // The last field ends at 234. Six more bytes round the record up to 240, a multiple of its
    // 8-byte alignment, so no unnamed tail bytes are copied.
    std::uint8_t fill234[6];                    // 234
};

// One port of a slave record, 20 bytes.
struct ec_ioctl_slave_port_t {
    std::uint32_t desc;              // 0: port descriptor
    std::uint8_t link_up;            // 4
    std::uint8_t loop_closed;        // 5
    std::uint8_t signal_detected;    // 6
    std::uint8_t fill7;              // 7
    std::uint32_t receive_time;      // 8
    std::uint16_t next_slave;        // 12
    // Brings delay_to_next_dc to a 4-byte boundary. The record then ends at 20, itself a multiple
    // of 4, so consecutive ports in an array have no gap between them.
    std::uint8_t fill14[2];          // 14
    std::uint32_t delay_to_next_dc;  // 16
};

// Slave record, 416 bytes.
struct ec_ioctl_slave_t {
    // The only key of this query; it must be set before the record is sent. The 16-bit value
    // leaves two bytes before the first 32-bit field, taken by fill2.
    std::uint16_t position;                 // 0 (in)
    std::uint8_t fill2[2];                  // 2
    std::uint32_t device_index;             // 4
    std::uint32_t vendor_id;                // 8
    std::uint32_t product_code;             // 12
    std::uint32_t revision_number;          // 16
    std::uint32_t serial_number;            // 20
    // From here to mailbox_protocols ten 16-bit fields fill bytes 24 to 43 without a gap. Adding
    // or removing one shifts everything behind it, the port array included.
    std::uint16_t alias;                    // 24
    std::uint16_t boot_rx_mailbox_offset;   // 26
    std::uint16_t boot_rx_mailbox_size;     // 28
    std::uint16_t boot_tx_mailbox_offset;   // 30
    std::uint16_t boot_tx_mailbox_size;     // 32
    std::uint16_t std_rx_mailbox_offset;    // 34
    std::uint16_t std_rx_mailbox_size;      // 36
    std::uint16_t std_tx_mailbox_offset;    // 38
    std::uint16_t std_tx_mailbox_size;      // 40
    std::uint16_t mailbox_protocols;        // 42
    std::uint8_t has_general_category;      // 44
    std::uint8_t coe_details;               // 45: SDO, SDO info, PDO assign, PDO config, upload, CA
    // Like coe_details, this byte packs several flags, so test single bits instead of comparing
    // the whole byte with 1.
    std::uint8_t general_flags;             // 46: enable SAFEOP, enable not-LRW
    std::uint8_t fill47;                    // 47
    // Signed, unlike the fields around it: the bytes FF FF mean -1 here, not 65535. Keep the sign
    // when widening it.
    std::int16_t current_on_ebus;           // 48
    std::uint8_t fill50[2];                 // 50
    // Four ports of 20 bytes cover 52 to 131, which is why fmmu_bit stands at 132. A change to the
    // port record or to kEcPorts moves the rest of this record.
    ec_ioctl_slave_port_t ports[kEcPorts];  // 52
    std::uint8_t fmmu_bit;                  // 132
    std::uint8_t dc_supported;              // 133
    std::uint8_t fill134[2];                // 134
    std::uint32_t dc_range;                 // 136
    std::uint8_t has_dc_system_time;        // 140
    std::uint8_t fill141[3];                // 141
    std::uint32_t transmission_delay;       // 144
    std::uint8_t al_state;                  // 148
    std::uint8_t error_flag;                // 149
    std::uint8_t sync_count;                // 150
    std::uint8_t fill151;                   // 151
    std::uint16_t sdo_count;                // 152
    std::uint8_t fill154[2];                // 154
    std::uint32_t sii_nwords;               // 156
    // The four texts end the record: 160 + 4 * 64 = 416. The type does not promise a terminating
    // zero, so bound any read by kEcTextSize.
    char group[kEcTextSize];                // 160
    char image[kEcTextSize];                // 224
    char order[kEcTextSize];                // 288
    char name[kEcTextSize];                 // 352
};

// Sync manager record, 16 bytes.
struct ec_ioctl_slave_sync_t {
    // The slave position and sync_index together select the sync manager, so both must be set
    // before sending.
    std::uint16_t slave_position;  // 0 (in)
    std::uint8_t fill2[2];
    std::uint32_t sync_index;              // 4 (in)
    std::uint16_t physical_start_address;  // 8
    std::uint16_t default_size;            // 10
    std::uint8_t control_register;         // 12
    std::uint8_t enable;                   // 13
    std::uint8_t pdo_count;                // 14
    // The fields end at 15; this byte completes the 16 that the 4-byte alignment of sync_index
    // demands.
    std::uint8_t fill15;
};

// PDO record, 80 bytes.
struct ec_ioctl_slave_sync_pdo_t {
    // One key more than the sync manager query: slave, sync manager, then the PDO's position
    // within it. The object index further down is part of the answer, not a key.
    std::uint16_t slave_position;  // 0 (in)
    std::uint8_t fill2[2];
    std::uint32_t sync_index;  // 4 (in)
    std::uint32_t pdo_pos;     // 8 (in)
    std::uint16_t index;       // 12
    std::uint8_t entry_count;  // 14
    // The text begins at the odd offset 15, which is valid because char needs no alignment. It
    // ends at 79 and fill79 rounds the record to 80. Do not insert a byte to align it: the name
    // would move to 16 and the record would grow to 84.
    char name[kEcTextSize];    // 15
    std::uint8_t fill79;
};

// PDO entry record, 84 bytes.
struct ec_ioctl_slave_sync_pdo_entry_t {
    std::uint16_t slave_position;  // 0 (in)
    std::uint8_t fill2[2];
    std::uint32_t sync_index;  // 4 (in)
    std::uint32_t pdo_pos;     // 8 (in)
    // The fourth and innermost key; the three before it have the same offsets as in the PDO
    // record.
    std::uint32_t entry_pos;   // 12 (in)
    std::uint16_t index;       // 16
    std::uint8_t subindex;     // 18
    std::uint8_t bit_length;   // 19
    // Here the text starts on a 4-byte boundary, since subindex and bit_length fill bytes 18 and
    // 19. It ends at 20 + 64 = 84, a multiple of 4, so no tail fill is needed.
    char name[kEcTextSize];    // 20
};

// Domain record, 20 bytes.
struct ec_ioctl_domain_t {
    std::uint32_t index;                     // 0 (in)
    std::uint32_t data_size;                 // 4
    std::uint32_t logical_base_address;      // 8
    // Slaves raise the working counter as they process a datagram, so a value different from the
    // expected one shows that the exchange was not complete. Both values arrive in the same copy
    // and can be compared directly.
    std::uint16_t working_counter;           // 12
    std::uint16_t expected_working_counter;  // 14
    std::uint32_t fmmu_count;                // 16
};

// Domain FMMU record, 28 bytes.
struct ec_ioctl_domain_fmmu_t {
    // Both indexes are keys: the domain first, then the FMMU within that domain.
    std::uint32_t domain_index;           // 0 (in)
    std::uint32_t fmmu_index;             // 4 (in)
    std::uint16_t slave_config_alias;     // 8
    std::uint16_t slave_config_position;  // 10
    // One byte here, while the sync manager and PDO queries take sync_index as a 32-bit key; widen
    // it when passing it on.
    std::uint8_t sync_index;              // 12
    std::uint8_t fill13[3];
    // Zero is neither of the two directions, so a cleared record does not read as an output or an
    // input.
    std::uint32_t dir;              // 16: 1 output (master writes), 2 input
    std::uint32_t logical_address;  // 20
    std::uint32_t data_size;        // 24
};

// Slave state record, 4 bytes.
struct ec_ioctl_slave_state_t {
    std::uint16_t slave_position;  // 0 (in)
    // Here the AL state is an input, in contrast to al_state of the slave record, which is part of
    // the answer. Apart from the fill byte this record consists of inputs only.
    std::uint8_t al_state;         // 2 (in): requested AL state
    std::uint8_t fill3;
};

// Standard layout makes the offsetof checks below well defined, and trivial copyability is what
// allows a record to be moved as raw bytes. A virtual function or a member with its own copy
// constructor would fail here at compile time.
#define ZMU_EC_LAYOUT(T, size)                                           \
    static_assert(sizeof(T) == (size) && std::is_standard_layout_v<T> && \
                  std::is_trivially_copyable_v<T>)
ZMU_EC_LAYOUT(ec_ioctl_master_t, 240);
ZMU_EC_LAYOUT(ec_ioctl_slave_port_t, 20);
ZMU_EC_LAYOUT(ec_ioctl_slave_t, 416);
ZMU_EC_LAYOUT(ec_ioctl_slave_sync_t, 16);
ZMU_EC_LAYOUT(ec_ioctl_slave_sync_pdo_t, 80);
ZMU_EC_LAYOUT(ec_ioctl_slave_sync_pdo_entry_t, 84);
ZMU_EC_LAYOUT(ec_ioctl_domain_t, 20);
ZMU_EC_LAYOUT(ec_ioctl_domain_fmmu_t, 28);
ZMU_EC_LAYOUT(ec_ioctl_slave_state_t, 4);
#undef ZMU_EC_LAYOUT

// The size check alone misses fields that trade places: swapping config_count and domain_count
// leaves 240 bytes but fails here. When a layout is changed on purpose, change these numbers, the
// size and the other side of the mailbox together.
static_assert(offsetof(ec_ioctl_master_t, config_count) == 4);
static_assert(offsetof(ec_ioctl_master_t, domain_count) == 8);
static_assert(offsetof(ec_ioctl_master_t, eoe_handler_count) == 12);
static_assert(offsetof(ec_ioctl_master_t, phase) == 16);
static_assert(offsetof(ec_ioctl_master_t, scan_busy) == 18);
static_assert(offsetof(ec_ioctl_master_t, address) == 24);
static_assert(offsetof(ec_ioctl_master_t, attached) == 30);
static_assert(offsetof(ec_ioctl_master_t, link_state) == 31);
static_assert(offsetof(ec_ioctl_master_t, dev_tx_count) == 32);
static_assert(offsetof(ec_ioctl_master_t, dev_tx_errors) == 64);
static_assert(offsetof(ec_ioctl_master_t, dev_tx_frame_rates) == 72);
static_assert(offsetof(ec_ioctl_master_t, dev_rx_byte_rates) == 108);
static_assert(offsetof(ec_ioctl_master_t, num_devices) == 120);
static_assert(offsetof(ec_ioctl_master_t, tx_count) == 128);
static_assert(offsetof(ec_ioctl_master_t, rx_bytes) == 152);
static_assert(offsetof(ec_ioctl_master_t, tx_frame_rates) == 160);
static_assert(offsetof(ec_ioctl_master_t, loss_rates) == 208);
static_assert(offsetof(ec_ioctl_master_t, app_time) == 224);
static_assert(offsetof(ec_ioctl_master_t, ref_clock) == 232);

static_assert(offsetof(ec_ioctl_slave_port_t, link_up) == 4);
static_assert(offsetof(ec_ioctl_slave_port_t, receive_time) == 8);
static_assert(offsetof(ec_ioctl_slave_port_t, next_slave) == 12);
static_assert(offsetof(ec_ioctl_slave_port_t, delay_to_next_dc) == 16);

static_assert(offsetof(ec_ioctl_slave_t, device_index) == 4);
static_assert(offsetof(ec_ioctl_slave_t, vendor_id) == 8);
static_assert(offsetof(ec_ioctl_slave_t, product_code) == 12);
static_assert(offsetof(ec_ioctl_slave_t, revision_number) == 16);
static_assert(offsetof(ec_ioctl_slave_t, serial_number) == 20);
static_assert(offsetof(ec_ioctl_slave_t, alias) == 24);
static_assert(offsetof(ec_ioctl_slave_t, boot_rx_mailbox_offset) == 26);
static_assert(offsetof(ec_ioctl_slave_t, std_tx_mailbox_size) == 40);
static_assert(offsetof(ec_ioctl_slave_t, mailbox_protocols) == 42);
static_assert(offsetof(ec_ioctl_slave_t, has_general_category) == 44);
static_assert(offsetof(ec_ioctl_slave_t, coe_details) == 45);
static_assert(offsetof(ec_ioctl_slave_t, general_flags) == 46);
static_assert(offsetof(ec_ioctl_slave_t, current_on_ebus) == 48);
static_assert(offsetof(ec_ioctl_slave_t, ports) == 52);
// This also confirms the extent of the port array before it: 52 + 4 * 20 = 132.
static_assert(offsetof(ec_ioctl_slave_t, fmmu_bit) == 132);
static_assert(offsetof(ec_ioctl_slave_t, dc_supported) == 133);
static_assert(offsetof(ec_ioctl_slave_t, dc_range) == 136);
static_assert(offsetof(ec_ioctl_slave_t, has_dc_system_time) == 140);
static_assert(offsetof(ec_ioctl_slave_t, transmission_delay) == 144);
static_assert(offsetof(ec_ioctl_slave_t, al_state) == 148);
static_assert(offsetof(ec_ioctl_slave_t, error_flag) == 149);
static_assert(offsetof(ec_ioctl_slave_t, sync_count) == 150);
static_assert(offsetof(ec_ioctl_slave_t, sdo_count) == 152);
static_assert(offsetof(ec_ioctl_slave_t, sii_nwords) == 156);
static_assert(offsetof(ec_ioctl_slave_t, group) == 160);
static_assert(offsetof(ec_ioctl_slave_t, image) == 224);
static_assert(offsetof(ec_ioctl_slave_t, order) == 288);
static_assert(offsetof(ec_ioctl_slave_t, name) == 352);

static_assert(offsetof(ec_ioctl_slave_sync_t, sync_index) == 4);
static_assert(offsetof(ec_ioctl_slave_sync_t, physical_start_address) == 8);
static_assert(offsetof(ec_ioctl_slave_sync_t, default_size) == 10);
static_assert(offsetof(ec_ioctl_slave_sync_t, control_register) == 12);
static_assert(offsetof(ec_ioctl_slave_sync_t, enable) == 13);
static_assert(offsetof(ec_ioctl_slave_sync_t, pdo_count) == 14);

static_assert(offsetof(ec_ioctl_slave_sync_pdo_t, sync_index) == 4);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_t, pdo_pos) == 8);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_t, index) == 12);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_t, entry_count) == 14);
// Pins the unaligned start of the text, the offset most easily lost when the record is tidied up.
static_assert(offsetof(ec_ioctl_slave_sync_pdo_t, name) == 15);

static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, sync_index) == 4);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, pdo_pos) == 8);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, entry_pos) == 12);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, index) == 16);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, subindex) == 18);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, bit_length) == 19);
static_assert(offsetof(ec_ioctl_slave_sync_pdo_entry_t, name) == 20);

static_assert(offsetof(ec_ioctl_domain_t, data_size) == 4);
static_assert(offsetof(ec_ioctl_domain_t, logical_base_address) == 8);
static_assert(offsetof(ec_ioctl_domain_t, working_counter) == 12);
static_assert(offsetof(ec_ioctl_domain_t, expected_working_counter) == 14);
static_assert(offsetof(ec_ioctl_domain_t, fmmu_count) == 16);

static_assert(offsetof(ec_ioctl_domain_fmmu_t, fmmu_index) == 4);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, slave_config_alias) == 8);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, slave_config_position) == 10);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, sync_index) == 12);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, dir) == 16);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, logical_address) == 20);
static_assert(offsetof(ec_ioctl_domain_fmmu_t, data_size) == 24);

static_assert(offsetof(ec_ioctl_slave_state_t, al_state) == 2);

// The domain-data query's record; it stays in the controller (the target is a controller
// address), so it has no fixed size across the mailbox.
struct ec_ioctl_domain_data_t {
    // No size assertion covers this record, because the pointer makes it 12 bytes with 32-bit
    // addresses and 16 with 64-bit ones; target starts at 8 in both cases.
    std::uint32_t domain_index;  // 0 (in)
    // An input here, whereas data_size of the domain record is reported by the master.
    std::uint32_t data_size;     // 4 (in)
    // A bare address without ownership: copying the record copies the pointer and not the data, so
    // the memory behind it must stay valid for as long as the query uses it.
    std::uint8_t* target;        // 8 (in)
};

}  // namespace zmu::wire
