// A capture's file opened for the per-capture step, the reason it cannot
// be read, and the hint of the bits a raw capture sets.
#include "cli/capture_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/platform.h"
#include "measure/capture.h"

namespace {

// Why a capture that was opened could not be read to its end, in plain
// English: a stream that gave nothing is empty.
std::string read_failure_reason(FILE* file, bool from_stdin, int error) {
    if (ferror(file)) return std::string("read error: ") + strerror(error);
    if (from_stdin) return "is empty";
    return "read error: the file is shorter than when it was opened";
}

// The bits set in any sample of a raw capture, read again from its start.
uint32_t bits_ever_set(FILE* file, int sample_bytes) {
    uint32_t bits = 0;
    if (fseek(file, 0, SEEK_SET) != 0) return 0;
    unsigned char piece[65536];
    size_t got;
    uint64_t offset = 0;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) {
        for (size_t i = 0; i < got; ++i, ++offset) {
            const unsigned shift = sample_bytes == 2 && (offset & 1) != 0 ? 8 : 0;
            bits |= uint32_t(piece[i]) << shift;
        }
    }
    return bits;
}

}  // namespace

void add_bit_hint(const CommandOptions& options, FILE* file, CaptureOutcome* outcome) {
    if (outcome->found.start_name.rfind("bit ", 0) != 0 || options.start_low || options.end_low) {
        return;
    }
    const uint32_t bits = bits_ever_set(file, options.sample_bytes);
    const bool start_seen = (bits & outcome->found.start_mask) != 0;
    const bool end_seen = (bits & outcome->found.end_mask) != 0;
    if (start_seen && end_seen) return;
    std::string missing;
    if (!start_seen) missing = "start bit " + std::to_string(options.start_bit);
    if (!end_seen) {
        missing += start_seen ? "end bit " : " and the end bit ";
        missing += std::to_string(options.end_bit);
    }
    std::string set;
    for (int bit = 0; bit < 8 * options.sample_bytes; ++bit) {
        if ((bits >> bit & 1) == 0) continue;
        set += (set.empty() ? "" : ", ") + std::to_string(bit);
    }
    const char* verb = start_seen || end_seen ? " is" : " are";
    outcome->failure.hint = "the " + missing + verb + " never set in this capture (bits set: " +
                            (set.empty() ? std::string("none") : set) +
                            "): pick the markers with --start-bit and --end-bit";
}

void measure_file(const CaptureName& name, bool streams_by_name, SourceResult* found,
                  std::string* reason, const std::function<void(CaptureSource)>& measure,
                  const std::function<void(FILE*)>& after) {
    const bool from_stdin = name.bytes == "-";
    // A FIFO or a device by name is read to its end as standard input is
    // (a measurement that is not one of a stream's as it flows).
    const bool named_stream = streams_by_name && !from_stdin && capture_is_stream(name.bytes);
    FILE* file = from_stdin ? platform_binary_stdin()
                 : named_stream
                     ? platform_open_stream_file(name.bytes.c_str(), reason)
                     : platform_open_regular_file_why(name.bytes.c_str(), "rb", false, reason);
    *found = SourceResult{kSourceReadFailed, ""};
    if (file == nullptr) return;
    int64_t size = 0;
    const bool as_stream =
        from_stdin || named_stream || (platform_file_size(file, &size) && size == 0);
    errno = 0;
    try {
        measure(CaptureSource{file, as_stream});
    } catch (...) {
        if (!from_stdin) fclose(file);
        throw;
    }
    const int error = errno;
    if (found->status == kSourceReadFailed) *reason = read_failure_reason(file, as_stream, error);
    if (!from_stdin) {
        if (!named_stream) after(file);  // a stream is never read again
        fclose(file);
    }
}
