// The guarded judgement of a value with its uncertainty, beside the
// judgement by value of measure/bins.cpp.
#include "measure/guarded_bins.h"

#include <cfloat>
#include <cmath>

#include "measure/exact_value.h"

BinJudgement judge_interval(const BinTable& table, double pf, double u_pf) {
    const BinJudgement by_value = judge_value(table, pf);
    if (by_value.bin == 0) return by_value;
    // The interval's ends are worked out in doubles from an uncertainty
    // that is itself rounded; an end within that rounding of a limit is
    // taken as on it, and a limit is inclusive.
    const double slack = 16.0 * DBL_EPSILON * (std::fabs(pf) + std::fabs(u_pf));
    const double low = pf - u_pf;
    const double high = pf + u_pf;
    for (size_t i = 0; i < table.bins.size(); ++i) {
        const Bin& bin = table.bins[i];
        if (low >= bin.low_pf - slack && high <= bin.high_pf + slack) {
            return BinJudgement{int(i) + 1, BinOut::kNone};
        }
    }
    return BinJudgement{0, BinOut::kIndeterminate};
}

BinJudgement judge_reading(const BinTable& table, double pf, double u_pf) {
    return table.guarded ? judge_interval(table, pf, u_pf) : judge_value(table, pf);
}

BinJudgement judge_measured(const BinTable& table, const MeasuredReading& reading) {
    const BinJudgement judgement = judge_reading(table, reading.pf, reading.u_pf);
    if (table.guarded || !std::isfinite(reading.pf) || !near_a_limit(table, reading.pf)) {
        return judgement;
    }
    ExactValue exact;
    if (!slot_capacitance_exact(reading.range, reading.period, reading.delay_samples, reading.count,
                                &exact)) {
        return judgement;
    }
    if (reading.clamp_at_zero && exact_is_negative(exact)) exact = exact_ratio(0, 1);
    return judge_exact(table, exact);
}
