/*
 * Answers variable access by number without holding any value: whatever is written is dropped, and
 * a later read still gives zero. MFaqwDouble and the indexed functions do so without a message.
 */
#include "mfaq_seam.h"

#include "zmu/board/log.h"

using zmu::board::printk;

double MFaqrDouble(std::int32_t number, std::int32_t) {
    printk(KERN_ERR "Error MFaqrDouble() = %i\n", number);
    return 0.0;
}

std::int32_t MFaqrInt(std::int32_t number, std::int32_t) {
    printk(KERN_ERR "Error MFaqrInt() = %i\n", number);
    return 0;
}

std::int32_t MFaqrBool(std::int32_t number, std::int32_t, std::int32_t) {
    printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
    return 0;
}

void MFaqwDouble(std::int32_t, std::int32_t, double) {}

void MFaqwInt(std::int32_t number, std::int32_t, std::int32_t) {
    printk(KERN_ERR "opcode in MFaqwInt: %i\n", number);
}

void MFaqwBool(std::int32_t number, std::int32_t, std::int32_t, std::int32_t) {
    printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
}

// The result is set to 0 although the status is 1, so the caller's variable is defined but only
// the status shows the failure. The pointer must not be null.
std::int32_t MFaqrIntNdx(std::int32_t, std::int32_t, std::int32_t, std::int32_t* result) {
    *result = 0;
    return 1;
}

std::int32_t MFaqwIntNdx(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 1;
}

std::int32_t MFaqrDoubleNdx(std::int32_t, std::int32_t, std::int32_t, double* result) {
    *result = 0.0;
    return 1;
}

std::int32_t MFaqwDoubleNdx(std::int32_t, std::int32_t, std::int32_t, double) {
    return 1;
}
