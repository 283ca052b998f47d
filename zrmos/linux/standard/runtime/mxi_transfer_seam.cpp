/*
 * Declines each command by returning false, on either path.
 */
#include "mxi_transfer_seam.h"

bool MxiTransferCommand(std::int32_t, int) {
    return false;
}
