// ecbus: the EtherCAT bus of a running controller card, as the host sees it through
// libzmut5.so: the slaves (ring position, AL state, identity, name) with their sync managers,
// PDOs and entries, the domains with working counters and FMMUs, and a hex dump of a domain's
// process data.
//
//   ecbus --card N [--data DOMAIN] [--quiet-pdos]
//
// N is the virtual card's number, the one `zmuboard --card N` runs. Exit status 0, 1 when the
// card has no running controller (said as such), no EtherCAT pass-through, no master or no such
// domain, 2 on a bad command line.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../common/one_card.h"
#include "zmu/wire/ethercat.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

namespace {

namespace wire = zmu::wire;

// Turns the low four bits of an AL state into its name, so a higher bit set beside the state does
// not change the result: 0x14 gives SAFEOP, as 0x04 does. The caller takes the error mark from a
// separate field. The names are string literals, so the pointer stays valid.
const char* AlState(unsigned s) {
    switch (s & 0x0F) {
        case 1:
            return "INIT";
        case 2:
            return "PREOP";
        case 3:
            return "BOOT";
        case 4:
            return "SAFEOP";
        case 8:
            return "OP";
        default:
            return "???";
    }
}

// Walks three nested levels, sync manager, PDO and entry, where each record read gives the count
// for the loop inside it. A record that cannot be read is skipped with everything below it, and
// the walk goes on with the next one at the same level.
void Syncs(std::int32_t h, std::int32_t pos, const wire::ec_ioctl_slave_t& s) {
    for (std::int32_t sm = 0; sm < s.sync_count; ++sm) {
        wire::ec_ioctl_slave_sync_t y{};
        if (ec_mxi_ioctl_slave_sync(h, pos, sm, &y) != 0) continue;
        std::printf("  SM%d: PhysAddr 0x%04X, DefaultSize %4u, ControlRegister 0x%02X, Enable %u\n",
                    sm, y.physical_start_address, y.default_size, y.control_register, y.enable);
        for (std::int32_t p = 0; p < y.pdo_count; ++p) {
            wire::ec_ioctl_slave_sync_pdo_t d{};
            if (ec_mxi_ioctl_slave_sync_pdo(h, pos, sm, p, &d) != 0) continue;
            // The precision in %.64s stops after 64 characters, even when no null byte ends the
            // name within them.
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

// Writes 16 bytes to a row, each row led by its offset from the start of the domain's data, not by
// a logical address. 20 bytes give row 0000 with 16 values and row 0010 with 4; empty data prints
// nothing.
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
        // Only direction 1 is shown as Output; any other value reads as Input.
        std::printf("  SlaveConfig %u:%u, SM%u (%s), LogAddr 0x%08X, Size %u\n",
                    m.slave_config_alias, m.slave_config_position, m.sync_index,
                    m.dir == 1 ? "Output" : "Input", m.logical_address, m.data_size);
    }
    if (!dump || d.data_size == 0) return;
    // The buffer takes its length from the record just read, and the same length goes to the call
    // below, so the two must stay equal.
    std::vector<std::uint8_t> data(d.data_size);
    if (ec_mxi_ioctl_domain_data(h, index, static_cast<std::int32_t>(d.data_size), data.data()) ==
        0)
        Dump(data);
}

constexpr const char* kUsage = "usage: ecbus --card N [--data DOMAIN] [--quiet-pdos]\n";

int Help() {
    std::printf(
        "%sLists the EtherCAT bus of the controller on virtual card N (the number zmuboard\n"
        "--card N runs) through libzmut5.so: the master, every slave with its sync managers,\n"
        "PDOs and entries, and the domains with their FMMUs.\n"
        "  --data DOMAIN  also a hex dump of that domain's process data\n"
        "  --quiet-pdos   no sync managers, PDOs and entries\n"
        "Exit: 0 listed, 1 no controller, no EtherCAT or no such domain, 2 bad command line.\n",
        kUsage);
    return 0;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ecbus: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// A whole decimal number from low to high.
bool Number(std::string_view text, int low, int high, std::int32_t& value) {
    // from_chars skips no blanks and takes no plus sign, and the end test refuses trailing
    // characters, so "12x" and an empty text both fail. A number outside the range is already
    // stored in value when false is returned, so callers must not use it then.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// -1 stands for "not given" in both numbers; it cannot clash with a given one, since Parse accepts
// values from 0 up.
struct Command {
    std::int32_t card = -1;
    std::int32_t data_domain = -1;
    bool pdos = true;
};

// The command line, or the exit status of a wrong one.
int Parse(int argc, char** argv, Command& c) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool takes_value = a == "--card" || a == "--data";
        // This test must come before the branches that read argv[++i], which rely on a next word
        // being there.
        if (takes_value && i + 1 >= argc) return Usage(std::string(a) + " needs a value");
        if (a == "--card") {
            // The increment consumes the value, so argv[i] in the message is the refused value and
            // not the option. When an option is repeated, the last one counts.
            if (!Number(argv[++i], 0, 255, c.card))
                return Usage("--card " + std::string(argv[i]) +
                             ": not a card number from 0 to 255");
        } else if (a == "--data") {
            // Only the form and the range are checked here; whether the domain exists is known
            // once the master has been read.
            if (!Number(argv[++i], 0, 0xFFFF, c.data_domain))
                return Usage("--data " + std::string(argv[i]) + ": not a domain number");
        } else if (a == "--quiet-pdos") {
            c.pdos = false;
        } else {
            return Usage("unknown option '" + std::string(a) + "'");
        }
    }
    if (c.card < 0) return Usage("--card N is needed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("ecbus");
    // Help is looked for before parsing, so it wins even on a command line that Parse would
    // refuse.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return Help();
    Command c;
    if (const int status = Parse(argc, argv, c); status != 0) return status;
    const std::int32_t data_domain = c.data_domain;
    const bool pdos = c.pdos;
    // A card whose controller does not run has no pass-through to ask.
    if (!zmu::tools::ControllerRuns("ecbus", static_cast<unsigned>(c.card))) return 1;
    // The variable has to be set before the card search below, because index 0 means this card
    // only when the search is narrowed to it.
    zmu::tools::SearchOnlyCard(static_cast<unsigned>(c.card));
    MsgToScreen(0);
    const uint32_t ids[] = {0x461111AB, 0x0180102F};
    int32_t found = 0;
    // The steps run in this order and stop at the first failure; a search that succeeds but finds
    // no card counts as one.
    if (zr_FindPciCards(ids, 2, &found) != 0 || found < 1 || zr_SelectPciCard(0) != 0 ||
        zrMXI_Open(0) != 0) {
        std::fprintf(
            stderr,
            "ecbus: card %d: no board program runs it (start one with zmuboard --card %d)\n",
            c.card, c.card);
        return 1;
    }
    // The probe waits only about 3 ms; a busy controller gets a few tries.
    bool option = false;
    // Stops at the first positive answer; 20 tries of about 3 ms make some 60 ms at worst.
    for (int i = 0; i < 20 && !option; ++i) option = ec_chk_option() == 1;
    if (!option) {
        std::fprintf(stderr, "ecbus: the controller has no EtherCAT pass-through\n");
        return 1;
    }
    const std::int32_t h = ec_mxi_attach_master(0);
    wire::ec_ioctl_master_t m{};
    // A zero handle counts as no master, and the test order keeps it from reaching the ioctl.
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
    // Without --data the number is -1, which no index equals, so nothing is dumped; otherwise at
    // most one domain is.
    for (std::uint32_t d = 0; d < m.domain_count; ++d)
        Domain(h, static_cast<std::int32_t>(d), static_cast<std::int32_t>(d) == data_domain);
    ZmuClose();
    // Checked after the listing, so a wrong domain number still shows the bus before status 1.
    // With 2 domains, --data 2 fails and the message names 0 to 1. The sign test comes first
    // because -1 cast to unsigned would exceed any real count.
    if (data_domain >= 0 && static_cast<std::uint32_t>(data_domain) >= m.domain_count) {
        std::fprintf(stderr, "ecbus: --data %d: the master has %u domains (0 to %d)\n", data_domain,
                     m.domain_count, static_cast<int>(m.domain_count) - 1);
        return 1;
    }
    return 0;
}
