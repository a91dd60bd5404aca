// JSON Lines: one object a capture, its fields in a fixed order; with
// --cycles the cycles' statistics as one more object inside it; with bins
// the judgement after them.
#include <cmath>
#include <nlohmann/json.hpp>

#include "measure/range_table.h"
#include "output/json_record.h"
#include "output/output_writer.h"
#include "output/uncertainty_fields.h"

Json json_number(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json clock_period_json(ClockPeriod period) {
    return is_whole_ns(period) ? Json(period.numerator) : Json(samples_ns(period, 1));
}

void write_json_line(const Json& record) {
    // Names come converted and arguments checked, so replace never has to
    // act; it keeps a stray byte from ending the run.
    write_utf8(record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

namespace {

Json cycles_json(const CycleStats& stats, const UncertaintyBudget& mean_uncertainty) {
    const RunningStats& d = stats.delay_ns;
    const RunningStats& c = stats.capacitance_pf;
    Json cycles;
    cycles["count"] = d.count;
    cycles["incomplete"] = stats.incomplete;
    Json delay;
    delay["mean"] = json_number(d.mean);
    delay["sd"] = json_number(standard_deviation(d));
    delay["min"] = json_number(d.min);
    delay["max"] = json_number(d.max);
    cycles["delay_ns"] = delay;
    Json capacitance;
    capacitance["mean"] = json_number(c.mean);
    capacitance["sd"] = json_number(standard_deviation(c));
    capacitance["sem"] = json_number(standard_error(c));
    capacitance["expanded_uncertainty"] = json_number(mean_uncertainty.expanded_pf);
    capacitance["min"] = json_number(c.min);
    capacitance["max"] = json_number(c.max);
    cycles["capacitance_pf"] = capacitance;
    return cycles;
}

// With bins, the judgement: the bin (1 to 9) and pass, or out of bins and
// how; all null for a capture that failed to measure.
void add_judgement(Json* record, const OutputSettings& settings, const CaptureOutcome& outcome) {
    if (settings.bins.bins.empty()) return;
    if (!outcome.judged) {
        (*record)["bin"] = nullptr;
        (*record)["pass"] = nullptr;
        (*record)["out"] = nullptr;
        return;
    }
    const BinJudgement& j = outcome.judgement;
    (*record)["bin"] = j.bin > 0 ? Json(j.bin) : Json(nullptr);
    (*record)["pass"] = j.bin > 0;
    (*record)["out"] = j.bin > 0 ? Json(nullptr) : Json(bin_out_name(j.out));
}

void begin_json(OutputRun*) {}

void write_json_capture(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome) {
    const OutputSettings& settings = run->settings;
    Json record;
    if (run->seq > 0) {
        record["seq"] = run->seq;
        record["time"] = run->time;
    }
    record["capture"] = name.utf8;
    if (!settings.channels.empty()) record["channel"] = settings.channels[outcome.part];
    record["range"] = settings.range;
    if (!outcome.measured) {
        add_judgement(&record, settings, outcome);
        record["error"] = outcome.failure.error;
        record["message"] = message_utf8(outcome.failure);
        write_json_line(record);
        if (run->seq > 0) report_outcome_failure(*run, name, outcome);
        return;
    }
    const DelayResult& r = outcome.result;
    record["name"] = range_name_utf8(settings.range);
    record["clock_period_ns"] = clock_period_json(run->calibration.clock_period);
    record["slope_ns_per_pf"] = json_number(run->calibration.slope_ns_per_pf);
    record["resolution_pf"] = json_number(run->calibration.resolution_pf);
    record["start_sample"] = r.start_sample;
    record["end_sample"] = r.end_sample;
    record["delay_samples"] = r.delay_samples;
    record["delay_ns"] = json_number(r.delay_ns);
    record["capacitance_pf"] =
        std::isfinite(r.raw_capacitance_pf) ? Json(r.capacitance_pf) : Json(nullptr);
    record["uncertainty"] = uncertainty_json(outcome.uncertainty);
    if (settings.cycles) {
        record["cycles"] = cycles_json(outcome.detail.stats, outcome.mean_uncertainty);
    }
    add_judgement(&record, settings, outcome);
    write_json_line(record);
}

void write_json_slot(OutputRun* run, int index) {
    const RangeSlot& slot = g_range_table[index];
    Json record;
    record["range"] = index;
    record["name"] = range_name_utf8(index);
    record["cap1_pf"] = json_number(slot.cap1_pf);
    record["delay1_ns"] = slot.delay1_ns;
    record["cap2_pf"] = json_number(slot.cap2_pf);
    record["delay2_ns"] = slot.delay2_ns;
    // The slot's calibration statement, or why one of it is not used.
    SlotStatement statement;
    if (size_t(index) < run->statements.size()) statement = run->statements[size_t(index)];
    record["calibration_stated"] = statement.stated;
    record["statement"] = statement.stated ? statement_json(statement.statement) : Json();
    record["statement_problem"] = statement.problem.empty() ? Json() : Json(statement.problem);
    write_json_line(record);
}

void end_json(OutputRun*) {}

}  // namespace

const OutputWriter kJsonWriter = {
    begin_json, nullptr, write_json_capture, write_json_slot, end_json,
};
