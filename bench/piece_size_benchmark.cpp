// Which piece size a measurement should read a capture in: a whole
// measurement's reading and scanning (read_capture feeding the marker scan)
// of one capture file held in the page cache, at piece sizes from 64 KiB to
// 1 MiB. Small pieces cost more read calls; large ones fall out of the
// processor's caches between the copy and the scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "measure/capture.h"
#include "measure/marker_stream.h"

namespace {

constexpr int64_t kCaptureBytes = int64_t{256} << 20;

// A capture in the temporary folder with the markers in its last two
// samples, so that every run reads all of it; removed at exit.
const std::string& capture_path() {
    static const std::string path = [] {
        const std::string made =
            (std::filesystem::temp_directory_path() / "capmeter_piece_size_benchmark.bin").string();
        FILE* file = fopen(made.c_str(), "wb");
        if (file == nullptr) {
            perror(made.c_str());
            exit(1);
        }
        std::vector<unsigned char> block(size_t{1} << 20, 0);
        for (int64_t at = 0; at < kCaptureBytes; at += static_cast<int64_t>(block.size())) {
            if (at + static_cast<int64_t>(block.size()) == kCaptureBytes) {
                block[block.size() - 3] = kStartBit >> 8;
                block[block.size() - 1] = kEndBit >> 8;
            }
            if (fwrite(block.data(), 1, block.size(), file) != block.size()) {
                perror(made.c_str());
                exit(1);
            }
        }
        fclose(file);
        atexit([] { remove(capture_path().c_str()); });
        return made;
    }();
    return path;
}

bool scan_piece(void* context, const unsigned char* bytes, size_t length) {
    return feed_marker_stream(static_cast<MarkerStream*>(context), bytes, length);
}

void read_and_scan_256mib(benchmark::State& state) {
    const size_t piece_bytes = static_cast<size_t>(state.range(0)) << 10;
    for (auto _ : state) {
        FILE* file = open_capture(capture_path().c_str());
        if (file == nullptr) {
            state.SkipWithError("cannot open the capture");
            break;
        }
        MarkerStream stream;
        begin_marker_stream(&stream, default_scan_settings());
        const bool read =
            read_capture(CaptureSource{file, false}, scan_piece, &stream, piece_bytes);
        fclose(file);
        const MarkerPositions found = stream_markers(stream);
        if (!read || found.end != kCaptureBytes / 2 - 1) {
            state.SkipWithError("the markers were not found");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCaptureBytes);
}

}  // namespace

// The argument is the piece size in KiB.
BENCHMARK(read_and_scan_256mib)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
