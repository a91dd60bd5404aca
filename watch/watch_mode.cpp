// The live meter. The watch loop (watch/watch_loop) tells when a capture has
// landed; each one is measured as a batch measures its captures, with the
// settings read again, through the same writer, numbered and stamped with
// the time it was seen, judged and counted where there are bins, and handed
// at once to standard output's queue, which a stalled reader never lets
// hold up the watch. With --plot the chart of every record so far replaces
// the picture, whole, so that a browser reloading it never sees half of
// one: at most four times a second, and after the last record of a burst.
#include "watch/watch_mode.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/capture_parts.h"
#include "cli/capture_step.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "cli/run_setup.h"
#include "common/local_time.h"
#include "common/platform.h"
#include "output/output_writer.h"
#include "plot/batch_chart.h"
#include "watch/watch_loop.h"

namespace {

// The chart is drawn again at most this often, and once more after the
// last record of a burst: a picture a record would cost a burst most of
// its time.
constexpr int64_t kRedrawGapMs = 250;

struct WatchRun {
    int argc;
    char** argv;
    const CommandOptions& options;
    MeasureRun measure;
    BatchChart chart;
    int64_t seq = 0;
    int status = kStatusMeasured;
    bool draw_owed = false;    // records since the chart was last drawn
    int64_t drawn_at_ms = -1;  // when it was, on the monotonic clock
};

void note_failure(WatchRun* run, int status) {
    if (run->status == kStatusMeasured) run->status = status;
}

std::vector<WatchTarget> watch_targets(const std::vector<CaptureName>& names,
                                       const CommandOptions& options) {
    std::vector<std::string> patterns = options.patterns;
    if (patterns.empty()) {
        patterns.assign(std::begin(kDefaultWatchPatterns), std::end(kDefaultWatchPatterns));
    }
    std::vector<WatchTarget> targets;
    for (const CaptureName& name : names) {
        const bool folder = platform_path_kind(name.bytes.c_str()) == kPathFolder;
        targets.push_back(watch_target(name.bytes, folder, patterns));
        WatchTarget linked;
        if (!folder && watch_link_target(name.bytes, &linked)) targets.push_back(linked);
        if (folder && watch_link_guard(name.bytes, &linked)) targets.push_back(linked);
    }
    return targets;
}

// Why the picture of --plot cannot go where it is asked; empty when it
// can. A picture that a target would take for a capture (the capture file
// itself before it is there, or a name a watched folder's patterns match)
// would be measured after every record and redrawn, without end, and in
// place of the capture.
std::string plot_watch_problem(const std::string& plot, const std::vector<WatchTarget>& targets) {
    std::string folder;
    std::string name;
    platform_split_path(plot, &folder, &name);
    if (folder.empty()) folder = ".";
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string watched = targets[i].folder.empty() ? "." : targets[i].folder;
        if (!targets[i].guards_link && watch_wants(targets[i], name) &&
            platform_same_file(folder.c_str(), watched.c_str())) {
            const WatchTarget& t = targets[i];
            const std::string capture = !t.given.empty()      ? t.given
                                        : t.file_name.empty() ? t.folder
                                                              : t.prefix + t.file_name;
            return "--plot " + plot + ": the watch of " + capture +
                   " would take the picture for a capture";
        }
    }
    return "";
}

// "watching a.bin, rig" as the names were given.
std::string watching_message(const std::vector<CaptureName>& names) {
    std::string text = "watching ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += names[i].bytes;
    }
    return text;
}

void draw_chart(WatchRun* run) {
    run->draw_owed = false;
    run->drawn_at_ms = platform_monotonic_ms();
    if (!write_batch_chart(run->options, run->chart)) note_failure(run, kStatusOutputUnwritable);
}

// How long until the chart owed may be drawn; 0 when it may be now, -1
// when none is owed.
int64_t time_to_draw(const WatchRun& run) {
    if (!run.draw_owed) return -1;
    if (run.drawn_at_ms < 0) return 0;
    return std::max<int64_t>(0, run.drawn_at_ms + kRedrawGapMs - platform_monotonic_ms());
}

// Before the watch waits: the chart owed, drawn once its time has come.
int64_t draw_when_due(WatchRun* run) {
    if (time_to_draw(*run) == 0) draw_chart(run);
    return time_to_draw(*run);
}

// One record; false when standard output has failed and the watch ends.
// The settings are read again for each, as a menu cycle reads them.
bool record(WatchRun* run, const std::string& path, const LocalTime& seen) {
    const CaptureName name{path, platform_argument_utf8(run->argc, run->argv, path)};
    run->measure.output.seq = ++run->seq;
    run->measure.output.time = format_local_time(seen);
    read_run_settings(&run->measure);
    // A record a part, where a capture holds several.
    const std::vector<CaptureOutcome> parts = measure_and_write_parts(&run->measure, name);
    platform_output_piece_end(true);
    for (const CaptureOutcome& outcome : parts) note_failure(run, outcome_status(outcome));
    if (!run->options.plot.empty() && !parts.empty()) {
        for (const CaptureOutcome& outcome : parts) {
            BatchPoint point = batch_point(run->seq, name, outcome, run->options);
            point.series = outcome.part;
            add_batch_point(&run->chart, point);
        }
        run->draw_owed = true;
        draw_when_due(run);
    }
    if (standard_output_failed()) {
        note_failure(run, kStatusOutputUnwritable);
        return false;
    }
    return true;
}

// "rig" as a message names a watched folder.
std::string folder_words(const std::string& folder) {
    return folder == "." ? std::string("the working folder") : folder;
}

void finish(WatchRun* run, WatchEnd end, const std::string& reason) {
    if (end == WatchEnd::kNotWatched) {
        report_error("cannot watch " + reason);
        note_failure(run, kStatusCaptureUnreadable);
    } else if (end == WatchEnd::kFolderGone) {
        report_error(folder_words(reason) + ": the watched folder has gone");
        note_failure(run, kStatusCaptureUnreadable);
    }
    // The terminal has echoed the interrupt key as "^C" without a line end:
    // the final counts start on a line of their own.
    const OutputSettings& settings = run->measure.output.settings;
    if (end == WatchEnd::kInterrupted && settings.format == kFormatText &&
        !settings.bins.bins.empty() && platform_output_is_terminal()) {
        platform_write_raw_output("\n", 1);
    }
    if (run->draw_owed) draw_chart(run);
    run->measure.writer->end(&run->measure.output);
    platform_output_piece_end(false);
}

// After the watch: what could not reach standard output.
void tell_output_lost(WatchRun* run) {
    const bool failed = platform_output_failed();
    const int64_t unwritten = platform_unqueue_output();
    if (failed) {
        report_error("cannot write the results to standard output");
    } else if (unwritten > 0) {
        report_error(std::to_string(unwritten) + (unwritten == 1 ? " record" : " records") +
                     " could not be written");
    }
    if (failed || unwritten > 0) note_failure(run, kStatusOutputUnwritable);
}

}  // namespace

int watch_captures(int argc, char** argv, const CommandOptions& options) {
    const std::vector<CaptureName> names = capture_names(argc, argv, options);
    const std::vector<WatchTarget> targets = watch_targets(names, options);
    if (!options.plot.empty()) {
        const std::string problem = plot_watch_problem(options.plot, targets);
        if (!problem.empty()) {
            report_usage_error(problem);
            return kStatusUsage;
        }
    }
    WatchRun run{argc, argv, options, MeasureRun{}, begin_run_chart(options), 0, kStatusMeasured};
    begin_measure_run(options, names.size() > 1, &run.measure);
    // A range or a clock that fails would fail every record: the watch
    // does not start.
    if (!run.measure.ready) {
        // A settings file that cannot be read has been told already.
        if (run.measure.common.status != kStatusSettingsUnreadable) {
            report_failure(names.front(), run.measure.common);
        }
        run.measure.writer->end(&run.measure.output);
        return run.measure.common.status;
    }
    WatchSettings settings;
    settings.targets = targets;
    settings.settle_ms = options.settle_ms;
    settings.count = options.count;
    settings.existing = options.existing;
    WatchHandlers handlers;
    handlers.announce = [&] { report_error(watching_message(names)); };
    handlers.events_lost = [](const std::string& folder) {
        report_error(folder_words(folder) + ": change events were lost; rescanning");
    };
    handlers.idle = [&] { return draw_when_due(&run); };
    handlers.written = [](int timeout_ms) { return platform_output_written(timeout_ms); };
    handlers.record = [&](const std::string& path, const LocalTime& seen) {
        return record(&run, path, seen);
    };
    handlers.finish = [&](WatchEnd end, const std::string& reason) { finish(&run, end, reason); };
    // From here the records go to standard output through a queue, so
    // that a reader that stalls never stops the watch.
    platform_queue_output();
    run_watch(settings, handlers);
    tell_output_lost(&run);
    return run.status;
}
