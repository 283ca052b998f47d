// The ID-code table of the Interbus devices, in lookup order; the end entry (ID 0) comes last.
#include "zmu/diagctrl/interbus.h"

namespace zmu::diagctrl::ibs {

namespace {

// No ID occurs twice, so the order of rows doesn't change what LookupId finds today; a second row
// with the same ID would be hidden by the first. The rows aren't sorted by ID (52 stands before
// 1), so a binary search would not work here. The end entry has to stay last because LookupId
// returns the last element for unlisted IDs. Names may be longer than the 12 columns QplReport
// gives them: that width is a minimum, so "SYSTEM COUPLER" with its 14 characters is printed
// whole.
constexpr IdEntry kIds[] = {
    {4, "BK", "BK with INTERBUS (local) bus branch"},
    {8, "BK", "BK with 2-wire (local) bus branch"},
    {11, "BK", "BK with Digital Input/Output"},
    {12, "BK", "BK with INTERBUS remote bus branch"},
    {52, "BK", "BK with 8-wire (local) bus branch"},
    {1, "DO", "Digital module with output data"},
    {2, "DI", "Digital module with input data"},
    {3, "DIO", "Digital module with input and output data"},
    {5, "ISO valve", "ISO valve manifolds"},
    {13, "DO", "Digital Output mit Profil"},
    {14, "DI", "Digital Input mit Profil"},
    {47, "DIO", "Digital Input/Output mit Profil"},
    {49, "AO", "Analog module with output data"},
    {50, "AI", "Analog module with input data"},
    {51, "AIO", "Analog module with input and output data"},
    {53, "AO", "Analog Output with Profil"},
    {54, "ENCOM", "ENCOM with input data"},
    {55, "ENCOM", "ENCOM with input and output data"},
    {56, "Special", "µP_Not_Ready (with register locking) remote bus"},
    {58, "AI", "Analog Input with Profil"},
    {59, "AIO", "Analog Input/Output with Profil"},
    {60, "Special", "µP_Not_Ready (without register locking) remote bus"},
    {224, "DRIVECOM", "DRIVECOM (2 PCP words)"},
    {225, "DRIVECOM", "DRIVECOM (4 PCP words)"},
    {227, "DRIVECOM", "DRIVECOM (1 PCP word)"},
    {228, "PCP/2", "PCP-Teilnehmer (2 PCP words) und Profil )1"},
    {229, "PCP/4", "PCP-Teilnehmer, vier PCP Worte und Profil )1"},
    {231, "PCP/1 F3", "PCP-Teilnehmer, ein PCP Wort und Profil"},
    {232, "SYSTEM COUPLER", "System Coupler (2 PCP words)"},
    {233, "SYSTEM COUPLER", "System Coupler (2 PCP words)"},
    {240, "PA channel", "Module with parameter channel (2 PCP words)"},
    {241, "PA channel", "Module with parameter channel (4 PCP words)"},
    {243, "PA channel", "Module with parameter channel (1 PCP word)"},
    {244, "PCP/2", "ENCOM (2 PCP words) )1"},
    {245, "PCP/4", "ENCOM Gerät mit vier PCP-Worten )1"},
    {247, "PCP/1 F3", "ENCOM (1 PCP word)"},
    {83, "AI²O²",
     "Analog modules with analog input and analog output data and Digital parameter data"},
    {91, "AO²I", "Analog modules with analog output data and Digital parameter data"},
    {95, "AI²O", "Analog modules with analog input data and Digital parameter data"},
    {99, "AI²O² Loop",
     "Analog modules with analog input and analog output data and Digital parameter data"},
    {102, "ENCOM", "ENCOM with input data"},
    {103, "ENCOM", "ENCOM with input and output data"},
    {104, "Special Loop", "µP_Not_Ready (with register locking), local bus"},
    {107, "AO²I Loop", "Analog modules with analog output data and Digital parameter data"},
    {108, "Special Loop", "µP_Not_Ready (without register locking), local bus"},
    {111, "AI²O Loop", "Analog modules with analog input data and Digital parameter data"},
    {113, "AO-IBS Loop", "Analog modules with output data"},
    {114, "AI-IBS Loop", "Analog modules with input data"},
    {115, "AIO-IBS Loop", "Analog modules with input and output data"},
    {116, "IBS Loop", "INTERBUS Loop Chip, mode invalid )2"},
    {120, "Special Loop", "µP_Not_Ready (with register locking), local bus"},
    {121, "AO", "Analog Output mit Profil"},
    {122, "AI", "Analog Input mit Profil"},
    {123, "AIO", "Analog Input/Output mit Profil"},
    {125, "AO", "Analog modules with output data"},
    {126, "AI", "Analog modules with input data"},
    {127, "AIO", "Analog modules with input and output data"},
    {177, "DO-IBS Loop", "Digital module with output data"},
    {178, "DI-IBS Loop", "Digital module with input data"},
    {179, "DIO- IBS Loop", "Digital module with input and output data"},
    {181, "DO", "Digital Output mit Profil"},
    {182, "DI", "Digital Input mit Profil"},
    {189, "DO", "Digital module with output data"},
    {190, "DI", "Digital module with input data"},
    {191, "DIO", "Digital module with input and output data"},
    {187, "Wrenching Contr.", "Wrenching controllers"},
    {183, "DIO", "Digital Input/Output mit Profil"},
    {192, "DRIVECOM", "DRIVECOM (2 PCP words)"},
    {193, "DRIVECOM", "DRIVECOM (4 PCP words)"},
    {195, "DRIVECOM", "DRIVECOM (1 PCP word)"},
    {204, "SYSTEM COUPLER", "System Coupler (2 PCP words)"},
    {205, "SYSTEM COUPLER", "System Coupler (4 PCP words)"},
    {207, "SYSTEM COUPLER", "System Coupler (1 PCP words)"},
    {208, "PA channel Loop", "Modules with parameter channel (2 PCP words)"},
    {209, "PA channel Loop", "Modules with parameter channel (4 PCP words)"},
    {211, "PA channel Loop", "Modules with parameter channel (1 PCP word)"},
    {212, "PCP/2", "ENCOM Gerät mit zwei PCP-Worten )1"},
    {213, "PCP/4", "ENCOM Gerät mit vier PCP-Worten )1"},
    {215, "PCP/1", "ENCOM Gerät mit einem PCP Wort"},
    {216, "PCP/2", "PCP-Teilnehmer, zwei PCP Worte und Profil )1"},
    {217, "PCP/4", "PCP-Teilnehmer, vier Worte und Profil )1"},
    {219, "PCP/1", "PCP Teilnehmer, ein PCP Wort und Profil"},
    {220, "PA channel", "Modules with parameter channel (2 PCP words)"},
    {221, "PA channel", "Modules with parameter channel (4 PCP words)"},
    {223, "PA channel", "Modules with parameter channel (1 PCP word)"},
    {0, "Unknown", "Device not contained in device list"},
};

}  // namespace

// The span includes the end entry, so a caller that lists the known devices has to leave out the
// row with ID 0. It refers to a constant with static lifetime and can be kept without copying the
// table.
std::span<const IdEntry> IdTable() {
    return kIds;
}

// A linear search that always yields an entry, so callers use name and description without
// checking. The texts are for display: the transfer direction and the segment rule come from the
// bits of the ID itself, in DeviceImage and IsSegmentDevice, and an unlisted ID still gets its
// proper image and process data. ID 6, for example, has no row and is named "Unknown", yet its bit
// 2 makes it an input device.
const IdEntry& LookupId(int id) {
    for (const IdEntry& e : kIds)
        if (e.id == id) return e;
    // Reached for unlisted IDs; ID 0 finds the same entry in the loop. The entry's own id is then
    // 0 and not the one asked for, which is why DeviceText and QplReport print the ID from the
    // Device record. Appending a row after the end entry would make that row the answer for
    // unknown devices.
    return kIds[std::size(kIds) - 1];
}

}  // namespace zmu::diagctrl::ibs
