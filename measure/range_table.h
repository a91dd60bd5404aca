// The range table: ten slots, each a range resistor with its two-point
// calibration. One process-wide array; the menu lists it, the range table
// file fills it, the measurement run reads it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxRangeSlots = 10;

// Room for a name of 103 bytes and its terminator.
constexpr size_t kRangeNameSize = 104;

struct RangeSlot {
    char name[kRangeNameSize];  // Shift-JIS, terminated
    double intercept_ns;        // delay at 0 pF, derived by each measurement
    double cap1_pf;             // 0.0 means the slot is not registered
    int32_t delay1_ns;
    double cap2_pf;
    int32_t delay2_ns;
};

using RangeTable = RangeSlot[kMaxRangeSlots];

extern RangeTable g_range_table;

// Unregisters all ten slots (only their cap1_pf changes), then writes the
// three built-in ranges into slots 0, 1 and 2.
void init_builtin_ranges();

// "テーブルが登録されていません" in Shift-JIS, without its line feed: what
// both front ends say of a slot that holds no range.
extern const char kRangeNotRegisteredText[];

// True when slot index (0 to 9) is registered: its cap1_pf is not 0.0.
// Any other index is never registered.
bool is_registered(int index);

// Copies name into slot index, cut to at most 103 bytes at a character
// boundary, so a Shift-JIS character is never split.
void set_range_name(int index, const char* name);
