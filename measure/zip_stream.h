// A zip archive read as it streams by, member after member from their local
// headers, in constant memory whatever its size: stored and deflated
// members, each member's CRC-32 checked at its end. The sigrok session
// (.sr) is such an archive, and is read in pieces like every capture.
#pragma once

#include <cstddef>
#include <string>

struct ZipStream;

// What the reader tells its caller. Each returns true to stop the reading
// there (the caller has all it needs, or has found a fault of its own).
struct ZipHandlers {
    // A member begins; *wanted set to whether its contents go to data.
    bool (*member)(void* context, const std::string& name, bool* wanted);
    // The next bytes of a wanted member's contents, uncompressed.
    bool (*data)(void* context, const unsigned char* bytes, size_t length);
    // A wanted member has ended whole, its CRC-32 right.
    bool (*member_end)(void* context);
    void* context;
};

ZipStream* begin_zip_stream(const ZipHandlers& handlers);

// Takes the archive's next length bytes. Returns true when nothing more is
// needed: a handler stopped it, the members are over (the central
// directory begins), or the archive is damaged (*problem then says how).
bool feed_zip_stream(ZipStream* zip, const unsigned char* bytes, size_t length,
                     std::string* problem);

// Whether the archive's members were read to their end (the central
// directory reached, or a handler stopped the reading).
bool zip_stream_complete(const ZipStream& zip);

// Whether a member is being read: the archive ended inside it.
bool zip_stream_in_member(const ZipStream& zip, std::string* name);

void end_zip_stream(ZipStream* zip);
