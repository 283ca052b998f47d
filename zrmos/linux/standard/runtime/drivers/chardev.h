// The character device "axrt" and the sysctl status tree, registered after start-up and removed
// at unload, and the axis snapshot the device path serves to the dispatcher.
//
// Filled by the character-device driver and the control socket of the status tree; until they
// are built registration succeeds and serves nothing, and the device path has no axis snapshot.
#pragma once

#include <cstdint>

int axrt_init_module();
void axrt_cleanup_module();
int zrmos_register_sysctl();
void zrmos_unregister_sysctl();

// Command 85 on the device path: the axis snapshot of the character device, with its reply and
// result word. False while the character device does not serve it (the dispatcher then answers
// the command as unknown).
bool mxi_axrt_rdap(std::int32_t command);
