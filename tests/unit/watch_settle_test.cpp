// The settle rule of the watch, driven by scripted events on a made-up
// clock: what a writer does to a file, and which captures come out when.
#include "watch/watch_settle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Step { kWrite, kClose, kRemove, kTake };

struct Event {
    Step step;
    int64_t at_ms;
    std::string name;  // for kTake: the names expected, joined by ","
};

std::string joined(const std::vector<SettledCapture>& settled) {
    std::string names;
    for (const SettledCapture& capture : settled) {
        if (!names.empty()) names += ",";
        names += capture.name;
    }
    return names;
}

}  // namespace

TEST(WatchSettle, WritersGiveOneCapturePerFinishedFile) {
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"written and closed: ready after the settle time, not before",
         {{Step::kWrite, 0, "a"},
          {Step::kClose, 10, "a"},
          {Step::kTake, 59, ""},
          {Step::kTake, 60, "a"},
          {Step::kTake, 500, ""}}},
        {"moved in complete: no write seen first",
         {{Step::kClose, 0, "a"}, {Step::kTake, 50, "a"}}},
        {"slow chunks: every write holds it back, one capture at the end",
         {{Step::kWrite, 0, "a"},
          {Step::kTake, 100, ""},
          {Step::kWrite, 200, "a"},
          {Step::kTake, 300, ""},
          {Step::kWrite, 400, "a"},
          {Step::kClose, 410, "a"},
          {Step::kTake, 459, ""},
          {Step::kTake, 460, "a"}}},
        {"closed and opened again within the settle time: one capture",
         {{Step::kWrite, 0, "a"},
          {Step::kClose, 5, "a"},
          {Step::kWrite, 30, "a"},
          {Step::kTake, 60, ""},
          {Step::kClose, 80, "a"},
          {Step::kTake, 129, ""},
          {Step::kTake, 130, "a"}}},
        {"closed twice with no write between: the later close counts",
         {{Step::kClose, 0, "a"},
          {Step::kClose, 40, "a"},
          {Step::kTake, 89, ""},
          {Step::kTake, 90, "a"}}},
        {"written without a close: never ready",
         {{Step::kWrite, 0, "a"}, {Step::kTake, 100000, ""}}},
        {"removed or moved away before it settled: nothing to measure",
         {{Step::kClose, 0, "a"}, {Step::kRemove, 20, "a"}, {Step::kTake, 100, ""}}},
        {"several files come out in the order of their last close",
         {{Step::kClose, 0, "b"},
          {Step::kClose, 1, "a"},
          {Step::kClose, 2, "c"},
          {Step::kClose, 3, "b"},
          {Step::kTake, 200, "a,c,b"}}},
        {"measured once, then rewritten: a second capture",
         {{Step::kClose, 0, "a"},
          {Step::kTake, 50, "a"},
          {Step::kWrite, 60, "a"},
          {Step::kClose, 70, "a"},
          {Step::kTake, 120, "a"}}},
    };
    for (const Case& c : cases) {
        SettleQueue queue;
        queue.settle_ms = 50;
        for (const Event& e : c.events) {
            switch (e.step) {
                case Step::kWrite:
                    settle_note_writing(&queue, e.name, e.at_ms);
                    break;
                case Step::kClose:
                    settle_note_closed(&queue, e.name, e.at_ms, LocalTime{});
                    break;
                case Step::kRemove:
                    settle_note_removed(&queue, e.name);
                    break;
                case Step::kTake:
                    EXPECT_EQ(joined(settle_take_ready(&queue, e.at_ms)), e.name)
                        << c.what << ", at " << e.at_ms << " ms";
                    break;
            }
        }
    }
}

TEST(WatchSettle, TimeToNextTellsTheWaitAndKeepsTheCloseTime) {
    SettleQueue queue;
    queue.settle_ms = 50;
    EXPECT_EQ(settle_time_to_next(queue, 0), -1) << "nothing waits";
    settle_note_writing(&queue, "open", 0);
    EXPECT_EQ(settle_time_to_next(queue, 0), -1) << "a file still written is no deadline";
    EXPECT_TRUE(settle_waits_for(queue, "open"));
    EXPECT_FALSE(settle_waits_for(queue, "other"));
    LocalTime seen = {};
    seen.second = 7;
    settle_note_closed(&queue, "early", 10, LocalTime{});
    settle_note_closed(&queue, "late", 30, seen);
    EXPECT_EQ(settle_time_to_next(queue, 20), 40);
    EXPECT_EQ(settle_time_to_next(queue, 75), 0) << "past due";
    const std::vector<SettledCapture> settled = settle_take_ready(&queue, 80);
    ASSERT_EQ(joined(settled), "early,late");
    EXPECT_EQ(settled[1].seen.second, 7);
}
