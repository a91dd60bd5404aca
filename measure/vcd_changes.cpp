// The value changes of a VCD capture, token by token: time stamps, scalar,
// vector and real values with their identifiers, comments and dump
// blocks, every token checked. A change of a marker signal goes on to the
// sample grid; every other change is checked and passed. This is the
// definition the fast parse of the common lines must match.
#include <cstring>
#include <string>
#include <string_view>

#include "measure/vcd_reader_internal.h"

namespace vcd {

void build_plain_changes(Reader* r) {
    r->plain_changes.assign(65536, 0);
    for (size_t level = 0; level < 256; ++level) {
        if (kLevels.level[level] == 0) continue;
        for (size_t id = 0; id < 256; ++id) {
            if (r->short_ids[id] == kDeclared) r->plain_changes[level | id << 8] = 1;
        }
    }
}

namespace {

uint8_t id_flags(const Reader* r, const unsigned char* b, size_t n) {
    if (n == 1) return r->short_ids[b[0]];
    if (n == 2) return r->short_ids[256 + (size_t{b[0]} << 8 | b[1])];
    const auto it = r->long_ids.find(std::string_view(reinterpret_cast<const char*>(b), n));
    return it == r->long_ids.end() ? 0 : it->second;
}

bool undeclared(Reader* r, const unsigned char* b, const unsigned char* e) {
    return fail(r, "undeclared identifier " + shown(b, e));
}

bool time_stamp(Reader* r, const unsigned char* b, const unsigned char* e) {
    if (b + 1 == e) return fail(r, "a time stamp without digits");
    uint64_t t = 0;
    for (const unsigned char* p = b + 1; p < e; ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (d > 9) return fail(r, "not a time stamp: " + shown(b, e));
        if (t > (UINT64_MAX - d) / 10) return fail(r, "time stamp beyond 64 bits");
        t = t * 10 + d;
    }
    if (!r->have_time) {
        r->have_time = true;
        r->t0 = t;
    } else if (t < r->time) {
        return fail(r, "time stamp " + std::to_string(t) + " before the previous one, " +
                           std::to_string(r->time));
    } else if (t == r->time) {
        return true;
    }
    r->time = t;
    r->position_known = false;
    return true;
}

bool body_keyword(Reader* r, const unsigned char* b, const unsigned char* e) {
    if (token_is(b, e, "$end")) {
        if (!r->in_dump_block)
            return fail(r, "$end without a $dumpvars, $dumpall, $dumpon or $dumpoff");
        r->in_dump_block = false;
        return true;
    }
    if (token_is(b, e, "$comment")) {
        r->body_item = kComment;
        return true;
    }
    if (token_is(b, e, "$dumpvars") || token_is(b, e, "$dumpall") || token_is(b, e, "$dumpon") ||
        token_is(b, e, "$dumpoff")) {
        if (r->in_dump_block) return fail(r, shown(b, e) + " inside another before its $end");
        r->in_dump_block = true;
        return true;
    }
    return fail(r, "unexpected " + shown(b, e) + " among the value changes");
}

}  // namespace

bool body_token(Reader* r, const unsigned char* b, const unsigned char* e) {
    const unsigned char c = *b;
    if (r->body_item == kChanges) {
        if (c == '#') return time_stamp(r, b, e);
        const uint8_t level = kLevels.level[c];
        if (level != 0) {
            if (b + 1 == e) return fail(r, "a value without its identifier");
            const uint8_t flags = id_flags(r, b + 1, static_cast<size_t>(e - b - 1));
            if (flags == 0) return undeclared(r, b + 1, e);
            if ((flags & kRoleBits) == 0) return true;
            return marker_change(r, flags & kRoleBits, level);
        }
        if (c == 'b' || c == 'B') {
            if (b + 1 == e) return fail(r, "a vector value without digits");
            for (const unsigned char* p = b + 1; p < e; ++p) {
                if (kLevels.vector_digit[*p] == 0)
                    return fail(r, "not a vector value: " + shown(b, e));
            }
            r->body_item = kAwaitId;
            r->value_token_level = kLevels.level[e[-1]];
            r->value_token_real = false;
            return true;
        }
        if (c == 'r' || c == 'R') {
            if (b + 1 == e) return fail(r, "a real value without digits");
            for (const unsigned char* p = b + 1; p < e; ++p) {
                if (strchr("0123456789+-.eEinfINFaA", *p) == nullptr) {
                    return fail(r, "not a real value: " + shown(b, e));
                }
            }
            r->body_item = kAwaitId;
            r->value_token_level = kLow;
            r->value_token_real = true;
            return true;
        }
        if (c == '$') return body_keyword(r, b, e);
        return fail(r, "not a time stamp or value change: " + shown(b, e));
    }
    if (r->body_item == kComment) {
        if (token_is(b, e, "$end")) r->body_item = kChanges;
        return true;
    }
    // kAwaitId: the identifier of a vector or real value.
    r->body_item = kChanges;
    const uint8_t flags = id_flags(r, b, static_cast<size_t>(e - b));
    if (flags == 0) return undeclared(r, b, e);
    // A marker is always a single-bit signal; some exporters write its
    // values in the vector form.
    if ((flags & kRoleBits) == 0) return true;
    if (r->value_token_real) return fail(r, "a real value for a single-bit signal");
    return marker_change(r, flags & kRoleBits, r->value_token_level);
}

}  // namespace vcd
