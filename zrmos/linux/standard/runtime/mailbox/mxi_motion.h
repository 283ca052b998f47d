// The host commands of the motion, spooler and recording family: the path moves 41 to 52, 111,
// 2001, 2002, 2012 to 2014 and 2003, the jogs 36 to 40 and 103, 2056, the move stop 102, the
// spooler commands 53 to 55, 96, 99, 112, 120 to 122 and 246, and the open-loop step 135. The
// dispatcher has already selected the sections; a handler reads its parameters with the link
// primitives (mxi.h), checks every axis number, list count and length where it enters, and
// writes its replies and its result word; the dispatcher clears the command word.
//
// A command that fails a check changes nothing and answers -1 with a log line. Every handler
// reaches the axis controllers through MxiMotionServicesOf(), so that tests can record what the
// controller was asked to do. A function of the path interpolation that is null (spline points,
// spline execution) leaves its commands unknown: they are answered as unknown numbers and read
// nothing (with the function bound, the same handler parses them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "startup/records.h"
#include "zmu/motion/spooler.h"

struct MxiMotionServices {
    // Jogs (user units; one value per listed axis where the jog takes one).
    std::int32_t (*MFjr)(std::int32_t n, const std::int32_t* axes, const double* values);
    std::int32_t (*MFja)(std::int32_t n, const std::int32_t* axes, const double* values);
    std::int32_t (*MFjhi)(std::int32_t n, const std::int32_t* axes, const double* values);
    std::int32_t (*MFjhl)(std::int32_t n, const std::int32_t* axes);
    std::int32_t (*MFjhr)(std::int32_t n, const std::int32_t* axes);
    std::int32_t (*MFjs)(std::int32_t n, const std::int32_t* axes);
    std::uint32_t (*MFaccstop)(std::int32_t n, const std::int32_t* axes);
    // Spoolers.
    void (*MFssms)(std::int32_t n, const std::int32_t* axes);
    void (*MFsstps)(std::int32_t n, const std::int32_t* axes);
    void (*MFsdels)(std::int32_t n, const std::int32_t* axes);
    void (*MFssf)(std::int32_t n, const std::int32_t* axes, std::int32_t subcode, double value,
                  std::int32_t lineorpcap);
    zmu::motion::SpoolStatus (*MFspd)(int axis, std::int32_t n, const double* values);
    zmu::motion::SpoolStatus (*MFspvtd)(int axis, std::int32_t n, const double* triples);
    zmu::motion::SpoolStatus (*MFspda)(int axis, std::int32_t n, std::int32_t firstpcap,
                                       const double* values);
    zmu::motion::SpoolStatus (*MFspdr)(int axis, std::int32_t n, std::int32_t firstpcap,
                                       const double* values);
    // Open-loop step output (the 20-byte record of wire::OpenLoopStepRecord).
    void (*CTRLRolsr)(const std::byte* record);

    // Path interpolation: the axis count, the entries (flags in bits 28 to 31), the record after
    // the list (24 or 48 bytes), one double per listed axis (null for the circles without them),
    // the move mode record and the command number.
    void (*MFml)(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                 const double* values, MoveModeRecord* mode, std::int32_t command);
    void (*MFmh)(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                 const double* values, MoveModeRecord* mode, std::int32_t command);
    void (*MFmlk)(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                  const double* values, MoveModeRecord* mode, std::int32_t command);
    // Spline points of a chained sequence (2001, 2002), in the same form.
    void (*MFmlkSpline)(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                        const double* values, MoveModeRecord* mode, std::int32_t command);
    // 3-D circle: the 48-byte record followed by its 4 doubles (80 bytes).
    void (*MFmc3d)(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                   MoveModeRecord* mode);
    void (*MFms)(std::int32_t n, const std::int32_t* axes);
    // End velocity of the queued sequence (path units per sample), with the PcapIndex.
    void (*MFsstvl)(std::int32_t n, const std::int32_t* axes, const double* vend,
                    std::int32_t pcapindex);
    // Spooler function 2001: the end of a chained sequence (no element).
    void (*MFssfEndSequence)(std::int32_t n, const std::int32_t* axes, double value,
                             std::int32_t pcapindex);
    // Spline execution: 3 doubles of its head, then one double per listed axis.
    void (*MFexesspline)(std::int32_t n, const std::int32_t* axes, const double* head,
                         const double* values);
};

// The table in use, filled at module start (BindSubsystems, bind.h); tests replace entries and
// put them back.
MxiMotionServices& MxiMotionServicesOf();

// True when the command was served (or refused); false hands it back to the dispatcher's
// unknown path.
bool MxiMotionCommand(std::int32_t command);

// A spooler function on a list of axes (host command 112 and the block command's sub-code 1):
// false when no part serves its sub-code.
bool MxiSpoolerFunction(std::int32_t n, const std::int32_t* axes, std::int32_t subcode,
                        double value, std::int32_t pcapindex);
