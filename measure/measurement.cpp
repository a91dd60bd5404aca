// The measurement run: clock period, calibration, capture, marker scan,
// delay and capacitance, each printed as soon as it is known.
#include "measure/measurement.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "common/console.h"
#include "measure/range_table.h"
#include "settings/environment_file.h"

// ---------------------------------------------------------------------------
// Texts of the measurement run, in Shift-JIS
// ---------------------------------------------------------------------------

// "分析ファイルがRDできません"
const char kCaptureUnreadableText[] =
    "\x95\xAA\x90\xCD\x83t\x83@\x83"
    "C\x83\x8B\x82\xAARD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// "2カーソルが波形を囲んでいません"
const char kMarkersMissingText[] =
    "2\x83J\x81[\x83\x5C\x83\x8B\x82\xAA\x94g\x8C`\x82\xF0\x88\xCD\x82\xF1\x82\xC5\x82\xA2\x82"
    "\xDC\x82\xB9\x82\xF1";

namespace {

// "1pF=%1.3fns, 分解能%1.2fpF (CLK %dns)\n" -- the last byte of 能 is 0x5C.
const char kCalibrationFormat[] = "1pF=%1.3fns, \x95\xAA\x89\xF0\x94\x5C%1.2fpF (CLK %dns)\n";
// The same for a period that is no whole number of ns, given as text:
// "1pF=%1.3fns, 分解能%1.2fpF (CLK %sns)\n".
const char kCalibrationFractionFormat[] =
    "1pF=%1.3fns, \x95\xAA\x89\xF0\x94\x5C%1.2fpF (CLK %sns)\n";

// The context has to be the MarkerStream given to read_capture alongside this function. The result
// is passed on as it comes: true once the first marker pair is complete and the scan needs no more
// bytes.
bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    return feed_marker_stream(static_cast<MarkerStream*>(context), bytes, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

Calibration compute_calibration(int index, ClockPeriod clock_period) {
    // The index is used unchecked, so the caller must pass a valid slot.
    const RangeSlot& slot = g_range_table[index];
    const double dc_pf = slot.cap2_pf - slot.cap1_pf;
    // In 64 bits: the difference of two 32-bit delays may not fit 32.
    const double dt_ns = static_cast<double>(static_cast<int64_t>(slot.delay2_ns) - slot.delay1_ns);
    Calibration calibration;
    // The slot's two reference points must differ in capacitance and in delay, as each difference
    // is a divisor here or in the next line. With 100 pF at 500 ns and 1100 pF at 2500 ns the
    // slope is 2000 / 1000 = 2 ns per pF, and a 10 ns sample resolves 1000 / 2000 * 10 = 5 pF.
    calibration.slope_ns_per_pf = dt_ns / dc_pf;
    calibration.resolution_pf = dc_pf / dt_ns * samples_ns(clock_period, 1);
    calibration.clock_period = clock_period;
    return calibration;
}

// Takes the period stored in the calibration, so that delay and resolution rest on the same clock
// even if the global period changes later.
double delay_of_samples(const Calibration& calibration, int64_t samples) {
    return samples_ns(calibration.clock_period, samples);
}

// The delay at which the calibration line crosses 0 pF, taken from the slot's first point: 500 ns
// at 100 pF with 2 ns per pF gives 300 ns. The table is only read here.
double slot_intercept_ns(int index, const Calibration& calibration) {
    const RangeSlot& slot = g_range_table[index];
    return slot.delay1_ns - calibration.slope_ns_per_pf * slot.cap1_pf;
}

// Inverts the line: 1300 ns with an intercept of 300 ns and 2 ns per pF is 500 pF. A delay below
// the intercept gives a negative value when the slope is positive.
double capacitance_on_line(const Calibration& calibration, double intercept_ns, double delay_ns) {
    return (delay_ns - intercept_ns) / calibration.slope_ns_per_pf;
}

// Besides returning the capacitance, this stores the intercept in the shared range table. Code
// that must leave the table unchanged can call slot_intercept_ns and capacitance_on_line itself.
double compute_raw_capacitance(int index, const Calibration& calibration, double delay_ns) {
    RangeSlot& slot = g_range_table[index];
    slot.intercept_ns = slot_intercept_ns(index, calibration);
    return capacitance_on_line(calibration, slot.intercept_ns, delay_ns);
}

// A delay shorter than the intercept, such as 200 ns against 300 ns, gives a raw -50 pF and is
// reported as 0. The unclamped value stays available in the result's raw_capacitance_pf.
double reported_capacitance(double raw_capacitance_pf) {
    // Written so that not-a-number falls to 0 as well.
    return raw_capacitance_pf >= 0.0 ? raw_capacitance_pf : 0.0;
}

DelayResult unreadable_result() {
    DelayResult result = {};
    result.status = kCaptureUnreadable;
    return result;
}

DelayResult compute_delay_result(int index, const Calibration& calibration, MarkerPositions found) {
    DelayResult result = {};
    // Position 0 means not found, so a start marker in sample 0 is also treated as missing.
    // Returning here leaves the slot's intercept untouched.
    if (found.start == 0 || found.end == 0) {
        result.status = kMarkersMissing;
        return result;
    }
    result.status = kMeasured;
    result.start_sample = found.start;
    result.end_sample = found.end;
    // The scan looks for the end only after the start sample, so this is at least 1. Start 1000
    // and end 1130 give 130 samples, or 1300 ns at 10 ns each.
    result.delay_samples = found.end - found.start;
    result.delay_ns = delay_of_samples(calibration, result.delay_samples);
    result.raw_capacitance_pf = compute_raw_capacitance(index, calibration, result.delay_ns);
    result.capacitance_pf = reported_capacitance(result.raw_capacitance_pf);
    return result;
}

// The caller must have set the stream up with begin_marker_stream; its state remains readable
// there afterwards.
DelayResult measure_capture(int index, const Calibration& calibration, CaptureSource source,
                            MarkerStream* stream) {
    // A failed read discards whatever markers the stream had already found.
    if (!read_capture(source, take_piece, stream)) return unreadable_result();
    return compute_delay_result(index, calibration, stream_markers(*stream));
}

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------

std::string capacitance_report_text(double capacitance_pf) {
    char text[400];
    if (capacitance_pf < kOneDecimalFromPf) {
        snprintf(text, sizeof text, "%1.2f pF", capacitance_pf);
    } else if (capacitance_pf < kMicrofaradFromPf) {
        snprintf(text, sizeof text, "%1.1f pF", capacitance_pf);
    } else {
        snprintf(text, sizeof text, "%1.4f uF", capacitance_pf / 1000000.0);
    }
    return text;
}

void print_capacitance(double capacitance_pf) {
    console_printf("\nCapacitance= %s\n", capacitance_report_text(capacitance_pf).c_str());
}

void print_calibration(int index, const Calibration& calibration) {
    console_printf("%d, R=%s\n", index, g_range_table[index].name);
    const ClockPeriod& period = calibration.clock_period;
    if (is_whole_ns(period)) {
        console_printf(kCalibrationFormat, calibration.slope_ns_per_pf, calibration.resolution_pf,
                       static_cast<int>(period.numerator));
    } else {
        // The text is used within the same call, so a temporary string lives long enough to be
        // printed.
        console_printf(kCalibrationFractionFormat, calibration.slope_ns_per_pf,
                       calibration.resolution_pf, samples_ns_text(period, 1).c_str());
    }
}

void print_delay_and_capacitance(const Calibration& calibration, const DelayResult& result) {
    if (is_whole_ns(calibration.clock_period)) {
        console_printf("delay= %" PRId64 ", %1.0fns\n", result.delay_samples, result.delay_ns);
    } else {
        console_printf("delay= %" PRId64 ", %sns\n", result.delay_samples,
                       samples_ns_text(calibration.clock_period, result.delay_samples).c_str());
    }
    print_capacitance(result.capacitance_pf);
}

void print_delay_report(const Calibration& calibration, const DelayResult& result) {
    print_delay_and_capacitance(calibration, result);
    console_printf("\n");
}

void measure_capacitance(int index) {
    // Has to come before the calibration, which takes its period from g_clock_period_ns.
    read_clock_period();
    const Calibration calibration = compute_calibration(index, whole_ns_period(g_clock_period_ns));
    print_calibration(index, calibration);

    FILE* file = open_capture_file();
    // Starting as unreadable lets a file that did not open reach the same report without a
    // separate branch.
    DelayResult result = unreadable_result();
    if (file != nullptr) {
        MarkerStream stream;
        begin_marker_stream(&stream, default_scan_settings());
        try {
            result = measure_capture(index, calibration, CaptureSource{file, false}, &stream);
        } catch (const std::bad_alloc&) {
            // The menu tells of no memory as of a capture it cannot read.
            result = unreadable_result();
        }
        // Reached after a bad_alloc too, since the handler above ends inside this block, so the
        // file is closed on both paths.
        fclose(file);
    }
    finish_measurement(calibration, result);
}

// A successful measurement returns at once, while both failures wait for a key after their
// message.
void finish_measurement(const Calibration& calibration, const DelayResult& result) {
    switch (result.status) {
        case kMeasured:
            print_delay_report(calibration, result);
            return;
        case kMarkersMissing:
            // The text is an argument rather than the format, so none of its bytes can be read as
            // a conversion.
            console_printf("\n%s", kMarkersMissingText);
            break;
        default:
            console_printf("%s", kCaptureUnreadableText);
            break;
    }
    wait_for_key();
}
