/*
 * Constant answers for the object-interface, character-device and EtherCAT calls: no state is kept
 * and no argument is read, and the one write is the cleared handle cell in
 * DeviceObjSetHandleInvalid.
 */
#include "download_seam.h"

#include <cerrno>

std::int32_t HandleATDescriptor(zmu::wire::ATDescriptor*, void*, std::int32_t) {
    return zmu::wire::kObjUnknownType;
}

// The cell is written without a null check, so the pointer must be valid; clearing a cell that is
// already 0 also gives 1.
std::int32_t DeviceObjSetHandleInvalid(std::int32_t* handle) {
    *handle = 0;
    return 1;
}

bool mxi_axrt_rdap(std::int32_t) {
    return false;
}

std::int32_t ecrt_attach_master(std::int32_t) {
    return 0;
}
std::int32_t ec_ioctl_master(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_slave(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_slave_sync(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_slave_sync_pdo(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_slave_sync_pdo_entry(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_domain(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_domain_fmmu(std::int32_t, void*) {
    return -ENODEV;
}
std::int32_t ec_ioctl_slave_state(std::int32_t, void*) {
    return -ENODEV;
}
// Nothing is copied, even for a size of 0, so the caller must test the result before reading
// target.
std::int32_t ec_ioctl_domain_data(std::int32_t, std::uint32_t, std::uint32_t, void*) {
    return -ENODEV;
}

std::int32_t getSlaveAL(std::int32_t) {
    // -1 can't equal 8, so a test for the operational state fails for every slave number.
    return -1;
}
std::int32_t getECErrorCode(std::int32_t) {
    return -1;
}
std::int32_t setDebugLevel(std::int32_t) {
    return -12;
}
void ec_ds402_setup_simulation() {}
