// Seam: the system-variable functions by number (read and write of axis and system variables,
// plain and indexed), which the dispatcher calls for the value commands and the task
// interpreter for its qualifiers.
//
// The system-variable issue replaces this file. Until then every number is unknown: the reads
// log their message and give 0, MFaqwInt and MFaqwBool log theirs, and the indexed functions
// answer status 1 (unknown number).
#pragma once

#include <cstdint>

double MFaqrDouble(std::int32_t number, std::int32_t axis);
std::int32_t MFaqrInt(std::int32_t number, std::int32_t axis);
// `bit` counts from 1 (0 selects no bit); 0 to 32.
std::int32_t MFaqrBool(std::int32_t number, std::int32_t axis, std::int32_t bit);
void MFaqwDouble(std::int32_t number, std::int32_t axis, double value);
void MFaqwInt(std::int32_t number, std::int32_t axis, std::int32_t value);
void MFaqwBool(std::int32_t number, std::int32_t axis, std::int32_t bit, std::int32_t value);

// Indexed variables: 0 success, 1 unknown number, 2 unknown index.
std::int32_t MFaqrIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t* result);
std::int32_t MFaqwIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t value);
std::int32_t MFaqrDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double* result);
std::int32_t MFaqwDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double value);
