#include "watch/watch_settle.h"

#include <algorithm>

namespace {

SettlingCapture* find_or_add(SettleQueue* queue, const std::string& name) {
    for (SettlingCapture& capture : queue->captures) {
        if (capture.name == name) return &capture;
    }
    queue->captures.push_back(SettlingCapture{});
    queue->captures.back().name = name;
    return &queue->captures.back();
}

}  // namespace

void settle_note_writing(SettleQueue* queue, const std::string& name, int64_t) {
    find_or_add(queue, name)->closed = false;
}

void settle_note_closed(SettleQueue* queue, const std::string& name, int64_t now_ms,
                        const LocalTime& seen) {
    SettlingCapture* capture = find_or_add(queue, name);
    capture->closed = true;
    capture->ready_at_ms = now_ms + queue->settle_ms;
    capture->landed = queue->next_landed++;
    capture->seen = seen;
}

void settle_note_removed(SettleQueue* queue, const std::string& name) {
    auto& captures = queue->captures;
    captures.erase(std::remove_if(captures.begin(), captures.end(),
                                  [&](const SettlingCapture& c) { return c.name == name; }),
                   captures.end());
}

std::vector<SettledCapture> settle_take_ready(SettleQueue* queue, int64_t now_ms) {
    std::vector<SettlingCapture> ready;
    std::vector<SettlingCapture> waiting;
    for (SettlingCapture& capture : queue->captures) {
        if (capture.closed && capture.ready_at_ms <= now_ms) {
            ready.push_back(std::move(capture));
        } else {
            waiting.push_back(std::move(capture));
        }
    }
    queue->captures.swap(waiting);
    std::sort(ready.begin(), ready.end(), [](const SettlingCapture& a, const SettlingCapture& b) {
        return a.landed < b.landed;
    });
    std::vector<SettledCapture> settled;
    for (SettlingCapture& capture : ready)
        settled.push_back({std::move(capture.name), capture.seen});
    return settled;
}

int64_t settle_time_to_next(const SettleQueue& queue, int64_t now_ms) {
    int64_t next = -1;
    for (const SettlingCapture& capture : queue.captures) {
        if (!capture.closed) continue;
        const int64_t wait = std::max<int64_t>(0, capture.ready_at_ms - now_ms);
        if (next < 0 || wait < next) next = wait;
    }
    return next;
}

bool settle_waits_for(const SettleQueue& queue, const std::string& name) {
    for (const SettlingCapture& capture : queue.captures) {
        if (capture.name == name) return true;
    }
    return false;
}
