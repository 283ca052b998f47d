// ecbus: the EtherCAT bus of a running controller card, as the host sees it through
// libzmut5.so: the slaves (ring position, AL state, identity, name) with their sync managers,
// PDOs and entries, the domains with working counters and FMMUs, and a hex dump of a domain's
// process data.
//
//   ecbus [--card N] [--data DOMAIN] [--quiet-pdos]
//
// The card is the N-th card the library finds (ZMU_VCARDS names the virtual cards). Exit status
// 0, 1 when the card has no EtherCAT pass-through or no master, 2 on a bad command line.
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "zmu/wire/ethercat.h"
#include "zmut5.h"

namespace {

namespace wire = zmu::wire;

const char* AlState(unsigned s) {
    switch (s & 0x0F) {
        case 1: return "INIT";
        case 2: return "PREOP";
        case 3: return "BOOT";
        case 4: return "SAFEOP";
        case 8: return "OP";
        default: return "???";
    }
}

void Syncs(std::int32_t h, std::int32_t pos, const wire::ec_ioctl_slave_t& s) {
    for (std::int32_t sm = 0; sm < s.sync_count; ++sm) {
        wire::ec_ioctl_slave_sync_t y{};
        if (ec_mxi_ioctl_slave_sync(h, pos, sm, &y) != 0) continue;
        std::printf("  SM%d: PhysAddr 0x%04X, DefaultSize %4u, ControlRegister 0x%02X, Enable %u\n",
                    sm, y.physical_start_address, y.default_size, y.control_register, y.enable);
        for (std::int32_t p = 0; p < y.pdo_count; ++p) {
            wire::ec_ioctl_slave_sync_pdo_t d{};
            if (ec_mxi_ioctl_slave_sync_pdo(h, pos, sm, p, &d) != 0) continue;
            std::printf("    PDO 0x%04X \"%.64s\"\n", d.index, d.name);
            for (std::int32_t e = 0; e < d.entry_count; ++e) {
                wire::ec_ioctl_slave_sync_pdo_entry_t n{};
                if (ec_mxi_ioctl_slave_sync_pdo_entry(h, pos, sm, p, e, &n) != 0) continue;
                std::printf("      PDO entry 0x%04X:%02X, %2u bit, \"%.64s\"\n", n.index,
                            n.subindex, n.bit_length, n.name);
            }
        }
    }
}

void Dump(const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); i += 16) {
        std::printf("  %04zX:", i);
        for (std::size_t j = i; j < data.size() && j < i + 16; ++j) std::printf(" %02X", data[j]);
        std::printf("\n");
    }
}

void Domain(std::int32_t h, std::int32_t index, bool dump) {
    wire::ec_ioctl_domain_t d{};
    if (ec_mxi_ioctl_domain(h, index, &d) != 0) return;
    std::printf("Domain%d: LogBaseAddr 0x%08X, Size %6u, WorkingCounter %u/%u\n", index,
                d.logical_base_address, d.data_size, d.working_counter, d.expected_working_counter);
    for (std::uint32_t f = 0; f < d.fmmu_count; ++f) {
        wire::ec_ioctl_domain_fmmu_t m{};
        if (ec_mxi_ioctl_domain_fmmu(h, index, static_cast<std::int32_t>(f), &m) != 0) continue;
        std::printf("  SlaveConfig %u:%u, SM%u (%s), LogAddr 0x%08X, Size %u\n",
                    m.slave_config_alias, m.slave_config_position, m.sync_index,
                    m.dir == 1 ? "Output" : "Input", m.logical_address, m.data_size);
    }
    if (!dump || d.data_size == 0) return;
    std::vector<std::uint8_t> data(d.data_size);
    if (ec_mxi_ioctl_domain_data(h, index, static_cast<std::int32_t>(d.data_size), data.data()) == 0)
        Dump(data);
}

// A whole decimal number from `low` to `high`, without the locale.
bool Number(const char* text, std::int32_t low, std::int32_t high, std::int32_t& out) {
    const std::string_view s = text;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v < low || v > high) return false;
    out = v;
    return true;
}

int Usage(std::FILE* to, int code) {
    std::fprintf(to, "usage: ecbus [--card N] [--data DOMAIN] [--quiet-pdos]\n"
                     "Lists the EtherCAT bus of the controller on card N (0 to 255, default 0); "
                     "--data also prints the process data of DOMAIN.\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t card = 0;
    std::int32_t data_domain = -1;
    bool pdos = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help") return Usage(stdout, 0);
        if (a == "--quiet-pdos") {
            pdos = false;
            continue;
        }
        const bool card_option = a == "--card", data_option = a == "--data";
        if (!card_option && !data_option) {
            std::fprintf(stderr, "ecbus: unknown option '%s'\n", argv[i]);
            return Usage(stderr, 2);
        }
        if (i + 1 >= argc || !Number(argv[i + 1], 0, card_option ? 255 : INT32_MAX, card_option ? card : data_domain)) {
            std::fprintf(stderr, "ecbus: bad %s '%s'\n", argv[i], i + 1 < argc ? argv[i + 1] : "");
            return Usage(stderr, 2);
        }
        ++i;
    }
    MsgToScreen(0);
    const uint32_t ids[] = {0x461111AB, 0x0180102F};
    int32_t found = 0;
    if (zr_FindPciCards(ids, 2, &found) != 0 || zr_SelectPciCard(card) != 0 || zrMXI_Open(card) != 0) {
        std::fprintf(stderr, "ecbus: card %d cannot be opened\n", card);
        return 1;
    }
    // The probe waits only about 3 ms; a busy controller gets a few tries.
    bool option = false;
    for (int i = 0; i < 20 && !option; ++i) option = ec_chk_option() == 1;
    if (!option) {
        std::fprintf(stderr, "ecbus: the controller has no EtherCAT pass-through\n");
        return 1;
    }
    const std::int32_t h = ec_mxi_attach_master(0);
    wire::ec_ioctl_master_t m{};
    if (h == 0 || ec_mxi_ioctl_master(h, &m) != 0) {
        std::fprintf(stderr, "ecbus: the controller has no EtherCAT master\n");
        return 1;
    }
    std::printf("Master0: Link %s, Slaves %u, Domains %u, Frames sent %llu, received %llu\n",
                m.link_state ? "UP" : "DOWN", m.slave_count, m.domain_count,
                static_cast<unsigned long long>(m.tx_count),
                static_cast<unsigned long long>(m.rx_count));
    for (std::uint32_t i = 0; i < m.slave_count; ++i) {
        wire::ec_ioctl_slave_t s{};
        const auto pos = static_cast<std::int32_t>(i);
        if (ec_mxi_ioctl_slave(h, pos, &s) != 0) continue;
        std::printf("%3u  %-6s%s 0x%08X 0x%08X 0x%08X  %.64s\n", s.position, AlState(s.al_state),
                    s.error_flag ? "+E" : "  ", s.vendor_id, s.product_code, s.revision_number,
                    s.name);
        if (pdos) Syncs(h, pos, s);
    }
    for (std::uint32_t d = 0; d < m.domain_count; ++d)
        Domain(h, static_cast<std::int32_t>(d), static_cast<std::int32_t>(d) == data_domain);
    ZmuClose();
    return 0;
}
