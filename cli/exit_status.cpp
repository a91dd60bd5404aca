// The exit status table as --help prints it; the guides and the manual
// page give the same rows.
#include "cli/exit_status.h"

const char kExitStatusTable[] =
    "Exit status:\n"
    "  0  every capture measured\n"
    "  1  out of memory while measuring a capture\n"
    "  2  usage: an unknown option, a bad or missing value, -r with --list-ranges,\n"
    "     a -d folder that is not there, a --plot path that is no regular file or is\n"
    "     a capture, LOGCH or cap_tbl.txt; or a marker signal a capture does not\n"
    "     have, or signal names with a raw capture; bins that cannot be made (a bad\n"
    "     limit, more than 9, a low limit above its high); for --calibrate a bad\n"
    "     REF or --name, or fewer than two capacitances; --watch with standard input;\n"
    "     --count without --watch or a capture that is a stream\n"
    "  3  the range slot is not registered\n"
    "  4  a capture cannot be read; with --watch, the watch cannot be set up or a\n"
    "     watched folder goes\n"
    "  5  no start or no end marker in a capture\n"
    "  6  no clock period: LOGCH missing, without $CLK or not above 0, and neither\n"
    "     --clock-ns nor --samplerate\n"
    "  7  the results cannot be written to standard output, or the picture of --plot\n"
    "     to its file, or --write cannot replace cap_tbl.txt (it is left as it was)\n"
    "  8  a part measured and out of every bin of --tolerance or --limits\n"
    "  9  --calibrate: no valid line (references swapped, all delays equal, or less\n"
    "     than 1 ns of delay between the smallest and the largest)\n"
    "  10  cap_tbl.txt, or LOGCH without -c, is there but cannot be read\n"
    "Every capture is tried; the status is the first failure's, in argument order.\n";
