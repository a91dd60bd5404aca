// Runs the real capmeter on a pseudo-terminal, as an operator would: lines
// are typed into the terminal, keys are pressed when the tool waits for one,
// and every byte the tool prints is kept for comparison.
//
// The terminal is set up without echo and without output processing, so
// what the test reads back is exactly what the tool wrote.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Variables for the tool's environment. Every run starts from the test
// runner's environment without LANG and LC_*, plus LC_ALL=C, so that the
// Shift-JIS transcripts never depend on the runner's locale; these entries
// come on top (an empty value removes the variable).
using ToolEnvironment = std::vector<std::pair<std::string, std::string>>;

// In a child just before the tool starts: the environment above.
void set_tool_environment(const ToolEnvironment& environment);

struct SessionOptions {
    // Standard input comes from a pipe fed with this text (then closed)
    // instead of the terminal; keys still come from the terminal.
    bool piped_input = false;
    std::string piped_text;
    // Standard input is closed altogether (not an empty pipe): the tool
    // starts without a descriptor 0.
    bool closed_input = false;
    // Where the test runs as root: drop to an unprivileged user for the
    // tool, so file permissions mean what they say. That user must be able
    // to reach the executable and the folder: UnprivilegedRun stages both.
    bool unprivileged = false;
    // The program to start; empty for the build's.
    std::string executable;
    // Its arguments after the program's name.
    std::vector<std::string> arguments;
    ToolEnvironment environment;
    // Standard output goes to a pipe that the session reads instead of the
    // terminal; input and keys still come from the terminal.
    bool piped_output = false;
    // The tool runs as a job of a small shell-like parent in the same
    // session, in its own foreground process group, so that the stop key
    // really stops it (a process group without such a parent never stops).
    bool job_control = false;
    // A signal the tool inherits as ignored (as under nohup or a trap); 0
    // for none.
    int ignored_signal = 0;
};

class PtySession {
   public:
    PtySession(const std::string& directory, const SessionOptions& options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types one line and its line feed once the tool reads lines.
    void type_line(const std::string& text);
    // Types raw bytes at once (the end-of-file key, say).
    void type_raw(const std::string& bytes);
    // Waits until the tool waits for a key, presses it (its bytes), and
    // waits until the tool has taken it and the terminal is back.
    void press_key(const std::string& bytes = "k");
    // Waits until the tool is in its key wait; false on time-out.
    bool wait_for_key_mode();
    // Waits until everything printed so far ends with text.
    bool wait_for_output_ending(const std::string& text);
    // Reads until the tool has ended; returns its wait status.
    int wait_exit();
    // Sends a signal to the tool itself.
    void send_signal(int signal_number);
    // Waits until the tool is stopped (job_control sessions); false on
    // time-out.
    bool wait_until_stopped();

    const std::string& output() const { return output_; }
    // The terminal's local flags as the tool left them.
    unsigned long local_flags() const;

   private:
    bool drain(int timeout_ms);
    bool in_key_mode() const;
    template <typename Predicate>
    bool wait_until(Predicate done);

    int master_ = -1;
    int output_fd_ = -1;   // the terminal, or the pipe with piped_output
    pid_t pid_ = -1;       // the child on the terminal
    pid_t tool_pid_ = -1;  // the tool: the child, or its job with job_control
    int status_ = -1;
    bool closed_ = false;
    std::string output_;
};

// Runs capmeter in directory with no controlling terminal at all, input
// from a pipe; returns its output and stores its wait status.
std::string run_without_terminal(const std::string& directory, const std::string& input,
                                 int* status, const ToolEnvironment& environment = {});
