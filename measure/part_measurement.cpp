// The parts of one capture measured in one reading: the kind feeds the
// scan of every part, which reports each part's cycles here.
#include "measure/part_measurement.h"

#include <memory>

namespace {

// Gathers every cycle of every part that the scan reports.
struct PartCollector {
    const std::vector<PartSlot>* slots;
    std::vector<double> intercept_ns;  // each slot's, worked out once
    std::vector<int64_t> cycles;
    std::vector<PartMeasurement>* parts;
    PartDetailRequest request;
};

void take_part_cycle(void* context, int part, int64_t start, int64_t end) {
    PartCollector* run = static_cast<PartCollector*>(context);
    const size_t p = static_cast<size_t>(part);
    const CycleRow row =
        cycle_row((*run->slots)[p].calibration, run->intercept_ns[p], ++run->cycles[p], start, end);
    add_cycle(&(*run->parts)[p].stats, row.delay_ns, row.capacitance_pf);
    if (run->request.sink != nullptr) run->request.sink(run->request.sink_context, part, row);
}

}  // namespace

std::vector<PartMeasurement> measure_capture_parts(const std::vector<PartSlot>& slots,
                                                   CaptureSource file, const CaptureKind& kind,
                                                   const SourceRequest& source,
                                                   const PartDetailRequest& request,
                                                   SourceResult* found, size_t piece_bytes) {
    const size_t count = slots.size();
    std::vector<PartMeasurement> parts(count, PartMeasurement{unreadable_result(), {}});
    PartCollector collector{&slots, {}, std::vector<int64_t>(count, 0), &parts, request};
    for (const PartSlot& slot : slots) {
        collector.intercept_ns.push_back(slot_intercept_ns(slot.index, slot.calibration));
    }
    for (PartMeasurement& part : parts) part.stats = begin_cycle_stats();

    // The parts' scan is large (a marker stream a part) and points into
    // itself, so it lives on the heap for the one reading.
    const std::unique_ptr<PartStream> stream(new PartStream{});
    stream->settings.parts = static_cast<int>(count);
    stream->settings.every_cycle = request.every_cycle;
    if (request.every_cycle) {
        stream->settings.on_cycle = take_part_cycle;
        stream->settings.context = &collector;
    }
    SampleSink sink = {};
    sink.parts = stream.get();
    *found = read_into_sink(file, kind, source, &sink, piece_bytes);
    if (found->status != kSourceRead) return parts;
    for (size_t p = 0; p < count; ++p) {
        const int part = static_cast<int>(p);
        parts[p].stats.incomplete = part_incomplete_cycles(*stream, part);
        parts[p].result =
            compute_delay_result(slots[p].index, slots[p].calibration, part_markers(*stream, part));
    }
    return parts;
}
