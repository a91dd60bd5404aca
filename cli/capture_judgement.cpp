// A measured capture's uncertainty and its judgement against the run's
// bins, as the per-capture step gives every record.
#include "cli/capture_judgement.h"

#include <cmath>

#include "measure/guarded_bins.h"

UncertaintyModel uncertainty_model(const OutputRun& run, int range) {
    UncertaintyModel model;
    model.clock_period_ns = samples_ns(run.calibration.clock_period, 1);
    model.slope_ns_per_pf = run.calibration.slope_ns_per_pf;
    model.coverage = run.settings.coverage;
    if (range >= 0 && size_t(range) < run.statements.size()) {
        model.stated = run.statements[size_t(range)].stated;
        model.statement = run.statements[size_t(range)].statement;
    }
    return model;
}

void add_uncertainty(const OutputRun& run, CaptureOutcome* outcome) {
    if (!outcome->measured) return;
    outcome->uncertainty =
        reading_uncertainty(run.uncertainty, outcome->result.raw_capacitance_pf, 0.0);
    if (!run.settings.cycles) return;
    const CycleStats& stats = outcome->detail.stats;
    const double repeatability =
        repeatability_ns(standard_deviation(stats.delay_ns), stats.delay_ns.count);
    outcome->mean_uncertainty =
        reading_uncertainty(run.uncertainty, stats.capacitance_pf.mean, repeatability);
}

void judge_capture(OutputRun* run, CaptureOutcome* outcome) {
    const BinTable& bins = run->settings.bins;
    if (bins.bins.empty()) return;
    if (!outcome->measured) {
        count_failed(&run->counts);
        return;
    }
    const DelayResult& r = outcome->result;
    // The reported capacitance; one the calibration cannot give (not
    // finite) is judged as it is, never as the 0 the report clamps it to.
    double pf = std::isfinite(r.raw_capacitance_pf) ? r.capacitance_pf : r.raw_capacitance_pf;
    double u_pf = outcome->uncertainty.expanded_pf;
    int64_t samples = r.delay_samples;
    int64_t count = 1;
    if (run->settings.cycles) {
        const CycleStats& stats = outcome->detail.stats;
        pf = stats.capacitance_pf.mean;
        u_pf = outcome->mean_uncertainty.expanded_pf;
        samples = stats.delay_samples;
        count = stats.delay_ns.count;
    }
    outcome->judged = true;
    outcome->judgement = judge_measured(
        bins, MeasuredReading{pf, u_pf, run->settings.range, run->calibration.clock_period, samples,
                              count, !run->settings.cycles});
    count_judgement(&run->counts, outcome->judgement);
}
