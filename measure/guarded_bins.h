// Guarded acceptance, as ISO 14253-1 and ILAC-G8 describe it: a part is in
// a bin only when the whole interval of its expanded uncertainty lies
// within the bin's limits. The bins are judged in their order as by value;
// a part whose value lies within a bin but whose interval lies wholly
// within none is out as indeterminate.
#pragma once

#include <cstdint>

#include "measure/bins.h"
#include "measure/clock_period.h"

// Judges a value pf with its expanded uncertainty u_pf against a table of
// at least one bin: the first bin holding all of pf - u_pf to pf + u_pf
// (each end within the rounding of the interval's arithmetic counting as
// on the limit); a value in no bin is out as judge_value says.
BinJudgement judge_interval(const BinTable& table, double pf, double u_pf);

// The judgement the table's rule gives: by the interval where the bins
// are guarded, else by the value alone.
BinJudgement judge_reading(const BinTable& table, double pf, double u_pf);

// A reading as the bins judge it: its value and expanded uncertainty, and
// the figures it is made of, so that near a limit the judgement can be the
// exact reading's: count delays summing to delay_samples on range slot
// range at period. clamp_at_zero: the value judged is the report's, which
// never goes below 0 pF (a mean of cycles is not clamped).
struct MeasuredReading {
    double pf;
    double u_pf;
    int range;
    ClockPeriod period;
    int64_t delay_samples;
    int64_t count;
    bool clamp_at_zero;
};

// The judgement of judge_reading; by value, a reading so near a limit that
// the rounding of its double could put it on the wrong side is judged
// exactly, so that a part on a limit is in. A guarded decision takes the
// rounding of its interval's ends into account itself.
BinJudgement judge_measured(const BinTable& table, const MeasuredReading& reading);
