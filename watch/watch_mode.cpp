// The live meter. The watch loop (watch/watch_loop) tells when a capture has
// landed; each one is measured as a batch measures its captures, through
// the same writer, numbered and stamped with the time it was seen, judged
// and counted where there are bins, and written at once. With --plot the
// chart of every record so far replaces the picture after each record,
// whole, so that a browser reloading it never sees half of one.
#include "watch/watch_mode.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/capture_step.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "common/local_time.h"
#include "common/platform.h"
#include "output/output_writer.h"
#include "plot/batch_chart.h"
#include "watch/watch_loop.h"

namespace {

struct WatchRun {
    int argc;
    char** argv;
    const CommandOptions& options;
    MeasureRun measure;
    BatchChart chart;
    int64_t seq = 0;
    int status = kStatusMeasured;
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
        if (watch_wants(targets[i], name) && platform_same_file(folder.c_str(), watched.c_str())) {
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

// The record's points (a part each, where a capture holds several), and
// the chart drawn again.
void draw_chart(WatchRun* run, const CaptureName& name, const std::vector<CaptureOutcome>& parts) {
    for (const CaptureOutcome& outcome : parts) {
        BatchPoint point = batch_point(run->seq, name, outcome, run->options);
        point.series = outcome.part;
        add_batch_point(&run->chart, point);
    }
    if (!write_batch_chart(run->options, run->chart)) note_failure(run, kStatusOutputUnwritable);
}

// One record; false when standard output has failed and the watch ends.
bool record(WatchRun* run, const std::string& path, const LocalTime& seen) {
    const CaptureName name{path, platform_argument_utf8(run->argc, run->argv, path)};
    run->measure.output.seq = ++run->seq;
    run->measure.output.time = format_local_time(seen);
    // A record a part, where a capture holds several.
    const std::vector<CaptureOutcome> parts = measure_and_write_parts(&run->measure, name);
    for (const CaptureOutcome& outcome : parts) note_failure(run, outcome_status(outcome));
    if (!run->options.plot.empty() && !parts.empty()) draw_chart(run, name, parts);
    if (ferror(stdout) != 0) {
        note_failure(run, kStatusOutputUnwritable);
        return false;
    }
    return true;
}

void finish(WatchRun* run, WatchEnd end, const std::string& reason) {
    if (end == WatchEnd::kNotWatched) {
        report_error("cannot watch " + reason);
        note_failure(run, kStatusCaptureUnreadable);
    } else if (end == WatchEnd::kFolderGone) {
        report_error((reason == "." ? std::string("the working folder") : reason) +
                     ": the watched folder has gone");
        note_failure(run, kStatusCaptureUnreadable);
    }
    // The terminal has echoed the interrupt key as "^C" without a line end:
    // the final counts start on a line of their own.
    const OutputSettings& settings = run->measure.output.settings;
    if (end == WatchEnd::kInterrupted && settings.format == kFormatText &&
        !settings.bins.bins.empty() && platform_output_is_terminal()) {
        platform_write_raw_output("\n", 1);
    }
    run->measure.writer->end(&run->measure.output);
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
    WatchHandlers handlers;
    handlers.announce = [&] { report_error(watching_message(names)); };
    handlers.record = [&](const std::string& path, const LocalTime& seen) {
        return record(&run, path, seen);
    };
    handlers.finish = [&](WatchEnd end, const std::string& reason) { finish(&run, end, reason); };
    run_watch(settings, handlers);
    return run.status;
}
