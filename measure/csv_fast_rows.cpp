// The common rows of a logic CSV against the row before, a word at a time.
#include "measure/csv_fast_rows.h"

#include <cstring>

namespace {

constexpr uint64_t kEachByte = 0x0101010101010101u;

uint64_t word_at(const unsigned char* bytes, size_t word) {
    uint64_t w = 0;
    memcpy(&w, bytes + 8 * word, 8);
    return w;
}

// A byte of w not zero for each byte that is not an ASCII digit: its high
// half not 3, or its low half above 9; no carry crosses a byte.
uint64_t non_digits(uint64_t w) {
    const uint64_t high = (w & 0xf0 * kEachByte) ^ 0x30 * kEachByte;
    const uint64_t low = ((w & 0x0f * kEachByte) + 0x06 * kEachByte) & 0x10 * kEachByte;
    return high | low;
}

void mark(uint64_t* words, size_t at) {
    words[at / 8] |= uint64_t{0xff} << (8 * (at % 8));
}

}  // namespace

void make_row_template(RowTemplate* row, const char* line, size_t length, bool timed,
                       const std::vector<uint8_t>& logic, size_t start_column, size_t end_column) {
    row->valid = false;
    // The words are read in the order of a little-endian processor;
    // elsewhere every row takes the full parse.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return;
#endif
    if (length == 0 || length > kFastRowBytes || logic.empty()) return;
    memset(row->last, 0, sizeof row->last);
    memset(row->digits, 0, sizeof row->digits);
    memset(row->values, 0, sizeof row->values);
    memcpy(row->last, line, length);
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
                mark(row->values, field);
                if (column == start_column) row->start_at = field;
                if (column == end_column) row->end_at = field;
            }
            ++column;
            field = at + 1;
            continue;
        }
        const char c = line[at];
        if (timed && column == 0) {
            if (c == '.' && !point) {
                point = true;
            } else if (c >= '0' && c <= '9') {
                mark(row->digits, at);
            } else {
                return;
            }
        }
    }
    if (column != logic.size()) return;
    if (!timed) row->time_length = 0;
    row->length = length;
    row->valid = true;
}

int take_fast_row(RowTemplate* row, const char* line, size_t length, size_t readable) {
    if (!row->valid || length != row->length) return kRowForParse;
    if (line[row->start_at] != static_cast<char>(row->last[row->start_at]) ||
        line[row->end_at] != static_cast<char>(row->last[row->end_at])) {
        return kRowForParse;  // a marker changes
    }
    const size_t words = (length + 7) / 8;
    unsigned char copy[kFastRowBytes];
    const unsigned char* now = reinterpret_cast<const unsigned char*>(line);
    if (readable < 8 * words) {
        // Near the end of the bytes at hand: the words from a copy.
        memset(copy, 0, sizeof copy);
        memcpy(copy, line, length);
        now = copy;
    }
    int order = 0;  // of the time against the last row's, in the order of its digits
    for (size_t i = 0; i < words; ++i) {
        uint64_t w = word_at(now, i);
        if (i == words - 1 && length % 8 != 0) w &= ~uint64_t{0} >> (64 - 8 * (length % 8));
        const uint64_t last = word_at(row->last, i);
        const uint64_t changed = w ^ last;
        // Only digits and values may differ; each must still be one.
        if ((changed & ~(row->digits[i] | row->values[i])) != 0) return kRowForParse;
        if ((non_digits(w) & row->digits[i]) != 0) return kRowForParse;
        if (((w ^ 0x30 * kEachByte) & 0xfe * kEachByte & row->values[i]) != 0) return kRowForParse;
        if (order == 0 && 8 * i < row->time_length) {
            // The first byte that differs decides; a time is its bytes in order.
            const size_t in_time = row->time_length - 8 * i;
            const uint64_t field = in_time >= 8 ? ~uint64_t{0} : ~uint64_t{0} >> (64 - 8 * in_time);
            const uint64_t differs = changed & field;
            if (differs != 0) {
                const int byte = __builtin_ctzll(differs) / 8;
                order = ((w >> (8 * byte)) & 0xff) > ((last >> (8 * byte)) & 0xff) ? 1 : -1;
            }
        }
    }
    if (order < 0) return kRowForParse;  // the parse tells of it
    // Taken: it becomes the last row, word by word (the last one cut at the
    // row's end), each stored as it is loaded.
    for (size_t i = 0; i < words; ++i) {
        uint64_t w = word_at(now, i);
        if (i == words - 1 && length % 8 != 0) w &= ~uint64_t{0} >> (64 - 8 * (length % 8));
        memcpy(row->last + 8 * i, &w, 8);
    }
    return order > 0 ? kRowLaterTime : kRowSameTime;
}
