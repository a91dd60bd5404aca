// The text format: the lines the menu's measurement prints, from the slot
// line to the empty line after the capacitance, each capture headed by its
// name when there are several; then, with --cycles, the cycles' summary;
// with bins, the part's bin, and after the last of several captures the
// counts of the batch. A watch heads each record with its number, time and
// name, and with bins shows the counts so far after each.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/console.h"
#include "common/control_escape.h"
#include "common/platform.h"
#include "measure/range_table.h"
#include "output/output_writer.h"
#include "output/uncertainty_fields.h"

namespace {

// Several parts in a capture: the summary lines of its parts so far.
struct TextState {
    std::string summary;
};

void begin_text(OutputRun* run) {
    if (!run->settings.channels.empty()) run->format_state = std::make_shared<TextState>();
}

// A cycle's delay at an extreme: whole ns as always where the period is
// whole, else its exact length to three decimals.
std::string extreme_delay(const ClockPeriod& period, double ns) {
    if (is_whole_ns(period) || !std::isfinite(ns)) return statistic(ns, 0);
    return samples_ns_text(period, samples_in_ns(period, ns));
}

// The summary after the report of cycle 1: the counts, the delay and the
// capacitance, in uF where the mean is as large as the report's uF.
void print_cycle_summary(const Calibration& calibration, const CycleStats& stats,
                         const UncertaintyBudget& mean_uncertainty) {
    const RunningStats& d = stats.delay_ns;
    const RunningStats& c = stats.capacitance_pf;
    console_printf("cycles= %" PRId64 " (incomplete %" PRId64 ")\n", d.count, stats.incomplete);
    console_printf("delay mean= %1.1f ns, sd= %1.1f ns, min= %s ns, max= %s ns\n", d.mean,
                   standard_deviation(d), extreme_delay(calibration.clock_period, d.min).c_str(),
                   extreme_delay(calibration.clock_period, d.max).c_str());
    const bool micro = std::isfinite(c.mean) && c.mean >= kMicrofaradFromPf;
    const double unit = micro ? 1000000.0 : 1.0;
    const int decimals = micro ? 6 : 3;
    const char* name = micro ? "uF" : "pF";
    console_printf("Capacitance mean= %s %s, sem= %s %s, U= %s %s (k=%s), sd= %s %s\n",
                   statistic(c.mean / unit, decimals).c_str(), name,
                   statistic(standard_error(c) / unit, decimals).c_str(), name,
                   statistic(mean_uncertainty.expanded_pf / unit, decimals).c_str(), name,
                   coverage_text(mean_uncertainty.coverage).c_str(),
                   statistic(standard_deviation(c) / unit, decimals).c_str(), name);
    console_printf("\n");
}

// With bins, a watch's counts so far after each of its records.
void print_watch_counts(const OutputRun& run) {
    const BinTable& bins = run.settings.bins;
    if (run.seq > 0 && !bins.bins.empty()) {
        console_printf("%s\n", format_bin_counts(bins, run.counts).c_str());
    }
}

// A capacitance as the report shows it: two decimals below 200 pF, one
// below 5000 pF, else uF with four.
std::string report_capacitance(double pf) {
    if (pf < kOneDecimalFromPf) return statistic(pf, 2) + " pF";
    if (pf < kMicrofaradFromPf) return statistic(pf, 1) + " pF";
    return statistic(pf / 1000000.0, 4) + " uF";
}

// A part's line in the summary of its capture: its channel, its
// capacitance (with --cycles their mean) or its error, its expanded
// uncertainty, and its bin.
std::string part_summary(const OutputRun& run, const CaptureOutcome& outcome) {
    std::string line =
        "channel " + escape_control_bytes(run.settings.channels[outcome.part]) + ": ";
    if (!outcome.measured) return line + outcome.failure.error + "\n";
    // With cycles their mean as the cycles' summary shows it.
    const double mean = outcome.detail.stats.capacitance_pf.mean;
    const bool micro = std::isfinite(mean) && mean >= kMicrofaradFromPf;
    line += run.settings.cycles
                ? "mean " + statistic(micro ? mean / 1000000.0 : mean, micro ? 6 : 3) +
                      (micro ? " uF" : " pF")
                : report_capacitance(outcome.result.capacitance_pf);
    const UncertaintyBudget& u =
        run.settings.cycles ? outcome.mean_uncertainty : outcome.uncertainty;
    line += ", U= " + uncertainty_digits(u.expanded_pf) + " pF";
    if (outcome.judged) line += ", " + format_judgement(run.settings.bins, outcome.judgement);
    return line + "\n";
}

// Several parts: the part's channel above its report, and after the
// capture's last part the summary of all of them, a line each.
void write_part_lines(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome,
                      bool after) {
    const std::vector<std::string>& channels = run->settings.channels;
    if (channels.empty()) return;
    TextState* state = static_cast<TextState*>(run->format_state.get());
    if (!after) {
        if (outcome.part == 0 && run->several && run->seq == 0) {
            const std::string head = "==> " + escape_control_bytes(name.bytes) + " <==\n";
            platform_write_raw_output(head.data(), head.size());
        }
        if (outcome.measured) {
            const std::string line =
                "channel " + escape_control_bytes(channels[outcome.part]) + "\n";
            platform_write_raw_output(line.data(), line.size());
        }
        return;
    }
    state->summary += part_summary(*run, outcome);
    if (static_cast<size_t>(outcome.part) + 1 < channels.size()) return;
    // The limits of a bin may hold a "±": the console's Shift-JIS.
    console_printf("%s\n", platform_utf8_to_sjis(state->summary).c_str());
    state->summary.clear();
}

// A failed capture prints nothing here: its message is on standard error.
// A watch's record is headed by its number, time and name, a failed one
// too.
void write_text_capture(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome) {
    if (run->seq > 0) {
        const std::string head = "[" + std::to_string(run->seq) + "] " + run->time + " " +
                                 escape_control_bytes(name.bytes) + "\n";
        platform_write_raw_output(head.data(), head.size());
    }
    write_part_lines(run, name, outcome, false);
    if (!outcome.measured) {
        if (run->seq > 0) report_outcome_failure(*run, name, outcome);
        write_part_lines(run, name, outcome, true);
        print_watch_counts(*run);
        return;
    }
    if (run->several && run->seq == 0 && run->settings.channels.empty()) {
        const std::string head = "==> " + escape_control_bytes(name.bytes) + " <==\n";
        platform_write_raw_output(head.data(), head.size());
    }
    print_calibration(run->settings.range, run->calibration);
    print_delay_and_capacitance(run->calibration, outcome.result);
    console_printf("%s\n\n",
                   uncertainty_line(outcome.uncertainty, outcome.result.capacitance_pf).c_str());
    if (run->settings.cycles) {
        print_cycle_summary(run->calibration, outcome.detail.stats, outcome.mean_uncertainty);
    }
    if (outcome.judged) {
        // The bin's limits as given may hold a "±": the console's Shift-JIS.
        // With --cycles the mean is judged, not the report's cycle 1: the
        // line says so.
        std::string judgement = format_judgement(run->settings.bins, outcome.judgement);
        if (run->settings.cycles) {
            judgement +=
                ": mean " + capacitance_report_text(outcome.detail.stats.capacitance_pf.mean);
        }
        const std::string line = platform_utf8_to_sjis(judgement);
        console_printf("%s\n\n", line.c_str());
    }
    write_part_lines(run, name, outcome, true);
    print_watch_counts(*run);
}

// A slot, and below it its calibration statement, or why a statement of it
// is not used.
void write_text_slot(OutputRun* run, int index) {
    const RangeSlot& slot = g_range_table[index];
    console_printf("%d. %s: %s at %d ns, %s at %d ns\n", index, slot.name,
                   capacitance_report_text(slot.cap1_pf).c_str(), slot.delay1_ns,
                   capacitance_report_text(slot.cap2_pf).c_str(), slot.delay2_ns);
    if (size_t(index) >= run->statements.size()) return;
    const SlotStatement& statement = run->statements[size_t(index)];
    if (statement.stated) {
        console_printf("   calibration stated: %s\n", statement_text(statement.statement).c_str());
    } else if (!statement.problem.empty()) {
        console_printf("   calibration not stated: %s\n", statement.problem.c_str());
    }
}

void end_text(OutputRun* run) {
    const BinTable& bins = run->settings.bins;
    if (!bins.bins.empty() && (run->several || run->settings.watch)) {
        console_printf("%s\n", format_bin_counts(bins, run->counts).c_str());
    }
}

}  // namespace

const OutputWriter kTextWriter = {
    begin_text, nullptr, write_text_capture, write_text_slot, end_text,
};
