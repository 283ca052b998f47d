// The tables of zmu/ecmaster/ecdrive.h and their plain accessors.
#include "zmu/ecmaster/ecdrive.h"

namespace zmu::ecmaster {

// Keeps the per-axis and per-position state that slave configuration fills in and the cyclic drive
// and encoder code reads back. The accessors check their index first: setters ignore one out of
// range, getters answer null or 0.
EcSlaveDeviceInfo ec_slave_device_info[kEcSlaveInfoEntries];
std::int32_t ec_pdo_slave_offsets[kEcPositions][kEcOffsetWords];
std::int32_t ec_ds402_drive_pdo_offset[kEcAxes][kPdoFields];
std::int32_t ec_ds402_drivetype[kEcAxes];
std::int32_t encoder_mode[kEcAxes];
std::int32_t ds402_tpf[kEcAxes];
std::int32_t ds402_tps[kEcAxes];

int ec_slave_set_axis_assignment(int axis, ec_slave_config_t* sc) {
    if (axis < 0 || axis >= kEcAxes) return 0;
    ec_slave_device_info[axis].sc = sc;
    ec_slave_device_info[axis].online = 1;
    return 0;
}

ec_slave_config_t* ec_get_axis_sc(int index) {
    if (index < 0 || index >= kEcSlaveInfoEntries) return nullptr;
    return ec_slave_device_info[index].sc;
}

int ec_ds402_drive_invalidate_pdo_offsets() {
    // Since 0 is a valid byte offset, -1 marks a field as not mapped. This has to run before
    // registration, as it wipes offsets already stored.
    for (auto& record : ec_ds402_drive_pdo_offset)
        for (std::int32_t& offset : record) offset = -1;
    return 0;
}

int ec_ds402_set_encoder_mode(int axis, int mode) {
    if (axis >= 0 && axis < kEcAxes) encoder_mode[axis] = mode;
    return 0;
}

int ec_ds402_get_encoder_mode(int axis) {
    return axis >= 0 && axis < kEcAxes ? encoder_mode[axis] : 0;
}

}  // namespace zmu::ecmaster
