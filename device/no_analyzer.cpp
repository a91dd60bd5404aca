// A build without libsigrok (the Windows build, or a Linux one without
// libsigrok-dev): every analyzer request is refused with the way round it,
// a pipeline from sigrok-cli.
#include "device/analyzer.h"

const char kNoAnalyzerSupport[] =
    "this capmeter was built without analyzer support (libsigrok): record with sigrok-cli "
    "and pipe its samples in, as the pipelines with sigrok-cli in docs/analyzers.md show";

bool analyzer_support() {
    return false;
}

AnalyzerFault scan_analyzers(const std::string&, std::vector<FoundDevice>*) {
    return AnalyzerFault{kAnalyzerUsage, kNoAnalyzerSupport};
}

AnalyzerFault open_analyzer(const AnalyzerRequest&, Analyzer** analyzer, AnalyzerSetup*) {
    *analyzer = nullptr;
    return AnalyzerFault{kAnalyzerUsage, kNoAnalyzerSupport};
}

AnalyzerFault acquire_samples(Analyzer*, PieceConsumer, void*, bool (*)(void*), void*) {
    return AnalyzerFault{kAnalyzerUsage, kNoAnalyzerSupport};
}

void close_analyzer(Analyzer*) {}
