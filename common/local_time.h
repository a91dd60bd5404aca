// A moment written for a log or a record: ISO 8601 local time with the
// milliseconds and the offset from UTC, 2026-12-24T19:45:03.123+09:00.
#pragma once

#include <string>

#include "common/platform.h"

// The offset with a colon, +00:00 in UTC; a negative offset as -05:00.
std::string format_local_time(const LocalTime& time);
