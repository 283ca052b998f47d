// The configure functions of the device table (ec_slave_configure_device, zmu/ecmaster/ecdrive.h):
// terminals and I/O modules, the two terminals that can serve an axis (EL5101 incremental
// encoder, motor type 120; EL3064 analog input, motor type 122), and the servo drives by vendor.
// Each returns 0, or -2 (PDO configuration refused), -3 (a registration failed), -4 (motor type
// not supported by the drive), -5 (slave information unreadable), -6 (no axis for the drive),
// -7 (unsupported revision).
#pragma once

#include <cstdint>

#include "zmu/ethercat/ecrt.h"
#include "zmu/wire/gdc.h"

namespace zmu::ecmaster {

// The result of a drive's configure function when no axis of the controller takes the drive.
inline constexpr int kEcNoAxisForDrive = -6;

// ---- Terminals and I/O modules (kinds 2, 3: one domain; kind 4: input and output domain) ----

int ec_beckhoff_el1014_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el1804_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el18x9_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el2004_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el2008_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el2202_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el28x8_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el2809_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el4002_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el4132_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el3102_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el3255_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el3008_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el3064_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el5001_rev_0001_configure(ec_slave_config_t* sc, ec_domain_t* d,
                                          std::int32_t* offsets);
int ec_beckhoff_el5001_rev_03fc_configure(ec_slave_config_t* sc, ec_domain_t* d,
                                          std::int32_t* offsets);
int ec_beckhoff_el5001_rev_03fd_configure(ec_slave_config_t* sc, ec_domain_t* d,
                                          std::int32_t* offsets);
int ec_beckhoff_el5001_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_el5032_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_QL_QLDX4410Rev3_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_QL_QLDX4410Rev4_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_QL_QLDX4410_8Rev4_configure(ec_slave_config_t* sc, ec_domain_t* d, std::int32_t* offsets);
int ec_beckhoff_ek1814_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                 std::int32_t* offsets);
int ec_beckhoff_el2819_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                 std::int32_t* offsets);
int ec_beckhoff_EP2316_0003_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                      std::int32_t* offsets);
int ec_beckhoff_el5101_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                 std::int32_t* offsets);
int ec_QL_QLM5501_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                            std::int32_t* offsets);
int ec_zqn_omron_io_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                              std::int32_t* offsets);

// ---- Terminal axes ----------------------------------------------------------------------------

// Per axis: bit 0 = the bound EL5101 is revision 0x00010000 (16-bit counter); bits 8 and 9 the
// latch kind (1: control byte 2, 2: control byte 8, else 1).
extern std::int32_t el5101_device_config[26];
int ec_el5101_configure(int axis, const ec_slave_info_t* info);
int ec_el3064_configure(int axis, const ec_slave_info_t* info);

// ---- Servo drives (kind 5) --------------------------------------------------------------------

int ec_copleycontrols_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                std::int32_t* offsets, int drive_type);
int ec_kollmorgen_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                            std::int32_t* offsets, int drive_type);
int ec_hiwin_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                       std::int32_t* offsets, int drive_type);
int ec_lti_servoj_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                            std::int32_t* offsets, int drive_type);
int ec_omron_r88d_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                            std::int32_t* offsets, int drive_type);
int ec_indradrivecs_hsc01_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                    std::int32_t* offsets, int drive_type);
int ec_beckhoff_el7211_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                 std::int32_t* offsets, int drive_type);
int ec_panasonic_minas_a5b_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                     std::int32_t* offsets, int drive_type);
int ec_trinamic_tmcm1310_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                                   std::int32_t* offsets, int drive_type);
int ec_delta_asda_b3_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                               std::int32_t* offsets, int drive_type);
int ec_mitsubishi_melservo_j5g_rj_configure(ec_slave_config_t* sc, ec_domain_t* in,
                                            ec_domain_t* out, std::int32_t* offsets,
                                            int drive_type);
int ec_zqn_kx5512_configure(ec_slave_config_t* sc, ec_domain_t* in, ec_domain_t* out,
                            std::int32_t* offsets, int drive_type);

}  // namespace zmu::ecmaster
