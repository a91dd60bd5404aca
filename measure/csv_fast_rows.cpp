// The common rows of a logic CSV against the row before, a word at a time.
#include "measure/csv_fast_rows.h"

#include <cstring>

namespace {

constexpr uint64_t kEachByte = 0x0101010101010101u;

uint64_t word_at(const void* bytes, size_t word) {
    uint64_t w = 0;
    memcpy(&w, static_cast<const unsigned char*>(bytes) + 8 * word, 8);
    return w;
}

// A byte of w not zero for each byte that is not an ASCII digit: its high
// half not 3, or its low half above 9; no carry crosses a byte.
uint64_t non_digits(uint64_t w) {
    const uint64_t high = (w & 0xf0 * kEachByte) ^ 0x30 * kEachByte;
    const uint64_t low = ((w & 0x0f * kEachByte) + 0x06 * kEachByte) & 0x10 * kEachByte;
    return high | low;
}

void mark(uint64_t* words, size_t at, uint64_t byte) {
    words[at / 8] |= byte << (8 * (at % 8));
}

// The bytes in memory order as one number, the first byte highest: two
// words of a time then compare as its digits do.
uint64_t in_order(uint64_t w) {
    return __builtin_bswap64(w);
}

// The run for rows of Words words, the template's words held in locals
// for the whole run.
template <size_t Words>
FastRun run_of(RowTemplate* row, const char* p, const char* end, bool start_looked_at,
               bool end_looked_at) {
    // quiet: what a row of the run may change and go on (digits, values
    // but the markers looked at, whose change ends it); the rest of what it
    // may change is looked up in the template only where a row does more.
    uint64_t last[Words], quiet[Words], digit[Words], time[Words];
    for (size_t i = 0; i < Words; ++i) {
        last[i] = word_at(row->last, i);
        quiet[i] = row->may_change[i] | (start_looked_at ? 0 : row->start_value[i]) |
                   (end_looked_at ? 0 : row->end_value[i]);
        digit[i] = row->digits[i];
        time[i] = row->time[i];
    }
    const size_t length = row->length;
    const uint64_t tail = length % 8 == 0 ? ~uint64_t{0} : ~uint64_t{0} >> (64 - 8 * (length % 8));
    FastRun run = {0, 0, false, false};
    while (static_cast<size_t>(end - p) >= 8 * Words) {
        uint64_t w[Words];
        uint64_t loud = 0;
#pragma GCC unroll 8
        for (size_t i = 0; i < Words; ++i) {
            w[i] = word_at(p, i);
            if (i == Words - 1) w[i] &= tail;
            // Only digits and values may differ; each must still be one
            // (a value that differs in its low bit alone is 0 or 1).
            loud |= ((w[i] ^ last[i]) & ~quiet[i]) | (non_digits(w[i]) & digit[i]);
        }
        bool marker_row = false;
        if (loud != 0) {
            // More than quiet changes: a marker looked at, or no common row.
            uint64_t wrong = 0;
#pragma GCC unroll 8
            for (size_t i = 0; i < Words; ++i) {
                const uint64_t may = row->may_change[i] | row->start_value[i] | row->end_value[i];
                wrong |= ((w[i] ^ last[i]) & ~may) | (non_digits(w[i]) & digit[i]);
            }
            if (wrong != 0) break;
            marker_row = true;
        }
        // The first word of the time that differs decides its order.
        int order = 0;
#pragma GCC unroll 8
        for (size_t i = 0; i < Words && order == 0; ++i) {
            const uint64_t now = in_order(w[i] & time[i]);
            const uint64_t before = in_order(last[i] & time[i]);
            order = now > before ? 1 : now < before ? -1 : 0;
        }
        if (order < 0) break;  // the parse tells of it
        run.later_time |= order > 0;
#pragma GCC unroll 8
        for (size_t i = 0; i < Words; ++i) last[i] = w[i];
        p += length;
        run.bytes += length;
        ++run.rows;
        if (marker_row) {
            run.marker_changed = true;
            break;
        }
    }
    if (run.rows > 0) memcpy(row->last, last, sizeof last);
    return run;
}

}  // namespace

void make_row_template(RowTemplate* row, const char* line, size_t length, size_t line_end,
                       bool timed, const std::vector<uint8_t>& logic, size_t start_column,
                       size_t end_column) {
    row->valid = false;
    // The words are read in the order of a little-endian processor;
    // elsewhere every row takes the full parse.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return;
#endif
    if (length == 0 || line_end < 1 || line_end > 2 || length + line_end > kFastRowBytes ||
        logic.empty()) {
        return;
    }
    memset(row->last, 0, sizeof row->last);
    memset(row->may_change, 0, sizeof row->may_change);
    memset(row->digits, 0, sizeof row->digits);
    memset(row->time, 0, sizeof row->time);
    memset(row->start_value, 0, sizeof row->start_value);
    memset(row->end_value, 0, sizeof row->end_value);
    memcpy(row->last, line, length + line_end);
    size_t column = 0, field = 0;
    bool point = false;
    for (size_t at = 0; at <= length; ++at) {
        if (at == length || line[at] == ',') {
            const size_t size = at - field;
            if (timed && column == 0) {
                row->time_length = size;
                if (size == 0) return;
            } else if (column < logic.size() && logic[column]) {
                if (size != 1 || (line[field] != '0' && line[field] != '1')) return;
                if (column == start_column) {
                    mark(row->start_value, field, 0x01);
                    row->start_at = field;
                }
                if (column == end_column) {
                    mark(row->end_value, field, 0x01);
                    row->end_at = field;
                }
                if (column != start_column && column != end_column) {
                    mark(row->may_change, field, 0x01);
                }
            }
            ++column;
            field = at + 1;
            continue;
        }
        const char c = line[at];
        if (timed && column == 0) {
            mark(row->time, at, 0xff);
            if (c == '.' && !point) {
                point = true;
            } else if (c >= '0' && c <= '9') {
                mark(row->digits, at, 0xff);
                mark(row->may_change, at, 0xff);
            } else {
                return;
            }
        }
    }
    if (column != logic.size()) return;
    if (!timed) row->time_length = 0;
    row->length = length + line_end;
    row->valid = true;
}

FastRun take_fast_rows(RowTemplate* row, const char* p, const char* end, bool start_looked_at,
                       bool end_looked_at) {
    if (!row->valid) return FastRun{0, 0, false, false};
    const bool a = start_looked_at, b = end_looked_at;
    switch ((row->length + 7) / 8) {
        case 1:
            return run_of<1>(row, p, end, a, b);
        case 2:
            return run_of<2>(row, p, end, a, b);
        case 3:
            return run_of<3>(row, p, end, a, b);
        case 4:
            return run_of<4>(row, p, end, a, b);
        case 5:
            return run_of<5>(row, p, end, a, b);
        case 6:
            return run_of<6>(row, p, end, a, b);
        case 7:
            return run_of<7>(row, p, end, a, b);
        default:
            return run_of<8>(row, p, end, a, b);
    }
}
