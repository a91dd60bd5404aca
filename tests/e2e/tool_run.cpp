// The command-line runner of the end-to-end tests.
#include "e2e/tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "e2e/unprivileged_run.h"

namespace {

// Limit for a single poll, started afresh at each wait: it bounds a stall, not the whole run.
constexpr int kTimeoutMs = 60000;

// Turns the forked child into the tool. A failed step ends the child with its own code, which the
// parent sees as the run's status: 125 for a limit, 126 for the user change, 127 for the folder or
// the start itself.
[[noreturn]] void exec_with_args(const std::string& directory, const std::vector<std::string>& args,
                                 const ToolRunOptions& options) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    set_tool_environment(options.environment);
    if (options.address_space_limit > 0) {
        const struct rlimit limit = {options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (options.file_size_limit > 0) {
        // Ignored signals stay ignored across execv, so a write past the limit fails with EFBIG in
        // the tool instead of killing it.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // Comes after chdir and the limits, which therefore still run with the test runner's rights.
    if (options.unprivileged && drop_to_unprivileged_user() != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("capmeter"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(options.executable.empty() ? CAPMETER_EXE : options.executable.c_str(), argv.data());
    _exit(127);
}

}  // namespace

ToolRun run_tool(const std::string& directory, const std::vector<std::string>& args,
                 const ToolRunOptions& options) {
    ToolRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        // Both redirection files are opened before the change of folder and user, so relative
        // paths start at the runner's working directory.
        if (!options.input_file.empty()) {
            const int fd = open(options.input_file.c_str(), O_RDONLY);
            if (fd < 0) _exit(124);
            dup2(fd, STDIN_FILENO);
        } else {
            dup2(in[0], STDIN_FILENO);
        }
        if (!options.output_file.empty()) {
            const int fd = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) _exit(124);
            dup2(fd, STDOUT_FILENO);
        } else {
            dup2(out[1], STDOUT_FILENO);
        }
        dup2(err[1], STDERR_FILENO);
        // The dup2 copies remain. A write end of the input pipe left open here would keep the tool
        // from ever seeing the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        exec_with_args(directory, args, options);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A tool that ends without reading all its input then makes write fail with EPIPE instead of
    // killing the test runner.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a long input could hang both sides: the tool stuck on a full output
    // pipe, the runner no longer reading it.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // Nothing to feed means end of input at once, unless hold_input_open keeps the pipe open and
    // silent.
    if (!options.hold_input_open && (!options.input_file.empty() || options.input.empty())) {
        close(in[1]);
        in[1] = -1;
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // Rebuilt each round; poll skips an entry whose descriptor is -1, so one stream can end
        // before the other.
        struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const nfds_t count = in[1] >= 0 && !options.hold_input_open ? 3 : 2;
        if (poll(fds, count, kTimeoutMs) <= 0) {
            ADD_FAILURE() << "the tool did not end";
            kill(pid, SIGKILL);
            break;
        }
        char bytes[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without POLLIN; only the read returning 0 then marks the stream
            // as ended.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t got = read(fds[i].fd, bytes, sizeof bytes);
            if (got <= 0) {
                (i == 0 ? out_open : err_open) = false;
                fds[i].fd = -1;
            } else {
                (i == 0 ? run.out : run.err).append(bytes, static_cast<size_t>(got));
            }
        }
        if (count == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put =
                write(in[1], options.input.data() + written, options.input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // Any other error counts as all input written, so the pipe is closed below and no
            // longer polled.
            if (put < 0 && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        if (!out_open && !err_open) break;
        if (!out_open) out[0] = -1;
        if (!err_open) err[0] = -1;
    }
    // Before waitpid, so that a tool still reading held-open input gets its end and can finish.
    if (in[1] >= 0) close(in[1]);
    close(out[0] >= 0 ? out[0] : -1);
    close(err[0] >= 0 ? err[0] : -1);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Parses and dumps each line again, so {"range": 3, "capture": "a"} becomes {"range":3}. Spacing
// and key order are normalised too, so compare the result with text that went through here as
// well.
std::string without_names(const std::string& json_lines) {
    std::string text;
    size_t at = 0;
    while (at < json_lines.size()) {
        const size_t end = json_lines.find('\n', at);
        nlohmann::json record = nlohmann::json::parse(json_lines.substr(at, end - at));
        record.erase("capture");
        text += record.dump() + "\n";
        at = end + 1;
    }
    return text;
}
