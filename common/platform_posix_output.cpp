// Standard output through a queue on POSIX: while a watch runs, what the
// console's writes are given is kept in memory in order, and a thread of
// its own writes it to file descriptor 1, so that a reader of the records
// that stalls (a full pipe, a stopped terminal) never stops the watch from
// reading changes. The writer thread blocks the interrupts, which the watch
// holds and reads itself; a closed pipe's SIGPIPE still ends the process
// as it did. Where a write fails and standard output is a regular file (a
// full disk), the file is cut back to the end of the last whole piece.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "common/platform_posix_internal.h"

namespace {

// Bytes waiting that the writer takes before their piece has ended.
constexpr size_t kEagerWriteBytes = size_t{64} << 10;

// One piece's end in the stream of bytes given: a record or the last words.
struct PieceEnd {
    uint64_t at;
    bool record;
};

struct OutputQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::string waiting;  // given, not yet taken by the writer
    uint64_t given = 0;   // bytes given in all
    uint64_t written = 0;
    std::vector<PieceEnd> ends;  // of the pieces not yet written whole
    bool failed = false;
    bool stopping = false;
    // Standard output a regular file: where its last whole piece ends.
    bool regular = false;
    off_t whole_end = 0;
    uint64_t whole_at = 0;  // the stream's place there
};

// The queue in use: the console's writes have no caller's state to carry
// it, as they have none for the terminal's conversion.
std::shared_ptr<OutputQueue> g_queue;

// Writes all of bytes to fd 1, waiting where it is non-blocking and full.
// Writes some of the bytes, waiting while a full pipe takes none: how many
// went out, or -1 when standard output fails.
ssize_t write_some(const char* bytes, size_t length) {
    for (;;) {
        const ssize_t done = write(STDOUT_FILENO, bytes, length);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        return done > 0 ? done : -1;
    }
}

// After a write of the stream up to queue->written: the whole pieces are
// out, and where the last of them ends in the file.
void note_written(OutputQueue* queue) {
    uint64_t last_whole = queue->whole_at;
    size_t whole = 0;
    while (whole < queue->ends.size() && queue->ends[whole].at <= queue->written) {
        last_whole = queue->ends[whole].at;
        ++whole;
    }
    queue->ends.erase(queue->ends.begin(), queue->ends.begin() + static_cast<ptrdiff_t>(whole));
    if (queue->regular && whole > 0) {
        const off_t place = lseek(STDOUT_FILENO, 0, SEEK_CUR);
        if (place >= 0) queue->whole_end = place - static_cast<off_t>(queue->written - last_whole);
    }
    queue->whole_at = last_whole;
}

void write_queued(std::shared_ptr<OutputQueue> queue) {
    std::unique_lock<std::mutex> held(queue->lock);
    for (;;) {
        queue->changed.wait(held, [&] { return !queue->waiting.empty() || queue->stopping; });
        if (queue->waiting.empty()) return;
        std::string taking;
        taking.swap(queue->waiting);
        // Each write counted as it goes out, so that the records a stalled
        // reader has taken are never told as unwritten.
        bool ok = true;
        // Into a pipe, at most PIPE_BUF bytes a write: such a write is whole
        // or not at all, so that bytes a reader has are always counted, even
        // where the process ends during a write that blocks.
        const size_t most = queue->regular ? taking.size() : size_t{PIPE_BUF};
        for (size_t at = 0; at < taking.size();) {
            held.unlock();
            const ssize_t done = write_some(taking.data() + at, std::min(most, taking.size() - at));
            held.lock();
            ok = done > 0;
            if (!ok) break;
            at += static_cast<size_t>(done);
            queue->written += static_cast<uint64_t>(done);
            note_written(queue.get());
        }
        if (!ok) {
            // Half a piece is no record: the file ends where the last whole
            // one ends.
            if (queue->regular && ftruncate(STDOUT_FILENO, queue->whole_end) == 0) {
                lseek(STDOUT_FILENO, queue->whole_end, SEEK_SET);
            }
            queue->failed = true;
            queue->waiting.clear();
            queue->changed.notify_all();
            return;
        }
        queue->changed.notify_all();
    }
}

}  // namespace

bool queued_output_take(const char* bytes, size_t length) {
    if (!g_queue) return false;
    std::lock_guard<std::mutex> held(g_queue->lock);
    if (g_queue->failed) return true;  // nothing more can reach it
    g_queue->waiting.append(bytes, length);
    g_queue->given += length;
    // A record of millions of cycle rows goes out as it grows.
    if (g_queue->waiting.size() >= kEagerWriteBytes) g_queue->changed.notify_all();
    return true;
}

void platform_queue_output() {
    if (g_queue) return;
    fflush(stdout);
    auto queue = std::make_shared<OutputQueue>();
    struct stat info;
    queue->regular = fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    if (queue->regular) {
        queue->whole_end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
        queue->regular = queue->whole_end >= 0;
    }
    // The thread is made with the interrupts blocked, so that the system
    // never hands it one the watch holds for itself.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGURG}) {
        sigaddset(&blocked, number);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    try {
        std::thread(write_queued, queue).detach();
        g_queue = queue;
    } catch (const std::system_error&) {
        // No thread: the writes stay direct.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void platform_output_piece_end(bool record) {
    if (!g_queue) return;
    std::lock_guard<std::mutex> held(g_queue->lock);
    g_queue->ends.push_back({g_queue->given, record});
    g_queue->changed.notify_all();
}

bool platform_output_failed() {
    if (!g_queue) return ferror(stdout) != 0;
    std::lock_guard<std::mutex> held(g_queue->lock);
    return g_queue->failed;
}

bool platform_output_written(int timeout_ms) {
    if (!g_queue) return true;
    std::unique_lock<std::mutex> held(g_queue->lock);
    OutputQueue* queue = g_queue.get();
    return queue->changed.wait_for(held, std::chrono::milliseconds(timeout_ms),
                                   [&] { return queue->failed || queue->written == queue->given; });
}

int64_t platform_unqueue_output() {
    if (!g_queue) return 0;
    std::shared_ptr<OutputQueue> queue;
    queue.swap(g_queue);
    std::lock_guard<std::mutex> held(queue->lock);
    int64_t unwritten = 0;
    // A record is unwritten only while bytes of it are: one whose end the
    // writer has passed (a record of no bytes of its own, or one whose end
    // came after its bytes were out) is not.
    for (const PieceEnd& end : queue->ends) {
        unwritten += end.record && end.at > queue->written ? 1 : 0;
    }
    // The writer ends once all is out; one blocked on a stalled reader is
    // ended with the process.
    queue->stopping = true;
    queue->changed.notify_all();
    return unwritten;
}
