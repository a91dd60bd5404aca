// The exit statuses of the command line: one table, which --help prints
// and the guides give. A run that measures several captures ends with the
// first failure's status, in the order the captures were given.
#pragma once

#include "measure/measurement.h"

enum CommandStatus {
    kStatusMeasured = 0,
    kStatusOutOfMemory = 1,  // that capture; the following ones are still measured
    kStatusUsage = 2,
    kStatusRangeNotRegistered = 3,
    kStatusCaptureUnreadable = kCaptureUnreadable,  // 4, as the measurement says
    kStatusMarkersMissing = kMarkersMissing,        // 5, likewise
    kStatusNoClockPeriod = 6,
    kStatusOutputUnwritable = 7,     // standard output, the picture of --plot, or cap_tbl.txt
    kStatusOutOfBins = 8,            // a part measured, and out of every bin
    kStatusCalibrationInvalid = 9,   // --calibrate: no line to store
    kStatusSettingsUnreadable = 10,  // cap_tbl.txt or LOGCH there but not readable
};

// The table as --help prints it, a row a status.
extern const char kExitStatusTable[];
