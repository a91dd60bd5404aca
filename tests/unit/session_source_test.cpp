// sigrok sessions read as they stream by: archives made here in every form
// a zip writer may give them (stored or deflated chunks, sizes in a data
// descriptor with or without its signature, members that are no chunks,
// one member of samples as version 1 wrote them, samples of three bytes),
// each read in pieces from one byte up, measure as the same samples read
// raw; and the damaged ones fail with their reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "measure/capture_source.h"
#include "measure/cycle_measurement.h"
#include "measure/range_table.h"

namespace {

struct Member {
    std::string name;
    std::string data;
    bool deflate = true;
    bool descriptor = false;         // sizes after the data, not in the header
    bool signed_descriptor = false;  // the descriptor with its signature
    bool bad_crc = false;
};

void put16(std::string* out, unsigned value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflated(const std::string& data) {
    z_stream z = {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string zip_of(const std::vector<Member>& members) {
    std::string zip;
    for (const Member& m : members) {
        const std::string stored = m.deflate ? deflated(m.data) : m.data;
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                                   static_cast<uInt>(m.data.size())));
        if (m.bad_crc) crc ^= 1;
        put32(&zip, 0x04034b50u);
        put16(&zip, 20);
        put16(&zip, m.descriptor ? 0x8 : 0);
        put16(&zip, m.deflate ? 8 : 0);
        put32(&zip, 0);  // time and date
        put32(&zip, m.descriptor ? 0 : crc);
        put32(&zip, m.descriptor ? 0 : static_cast<uint32_t>(stored.size()));
        put32(&zip, m.descriptor ? 0 : static_cast<uint32_t>(m.data.size()));
        put16(&zip, static_cast<unsigned>(m.name.size()));
        put16(&zip, 0);
        zip += m.name + stored;
        if (m.descriptor) {
            if (m.signed_descriptor) put32(&zip, 0x08074b50u);
            put32(&zip, crc);
            put32(&zip, static_cast<uint32_t>(stored.size()));
            put32(&zip, static_cast<uint32_t>(m.data.size()));
        }
    }
    // The end of the central directory: where the members are over.
    put32(&zip, 0x06054b50u);
    return zip + std::string(18, '\0');
}

std::string metadata(int unit_size, int channels, const std::string& rate) {
    std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n";
    text += "total probes=" + std::to_string(channels) + "\n";
    if (!rate.empty()) text += "samplerate=" + rate + "\n";
    for (int i = 0; i < channels; ++i) {
        text += "probe" + std::to_string(i + 1) + "=D" + std::to_string(i) + "\n";
    }
    return text + "unitsize=" + std::to_string(unit_size) + "\n";
}

// Samples of one byte with cycles on D0 (start) and D1 (end), and noise in
// the other channels.
std::string one_byte_samples() {
    std::mt19937 random(7);
    std::string samples(20000, '\0');
    for (size_t at = 50; at + 200 < samples.size(); at += 150 + random() % 50) {
        const size_t delay = 5 + random() % 60;
        for (size_t i = at; i < at + 10; ++i) samples[i] |= 0x01;
        for (size_t i = at + delay; i < at + delay + 3; ++i) samples[i] |= 0x02;
    }
    for (char& s : samples) s = static_cast<char>(s | (random() & 0xF0));
    return samples;
}

// The chunks of a session: the samples cut into members of chunk bytes.
std::vector<Member> session(const std::string& meta, const std::string& samples, size_t chunk,
                            Member form) {
    std::vector<Member> members = {{"version", "2", false}};
    Member m = form;
    m.name = "metadata";
    m.data = meta;
    members.push_back(m);
    for (size_t at = 0, n = 1; at < samples.size(); at += chunk, ++n) {
        m.name = "logic-1-" + std::to_string(n);
        m.data = samples.substr(at, chunk);
        members.push_back(m);
    }
    return members;
}

struct Measured {
    DelayResult result;
    SourceResult found;
    int64_t cycles;
    double first_delay_ns;
};

void count_cycle(void* context, const CycleRow& row) {
    Measured* m = static_cast<Measured*>(context);
    if (m->cycles++ == 0) m->first_delay_ns = row.delay_ns;
}

Measured measure(const std::string& bytes, const CaptureKind& kind, SourceRequest request,
                 size_t piece_bytes) {
    init_builtin_ranges();
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    Measured m = {};
    DetailRequest detail = {};
    detail.every_cycle = true;
    detail.sink = count_cycle;
    detail.sink_context = &m;
    MeasurementDetail details;
    m.result = measure_capture_source(0, compute_calibration(0, request.clock_period),
                                      CaptureSource{file, false}, kind, request, detail, &details,
                                      &m.found, piece_bytes);
    fclose(file);
    return m;
}

SourceRequest markers(const std::string& start, const std::string& end, int64_t start_bit,
                      int64_t end_bit) {
    SourceRequest request = {};
    request.start = MarkerPick{start, start_bit, false};
    request.end = MarkerPick{end, end_bit, false};
    request.sample_bytes = 1;
    request.clock_period = ClockPeriod{0, 1};
    return request;
}

// The same samples read raw at the session's 2 MHz: what a session must give.
Measured raw_reference(const std::string& samples) {
    SourceRequest request = markers("", "", 0, 1);
    request.clock_period = ClockPeriod{500, 1};
    return measure(samples, kRawCaptureKind, request, 0);
}

void expect_same(const Measured& got, const Measured& want, const std::string& what) {
    ASSERT_EQ(got.found.status, kSourceRead) << what << ": " << got.found.message;
    EXPECT_EQ(got.result.status, want.result.status) << what;
    EXPECT_EQ(got.result.start_sample, want.result.start_sample) << what;
    EXPECT_EQ(got.result.end_sample, want.result.end_sample) << what;
    EXPECT_EQ(got.result.delay_ns, want.result.delay_ns) << what;
    EXPECT_EQ(got.cycles, want.cycles) << what;
    EXPECT_EQ(got.first_delay_ns, want.first_delay_ns) << what;
}

TEST(SessionSource, EveryFormInEveryPieceSizeMeasuresAsTheSamplesRaw) {
    const std::string samples = one_byte_samples();
    const Measured want = raw_reference(samples);
    ASSERT_GT(want.cycles, 100);
    const std::string meta = metadata(1, 8, "2 MHz");
    Member stored;
    stored.deflate = false;
    Member descriptor;
    descriptor.descriptor = true;
    Member signed_descriptor = descriptor;
    signed_descriptor.signed_descriptor = true;
    struct Form {
        const char* what;
        std::vector<Member> members;
    };
    std::vector<Form> forms = {
        {"deflated chunks", session(meta, samples, 4096, Member{})},
        {"stored chunks", session(meta, samples, 4096, stored)},
        {"sizes in a descriptor", session(meta, samples, 3000, descriptor)},
        {"a signed descriptor", session(meta, samples, 3000, signed_descriptor)},
        {"one chunk", session(meta, samples, samples.size(), Member{})},
    };
    // Members that are no chunks of the device's logic are passed over.
    std::vector<Member> with_analog = session(meta, samples, 4096, Member{});
    with_analog.insert(with_analog.begin() + 3, Member{"analog-1-9-1", std::string(999, 'x')});
    with_analog.insert(with_analog.begin() + 5,
                       Member{"analog-1-9-2", std::string(99, 'y'), true, true});
    forms.push_back({"analog members between the chunks", with_analog});
    // Version 1: the samples in one member of the base name.
    forms.push_back({"version 1", {{"version", "1"}, {"metadata", meta}, {"logic-1", samples}}});
    for (const Form& form : forms) {
        const std::string zip = zip_of(form.members);
        EXPECT_TRUE(
            looks_like_session(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()))
            << form.what;
        for (size_t piece :
             {size_t{1}, size_t{3}, size_t{7}, size_t{64}, size_t{4093}, size_t{1} << 18}) {
            const Measured got =
                measure(zip, kSessionCaptureKind, markers("D0", "D1", 0, 0), piece);
            expect_same(got, want, std::string(form.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(got.found.own_clock.numerator, 500) << form.what;
        }
    }
}

TEST(SessionSource, SamplesOfThreeBytesAreCutDownToTheMarkerChannels) {
    const std::string narrow = one_byte_samples();
    const Measured want = raw_reference(narrow);
    // The markers on channels 17 and 22 of 24, noise everywhere else.
    std::string wide;
    std::mt19937 random(3);
    for (char sample : narrow) {
        const uint32_t noise = random() & ~((1u << 17) | (1u << 22));
        const uint32_t value =
            noise | ((sample & 0x01) ? 1u << 17 : 0) | ((sample & 0x02) ? 1u << 22 : 0);
        for (int b = 0; b < 3; ++b) wide.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
    const std::string zip = zip_of(session(metadata(3, 24, "2 MHz"), wide, 4096, Member{}));
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}}) {
        expect_same(measure(zip, kSessionCaptureKind, markers("D17", "D22", 0, 0), piece), want,
                    "by name, pieces of " + std::to_string(piece));
        expect_same(measure(zip, kSessionCaptureKind, markers("", "", 17, 22), piece), want,
                    "by number, pieces of " + std::to_string(piece));
    }
}

TEST(SessionSource, FaultsAreToldWithTheirReasons) {
    const std::string samples = std::string(5000, '\0');  // no pair: read to the end
    const std::string meta = metadata(1, 8, "2 MHz");
    std::vector<Member> bad_crc = session(meta, samples, 1000, Member{});
    bad_crc[3].bad_crc = true;
    std::vector<Member> out_of_order = session(meta, samples, 1000, Member{});
    std::swap(out_of_order[3], out_of_order[4]);
    const std::string whole = zip_of(session(meta, samples, 5000, Member{}));
    struct Case {
        const char* what;
        std::string bytes;
        SourceRequest request;
        int status;
        std::string message;
    };
    SourceRequest given_clock = markers("D0", "D1", 0, 0);
    given_clock.clock_period = ClockPeriod{100, 1};
    given_clock.clock_given = true;
    const std::vector<Case> cases = {
        {"not a zip archive", "just some bytes", markers("D0", "D1", 0, 0), kSourceMalformed,
         "not a zip archive"},
        {"no metadata", zip_of({{"version", "2"}, {"logic-1-1", samples}}),
         markers("D0", "D1", 0, 0), kSourceMalformed, "no metadata member: not a sigrok session"},
        {"a chunk cut short", whole.substr(0, whole.size() - 40), markers("D0", "D1", 0, 0),
         kSourceMalformed, "member logic-1-1 is cut short"},
        {"a wrong CRC-32", zip_of(bad_crc), markers("D0", "D1", 0, 0), kSourceMalformed,
         "member logic-1-2: its CRC-32 is wrong (damaged)"},
        {"chunks out of order", zip_of(out_of_order), markers("D0", "D1", 0, 0), kSourceMalformed,
         "chunk logic-1-3 where logic-1-2 belongs"},
        {"a channel the session lacks", whole, markers("D0", "D9", 0, 0), kSourceSignalNotFound,
         "the session has no D9; its channels: D0, D1, D2, D3, D4, D5, D6, D7"},
        {"a channel number beyond it", whole, markers("", "", 0, 8), kSourceSignalNotFound,
         "the session has no channel 8; its channels: D0, D1, D2, D3, D4, D5, D6, D7"},
        {"no sample rate and no clock",
         zip_of(session(metadata(1, 8, ""), samples, 5000, Member{})), markers("D0", "D1", 0, 0),
         kSourceNoClock, "the session holds no sample rate: give --samplerate or -c"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{1} << 18}) {
            const Measured got = measure(c.bytes, kSessionCaptureKind, c.request, piece);
            EXPECT_EQ(got.found.status, c.status) << c.what;
            EXPECT_EQ(got.found.message, c.message) << c.what;
        }
    }
    // A clock given overrides the session's, and says so.
    const Measured overridden = measure(whole, kSessionCaptureKind, given_clock, 0);
    EXPECT_EQ(overridden.found.status, kSourceRead);
    EXPECT_EQ(overridden.found.own_clock.numerator, 0);
    EXPECT_EQ(overridden.found.note,
              "the session's sample rate is 2 MHz; measured with the clock given instead");
}

TEST(SessionSource, KnownByNameAndByAMetadataMember) {
    EXPECT_TRUE(has_session_name("run.sr"));
    EXPECT_TRUE(has_session_name("RUN.SR"));
    EXPECT_FALSE(has_session_name("run.srx"));
    EXPECT_FALSE(has_session_name("sr"));
    const std::string plain_zip = zip_of({{"readme", "hello"}, {"data", "x"}});
    const std::string vcd = "$timescale 1 ns $end\n";
    for (const std::string& bytes : {plain_zip, vcd}) {
        EXPECT_FALSE(
            looks_like_session(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    }
}

}  // namespace
