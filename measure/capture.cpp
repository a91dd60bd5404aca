// Reading the analysis file into memory.
#include "measure/capture.h"

#include "common/platform.h"

namespace {

const char kCaptureFileName[] = "tmp_vexo.bin";

}  // namespace

bool read_capture(FILE* file, CaptureBuffer* capture) {
    capture->bytes = nullptr;
    capture->size = 0;
    int64_t size = 0;
    if (!platform_file_size(file, &size) || size <= 0) return false;
    // A length that does not fit this platform's address space cannot be
    // held, whatever malloc would make of the truncated value.
    if (static_cast<uint64_t>(size) > SIZE_MAX) return false;
    const size_t length = static_cast<size_t>(size);
    if (fseek(file, 0, SEEK_SET) != 0) return false;
    unsigned char* bytes = platform_alloc_capture(length);
    if (bytes == nullptr) return false;
    if (fread(bytes, 1, length, file) != length) {
        platform_free_capture(bytes, length);
        return false;
    }
    capture->bytes = bytes;
    capture->size = size;
    return true;
}

bool load_capture_file(CaptureBuffer* capture) {
    // Read-only: the tool never writes a capture, and a write-protected one
    // must still be measured.
    FILE* file = platform_open_regular_file(kCaptureFileName, "rb");
    if (file == nullptr) {
        capture->bytes = nullptr;
        capture->size = 0;
        return false;
    }
    bool ok = read_capture(file, capture);
    fclose(file);
    return ok;
}

void release_capture(CaptureBuffer* capture) {
    if (capture->bytes != nullptr) {
        platform_free_capture(capture->bytes, static_cast<size_t>(capture->size));
    }
    capture->bytes = nullptr;
    capture->size = 0;
}
