// One channel's file of a Saleae binary export, as its events.
#include "measure/saleae_channel.h"

#include <cmath>
#include <cstring>

#include "measure/exact_value.h"

namespace {

bool channel_fault(SaleaeChannel* c, const std::string& what) {
    if (c->problem.empty()) c->problem = what;
    return false;
}

// Bytes into out, refilling the buffer; false where the file ends first.
bool read_bytes(SaleaeChannel* c, void* out, size_t n) {
    unsigned char* to = static_cast<unsigned char*>(out);
    while (n > 0) {
        if (c->at == c->size) {
            c->size = fread(c->buffer, 1, kSaleaeBufferBytes, c->file);
            c->at = 0;
            if (c->size == 0) return false;
        }
        const size_t take = n < c->size - c->at ? n : c->size - c->at;
        memcpy(to, c->buffer + c->at, take);
        c->at += take;
        to += take;
        n -= take;
    }
    return true;
}

// Little-endian fields, as the export writes them whatever the processor.
uint64_t le64(const unsigned char* b) {
    uint64_t v = 0;
    memcpy(&v, b, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
uint32_t le32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
}  // namespace

double le_double(const unsigned char* b) {
    const uint64_t bits = le64(b);
    double v = 0.0;
    memcpy(&v, &bits, sizeof v);
    return v;
}

namespace {

std::string chunk_text(const SaleaeChannel& c) {
    return c.version == 0 ? "" : " in chunk " + std::to_string(c.chunk);
}

}  // namespace

bool read_channel_header(SaleaeChannel* c) {
    unsigned char h[24];
    if (!read_bytes(c, h, 16)) return channel_fault(c, "cut short in its header");
    if (memcmp(h, "<SALEAE>", 8) != 0) {
        return channel_fault(c, "not a Saleae binary export (no <SALEAE> at its start)");
    }
    const uint32_t version = le32(h + 8);
    const uint32_t type = le32(h + 12);
    if (version > 1) {
        return channel_fault(c,
                             "version " + std::to_string(version) + " is not known (0 and 1 are)");
    }
    if (type == 1) return channel_fault(c, "an analog export: only digital channels are measured");
    if (type != 0) return channel_fault(c, "type " + std::to_string(type) + " is not known");
    c->version = static_cast<int>(version);
    c->chunks_left = 1;
    if (version == 1) {
        if (!read_bytes(c, h, 8)) return channel_fault(c, "cut short in its header");
        c->chunks_left = le64(h);
        if (c->chunks_left == 0) return channel_fault(c, "no chunks of data");
    }
    return true;
}

bool next_channel_event(SaleaeChannel* c) {
    for (;;) {
        if (c->stage == kTransitions) {
            if (c->held == c->promised) {
                c->stage = c->chunks_left > 0 ? kChunkEnd : kChannelDone;
                continue;
            }
            unsigned char b[8];
            if (c->at + 8 <= c->size) {
                memcpy(b, c->buffer + c->at, 8);  // most often: no refill
                c->at += 8;
            } else if (!read_bytes(c, b, 8)) {
                return channel_fault(c, "cut short" + chunk_text(*c) + ": it promises " +
                                            std::to_string(c->promised) +
                                            " transitions and holds " + std::to_string(c->held));
            }
            const double t = le_double(b);
            ++c->held;
            if (!std::isfinite(t)) {
                return channel_fault(c, "transition " + std::to_string(c->held) + chunk_text(*c) +
                                            " is at no time (" + std::to_string(t) + ")");
            }
            if (!(t >= c->last)) {
                return channel_fault(c, "transition " + std::to_string(c->held) + chunk_text(*c) +
                                            " at " + shortest_decimal_text(t) +
                                            " s is before the time before it, " +
                                            shortest_decimal_text(c->last) + " s");
            }
            c->level = c->level == kSaleaeHigh ? kSaleaeLow : kSaleaeHigh;
            c->time = c->last = t;
            c->next_level = c->level;
            return true;
        }
        if (c->stage == kChunkEnd) {
            // No data from this chunk's end to the next one's begin.
            c->stage = kChunkHeader;
            c->time = c->last = c->end > c->last ? c->end : c->last;
            c->next_level = kSaleaeUnknown;
            return true;
        }
        if (c->stage == kChannelDone) {
            unsigned char b[1];
            if (read_bytes(c, b, 1)) return channel_fault(c, "bytes after its last transition");
            return true;
        }
        // kChunkHeader
        unsigned char h[36];
        const size_t n = c->version == 0 ? 28 : 36;
        if (!read_bytes(c, h, n)) {
            return channel_fault(
                c, c->version == 0 ? "cut short in its header" : "cut short in a chunk's header");
        }
        ++c->chunk;
        --c->chunks_left;
        const uint32_t initial = le32(h);
        const unsigned char* times = c->version == 0 ? h + 4 : h + 12;
        const double begin = le_double(times);
        const double end = le_double(times + 8);
        c->promised = le64(times + 16);
        c->held = 0;
        if (initial > 1) {
            return channel_fault(c, "initial state " + std::to_string(initial) + " is not 0 or 1");
        }
        if (!std::isfinite(begin) || !std::isfinite(end)) {
            return channel_fault(c, "a begin or end time that is no time" + chunk_text(*c));
        }
        if (end < begin || (c->chunk > 1 && begin < c->last)) {
            return channel_fault(c, "begin and end times out of order" + chunk_text(*c));
        }
        if (c->chunk == 1) c->begin = begin;
        c->end = end;
        c->level = initial == 1 ? kSaleaeHigh : kSaleaeLow;
        c->stage = kTransitions;
        c->time = c->last = begin;
        c->next_level = c->level;
        return true;
    }
}

// The transitions of a chunk once the scan needs no more: still checked
// each, straight from the buffer, with no sample worked out for them and
// no level kept (nothing needs one any more). A buffer's worth is checked
// at once, without a branch a transition; where one fails,
// next_channel_event reads it again and tells of it.
bool check_channel_transitions(SaleaeChannel* c) {
    while (c->held < c->promised) {
        if (c->at + 8 > c->size) {
            if (!next_channel_event(c)) return false;  // across the buffer's end
            continue;
        }
        const uint64_t left = (c->size - c->at) / 8;
        const uint64_t count = left < c->promised - c->held ? left : c->promised - c->held;
        const unsigned char* b = c->buffer + c->at;
        double last = c->last;
        bool wrong = false;
        for (uint64_t i = 0; i < count; ++i) {
            const double t = le_double(b + 8 * i);
            wrong |= !(t >= last) | (t - t != 0.0);
            last = t;
        }
        if (wrong) {
            // The first that fails, told as the per-event path tells it.
            for (uint64_t i = 0; i < count; ++i) {
                if (!next_channel_event(c)) return false;
            }
            continue;
        }
        c->at += 8 * count;
        c->held += count;
        c->last = last;
    }
    c->stage = c->chunks_left > 0 ? kChunkEnd : kChannelDone;
    return next_channel_event(c);
}

void skip_channel_transitions(SaleaeChannel* c, double limit) {
    uint8_t level = c->level;
    double last = c->last;
    uint64_t held = c->held;
    size_t at = c->at;
    while (held < c->promised && at + 8 <= c->size) {
        const double t = le_double(c->buffer + at);
        if (!(t >= last) || !(t < limit) || t - t != 0.0) break;
        level ^= 1;
        last = t;
        ++held;
        at += 8;
    }
    c->level = level;
    c->last = last;
    c->held = held;
    c->at = at;
}
