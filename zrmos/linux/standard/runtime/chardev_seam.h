// Seam: the character device "axrt" and the sysctl status tree, registered after start-up and
// removed at unload. Their issue replaces this file; until then registration succeeds and
// serves nothing.
#pragma once

int axrt_init_module();
void axrt_cleanup_module();
int zrmos_register_sysctl();
void zrmos_unregister_sysctl();
