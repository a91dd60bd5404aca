// The zip archive read as it streams by: local headers parsed from the
// pieces as they come, deflated members inflated through zlib into one
// small buffer, each member's CRC-32 checked at its end.
#include "measure/zip_stream.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kInflatedBytes = size_t{64} << 10;
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

enum class Phase { kHeader, kNameAndExtra, kData, kDescriptor, kDone };

}  // namespace

struct ZipStream {
    ZipHandlers handlers;
    Phase phase = Phase::kHeader;
    unsigned char header[kLocalHeaderBytes];
    size_t have = 0;  // bytes of the header or descriptor gathered
    std::string name_and_extra;
    size_t name_length = 0, extra_length = 0;
    std::string name;
    uint16_t flags = 0, method = 0;
    uint32_t crc_expected = 0, compressed = 0, remaining = 0;
    bool wanted = false;
    bool has_descriptor = false;
    uLong crc = 0;
    bool inflating = false;
    z_stream inflater = {};
    std::unique_ptr<unsigned char[]> out{new unsigned char[kInflatedBytes]};
    unsigned char descriptor[16];
    size_t members = 0;
};

namespace {

// The member's contents, uncompressed: checked and handed on where wanted.
bool take_contents(ZipStream* zip, const unsigned char* bytes, size_t length) {
    if (!zip->wanted || length == 0) return false;
    zip->crc = crc32(zip->crc, bytes, static_cast<uInt>(length));
    return zip->handlers.data(zip->handlers.context, bytes, length);
}

bool fail(ZipStream* zip, std::string* problem, const std::string& what) {
    *problem = what;
    zip->phase = Phase::kDone;
    return true;
}

// The member's end: its CRC-32 against its header's (or descriptor's).
bool end_member(ZipStream* zip, std::string* problem) {
    zip->phase = Phase::kHeader;
    zip->have = 0;
    if (!zip->wanted) return false;
    if (zip->crc != zip->crc_expected) {
        return fail(zip, problem, "member " + zip->name + ": its CRC-32 is wrong (damaged)");
    }
    if (zip->handlers.member_end(zip->handlers.context)) {
        zip->phase = Phase::kDone;
        return true;
    }
    return false;
}

bool begin_member(ZipStream* zip, std::string* problem) {
    const unsigned char* h = zip->header;
    zip->flags = le16(h + 6);
    zip->method = le16(h + 8);
    zip->crc_expected = le32(h + 14);
    zip->compressed = le32(h + 18);
    zip->name_length = le16(h + 26);
    zip->extra_length = le16(h + 28);
    zip->has_descriptor = (zip->flags & 0x8) != 0;
    if ((zip->flags & 0x1) != 0) return fail(zip, problem, "an encrypted member");
    if (zip->method != 0 && zip->method != 8) {
        return fail(zip, problem,
                    "a member compressed by method " + std::to_string(zip->method) +
                        " (only stored and deflated ones are read)");
    }
    if (!zip->has_descriptor && zip->compressed == kSizeUnknown) {
        return fail(zip, problem, "a member of 4 GiB or more (zip64), which is not read");
    }
    if (zip->has_descriptor && zip->method == 0) {
        return fail(zip, problem, "a stored member of unknown size");
    }
    zip->name_and_extra.clear();
    zip->phase = Phase::kNameAndExtra;
    return false;
}

bool start_data(ZipStream* zip, std::string* problem) {
    zip->name = zip->name_and_extra.substr(0, zip->name_length);
    ++zip->members;
    zip->wanted = false;
    if (zip->handlers.member(zip->handlers.context, zip->name, &zip->wanted)) {
        zip->phase = Phase::kDone;
        return true;
    }
    zip->crc = crc32(0L, Z_NULL, 0);
    zip->remaining = zip->compressed;
    zip->phase = Phase::kData;
    // A deflated member is inflated when it is wanted or when only the end
    // of its compressed data says where it ends.
    zip->inflating = zip->method == 8 && (zip->wanted || zip->has_descriptor);
    if (zip->inflating) {
        if (inflateReset(&zip->inflater) != Z_OK) return fail(zip, problem, "zlib failed");
    }
    if (!zip->has_descriptor && zip->compressed == 0 && !zip->inflating) {
        return end_member(zip, problem);
    }
    return false;
}

// Inflates from bytes; *used gets how many it took. True to stop.
bool inflate_some(ZipStream* zip, const unsigned char* bytes, size_t length, size_t* used,
                  std::string* problem) {
    z_stream* z = &zip->inflater;
    size_t limit = length;
    if (!zip->has_descriptor && limit > zip->remaining) limit = zip->remaining;
    z->next_in = const_cast<unsigned char*>(bytes);
    z->avail_in = static_cast<uInt>(limit);
    int status = Z_OK;
    while (status == Z_OK) {
        z->next_out = zip->out.get();
        z->avail_out = static_cast<uInt>(kInflatedBytes);
        status = inflate(z, Z_NO_FLUSH);
        // What came before a fault is handed on first, however the input
        // was cut into pieces.
        const size_t produced = kInflatedBytes - z->avail_out;
        if (take_contents(zip, zip->out.get(), produced)) {
            zip->phase = Phase::kDone;
            return true;
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return fail(zip, problem, "member " + zip->name + ": its deflated data is damaged");
        }
        if (status == Z_BUF_ERROR || (z->avail_in == 0 && z->avail_out != 0)) break;
    }
    *used = limit - z->avail_in;
    if (!zip->has_descriptor) zip->remaining -= static_cast<uint32_t>(*used);
    if (status == Z_STREAM_END) {
        if (!zip->has_descriptor && zip->remaining != 0) {
            return fail(zip, problem, "member " + zip->name + ": data after its deflated end");
        }
        if (zip->has_descriptor) {
            zip->phase = Phase::kDescriptor;
            zip->have = 0;
            return false;
        }
        return end_member(zip, problem);
    }
    if (!zip->has_descriptor && zip->remaining == 0) {
        return fail(zip, problem, "member " + zip->name + ": its deflated data is cut short");
    }
    return false;
}

bool take_data(ZipStream* zip, const unsigned char* bytes, size_t length, size_t* used,
               std::string* problem) {
    if (zip->inflating) return inflate_some(zip, bytes, length, used, problem);
    const size_t take = length < zip->remaining ? length : zip->remaining;
    *used = take;
    zip->remaining -= static_cast<uint32_t>(take);
    // A stored member is its own contents; an unwanted one is passed over.
    if (zip->method == 0 && take_contents(zip, bytes, take)) {
        zip->phase = Phase::kDone;
        return true;
    }
    if (zip->remaining == 0) return end_member(zip, problem);
    return false;
}

// The data descriptor after a member of unknown size: its CRC-32 and sizes,
// with or without the signature before them.
bool take_descriptor(ZipStream* zip, std::string* problem) {
    const bool signed_one = le32(zip->descriptor) == 0x08074b50u;
    if (zip->have < (signed_one ? 16u : 12u)) return false;
    zip->crc_expected = le32(zip->descriptor + (signed_one ? 4 : 0));
    return end_member(zip, problem);
}

}  // namespace

ZipStream* begin_zip_stream(const ZipHandlers& handlers) {
    auto zip = std::make_unique<ZipStream>();
    zip->handlers = handlers;
    if (inflateInit2(&zip->inflater, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    return zip.release();
}

bool feed_zip_stream(ZipStream* zip, const unsigned char* bytes, size_t length,
                     std::string* problem) {
    while (zip->phase != Phase::kDone) {
        if (zip->phase == Phase::kHeader) {
            while (zip->have < 4 && length > 0) {
                zip->header[zip->have++] = *bytes++;
                --length;
            }
            if (zip->have < 4) return false;
            const uint32_t signature = le32(zip->header);
            // The central directory, or the archive's end: every member read.
            if (signature == 0x02014b50u || signature == 0x06054b50u) {
                zip->phase = Phase::kDone;
                return true;
            }
            if (signature != 0x04034b50u) {
                return fail(zip, problem,
                            zip->members == 0 ? "not a zip archive"
                                              : "no member header where one belongs (damaged)");
            }
            while (zip->have < kLocalHeaderBytes && length > 0) {
                zip->header[zip->have++] = *bytes++;
                --length;
            }
            if (zip->have < kLocalHeaderBytes) return false;
            if (begin_member(zip, problem)) return true;
        } else if (zip->phase == Phase::kNameAndExtra) {
            const size_t want = zip->name_length + zip->extra_length - zip->name_and_extra.size();
            const size_t take = length < want ? length : want;
            zip->name_and_extra.append(reinterpret_cast<const char*>(bytes), take);
            bytes += take;
            length -= take;
            if (take < want) return false;
            if (start_data(zip, problem)) return true;
        } else if (zip->phase == Phase::kData) {
            if (length == 0) return false;
            size_t used = 0;
            if (take_data(zip, bytes, length, &used, problem)) return true;
            bytes += used;
            length -= used;
        } else {  // the descriptor
            while (zip->have < sizeof zip->descriptor && length > 0) {
                zip->descriptor[zip->have++] = *bytes++;
                --length;
                if (zip->have == 12 && le32(zip->descriptor) != 0x08074b50u) break;
            }
            if (take_descriptor(zip, problem)) return true;
            if (zip->phase == Phase::kDescriptor) return false;
        }
    }
    return true;
}

bool zip_stream_complete(const ZipStream& zip) {
    return zip.phase == Phase::kDone;
}

bool zip_stream_in_member(const ZipStream& zip, std::string* name) {
    if (zip.phase == Phase::kData || zip.phase == Phase::kDescriptor) {
        *name = zip.name;
        return true;
    }
    return false;
}

void end_zip_stream(ZipStream* zip) {
    inflateEnd(&zip->inflater);
    delete zip;
}
