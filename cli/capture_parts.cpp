// Several parts in one capture: every part's markers scanned in one pass
// over the capture, then each part's outcome judged and written as one
// capture's would be, with its own slot's calibration.
#include "cli/capture_parts.h"

#include <new>

#include "cli/capture_file.h"
#include "cli/exit_status.h"
#include "measure/part_measurement.h"
#include "measure/range_table.h"

namespace {

void write_part_cycle(void* context, int part, const CycleRow& row) {
    CycleRow of_part = row;
    of_part.part = part;
    write_cycle(context, of_part);
}

// measure_one for a capture of several parts: an outcome a part.
std::vector<CaptureOutcome> measure_parts(const CommandOptions& options, OutputRun* run,
                                          const OutputWriter& writer, const CaptureName& name) {
    const size_t count = part_count(options);
    std::vector<CaptureOutcome> outcomes(count, CaptureOutcome{});
    std::vector<PartSlot> slots;
    for (size_t p = 0; p < count; ++p) {
        outcomes[p].part = static_cast<int>(p);
        const int index =
            static_cast<int>(options.ranges.size() > 1 ? options.ranges[p] : options.range);
        slots.push_back({index, compute_calibration(index, run->calibration.clock_period)});
    }
    const CaptureKind& kind = capture_kind(options, name);
    const SourceRequest source = capture_source_request(options, run->calibration);
    const std::string problem = kind.check(source);
    if (!problem.empty()) {
        for (CaptureOutcome& outcome : outcomes) outcome.failure = signal_not_found(problem);
        return outcomes;
    }
    std::string reason;
    SourceResult found;
    std::vector<PartMeasurement> parts;
    CycleWriting writing{&writer, run, &name};
    PartDetailRequest request = {options.cycles, nullptr, nullptr};
    if (options.cycles && writer.cycle != nullptr) {
        request.sink = write_part_cycle;
        request.sink_context = &writing;
    }
    measure_file(
        name, !options.watch, &found, &reason,
        [&](CaptureSource file) {
            parts = measure_capture_parts(slots, file, kind, source, request, &found);
        },
        [](FILE*) {});
    for (size_t p = 0; p < count; ++p) {
        CaptureOutcome& outcome = outcomes[p];
        outcome.found = found;
        outcome.result = p < parts.size() ? parts[p].result : unreadable_result();
        if (p < parts.size()) outcome.detail.stats = parts[p].stats;
        set_outcome_failure(&outcome, reason);
        // A part on a slot that is not registered fails alone, as does one
        // whose end never comes.
        if (!is_registered(slots[p].index)) {
            outcome.measured = false;
            outcome.failure = range_not_registered(slots[p].index);
        }
        outcome.failure.of_part = outcome.failure.status == kStatusMarkersMissing ||
                                  outcome.failure.status == kStatusRangeNotRegistered;
    }
    return outcomes;
}

// The run's slot, calibration and uncertainty model while a part's record
// is written and judged: the part's own, so that each record reads as one
// capture's.
struct PartView {
    OutputRun* run;
    int range;
    Calibration calibration;
    UncertaintyModel uncertainty;

    PartView(OutputRun* output, const CommandOptions& options, const CaptureOutcome& outcome)
        : run(output),
          range(output->settings.range),
          calibration(output->calibration),
          uncertainty(output->uncertainty) {
        if (options.ranges.size() < 2) return;
        const int index = static_cast<int>(options.ranges[static_cast<size_t>(outcome.part)]);
        run->settings.range = index;
        run->calibration = compute_calibration(index, calibration.clock_period);
        run->uncertainty = uncertainty_model(*run, index);
    }
    ~PartView() {
        run->settings.range = range;
        run->calibration = calibration;
        run->uncertainty = uncertainty;
    }
};

}  // namespace

std::vector<CaptureOutcome> measure_and_write_parts(MeasureRun* run, const CaptureName& name) {
    const CommandOptions& options = *run->options;
    if (part_count(options) < 2) return {measure_and_write(run, name)};
    std::vector<CaptureOutcome> outcomes(part_count(options), CaptureOutcome{});
    if (run->ready) {
        try {
            outcomes = measure_parts(options, &run->output, *run->writer, name);
        } catch (const std::bad_alloc&) {
            for (CaptureOutcome& outcome : outcomes) outcome.failure = out_of_memory();
        } catch (const OutputStopped&) {
            return {};
        }
    } else {
        for (CaptureOutcome& outcome : outcomes) outcome.failure = run->common;
    }
    for (size_t p = 0; p < outcomes.size(); ++p) {
        CaptureOutcome& outcome = outcomes[p];
        outcome.part = static_cast<int>(p);
        const PartView view(&run->output, options, outcome);
        write_outcome(run, name, &outcome);
    }
    return outcomes;
}
