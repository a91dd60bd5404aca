// Logic captures as comma-separated values, as analyzers' software exports
// them: Saleae Logic 2's raw-data CSV (a "Time [s]" column, then one column
// a channel, a row at each change) and sigrok-cli's or PulseView's `-O csv`
// (";" comment lines giving the sample rate and the channel names, a
// "logic,logic,..." header, then a row a sample). A per-change row lies at
// its time on the grid of the clock, as a VCD time stamp does, its unit
// the digits written after the point; a per-sample row is the next sample.
// Values 0 and 1, and X where the export has no data (an unknown level:
// the marker's idle level). The file is read in pieces, a line at a time,
// every row checked, in constant memory.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/csv_fast_rows.h"
#include "measure/csv_header.h"
#include "measure/decimal_time.h"
#include "measure/time_grid.h"

namespace {

constexpr size_t kMaxLineBytes = size_t{1} << 20;
constexpr size_t kMaxColumns = 4096;
enum Phase { kPreamble, kRows, kStopped };
enum Value : uint8_t { kNotValue = 0, kLow = 1, kHigh = 2, kUnknown = 3 };

struct CsvState {
    SourceRequest request;
    SampleSink* sink;
    LevelFeed feed;
    SourceResult result;
    int phase;
    int64_t line;
    std::string carry;
    // What the comments said.
    ClockPeriod stated_rate;
    std::vector<std::string> stated_names;
    // The layout the header gave.
    bool per_change;
    size_t columns;
    size_t start_column;
    size_t end_column;
    uint16_t end_mask;
    uint16_t idle_high;          // the role bits an unknown level sets
    std::vector<uint8_t> logic;  // per column: a logic column
    // The rows.
    int64_t rows;
    DecimalTime t0;
    DecimalTime previous;
    GridScale scale;
    int scale_digits;
    bool position_known;
    int64_t position;
    std::vector<std::string_view> fields;  // of the line being read
    RowTemplate fast;                      // the last row, for the common rows after it
    bool previous_stale;                   // previous is the time of fast.last, not yet parsed
};

bool fail(CsvState* s, const std::string& what) {
    s->result = SourceResult{kSourceMalformed, "line " + std::to_string(s->line) + ": " + what};
    s->phase = kStopped;
    return false;
}

bool not_found(CsvState* s, const std::string& what) {
    s->result = SourceResult{kSourceSignalNotFound, what};
    s->phase = kStopped;
    return false;
}

uint8_t value_of(std::string_view field) {
    if (field.size() != 1) return kNotValue;
    if (field[0] == '0') return kLow;
    if (field[0] == '1') return kHigh;
    if (field[0] == 'X' || field[0] == 'x') return kUnknown;
    return kNotValue;
}

std::string logic_columns(const CsvState& s, const std::vector<std::string>& names) {
    std::string list;
    int64_t number = 0;
    for (size_t c = 0; c < s.columns; ++c) {
        if (!s.logic[c]) continue;
        if (list.size() > 2000) return list + ", ...";
        list += (number == 0 ? " " : ", ") + std::to_string(number) + " " + names[c];
        ++number;
    }
    return list.empty() ? " none" : list;
}

// The column of a marker, by name or by its number among the logic
// columns; false with the failure set.
bool pick_column(CsvState* s, const MarkerPick& pick, const char* role,
                 const std::vector<std::string>& names, size_t* column) {
    const std::string declared = "; the capture's logic columns:" + logic_columns(*s, names);
    int64_t number = 0;
    size_t found = s->columns;
    for (size_t c = 0; c < s->columns; ++c) {
        if (!s->logic[c]) continue;
        const bool match = pick.name.empty() ? number == pick.bit : names[c] == pick.name;
        ++number;
        if (!match) continue;
        if (found != s->columns) {
            return not_found(s, "the name '" + pick.name + "' names more than one column for the " +
                                    role + declared);
        }
        found = c;
    }
    if (found == s->columns) {
        if (pick.name.empty()) {
            return not_found(s, "no logic column number " + std::to_string(pick.bit) + " for the " +
                                    role + declared);
        }
        return not_found(s, "no column named '" + pick.name + "' for the " + role + declared);
    }
    *column = found;
    return true;
}

bool refuse_analog(CsvState* s) {
    return fail(s, "an analog reading ('" + std::string(s->fields[0].substr(0, 40)) +
                       "'): export the logic channels only (sigrok-cli -C D0,D1,..., or the "
                       "demo device's analog_channels=0)");
}

// The header (or, where there is none, the first row) sets the layout.
bool read_header(CsvState* s, bool* is_row) {
    const std::vector<std::string_view>& f = s->fields;
    *is_row = false;
    if (f.size() == 1 && is_sigrok_analog_line(f[0])) return refuse_analog(s);
    std::vector<std::string> names(f.begin(), f.end());
    s->columns = f.size();
    s->logic.assign(f.size(), 1);
    s->per_change = is_saleae_time_header(f[0]);
    if (s->per_change) {
        s->logic[0] = 0;
    } else if (is_sigrok_time_header(f[0])) {
        return fail(s, "a time column '" + names[0] +
                           "' in sigrok's units is not read: export without time=true, a row a "
                           "sample");
    } else {
        bool units = false, values = true;
        for (std::string_view field : f) {
            if (field == "logic") units = true;
            if (value_of(field) == kNotValue) values = false;
        }
        if (units || values) {
            // sigrok's labels of units, or no labels at all: the logic
            // columns come first, named as the comment lists the channels.
            size_t logic = 0;
            for (size_t c = 0; c < f.size(); ++c) {
                s->logic[c] = units ? f[c] == "logic" : 1;
                names[c] = "";
                if (s->logic[c]) {
                    names[c] = logic < s->stated_names.size() ? s->stated_names[logic]
                                                              : "column " + std::to_string(c);
                    ++logic;
                }
            }
            *is_row = values;
        }
    }
    if (!pick_column(s, s->request.start, "start marker", names, &s->start_column)) return false;
    if (!pick_column(s, s->request.end, "end marker", names, &s->end_column)) return false;
    s->result.start_name = names[s->start_column];
    s->result.end_name = names[s->end_column];
    s->end_mask = s->start_column == s->end_column ? 1 : 2;
    s->result.start_mask = 1;
    s->result.end_mask = s->end_mask;
    begin_sample_sink(s->sink, 2, 1, s->end_mask);
    s->idle_high = static_cast<uint16_t>((s->request.start.active_low ? 1 : 0) |
                                         (s->end_mask == 2 && s->request.end.active_low ? 2 : 0));
    s->feed = LevelFeed{s->sink, 0, s->idle_high, false};
    if (s->per_change) {
        // Without a clock (no LOGCH, no option) there is no grid: the
        // caller tells that the clock is missing.
        if (s->request.clock_period.numerator <= 0) {
            s->result = SourceResult{kSourceReadFailed, ""};
            s->phase = kStopped;
            return false;
        }
        s->position_known = true;
    } else if (!s->request.clock_given) {
        if (s->stated_rate.numerator <= 0) {
            return fail(s,
                        "a row a sample and no sample rate: the file states none (a "
                        "\"; Samplerate:\" comment), so give --samplerate");
        }
        s->result.own_clock = s->stated_rate;
        if (s->sink->on_clock != nullptr) s->sink->on_clock(s->sink->clock_context, s->stated_rate);
    }
    s->phase = kRows;
    return true;
}

// The sample of the current row's time (previous): it stands for its whole
// unit, as a VCD time stamp does.
void refresh_previous(CsvState* s) {
    if (!s->previous_stale) return;
    const char* time = reinterpret_cast<const char*>(s->fast.last);
    parse_decimal_time(std::string_view(time, s->fast.time_length), &s->previous);
    s->previous_stale = false;
}

bool current_position(CsvState* s, int64_t* position) {
    refresh_previous(s);
    if (!s->position_known) {
        uint64_t units = 0;
        int digits = 0;
        const bool fits = decimal_units_after(s->previous, s->t0, &units, &digits);
        if (digits != s->scale_digits) {
            s->scale = grid_scale(decimal_unit(digits), kTimeSpansUnit, s->request.clock_period);
            s->scale_digits = digits;
        }
        const GridSample place = fits ? scaled_on_grid(s->scale, units) : GridSample{false, 0};
        if (!place.in_range) return fail(s, "time out of range");
        s->position = place.sample;
        s->position_known = true;
    }
    *position = s->position;
    return true;
}

uint16_t level_bits(const CsvState& s, uint8_t start, uint8_t end) {
    const auto bits = [&](uint8_t value, uint16_t role) -> uint16_t {
        if (value == kHigh) return role;
        return value == kUnknown ? static_cast<uint16_t>(s.idle_high & role) : 0;
    };
    if (s.end_mask == 1) return bits(start, 1);
    return static_cast<uint16_t>(bits(start, 1) | bits(end, 2));
}

// A row's marker levels (row: its number from 0): handed on at its sample
// where a marker the scan looks at changes, the samples before it at the
// levels so far; else only kept. So a row's time is placed on the grid only
// where the scan needs it, whichever way the rows are read.
bool take_levels(CsvState* s, uint16_t value, int64_t row) {
    const MarkerNeeds needs = markers_needed(s->feed);
    const uint16_t looked_at =
        static_cast<uint16_t>((needs.start ? 1 : 0) | (needs.end ? s->end_mask : 0));
    if (((value ^ s->feed.value) & looked_at) != 0) {
        int64_t position = row;
        if (s->per_change && !current_position(s, &position)) return false;
        feed_levels_until(&s->feed, position);
    }
    s->feed.value = value;
    return true;
}

bool read_row(CsvState* s) {
    const std::vector<std::string_view>& f = s->fields;
    if (f.size() != s->columns) {
        if (f.size() == 1 && is_sigrok_analog_line(f[0])) return refuse_analog(s);
        return fail(s, std::to_string(f.size()) + (f.size() == 1 ? " column" : " columns") +
                           " where the header has " + std::to_string(s->columns));
    }
    for (size_t c = 0; c < s->columns; ++c) {
        if (s->logic[c] && value_of(f[c]) == kNotValue) {
            return fail(s, "the value '" + std::string(f[c].substr(0, 40)) + "' in column " +
                               std::to_string(c + 1) + " is not 0, 1 or X");
        }
    }
    const uint16_t value = level_bits(*s, value_of(f[s->start_column]), value_of(f[s->end_column]));
    const int64_t row = s->rows;
    if (s->per_change) {
        DecimalTime time = {0, 0};
        if (!parse_decimal_time(f[0], &time)) return fail(s, decimal_time_problem(f[0]));
        refresh_previous(s);
        if (s->rows == 0) {
            s->t0 = time;
            s->previous = time;
        }
        const int order = compare_decimal_times(time, s->previous);
        if (order < 0) return fail(s, "time " + std::string(f[0]) + " s before the previous row's");
        if (order > 0) s->position_known = false;
        s->previous = time;
    }
    ++s->rows;
    return take_levels(s, value, row);
}

// A line [b, e), e its line feed or the end of the bytes.
bool read_line(CsvState* s, const char* b, const char* e, const char* end) {
    size_t line_end = e < end ? 1 : 0;
    if (e > b && e[-1] == '\r') {
        --e;
        if (line_end != 0) line_end = 2;
    }
    if (s->line == 1 && e - b >= 3 && memcmp(b, "\xef\xbb\xbf", 3) == 0) b += 3;
    const char* p = b;
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    if (p == e) return true;  // a blank line
    if (s->phase == kPreamble && *p == ';') {
        read_sigrok_comment(std::string(p + 1, e), &s->stated_rate, &s->stated_names);
        return true;
    }
    if (!split_csv_fields(b, e, kMaxColumns, &s->fields)) return fail(s, "more than 4096 columns");
    if (s->phase == kPreamble) {
        bool is_row = false;
        if (!read_header(s, &is_row)) return false;
        if (!is_row) return true;
    }
    if (!read_row(s)) return false;
    make_row_template(&s->fast, b, static_cast<size_t>(e - b), line_end, s->per_change, s->logic,
                      s->start_column, s->end_column);
    return true;
}

// The levels of the last row a run took, where it changed a marker the
// scan looks at, taken as read_row takes a row's.
bool take_marker_row(CsvState* s) {
    const auto value_at = [s](size_t at) {
        return value_of(std::string_view(reinterpret_cast<const char*>(s->fast.last) + at, 1));
    };
    const uint16_t value = level_bits(*s, value_at(s->fast.start_at), value_at(s->fast.end_at));
    return take_levels(s, value, s->rows - 1);
}

// Reads the lines of [p, end), each ended by a line feed or by end: the
// common rows in runs, the others one by one.
bool read_lines(CsvState* s, const char* p, const char* end) {
    while (p < end && s->phase != kStopped) {
        const MarkerNeeds needs =
            s->phase == kRows ? markers_needed(s->feed) : MarkerNeeds{true, true};
        const FastRun run = take_fast_rows(&s->fast, p, end, needs.start, needs.end);
        if (run.rows > 0) {
            // A marker row, the run's last, is told of at its own line.
            const int64_t marker_rows = run.marker_changed ? 1 : 0;
            s->rows += run.rows;
            s->line += run.rows - marker_rows;
            if (run.later_time) {
                s->position_known = false;
                s->previous_stale = true;
            }
            p += run.bytes;
            if (run.marker_changed && !take_marker_row(s)) return false;
            s->line += marker_rows;
            continue;
        }
        const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (feed == nullptr) feed = end;
        if (!read_line(s, p, feed, end)) return false;
        ++s->line;
        p = feed + 1;
    }
    return s->phase != kStopped;
}

// One pair of marker columns is read from the rows.
std::string check_csv(const SourceRequest& request) {
    if (!request.parts.empty()) {
        return "several parts are not measured in a logic CSV: give one end marker (--end-bit or "
               "--end-signal)";
    }
    return "";
}

void* begin_csv(const SourceRequest& request, SampleSink* sink) {
    CsvState* s = new CsvState{};
    s->request = request;
    s->sink = sink;
    s->result = SourceResult{kSourceRead, ""};
    s->phase = kPreamble;
    s->line = 1;
    s->stated_rate = ClockPeriod{0, 1};
    s->scale_digits = -1;
    s->end_mask = 2;
    begin_sample_sink(sink, 2, 1, 2);
    s->feed = LevelFeed{sink, 0, 0, false};
    return s;
}

bool take_csv_piece(void* state, const unsigned char* bytes, size_t length) {
    CsvState* s = static_cast<CsvState*>(state);
    if (s->phase == kStopped) return true;
    const char* p = reinterpret_cast<const char*>(bytes);
    const char* end = p + length;
    if (!s->carry.empty()) {
        // The line the last piece cut, up to its end in this one.
        const char* feed = static_cast<const char*>(memchr(p, '\n', length));
        const char* upto = feed == nullptr ? end : feed + 1;
        if (s->carry.size() + static_cast<size_t>(upto - p) > kMaxLineBytes) {
            fail(s, "a line longer than 1 MiB");
            return true;
        }
        s->carry.append(p, static_cast<size_t>(upto - p));
        p = upto;
        if (feed == nullptr) return false;
        if (!read_lines(s, s->carry.data(), s->carry.data() + s->carry.size())) return true;
        s->carry.clear();
    }
    const char* last = p;
    for (const char* q = end; q > p; --q) {
        if (q[-1] == '\n') {
            last = q;
            break;
        }
    }
    if (!read_lines(s, p, last)) return true;
    if (static_cast<size_t>(end - last) > kMaxLineBytes) {
        fail(s, "a line longer than 1 MiB");
        return true;
    }
    s->carry.assign(last, static_cast<size_t>(end - last));
    return false;
}

SourceResult end_csv(void* state, bool read_through) {
    CsvState* s = static_cast<CsvState*>(state);
    if (read_through && s->phase != kStopped && !s->carry.empty()) {
        read_lines(s, s->carry.data(), s->carry.data() + s->carry.size());
    }
    SourceResult result = s->result;
    if (s->phase != kStopped) {
        if (!read_through) {
            result = SourceResult{kSourceReadFailed, ""};
        } else if (s->rows == 0) {
            fail(s, "no rows of values");
            result = s->result;
        } else {
            // The last row is itself a sample.
            int64_t position = s->rows - 1;
            if (!s->per_change || current_position(s, &position)) {
                feed_levels_until(&s->feed, position + 1);
            }
            result = s->result;
        }
    }
    delete s;
    return result;
}

}  // namespace

const CaptureKind kCsvCaptureKind = {
    "csv",     kCapturePieceBytes, has_csv_name,   looks_like_logic_csv,
    check_csv, begin_csv,          take_csv_piece, end_csv,
};
