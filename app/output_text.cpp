// The text format: the lines the menu's measurement prints, from the slot
// line to the empty line after the capacitance, each capture headed by its
// name when there are several; then, with --cycles, the cycles' summary;
// with bins, the part's bin, and after the last of several captures the
// counts of the batch.
#include <cinttypes>

#include "app/cli_output.h"
#include "common/console.h"
#include "common/platform.h"
#include "measure/range_table.h"

namespace {

void begin_text(OutputRun*) {}

// The summary after the report of cycle 1: the counts, the delay and the
// capacitance, in uF where the mean is as large as the report's uF.
void print_cycle_summary(const CycleStats& stats) {
    const RunningStats& d = stats.delay_ns;
    const RunningStats& c = stats.capacitance_pf;
    console_printf("cycles= %" PRId64 " (incomplete %" PRId64 ")\n", d.count, stats.incomplete);
    console_printf("delay mean= %1.1f ns, sd= %1.1f ns, min= %1.0f ns, max= %1.0f ns\n", d.mean,
                   standard_deviation(d), d.min, d.max);
    if (c.mean >= kMicrofaradFromPf) {
        console_printf("Capacitance mean= %1.6f uF, sem= %1.6f uF, sd= %1.6f uF\n",
                       c.mean / 1000000.0, standard_error(c) / 1000000.0,
                       standard_deviation(c) / 1000000.0);
    } else {
        console_printf("Capacitance mean= %1.3f pF, sem= %1.3f pF, sd= %1.3f pF\n", c.mean,
                       standard_error(c), standard_deviation(c));
    }
    console_printf("\n");
}

// A failed capture prints nothing here: its message is on standard error.
void write_text_capture(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome) {
    if (!outcome.measured) return;
    if (run->several) {
        const std::string head = "==> " + name.bytes + " <==\n";
        platform_write_raw_output(head.data(), head.size());
    }
    print_calibration(run->options->range, run->calibration);
    print_delay_report(outcome.result);
    if (run->options->cycles) print_cycle_summary(outcome.detail.stats);
    if (outcome.judged) {
        // The bin's limits as given may hold a "±": the console's Shift-JIS.
        const std::string line =
            platform_utf8_to_sjis(format_judgement(run->options->bins, outcome.judgement));
        console_printf("%s\n\n", line.c_str());
    }
}

void write_text_slot(OutputRun*, int index) {
    const RangeSlot& slot = g_range_table[index];
    console_printf("%d. %s: %g pF at %d ns, %g pF at %d ns\n", index, slot.name, slot.cap1_pf,
                   slot.delay1_ns, slot.cap2_pf, slot.delay2_ns);
}

void end_text(OutputRun* run) {
    const BinTable& bins = run->options->bins;
    if (!bins.bins.empty() && run->several) {
        console_printf("%s\n", format_bin_counts(bins, run->counts).c_str());
    }
}

}  // namespace

const OutputWriter kTextWriter = {
    begin_text, nullptr, write_text_capture, write_text_slot, end_text,
};
