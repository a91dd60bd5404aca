// device/: logic analyzers driven through libsigrok, behind one small
// interface that names no libsigrok type. Builds with libsigrok compile the
// sigrok_*.cpp sources; builds without it compile no_analyzer.cpp, which
// refuses every request with the same reason, so that nothing else knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/capture.h"
#include "measure/capture_source.h"

// Why a request to an analyzer failed; kind kAnalyzerFine: it did not.
enum AnalyzerFaultKind {
    kAnalyzerFine,
    kAnalyzerUsage,     // no such driver, channel or trigger; a bad KEY=VALUE; no support
    kAnalyzerNotFound,  // no device found, or it could not be opened
    kAnalyzerLost,      // the device stopped during the acquisition
};

struct AnalyzerFault {
    int kind = kAnalyzerFine;
    std::string message;  // plain English
};

// Whether this build drives analyzers and reads sigrok sessions.
bool analyzer_support();

// What a build without analyzer support says to --device, --scan and a
// session, with the way round it.
extern const char kNoAnalyzerSupport[];

// One device a scan found.
struct FoundDevice {
    std::string driver;
    std::string connection;  // empty where the driver names none
    std::string vendor;
    std::string model;
    std::vector<std::string> channels;  // the logic channels, by number
};

// The devices that choice (DRIVER[:KEY=VALUE...], as --device takes it)
// names, or with an empty choice those of every driver.
AnalyzerFault scan_analyzers(const std::string& choice, std::vector<FoundDevice>* found);

// An acquisition asked for.
struct AnalyzerRequest {
    std::string choice;           // DRIVER[:KEY=VALUE...], as sigrok-cli's -d takes it
    uint64_t sample_rate_hz = 0;  // 0: the rate the device has
    uint64_t samples = 0;         // a bound on the samples; 0: none
    uint64_t time_ms = 0;         // a bound on the time; 0: none
    bool trigger = false;         // begin at the start marker's edge
    bool endless = false;         // a stream: the device ending by itself has gone
    MarkerPick start;             // by channel name, else by channel number
    MarkerPick end;
};

// The device opened for acquisitions.
struct Analyzer;

// What the device opened has: its samples' width, the markers found among
// its channels (bit: the channel's number, name: its name) and its rate.
struct AnalyzerSetup {
    int unit_size = 0;
    MarkerPick start;
    MarkerPick end;
    uint64_t sample_rate_hz = 0;
};

// Finds and opens the device of request.choice and sets it up (rate, bounds,
// trigger). *analyzer stays null on a fault.
AnalyzerFault open_analyzer(const AnalyzerRequest& request, Analyzer** analyzer,
                            AnalyzerSetup* setup);

// One acquisition: its samples, pieces of whole or split samples of
// setup.unit_size, to consume until it has enough, the bound is reached or
// stop (asked every few tens of milliseconds) says to end. With a trigger,
// the samples begin one before the start marker's edge. A fault
// (kAnalyzerLost) where the device stopped before it should have.
AnalyzerFault acquire_samples(Analyzer* analyzer, PieceConsumer consume, void* consume_context,
                              bool (*stop)(void* context), void* stop_context);

void close_analyzer(Analyzer* analyzer);
