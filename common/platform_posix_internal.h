// What the POSIX platform layer's sources share among themselves and show
// no caller: the signal handling that the key wait and the folder watch
// rely on, and the queue that standard output goes through in a watch.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include "common/platform.h"

// While the key wait holds the terminal fd in key_mode, a signal that ends
// the process puts saved back first, and Ctrl-Z gives the shell the
// terminal as it was and sets key_mode again after fg. A signal the caller
// chose to ignore (nohup, a trap) stays ignored.
void restore_terminal_on_signals(int fd, const struct termios& saved,
                                 const struct termios& key_mode);

// Ends what restore_terminal_on_signals began: the handlers that were
// there before come back.
void stop_restoring_terminal();

// The interrupts a folder watch holds: SIGINT, SIGTERM and SIGHUP blocked,
// and read from a signalfd instead, so that one that comes during a
// measurement waits until the next wait and the measurement is finished
// first. A signal the caller chose to ignore stays ignored.
struct HeldSignals {
    int fd = -1;        // the signalfd that reads them
    sigset_t held;      // the signals blocked and read
    sigset_t previous;  // the signal mask before
};

// Blocks the signals and opens the signalfd. False, with errno set, when
// the signalfd cannot be made; the signals are blocked all the same, and
// release_ending_signals puts the mask back.
bool hold_ending_signals(HeldSignals* signals);

// Reads away every held signal that has come.
void take_held_signals(const HeldSignals& signals);

// Takes a signal still pending, closes the signalfd and puts the signal
// mask back as it was.
void release_ending_signals(HeldSignals* signals);

// The signals held for a caller of platform_hold_interrupts, for a wait
// that polls their signalfd beside its own descriptor.
const HeldSignals& held_signals_of(const PlatformInterrupts* interrupts);

// Where standard output goes through the queue (platform_queue_output),
// takes the bytes into it and returns true; else false, and the caller
// writes them itself.
bool queued_output_take(const char* bytes, size_t length);
