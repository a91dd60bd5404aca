#include "common/local_time.h"

#include <cstdio>
#include <cstdlib>

std::string format_local_time(const LocalTime& time) {
    const int offset = std::abs(time.utc_offset_minutes);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                  time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}
