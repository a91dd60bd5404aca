// Calibrating a range from reference captures: capacitors of known value,
// each with the delay measured on the rig. The straight line
// delay = intercept + slope x capacitance is fitted through them by least
// squares, its quality told by the residuals, and the line put into the two
// whole-ns points a block of the range table file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One reference: the capacitance it is labelled with and the delay measured.
struct CalibrationReference {
    double capacitance_pf;
    double delay_ns;
};

// The fitted line and how well each reference lies on it. The per-reference
// figures and the residual statistics mean something only when valid.
struct CalibrationFit {
    bool valid;  // the slope is finite and above 0
    double slope_ns_per_pf;
    double intercept_ns;                   // the rig's delay at 0 pF
    double resolution_pf;                  // one clock period of delay, in pF
    std::vector<double> fitted_pf;         // each reference's capacitance by the line
    std::vector<double> residual_pf;       // fitted minus given
    std::vector<double> residual_percent;  // of the given capacitance
    bool has_residual_sd;                  // three references or more
    double residual_sd_pf;                 // root of the sum of squares over n - 2
    size_t worst_index;                    // the reference with the largest residual
    double worst_residual_pf;              // signed
    bool worst_exceeds_resolution;
};

// True when the references hold at least two different capacitances, which
// a line needs.
bool has_two_capacitances(const std::vector<CalibrationReference>& references);

// The least-squares line over the references (at least two capacitances; a
// capacitance given more than once counts each time), with the resolution
// at clock_period_ns (a fraction where the sample clock asks for one).
CalibrationFit fit_calibration(const std::vector<CalibrationReference>& references,
                               double clock_period_ns);

// Two references whose order contradicts their labels: the smaller
// capacitance has the longer delay.
struct SwappedPair {
    size_t smaller;  // index of the reference with the smaller capacitance
    size_t larger;
};

// Every such pair, in the order of the references, for a fit that is not
// valid; none when the delays are merely all equal.
std::vector<SwappedPair> find_swapped_references(
    const std::vector<CalibrationReference>& references);

// Why a fit gives no block.
enum class BlockProblem {
    kNone,
    kSpanBelowOneNs,   // both points fall on the same whole ns
    kDelayOutOfRange,  // a whole-ns delay does not fit the file's numbers
};

// The two points of a range table block: whole-ns delays, as the file holds
// them, and the capacitances the fitted line gives at exactly those delays,
// so that the line the file's reader makes of them is the fitted one.
struct CalibrationBlock {
    BlockProblem problem;  // the points mean something only when kNone
    double cap1_pf;
    int32_t delay1_ns;
    double cap2_pf;
    int32_t delay2_ns;
};

// The block of a valid fit, its points at the smallest and the largest
// reference capacitance: each delay the fitted one rounded to the nearest
// whole ns (halves away from zero). Where that puts the first point's
// capacitance at or below 0 (the smallest reference lies within half a ns
// of the intercept), the first delay is the smallest whole ns above the
// intercept instead.
CalibrationBlock make_calibration_block(const CalibrationFit& fit, double smallest_pf,
                                        double largest_pf);
