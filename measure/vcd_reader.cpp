// Reading a VCD capture: the file as it comes, piece by piece, cut into
// whole lines, a line cut between two pieces carried over in a small
// buffer; the lines cut into tokens for the declarations and the value
// changes (the common lines of the changes go to the fast parse first);
// the end of the file; and the messages of every piece. Also the
// interface of vcd_capture.h, and the tests of a capture's name and first
// bytes.
#include <cstring>
#include <string>

#include "measure/vcd_capture.h"
#include "measure/vcd_reader_internal.h"

namespace vcd {

namespace {

// Longest line the reader takes; beyond it a file is no VCD it can read,
// and memory stays bounded whatever the file holds.
constexpr size_t kMaxLineBytes = size_t{1} << 20;

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// A token for a message: printable ASCII as it is, the rest escaped, long
// ones cut.
std::string shown(const unsigned char* b, const unsigned char* e) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char* p = b; p < e && text.size() < 40; ++p) {
        if (*p >= 0x20 && *p < 0x7f) {
            text += static_cast<char>(*p);
        } else {
            text += "\\x";
            text += kHex[*p >> 4];
            text += kHex[*p & 15];
        }
    }
    if (e - b > 40) text += "...";
    return "'" + text + "'";
}

std::string shown(const std::string& s) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    return shown(b, b + s.size());
}

bool fail_at(Reader* r, int64_t line, const std::string& what) {
    r->result = VcdResult{kVcdMalformed, "line " + std::to_string(line) + ": " + what};
    r->mode = kStopped;
    return false;
}

bool fail(Reader* r, const std::string& what) {
    return fail_at(r, r->line, what);
}

bool starts_with_byte_order_mark(const unsigned char* bytes, size_t size) {
    return size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;
}

bool token_is(const unsigned char* b, const unsigned char* e, const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(e - b) == n && memcmp(b, word, n) == 0;
}

// Reads tokens up to end, a line's end or a piece's: [p, end) ends with a
// line feed, which stops every token scan without a bounds check.
bool read_tokens(Reader* r, const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char c = *p;
        if (c <= ' ') {
            if (c == '\n') {
                ++r->line;
            } else if (!is_blank(c)) {
                const bool comment = (r->mode == kHeader && r->header_item == kSkipToEnd) ||
                                     (r->mode == kBody && r->body_item == kComment);
                if (!comment) return fail(r, "a control character " + shown(p, p + 1));
            }
            ++p;
            continue;
        }
        const unsigned char* token = p;
        while (*p > ' ') ++p;
        const bool ok = r->mode == kBody ? body_token(r, token, p) : header_token(r, token, p);
        if (!ok) return false;
    }
    return true;
}

namespace {

// Reads whole lines: [p, end) ends with a line feed.
bool read_lines(Reader* r, const unsigned char* p, const unsigned char* end) {
    if (!kFastLines || r->request.tokens_only) return read_tokens(r, p, end);
    while (p < end) {
        if (r->mode == kBody && r->body_item == kChanges) {
            const unsigned char* after = fast_lines(r, p, end);
            if (after == nullptr) return false;
            if (after != p) {
                p = after;
                continue;
            }
        }
        const unsigned char* feed =
            static_cast<const unsigned char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!read_tokens(r, p, feed + 1)) return false;
        p = feed + 1;
    }
    return true;
}

// Takes the next piece; true once the reader has stopped (a failure), so
// that the read ends there.
bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    Reader* r = static_cast<Reader*>(context);
    if (r->mode == kStopped) return true;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + length;
    if (!r->carry.empty()) {
        const unsigned char* feed =
            static_cast<const unsigned char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const unsigned char* upto = feed == nullptr ? end : feed + 1;
        if (r->carry.size() + static_cast<size_t>(upto - p) > kMaxLineBytes) {
            fail(r, "a line longer than 1 MiB");
            return true;
        }
        r->carry.append(reinterpret_cast<const char*>(p), static_cast<size_t>(upto - p));
        p = upto;
        if (feed == nullptr) return false;
        const unsigned char* line = reinterpret_cast<const unsigned char*>(r->carry.data());
        if (!read_lines(r, line, line + r->carry.size())) return true;
        r->carry.clear();
    }
    const unsigned char* last = p;
    for (const unsigned char* q = end; q > p; --q) {
        if (q[-1] == '\n') {
            last = q;
            break;
        }
    }
    if (!read_lines(r, p, last)) return true;
    if (static_cast<size_t>(end - last) > kMaxLineBytes) {
        fail(r, "a line longer than 1 MiB");
        return true;
    }
    r->carry.assign(reinterpret_cast<const char*>(last), static_cast<size_t>(end - last));
    return false;
}

void begin_reader(Reader* r, const VcdRequest& request, MarkerStream* stream) {
    r->request = request;
    r->stream = stream;
    r->result = VcdResult{kVcdRead, ""};
    r->mode = kHeader;
    r->line = 1;
    r->carry.reserve(4096);
    // Until the declarations name the markers, the scan is one with none.
    ScanSettings settings = request.scan;
    settings.start_mask = 1;
    settings.end_mask = 2;
    begin_marker_stream(stream, settings);
}

// The file has ended: its last line, what may still be open, and the
// stretch up to the last time stamp, which is itself a sample.
VcdResult finish_reader(Reader* r) {
    if (r->mode != kStopped && !r->carry.empty()) {
        r->carry.push_back('\n');
        const unsigned char* line = reinterpret_cast<const unsigned char*>(r->carry.data());
        if (read_lines(r, line, line + r->carry.size())) r->carry.clear();
    }
    if (r->mode == kStopped) return r->result;
    const int64_t last_line = r->line > 1 ? r->line - 1 : 1;
    if (r->mode == kHeader) {
        fail_at(r, last_line, "the file ends before $enddefinitions");
    } else if (r->body_item == kComment) {
        fail_at(r, last_line, "the file ends inside a $comment");
    } else if (r->body_item == kAwaitId) {
        fail_at(r, last_line, "the file ends before the identifier of a value");
    } else if (r->in_dump_block) {
        fail_at(r, last_line, "the file ends before the $end of a dump block");
    } else if (!r->have_time) {
        fail_at(r, last_line, "no time stamp after $enddefinitions");
    } else {
        int64_t position = 0;
        if (current_position(r, &position)) feed_until(r, position + 1);
    }
    return r->result;
}

}  // namespace

}  // namespace vcd

// The reader of one capture, for the capture-source interface.
struct VcdReader {
    vcd::Reader state;
};

VcdReader* begin_vcd_reader(const VcdRequest& request, MarkerStream* stream) {
    VcdReader* reader = new VcdReader{};
    vcd::begin_reader(&reader->state, request, stream);
    return reader;
}

bool feed_vcd_reader(VcdReader* reader, const unsigned char* bytes, size_t length) {
    return vcd::take_piece(&reader->state, bytes, length);
}

VcdResult finish_vcd_reader(VcdReader* reader, bool read_through) {
    vcd::Reader* r = &reader->state;
    VcdResult result;
    if (read_through) {
        result = vcd::finish_reader(r);
    } else {
        result = r->mode == vcd::kStopped ? r->result : VcdResult{kVcdReadFailed, ""};
    }
    delete reader;
    return result;
}

VcdResult read_vcd_bytes(const unsigned char* bytes, size_t size, size_t piece_bytes,
                         const VcdRequest& request, MarkerStream* stream) {
    VcdReader* reader = begin_vcd_reader(request, stream);
    if (piece_bytes == 0) piece_bytes = 1;
    for (size_t at = 0; at < size; at += piece_bytes) {
        const size_t length = size - at < piece_bytes ? size - at : piece_bytes;
        if (feed_vcd_reader(reader, bytes + at, length)) break;
    }
    return finish_vcd_reader(reader, size > 0);
}

bool has_vcd_name(const std::string& name) {
    return name_ends_with(name, ".vcd");
}

bool looks_like_vcd(const unsigned char* bytes, size_t size) {
    size_t at = vcd::starts_with_byte_order_mark(bytes, size) ? 3 : 0;
    while (at < size &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    static const char* const kOpeningKeywords[] = {"$date",    "$version", "$timescale",
                                                   "$comment", "$scope",   "$var"};
    for (const char* keyword : kOpeningKeywords) {
        const size_t n = strlen(keyword);
        if (size - at < n || memcmp(bytes + at, keyword, n) != 0) continue;
        // The keyword whole: a blank after it, or the bytes end there.
        if (size - at == n || vcd::is_blank(bytes[at + n])) return true;
    }
    return false;
}
