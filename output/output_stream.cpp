// The records of a stream's cycles: csv through the csv writer's own row,
// json and text lines made here.
#include "output/output_stream.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/control_escape.h"
#include "common/platform.h"
#include "output/json_record.h"
#include "output/uncertainty_fields.h"

namespace {

// A capacitance as the report writes it: two decimals in pF, one from
// 200 pF, four in uF from 5000 pF.
std::string capacitance_text(double pf) {
    if (pf < kOneDecimalFromPf) return statistic(pf, 2) + " pF";
    if (pf < kMicrofaradFromPf) return statistic(pf, 1) + " pF";
    return statistic(pf / 1000000.0, 4) + " uF";
}

// The running mean and sd of the capacitance, as the cycles' summary
// writes them.
std::string running_figures(const CycleStats& stats) {
    const RunningStats& c = stats.capacitance_pf;
    const bool micro = std::isfinite(c.mean) && c.mean >= kMicrofaradFromPf;
    const double unit = micro ? 1000000.0 : 1.0;
    const int decimals = micro ? 6 : 3;
    const std::string name = micro ? " uF" : " pF";
    return "n= " + std::to_string(c.count) + ", mean= " + statistic(c.mean / unit, decimals) +
           name + ", sd= " + statistic(standard_deviation(c) / unit, decimals) + name;
}

// A cycle's own expanded uncertainty, as its csv row has it: the
// quantization and the calibration, without the scatter of the others.
double cycle_uncertainty_pf(const OutputRun& run, const CycleRow& row) {
    return reading_uncertainty(run.uncertainty, row.capacitance_pf, 0.0).expanded_pf;
}

// "cycle 3: delay= 97, 970ns, Capacitance= 8.35 pF, U= 0.21 pF", the judgement after
// it with bins, and at a terminal the running figures; in the text's
// Shift-JIS (a bin's label may hold a "±"). Of several captures, the
// first is headed by the capture's name.
void add_text_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row,
                    const StreamTally& tally) {
    if (row.cycle == 1 && run->several) {
        // The capture's heading before its first line, as before its
        // report; the name as given, never converted.
        flush_stream_records(run);
        const std::string head = "==> " + escape_control_bytes(name.bytes) + " <==\n";
        platform_write_raw_output(head.data(), head.size());
    }
    const ClockPeriod& period = run->calibration.clock_period;
    std::string line = "cycle " + std::to_string(row.cycle) +
                       ": delay= " + std::to_string(row.delay_samples) + ", " +
                       (is_whole_ns(period) ? statistic(row.delay_ns, 0)
                                            : samples_ns_text(period, row.delay_samples)) +
                       "ns, Capacitance= " + capacitance_text(row.capacitance_pf) +
                       ", U= " + uncertainty_digits(cycle_uncertainty_pf(*run, row)) + " pF";
    const BinTable& bins = run->settings.bins;
    if (tally.judgement != nullptr) {
        line += ", " + platform_utf8_to_sjis(format_judgement(bins, *tally.judgement));
    }
    if (tally.at_terminal) {
        line += " | " + running_figures(*tally.stats);
        if (tally.counts != nullptr) {
            line += " | " + platform_utf8_to_sjis(format_bin_counts(bins, *tally.counts));
        }
    }
    run->pending += line + "\n";
}

// {"capture":…,"cycle":N,…}: the fields of the cycle's csv row, the
// judgement's with bins.
void add_json_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row,
                    const StreamTally& tally) {
    Json record;
    record["capture"] = name.utf8;
    record["cycle"] = row.cycle;
    record["start_sample"] = row.start_sample;
    record["end_sample"] = row.end_sample;
    record["delay_samples"] = row.delay_samples;
    record["delay_ns"] = json_number(row.delay_ns);
    record["capacitance_pf"] = json_number(row.capacitance_pf);
    record["uncertainty_pf"] = json_number(cycle_uncertainty_pf(*run, row));
    if (tally.judgement != nullptr) {
        const BinJudgement& j = *tally.judgement;
        record["bin"] = j.bin > 0 ? Json(j.bin) : Json(nullptr);
        record["pass"] = j.bin > 0;
        record["out"] = j.bin > 0 ? Json(nullptr) : Json(bin_out_name(j.out));
    }
    run->pending += record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

void add_stream_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row,
                      const StreamTally& tally) {
    switch (run->settings.format) {
        case kFormatCsv:
            kCsvWriter.cycle(run, name, row);
            break;
        case kFormatJson:
            add_json_cycle(run, name, row, tally);
            break;
        default:
            add_text_cycle(run, name, row, tally);
            break;
    }
}

void flush_stream_records(OutputRun* run) {
    if (run->pending.empty()) return;
    // Text is Shift-JIS, shown in the terminal's character set; json and
    // csv are UTF-8 as they are.
    if (run->settings.format == kFormatText) {
        platform_write_output(run->pending.data(), run->pending.size());
    } else {
        write_utf8(run->pending);
    }
    run->pending.clear();
}
