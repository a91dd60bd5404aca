// The capture buffer: the whole analysis file in memory for one measurement
// run. It is read with one read of the file's whole length, and the file is
// closed before the samples are scanned.
#pragma once

#include <cstdint>
#include <cstdio>

struct CaptureBuffer {
    unsigned char* bytes;  // nullptr when nothing is held
    int64_t size;          // in bytes
};

// Reads the whole of an open file into capture. Returns false, holding
// nothing, when the file's length cannot be known, the file is empty, the
// buffer cannot be had or the read falls short.
bool read_capture(FILE* file, CaptureBuffer* capture);

// Opens "tmp_vexo.bin" read-only, reads it with read_capture and closes it.
bool load_capture_file(CaptureBuffer* capture);

// Releases what capture holds; harmless on an empty one.
void release_capture(CaptureBuffer* capture);
