// A capture's file for the per-capture step: opened, handed to a
// measurement and closed whatever happens, with the reason in plain
// English when it cannot be read, and the hint a raw capture's bits give.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "cli/command_options.h"
#include "output/output_writer.h"

// Opens the capture name, hands it to measure (which fills found) and
// closes it again whatever happens; before a file is closed, after has it
// (standard input is never read again). reason says why a capture that
// could not be opened, or read to its end, could not. A file whose size the
// system gives as 0 may still hold bytes (a file of /proc): it is read to
// its end, as standard input is, and is empty only if nothing comes; so
// is a FIFO or a device named as the capture where streams_by_name (never
// read again either), else refused as no regular file: the watch takes no
// stream, whose open would wait for a writer.
void measure_file(const CaptureName& name, bool streams_by_name, SourceResult* found,
                  std::string* reason, const std::function<void(CaptureSource)>& measure,
                  const std::function<void(FILE*)>& after);

// For a raw capture whose markers were not found: where a marker's bit is
// never set at all, the message says so and names the bits that are, the
// one thing that fixes it being the right --start-bit or --end-bit. A
// marker active at 0 is left to the plain message.
void add_bit_hint(const CommandOptions& options, FILE* file, CaptureOutcome* outcome);
