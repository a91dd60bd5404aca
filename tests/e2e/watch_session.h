// Runs the real capmeter in its watch mode beside the test, which plays the
// rig's recorder: the tool starts with pipes for standard output and error,
// the test waits for its `watching` message, writes captures, reads the
// records as they come, and ends the tool by a signal or lets --count end it.
// With piped_input the test is the writer of a stream on standard input
// instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/tool_run.h"

class WatchSession {
   public:
    WatchSession(const std::string& directory, const std::vector<std::string>& args,
                 const ToolEnvironment& environment = {}, bool piped_input = false);
    // With more of a run's set-up: its environment, standard input a pipe
    // the test writes to (input_pipe), standard output to a file (with a
    // limit on its size), another executable, an unprivileged user.
    WatchSession(const ToolRunOptions& options, const std::string& directory,
                 const std::vector<std::string>& args);
    ~WatchSession();
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // Reads until standard error holds text; false on time-out or an end.
    bool wait_for_error(const std::string& text);
    // Reads until standard output holds count line feeds in all, for up to
    // timeout_ms (by default a generous step's time).
    bool wait_for_lines(size_t count, int timeout_ms = -1);
    // piped_input: writes bytes to the tool's standard input; false once
    // the tool has closed its end (a broken pipe).
    bool write_input(const std::string& bytes);
    void close_input();
    void send_signal(int signal_number);
    // While stalled, the test reads standard error only: a reader of the
    // records that has stopped, whose pipe fills up.
    void stall_output(bool stalled) { stalled_ = stalled; }
    // After the end: what is still in the pipes.
    void read_to_end();
    // Reads until the tool has ended; its exit status, or 128 + the signal
    // that ended it.
    int wait_exit();

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

   private:
    // Reads what is there within timeout_ms; false once both streams ended.
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int in_fd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
    bool stalled_ = false;
};

// Writes bytes to path the way a recorder does: opened (emptied) in place,
// written and closed.
void write_in_place(const std::string& path, const std::string& bytes);
// Writes bytes to a new file beside path and renames it over path.
void write_and_rename(const std::string& path, const std::string& bytes);
