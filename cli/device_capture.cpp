// An acquisition as one capture: the analyzer opened with the options'
// driver, rate, bounds and trigger, the markers found among its channels,
// its samples handed to the one measurement as the pieces of a capture, and
// its faults (no driver, no device, no channel, a device gone) told with
// their statuses.
#include "cli/device_capture.h"

#include <memory>
#include <new>
#include <string>

#include "cli/exit_status.h"
#include "device/analyzer.h"
#include "measure/clock_period.h"

namespace {

AnalyzerRequest analyzer_request(const CommandOptions& options) {
    AnalyzerRequest request;
    request.choice = options.device;
    const ClockPeriod given = options.clock_period;
    // --samplerate's period back to its rate, exact: 10^9 / period in ns.
    if (given.numerator > 0) {
        request.sample_rate_hz =
            static_cast<uint64_t>((int64_t{1000000000} * given.denominator) / given.numerator);
    }
    request.samples = static_cast<uint64_t>(options.samples);
    request.time_ms = static_cast<uint64_t>(options.time_ms);
    request.trigger = options.trigger;
    request.endless = options.continuous;
    request.start = MarkerPick{options.start_signal, options.start_bit, options.start_low};
    request.end = MarkerPick{options.end_signal, options.end_bit, options.end_low};
    return request;
}

Failure failure_of(const AnalyzerFault& fault) {
    if (fault.kind == kAnalyzerUsage) {
        const bool channel = fault.message.compare(0, 18, "the device has no ") == 0;
        return Failure{kStatusUsage, channel ? "signal-not-found" : "device-unusable",
                       fault.message, false};
    }
    return Failure{kStatusCaptureUnreadable,
                   fault.kind == kAnalyzerLost ? "device-lost" : "device-not-found", fault.message,
                   false};
}

// The run measures at the device's rate; the request the device's markers
// and unit size.
SourceRequest device_source(MeasureRun* run, const AnalyzerSetup& setup) {
    const int range = run->options->range;
    run->output.calibration = device_calibration(range, setup.sample_rate_hz);
    run->output.uncertainty = uncertainty_model(run->output, range);
    SourceRequest source = {};
    source.start = setup.start;
    source.end = setup.end;
    source.sample_bytes = setup.unit_size;
    source.clock_period = run->output.calibration.clock_period;
    return source;
}

// The acquisition as a producer of pieces.
struct Acquiring {
    Analyzer* analyzer;
    const DeviceHooks* hooks;
    AnalyzerFault fault;
};

bool produce_samples(void* context, PieceConsumer consume, void* consumer_context) {
    Acquiring* acquiring = static_cast<Acquiring*>(context);
    const DeviceHooks* hooks = acquiring->hooks;
    acquiring->fault = acquire_samples(acquiring->analyzer, consume, consumer_context,
                                       hooks != nullptr ? hooks->stop : nullptr,
                                       hooks != nullptr ? hooks->stop_context : nullptr);
    return acquiring->fault.kind == kAnalyzerFine;
}

CaptureOutcome acquire_and_measure(MeasureRun* run, const CaptureName& name) {
    const CommandOptions& options = *run->options;
    const DeviceHooks* hooks = static_cast<const DeviceHooks*>(run->acquire_context);
    CaptureOutcome outcome = {};
    outcome.result = unreadable_result();
    Analyzer* analyzer = nullptr;
    AnalyzerSetup setup;
    const AnalyzerFault opened = open_analyzer(analyzer_request(options), &analyzer, &setup);
    if (opened.kind != kAnalyzerFine) {
        outcome.failure = failure_of(opened);
        return outcome;
    }
    const SourceRequest source = device_source(run, setup);
    CycleWriting writing{run->writer, &run->output, &name};
    DetailRequest detail = detail_request(options, run->output, &writing);
    Acquiring acquiring{analyzer, hooks, AnalyzerFault{}};
    try {
        outcome.result = measure_piece_source(
            options.range, run->output.calibration, PieceProducer{produce_samples, &acquiring},
            kLogicCaptureKind, source, detail, &outcome.detail, &outcome.found);
    } catch (...) {
        close_analyzer(analyzer);
        throw;
    }
    close_analyzer(analyzer);
    if (acquiring.fault.kind != kAnalyzerFine) {
        outcome.failure = failure_of(acquiring.fault);
        return outcome;
    }
    set_outcome_failure(&outcome, "");
    return outcome;
}

// The stream an acquisition feeds, and the interrupts it stops at.
struct Streaming {
    StreamMeasure* stream;
    PlatformInterrupts* interrupts;
    bool interrupted;
    bool enough;
};

bool stream_samples(void* context, const unsigned char* bytes, size_t length) {
    Streaming* streaming = static_cast<Streaming*>(context);
    streaming->enough = stream_piece(streaming->stream, bytes, length) || streaming->enough;
    return streaming->enough;
}

bool stream_stop(void* context) {
    Streaming* streaming = static_cast<Streaming*>(context);
    if (!streaming->interrupted) {
        streaming->interrupted = platform_interrupt_came(streaming->interrupts);
    }
    return streaming->enough || streaming->interrupted;
}

StreamEnding stream_ending(const Streaming& streaming, const AnalyzerFault& fault) {
    if (streaming.enough) return StreamEnding::kCountReached;
    if (streaming.interrupted) return StreamEnding::kInterrupted;
    return fault.kind == kAnalyzerFine ? StreamEnding::kEnded : StreamEnding::kReadFailed;
}

}  // namespace

StreamResult stream_device_capture(MeasureRun* run, const CaptureName& name,
                                   PlatformInterrupts* interrupts) {
    StreamResult result = {};
    Analyzer* analyzer = nullptr;
    AnalyzerSetup setup;
    const AnalyzerFault opened = open_analyzer(analyzer_request(*run->options), &analyzer, &setup);
    if (opened.kind != kAnalyzerFine) {
        result.outcome.result = unreadable_result();
        result.outcome.failure = failure_of(opened);
        write_outcome(run, name, &result.outcome);
        result.recorded = true;
        return result;
    }
    auto stream = std::make_unique<StreamMeasure>();
    begin_stream_measure_of(stream.get(), run, name, kLogicCaptureKind, device_source(run, setup));
    Streaming streaming{stream.get(), interrupts, false, stream->stop};
    AnalyzerFault fault;
    try {
        fault = acquire_samples(analyzer, stream_samples, &streaming, stream_stop, &streaming);
    } catch (const std::bad_alloc&) {
        // The acquisition's memory goes with it; the record says why.
        fault = AnalyzerFault{kAnalyzerLost, "out of memory"};
        stream->fault = Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
    }
    close_analyzer(analyzer);
    if (fault.kind != kAnalyzerFine && stream->fault.status == 0) stream->fault = failure_of(fault);
    return end_stream_measure(stream.get(), stream_ending(streaming, fault), fault.message);
}

Calibration device_calibration(int range, uint64_t rate_hz) {
    ClockPeriod period = {0, 1};
    parse_sample_rate(std::to_string(rate_hz), &period);
    return compute_calibration(range, period);
}

CaptureOutcome measure_device(MeasureRun* run, const CaptureName& name) {
    return try_measure([&] { return acquire_and_measure(run, name); });
}
