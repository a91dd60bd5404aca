// Windows clocks: the performance counter for time spans, and the local
// time with its offset from UTC for time stamps.
#include <windows.h>

#include <cstdint>

#include "common/platform.h"

int64_t platform_monotonic_ms() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<int64_t>(now.QuadPart / frequency.QuadPart * 1000 +
                                now.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart);
}

LocalTime platform_local_time_now() {
    FILETIME utc_file;
    GetSystemTimeAsFileTime(&utc_file);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FileTimeToSystemTime(&utc_file, &utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME local_file;
    SystemTimeToFileTime(&local, &local_file);
    const auto ticks = [](const FILETIME& time) {
        return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                    time.dwLowDateTime);
    };
    // FILETIME counts 100 ns; the offset is a whole number of minutes.
    const int64_t offset_ticks = ticks(local_file) - ticks(utc_file);
    LocalTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    time.millisecond = local.wMilliseconds;
    const int64_t kTicksPerMinute = 600000000;
    time.utc_offset_minutes = static_cast<int>(
        (offset_ticks + (offset_ticks < 0 ? -kTicksPerMinute : kTicksPerMinute) / 2) /
        kTicksPerMinute);
    return time;
}
