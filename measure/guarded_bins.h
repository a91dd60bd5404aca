// Guarded acceptance, as ISO 14253-1 and ILAC-G8 describe it: a part is in
// a bin only when the whole interval of its expanded uncertainty lies
// within the bin's limits. The bins are judged in their order as by value;
// a part whose value lies within a bin but whose interval lies wholly
// within none is out as indeterminate.
#pragma once

#include "measure/bins.h"

// Judges a value pf with its expanded uncertainty u_pf against a table of
// at least one bin: the first bin holding all of pf - u_pf to pf + u_pf
// (each end within the rounding of the interval's arithmetic counting as
// on the limit); a value in no bin is out as judge_value says.
BinJudgement judge_interval(const BinTable& table, double pf, double u_pf);

// The judgement the table's rule gives: by the interval where the bins
// are guarded, else by the value alone.
BinJudgement judge_reading(const BinTable& table, double pf, double u_pf);
