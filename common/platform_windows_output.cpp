// Standard output on Windows while a watch runs: written directly, as
// elsewhere in the tool. The queue that POSIX gives a watch (a thread that
// writes while the watch reads changes) has no counterpart here yet, so
// these keep the direct writes' own checks.
#include <cstdio>

#include "common/platform.h"

void platform_queue_output() {}

void platform_output_piece_end(bool) {}

bool platform_output_failed() {
    return ferror(stdout) != 0;
}

bool platform_output_written(int) {
    return true;
}

int64_t platform_unqueue_output() {
    return 0;
}
