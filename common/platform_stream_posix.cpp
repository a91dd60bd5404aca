// The platform layer's reading of a stream on Linux and other POSIX
// systems: poll() on the stream and on a signalfd together, so that a wait
// sleeps in the kernel until bytes come or an interrupt does, and a read
// returns what the pipe holds at once. SIGINT, SIGTERM and SIGHUP are
// blocked while the stream is open: one that comes while a record is being
// written waits in the signalfd until the next wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/platform_posix_internal.h"

struct PlatformStream {
    int fd = -1;
    PlatformInterrupts* interrupts = nullptr;
};

namespace {

bool is_stream_mode(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode);
}

std::string open_reason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file";
        case EACCES:
        case EPERM:
            return "permission denied";
        default:
            return std::string("read error: ") + strerror(error);
    }
}

}  // namespace

bool platform_stdin_is_stream() {
    struct stat info;
    return fstat(STDIN_FILENO, &info) == 0 && is_stream_mode(info.st_mode);
}

PlatformStream* platform_open_stream(const char* name, bool* interrupted, std::string* reason) {
    *interrupted = false;
    auto* stream = new PlatformStream;
    stream->interrupts = platform_hold_interrupts();
    if (stream->interrupts == nullptr) {
        *reason = std::string("read error: ") + strerror(errno);
        platform_close_stream(stream);
        return nullptr;
    }
    if (name == nullptr) {
        // Standard input keeps its blocking mode: its file description may
        // be a terminal's that the shell shares. A read after poll() has
        // told of bytes does not block.
        stream->fd = STDIN_FILENO;
        return stream;
    }
    // Without waiting here for a writer: the first read waits for one, and
    // an interrupt ends that wait as it ends any other. A FIFO opened so
    // tells of no end until a writer has come and gone.
    stream->fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (stream->fd < 0) {
        *reason = open_reason(errno);
        platform_close_stream(stream);
        return nullptr;
    }
    return stream;
}

FILE* platform_open_stream_file(const char* name, std::string* reason) {
    int fd = -1;
    do {
        fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = open_reason(errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        *reason = open_reason(errno);
        close(fd);
    }
    return file;
}

StreamRead platform_read_stream(PlatformStream* stream, unsigned char* bytes, size_t size,
                                int timeout_ms, size_t* got, std::string* reason) {
    *got = 0;
    for (;;) {
        const HeldSignals& held = held_signals_of(stream->interrupts);
        struct pollfd ready[2] = {{held.fd, POLLIN, 0}, {stream->fd, POLLIN, 0}};
        const int count = poll(ready, 2, timeout_ms < 0 ? -1 : timeout_ms);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            *reason = std::string("read error: ") + strerror(errno);
            return StreamRead::kFailed;
        }
        if (count == 0) return StreamRead::kTimeout;
        if ((ready[0].revents & POLLIN) != 0) {
            take_held_signals(held);
            return StreamRead::kInterrupted;
        }
        if (ready[1].revents == 0) continue;
        const ssize_t read_bytes = read(stream->fd, bytes, size);
        if (read_bytes > 0) {
            *got = static_cast<size_t>(read_bytes);
            return StreamRead::kBytes;
        }
        if (read_bytes == 0) return StreamRead::kEnd;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        *reason = std::string("read error: ") + strerror(errno);
        return StreamRead::kFailed;
    }
}

void platform_close_stream(PlatformStream* stream) {
    if (stream == nullptr) return;
    if (stream->fd >= 0) close(stream->fd);
    platform_release_interrupts(stream->interrupts);
    delete stream;
}
