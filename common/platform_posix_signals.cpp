// POSIX signals: the handlers that put the terminal back when a signal ends
// or stops the process during the key wait, and the interrupts a folder
// watch holds until its next wait.
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "common/platform_posix_internal.h"

namespace {

// What a signal handler needs to put the terminal back, and to set it up
// again after a stop. Written before the handlers are installed and cleared
// after they are removed.
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_saved_termios;
struct termios g_key_termios;

// Signals that end the process by default, and the stop key's signal. One
// that the caller has chosen to ignore (nohup, a trap) stays ignored.
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];
struct sigaction g_previous_actions[kWatchedCount];
bool g_installed[kWatchedCount];

void restore_terminal() {
    const int fd = g_tty_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved_termios);
}

// Restores the terminal, then lets the signal end the process as it would
// have without us.
void restore_and_reraise(int signal_number) {
    restore_terminal();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Ctrl-Z while waiting: the shell gets its terminal back as it was, and
// after fg the wait goes on as one silent key again.
void restore_and_stop(int signal_number) {
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction ours;
    sigaction(signal_number, nullptr, &ours);
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // blocked while its handler runs
    raise(signal_number);                           // stops here until continued
    sigaction(signal_number, &ours, nullptr);
    const int fd = g_tty_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_key_termios);
    errno = saved_errno;
}

void install_restoring_handlers() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kWatchedCount; ++i) {
        g_installed[i] = false;
        if (sigaction(kWatchedSignals[i], nullptr, &g_previous_actions[i]) != 0 ||
            g_previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        action.sa_handler = kWatchedSignals[i] == SIGTSTP ? restore_and_stop : restore_and_reraise;
        g_installed[i] = sigaction(kWatchedSignals[i], &action, nullptr) == 0;
    }
}

void remove_restoring_handlers() {
    for (size_t i = 0; i < kWatchedCount; ++i) {
        if (g_installed[i]) sigaction(kWatchedSignals[i], &g_previous_actions[i], nullptr);
    }
}

// Signals that end the process, held while a folder watch is open.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void restore_terminal_on_signals(int fd, const struct termios& saved,
                                 const struct termios& key_mode) {
    g_saved_termios = saved;
    g_key_termios = key_mode;
    g_tty_fd = fd;
    install_restoring_handlers();
}

void stop_restoring_terminal() {
    remove_restoring_handlers();
    g_tty_fd = -1;
}

bool hold_ending_signals(HeldSignals* signals) {
    sigemptyset(&signals->held);
    for (int signal_number : kEndingSignals) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&signals->held, signal_number);
        }
    }
    sigprocmask(SIG_BLOCK, &signals->held, &signals->previous);
    signals->fd = signalfd(-1, &signals->held, SFD_NONBLOCK | SFD_CLOEXEC);
    return signals->fd >= 0;
}

void take_held_signals(const HeldSignals& signals) {
    struct signalfd_siginfo info;
    while (read(signals.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}

void release_ending_signals(HeldSignals* signals) {
    if (signals->fd >= 0) {
        // A held signal still pending would be delivered at the unblock and
        // end the process before the caller's last words: take it first.
        take_held_signals(*signals);
        close(signals->fd);
    }
    sigprocmask(SIG_SETMASK, &signals->previous, nullptr);
}

// The interrupts held for a stream: the same held signals a folder watch
// keeps.
struct PlatformInterrupts {
    HeldSignals signals;
};

PlatformInterrupts* platform_hold_interrupts() {
    auto* interrupts = new PlatformInterrupts;
    if (!hold_ending_signals(&interrupts->signals)) {
        const int error = errno;
        platform_release_interrupts(interrupts);
        errno = error;
        return nullptr;
    }
    return interrupts;
}

bool platform_interrupt_came(PlatformInterrupts* interrupts) {
    struct signalfd_siginfo info;
    if (read(interrupts->signals.fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return false;
    }
    take_held_signals(interrupts->signals);
    return true;
}

void platform_release_interrupts(PlatformInterrupts* interrupts) {
    if (interrupts == nullptr) return;
    release_ending_signals(&interrupts->signals);
    delete interrupts;
}

const HeldSignals& held_signals_of(const PlatformInterrupts* interrupts) {
    return interrupts->signals;
}
