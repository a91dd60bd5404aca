// How fast the marker scan crosses a large capture, beside memchr over the
// same bytes for a byte that is not there: memchr is the speed a byte
// search on this machine can reach, so the ratio says how much the scan
// leaves on the table. The markers sit in the last two samples, so every
// scan reads the whole buffer. The scan runs once over the whole buffer and
// once carried across pieces of the size a measurement reads, as a
// measurement does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "measure/capture.h"
#include "measure/marker_scan.h"
#include "measure/marker_stream.h"
#include "measure/sample_search_words.h"

namespace {

constexpr size_t kCaptureBytes = size_t{256} << 20;
constexpr int64_t kSampleCount = static_cast<int64_t>(kCaptureBytes / 2);

// One capture for all benchmarks, written through once so that no page
// fault lands in a timed run.
const unsigned char* capture() {
    static unsigned char* bytes = [] {
        unsigned char* b = static_cast<unsigned char*>(malloc(kCaptureBytes));
        if (b == nullptr) {
            fprintf(stderr, "cannot allocate %zu bytes\n", kCaptureBytes);
            exit(1);
        }
        memset(b, 0, kCaptureBytes);
        b[kCaptureBytes - 3] = kStartBit >> 8;  // sample count - 2
        b[kCaptureBytes - 1] = kEndBit >> 8;    // sample count - 1
        return b;
    }();
    return bytes;
}

void run_scan(benchmark::State& state, MarkerPositions (*scan)(const unsigned char*, int64_t)) {
    const unsigned char* samples = capture();
    for (auto _ : state) {
        MarkerPositions found = scan(samples, kSampleCount);
        benchmark::DoNotOptimize(found);
        if (found.start != kSampleCount - 2 || found.end != kSampleCount - 1) {
            state.SkipWithError("the scan missed the markers");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kCaptureBytes));
}

void scan_markers_256mib(benchmark::State& state) {
    run_scan(state, scan_markers);
}
MarkerPositions scan_markers_by_words(const unsigned char* samples, int64_t count) {
    return scan_markers_with(find_by_words, samples, count);
}
void scan_markers_portable_256mib(benchmark::State& state) {
    run_scan(state, scan_markers_by_words);
}

// The same bytes handed to the scan in pieces, as a measurement reads them.
MarkerPositions scan_in_pieces(const unsigned char* samples, int64_t count) {
    MarkerStream stream;
    begin_marker_stream(&stream, default_scan_settings());
    const size_t size = static_cast<size_t>(count) * 2;
    for (size_t at = 0; at < size; at += kCapturePieceBytes) {
        const size_t length = size - at < kCapturePieceBytes ? size - at : kCapturePieceBytes;
        if (feed_marker_stream(&stream, samples + at, length)) break;
    }
    return stream_markers(stream);
}

void scan_in_pieces_256mib(benchmark::State& state) {
    run_scan(state, scan_in_pieces);
}

void memchr_absent_byte_256mib(benchmark::State& state) {
    const unsigned char* bytes = capture();
    for (auto _ : state) {
        const void* found = memchr(bytes, 0xFF, kCaptureBytes);
        benchmark::DoNotOptimize(found);
        if (found != nullptr) {
            state.SkipWithError("memchr found the absent byte");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kCaptureBytes));
}

BENCHMARK(memchr_absent_byte_256mib)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_markers_256mib)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_markers_portable_256mib)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_in_pieces_256mib)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's times per iteration, so that
// the ratio to memchr can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    RatioReporter() : benchmark::ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }

    // The median of a benchmark's repetitions; 0 when it did not run.
    double median(const std::string& name) {
        std::vector<double>& times = times_[name];
        if (times.empty()) return 0.0;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    }

   private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double memchr_ms = reporter.median("memchr_absent_byte_256mib");
    for (const char* scan :
         {"scan_markers_256mib", "scan_markers_portable_256mib", "scan_in_pieces_256mib"}) {
        const double scan_ms = reporter.median(scan);
        if (memchr_ms > 0.0 && scan_ms > 0.0) {
            printf("%s / memchr: %.2f\n", scan, scan_ms / memchr_ms);
        }
    }
    benchmark::Shutdown();
    return 0;
}
