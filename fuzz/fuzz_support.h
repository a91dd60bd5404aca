// What the fuzz targets share: the libFuzzer entry points, a process in
// which the code under test can neither block on a key nor flood the
// fuzzer's output, and a reader that takes fixed-size values off the front
// of an input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A broken invariant: libFuzzer reports the abort as a crash and keeps the
// input.
[[noreturn]] inline void fuzz_fail(const char* what) {
    fprintf(stderr, "fuzz invariant broken: %s\n", what);
    abort();
}

// The key wait after a failure talks to /dev/tty; without a controlling
// terminal it returns at once, so the process leaves its terminal first. It
// stays attached only if neither a new session nor TIOCNOTTY can free it,
// and then the target refuses to run rather than hang.
inline void prepare_fuzz_process() {
    if (setsid() < 0) {
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty >= 0) {
            // A session leader that gives up its terminal sends SIGHUP to
            // the foreground group, itself included.
            void (*previous)(int) = signal(SIGHUP, SIG_IGN);
            ioctl(tty, TIOCNOTTY);
            signal(SIGHUP, previous);
            close(tty);
        }
    }
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        close(tty);
        fprintf(stderr, "cannot leave the controlling terminal; run the target under setsid\n");
        exit(1);
    }
    // Every report goes to standard output: keep it away from the fuzzer's.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        fprintf(stderr, "cannot send standard output to /dev/null\n");
        exit(1);
    }
}

// Takes fixed-size values off the front of an input; past its end the
// values read as zero bytes.
struct FuzzInput {
    const uint8_t* data;
    size_t size;

    void take(void* value, size_t length) {
        const size_t available = length < size ? length : size;
        memset(value, 0, length);
        memcpy(value, data, available);
        data += available;
        size -= available;
    }
    template <typename T>
    T take() {
        T value;
        take(&value, sizeof value);
        return value;
    }
};

// The settings a capture reader's target takes from its input's first
// bytes: the flags, the start and end picks, a piece size from 1 to 256
// bytes and a clock period from 1 to 256 ns.
struct ReaderSettings {
    uint8_t flags;
    uint8_t start;
    uint8_t end;
    size_t piece;
    int64_t clock_period_ns;
};

inline ReaderSettings take_reader_settings(FuzzInput* input) {
    ReaderSettings settings;
    settings.flags = input->take<uint8_t>();
    settings.start = input->take<uint8_t>();
    settings.end = input->take<uint8_t>();
    settings.piece = 1 + input->take<uint8_t>();
    settings.clock_period_ns = 1 + input->take<uint8_t>();
    return settings;
}

// Hands the input to read as an open text file and returns what read
// returns; -1 when no such file could be made of it.
template <typename Read>
int read_input_as_file(const uint8_t* data, size_t size, Read read) {
    // fmemopen wants a writable buffer; one byte more keeps it valid for an
    // empty input.
    char* bytes = static_cast<char*>(malloc(size + 1));
    if (bytes == nullptr) return -1;
    memcpy(bytes, data, size);
    FILE* file = fmemopen(bytes, size, "r");
    int result = -1;
    if (file != nullptr) {
        result = read(file);
        fclose(file);
    }
    free(bytes);
    return result;
}
