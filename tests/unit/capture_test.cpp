// Reading a capture in pieces: every byte handed on once and in order, up
// to the length the file had when it was opened; a file that shrinks while
// it is read fails; a stream is read to its end.
#include "measure/capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {

// Collects what it is given; says "enough" once it holds enough bytes,
// and can change the file under the reader when the first piece arrives.
struct Collector {
    std::string bytes;
    size_t enough = SIZE_MAX;
    int calls = 0;
    void (*on_first_piece)(Collector*) = nullptr;
    std::string path;
};

bool collect(void* context, const unsigned char* bytes, size_t length) {
    Collector* c = static_cast<Collector*>(context);
    if (c->calls++ == 0 && c->on_first_piece != nullptr) c->on_first_piece(c);
    c->bytes.append(reinterpret_cast<const char*>(bytes), length);
    return c->bytes.size() >= c->enough;
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

bool read_file(const std::string& path, Collector* c, size_t piece) {
    FILE* file = open_capture(path.c_str());
    if (file == nullptr) return false;
    const bool ok = read_capture(CaptureSource{file, false}, collect, c, piece);
    fclose(file);
    return ok;
}

}  // namespace

TEST(Capture, FileReadWholeInPiecesOfEverySize) {
    ScopedTempDir dir;
    for (size_t size : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}, size_t{70001}}) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{4096}, kCapturePieceBytes}) {
            const std::string bytes = pattern(size);
            write_file(dir.file("c.bin"), bytes);
            Collector c;
            c.path = dir.file("c.bin");
            ASSERT_TRUE(read_file(c.path, &c, piece)) << size << " " << piece;
            EXPECT_EQ(c.bytes, bytes) << size << " " << piece;
        }
    }
}

TEST(Capture, FailuresAndEarlyStops) {
    ScopedTempDir dir;
    const std::string path = dir.file("c.bin");
    // Empty, missing and a folder cannot be read.
    write_file(path, "");
    Collector empty;
    EXPECT_FALSE(read_file(path, &empty, 64));
    EXPECT_EQ(empty.calls, 0);
    unlink(path.c_str());
    EXPECT_EQ(open_capture(path.c_str()), nullptr);
    EXPECT_EQ(open_capture(dir.path().c_str()), nullptr);

    // Enough after 100 bytes: not a byte more is read than the piece
    // holding them.
    write_file(path, pattern(10000));
    Collector early;
    early.enough = 100;
    EXPECT_TRUE(read_file(path, &early, 64));
    EXPECT_EQ(early.bytes, pattern(128));

    // The file shrinks while it is read: it fails while more is wanted...
    Collector shrunk;
    shrunk.path = path;
    shrunk.on_first_piece = [](Collector* c) { ASSERT_EQ(truncate(c->path.c_str(), 1000), 0); };
    write_file(path, pattern(10000));
    EXPECT_FALSE(read_file(path, &shrunk, 64));
    // ...and succeeds when what went was never needed.
    Collector shrunk_after;
    shrunk_after.path = path;
    shrunk_after.enough = 500;
    shrunk_after.on_first_piece = shrunk.on_first_piece;
    write_file(path, pattern(10000));
    EXPECT_TRUE(read_file(path, &shrunk_after, 64));

    // It grows while it is read: measured as it was when opened.
    Collector grown;
    grown.path = path;
    grown.on_first_piece = [](Collector* c) {
        FILE* f = fopen(c->path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fputs("more bytes", f);
        fclose(f);
    };
    write_file(path, pattern(1000));
    EXPECT_TRUE(read_file(path, &grown, 64));
    EXPECT_EQ(grown.bytes, pattern(1000));
}

TEST(Capture, StreamReadToItsEnd) {
    ScopedTempDir dir;
    write_file(dir.file("s.bin"), pattern(5000));
    FILE* stream = fopen(dir.file("s.bin").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    Collector c;
    c.enough = 10;
    EXPECT_TRUE(read_capture(CaptureSource{stream, true}, collect, &c, 100));
    EXPECT_EQ(c.calls, 1);  // enough at once, the rest read and discarded
    EXPECT_EQ(fgetc(stream), EOF);
    EXPECT_TRUE(feof(stream));
    fclose(stream);

    write_file(dir.file("e.bin"), "");
    FILE* empty = fopen(dir.file("e.bin").c_str(), "rb");
    Collector none;
    EXPECT_FALSE(read_capture(CaptureSource{empty, true}, collect, &none, 100));
    fclose(empty);
}
