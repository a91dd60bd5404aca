// Runs the real capmeter with arguments and no terminal, as a script would:
// standard input from bytes or a file, standard output and standard error
// kept apart, and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

struct ToolRunOptions {
    std::string input;       // written to standard input, then closed
    std::string input_file;  // instead: standard input is this file
    ToolEnvironment environment;
    // An address-space limit for the tool in bytes (RLIMIT_AS); 0 for none.
    uint64_t address_space_limit = 0;
    // A limit on the size of any file the tool writes (RLIMIT_FSIZE), with
    // SIGXFSZ ignored, so that a write beyond it fails as on a full disk;
    // 0 for none.
    uint64_t file_size_limit = 0;
    // The program to start; empty for the build's. With unprivileged, it
    // runs as the unprivileged user (see UnprivilegedRun, which stages one).
    std::string executable;
    bool unprivileged = false;
    // Standard input stays an open pipe with nothing in it until the tool
    // ends: a tool that reads it would wait (until the test's timeout).
    bool hold_input_open = false;
    // Instead of the pipe the test reads: standard output is this file
    // (a file on a full disk, /dev/full).
    std::string output_file;
    // For a WatchSession: standard input a pipe that the test writes to
    // as it goes (instead of /dev/null).
    bool input_pipe = false;
};

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended it
};

// Runs capmeter with args in directory.
ToolRun run_tool(const std::string& directory, const std::vector<std::string>& args,
                 const ToolRunOptions& options = {});

// JSON Lines as the tool writes them, each record with its "capture" field
// taken out: the records of one recording under two names compare equal.
std::string without_names(const std::string& json_lines);
