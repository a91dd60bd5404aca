// sigrok sessions in a build without analyzer support: still known by name
// and content, so that one is refused with the reason and the way round
// it (export it with sigrok-cli) instead of being measured as raw samples.
#include "device/analyzer.h"
#include "measure/capture.h"
#include "measure/capture_source.h"

namespace {

std::string check_session(const SourceRequest&) {
    return "";
}

void* begin_session(const SourceRequest&, SampleSink*) {
    return nullptr;
}

bool refuse_piece(void*, const unsigned char*, size_t) {
    return true;
}

SourceResult refuse_session(void*, bool) {
    return SourceResult{kSourceUnsupported, kNoAnalyzerSupport};
}

}  // namespace

const CaptureKind kSessionCaptureKind = {
    "sr",          kCapturePieceBytes, has_session_name, looks_like_session,
    check_session, begin_session,      refuse_piece,     refuse_session,
};
