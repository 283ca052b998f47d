#include "drivers/chardev.h"

int axrt_init_module() {
    return 0;
}
void axrt_cleanup_module() {}
int zrmos_register_sysctl() {
    return 0;
}
void zrmos_unregister_sysctl() {}

bool mxi_axrt_rdap(std::int32_t) {
    return false;
}
