// VCD captures through the real executable: the same recording written once
// as raw samples and once as VCD measures the same; how a capture is known
// as VCD; the marker signals a capture lacks; and truncated and garbage VCD
// files, which fail as unreadable captures with the line that is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

class VcdCommandLine : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
};

// Single-bit signals s0 to s15, as bits 0 to 15 of a raw sample, with a
// vector declared among them that no number counts.
std::string vcd_header(const char* timescale) {
    std::string text = "$date generated $end\n$timescale " + std::string(timescale) +
                       " $end\n$scope module rig $end\n";
    for (int bit = 0; bit < 16; ++bit) {
        if (bit == 5) text += "$var wire 8 V bus [7:0] $end\n";
        text += "$var wire 1 " + std::string(1, static_cast<char>('!' + bit)) + " s" +
                std::to_string(bit) + " $end\n";
    }
    return text + "$upscope $end\n$enddefinitions $end\n";
}

// A recording of 16-bit samples, as raw bytes and as VCD: each change is
// written at a random time within its sample (units per sample: the clock
// period in time units), and the last sample gets a time stamp of its own.
struct Recording {
    std::string raw;
    std::string vcd;
};

Recording record(const std::vector<uint16_t>& samples, int64_t units_per_sample,
                 const char* timescale, std::mt19937_64* random, bool crlf) {
    Recording r;
    const std::string eol = crlf ? "\r\n" : "\n";
    for (uint16_t s : samples) {
        r.raw += static_cast<char>(s & 0xff);
        r.raw += static_cast<char>(s >> 8);
    }
    std::string vcd = vcd_header(timescale);
    vcd += "$dumpvars" + eol;
    for (int bit = 0; bit < 16; ++bit) {
        vcd += std::string(1, (samples[0] >> bit & 1) ? '1' : '0') + static_cast<char>('!' + bit) +
               eol;
    }
    vcd += "b0 V" + eol + "$end" + eol + "#0" + eol;
    bool stamped_last = false;
    for (size_t i = 1; i < samples.size(); ++i) {
        const uint16_t changed = samples[i] ^ samples[i - 1];
        if (changed == 0 && (*random)() % 50 != 0) continue;
        const int64_t offset = static_cast<int64_t>((*random)() % units_per_sample);
        stamped_last = i == samples.size() - 1;
        vcd += "#" + std::to_string(static_cast<int64_t>(i) * units_per_sample + offset) + eol;
        for (int bit = 0; bit < 16; ++bit) {
            if ((changed >> bit & 1) == 0) continue;
            // x and z for low, as analyzers export unknown levels.
            const char low = "0xz"[(*random)() % 3];
            vcd += std::string(1, (samples[i] >> bit & 1) ? '1' : low) +
                   static_cast<char>('!' + bit) + eol;
        }
        if ((*random)() % 8 == 0) vcd += "b10101 V" + eol;
    }
    const size_t last = samples.size() - 1;
    if (!stamped_last) {
        vcd += "#" + std::to_string(static_cast<int64_t>(last) * units_per_sample) + eol;
    }
    r.vcd = vcd;
    return r;
}

// Samples with noise on the bits that are no markers, and the start and end
// bits (8 and 12) high from given samples on for given lengths; a position
// of -1 leaves the bit low throughout.
std::vector<uint16_t> samples_with(size_t count, int64_t start, int64_t start_length, int64_t end,
                                   int64_t end_length, std::mt19937_64* random) {
    std::vector<uint16_t> samples(count);
    uint16_t noise = 0;
    for (size_t i = 0; i < count; ++i) {
        if ((*random)() % 16 == 0) noise = static_cast<uint16_t>((*random)() & 0xeeff);
        uint16_t s = noise;
        const int64_t at = static_cast<int64_t>(i);
        if (start >= 0 && at >= start && at < start + start_length) s |= 0x0100;
        if (end >= 0 && at >= end && at < end + end_length) s |= 0x1000;
        samples[i] = s;
    }
    return samples;
}

// The number of the last line of text, whether or not it ends in a line
// feed.
int64_t last_line(const std::string& text) {
    const int64_t feeds = std::count(text.begin(), text.end(), '\n');
    return !text.empty() && text.back() != '\n' ? feeds + 1 : feeds;
}

}  // namespace

TEST_F(VcdCommandLine, SameRecordingRawAndVcdMeasuresTheSame) {
    std::mt19937_64 random(1364);
    struct Shape {
        const char* what;
        int64_t start, start_length, end, end_length;
        int status;
    };
    const std::vector<Shape> shapes = {
        {"one pulse of each", 300, 40, 900, 30, 0},
        {"levels that stay high", 1, 5000, 2, 5000, 0},
        {"start in sample 0: markers missing", 0, 100, 500, 10, 5},
        {"no end", 700, 10, -1, 0, 5},
        {"no start", -1, 0, 200, 10, 5},
        {"end in the last sample", 100, 10, 2999, 1, 0},
        {"several cycles", 100, 10, 150, 10, 0},
    };
    for (const Shape& shape : shapes) {
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(std::string(shape.what) + ", variant " + std::to_string(variant));
            std::vector<uint16_t> samples = samples_with(3000, shape.start, shape.start_length,
                                                         shape.end, shape.end_length, &random);
            if (std::string(shape.what) == "several cycles") {
                for (size_t i = 400; i < samples.size(); i += 300) {
                    samples[i] |= 0x0100;
                    samples[i + 1 + random() % 100] |= 0x1000;
                }
            }
            // 10 ns samples in 1 ns, 100 ps and 10 ps units.
            const char* timescale = variant == 0 ? "1ns" : variant == 1 ? "100 ps" : "10ps";
            const int64_t units = variant == 0 ? 10 : variant == 1 ? 100 : 1000;
            const Recording r = record(samples, units, timescale, &random, variant == 2);
            write_file(dir.file("rec.bin"), r.raw);
            write_file(dir.file("rec.vcd"), r.vcd);
            for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
                     {}, {"-f", "json"}, {"--cycles"}, {"--cycles", "-f", "json"}}) {
                std::vector<std::string> raw_args = {"-r", "0", "-c", "10"};
                raw_args.insert(raw_args.end(), options.begin(), options.end());
                std::vector<std::string> vcd_args = raw_args;
                raw_args.push_back("rec.bin");
                vcd_args.push_back("rec.vcd");
                const ToolRun raw = run(raw_args);
                const ToolRun vcd = run(vcd_args);
                EXPECT_EQ(raw.status, shape.status);
                EXPECT_EQ(vcd.status, raw.status);
                if (options.size() > 0 && options.back() == "json") {
                    EXPECT_EQ(without_names(vcd.out), without_names(raw.out));
                } else {
                    EXPECT_EQ(vcd.out, raw.out);
                }
            }
        }
    }
}

TEST_F(VcdCommandLine, KnownAsVcdByNameOrByInput) {
    std::mt19937_64 random(7);
    const Recording r =
        record(samples_with(200, 10, 5, 110, 5, &random), 10, "1ns", &random, false);
    const std::string measured = kSlot0Head + kWorkedCliResult;
    for (const char* name : {"a.vcd", "b.VCD", "c.Vcd", "d.vCd"}) {
        SCOPED_TRACE(name);
        write_file(dir.file(name), r.vcd);
        const ToolRun t = run({"-r", "0", name});
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out, measured);
    }
    // Raw samples in a file named .vcd, VCD in one named otherwise.
    write_file(dir.file("raw.vcd"), r.raw);
    write_file(dir.file("text.bin"), r.vcd);
    write_file(dir.file("e.vcd.bin"), r.vcd);
    ToolRun t = run({"-r", "0", "--input", "raw", "raw.vcd"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, measured);
    t = run({"-r", "0", "--input", "vcd", "text.bin"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, measured);
    // Raw samples named otherwise have no signal names.
    write_file(dir.file("raw.bin"), r.raw);
    t = run({"-r", "0", "--start-signal", "s8", "--end-signal", "s12", "raw.bin"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err,
              "capmeter: raw.bin: a raw capture has no signal names: pick its marker bits "
              "with --start-bit and --end-bit (a VCD capture is known by a name ending in .vcd, "
              "by its first bytes, or by --input vcd)\n");
    t = run({"-r", "0", "--start-signal", "s8", "--end-signal", "s12", "a.vcd"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, measured);
    // Standard input, as a pipe and as a file.
    ToolRunOptions piped;
    piped.input = r.vcd;
    t = run({"-r", "0", "--input", "vcd", "-"}, piped);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, measured);
    ToolRunOptions from_file;
    from_file.input_file = dir.file("a.vcd");
    t = run({"-r", "0", "--input", "vcd", "-"}, from_file);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, measured);

    // Known by its first bytes under any other name and on standard input:
    // an optional byte-order mark, blanks, then a declaration keyword.
    const std::string body = r.vcd.substr(r.vcd.find("$timescale"));
    const std::vector<std::pair<const char*, std::string>> contents = {
        {"as written", r.vcd},
        {"a byte-order mark", "\xef\xbb\xbf" + r.vcd},
        {"blank lines first", "\r\n\n \t" + r.vcd},
        {"$timescale first", body},
        {"$version first", "$version x $end\n" + body},
        {"$comment first", "$comment\n x\n$end\n" + body},
        {"$scope first", "$scope module top $end\n$upscope $end\n" + body},
        {"$var first", "$var wire 4 ~ extra $end\n" + body},
    };
    for (const auto& [what, text] : contents) {
        SCOPED_TRACE(what);
        write_file(dir.file("saved.bin"), text);
        write_file(dir.file("saved"), text);
        for (const char* name : {"saved.bin", "saved", "e.vcd.bin"}) {
            if (std::string(name) == "e.vcd.bin") write_file(dir.file(name), text);
            t = run({"-r", "0", "--start-signal", "s8", "--end-signal", "rig.s12", name});
            EXPECT_EQ(t.status, 0) << name << ": " << t.err;
            EXPECT_EQ(t.out, measured) << name;
        }
        piped.input = text;
        t = run({"-r", "0", "-"}, piped);
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out, measured);
        from_file.input_file = dir.file("saved.bin");
        t = run({"-r", "0", "-f", "json", "-"}, from_file);
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(Json::parse(t.out)["delay_samples"], 100);
        // --input raw still reads the bytes as samples.
        t = run({"-r", "0", "-f", "json", "--input", "raw", "saved.bin"});
        EXPECT_NE(t.out.find("\"capture\":\"saved.bin\""), std::string::npos);
        EXPECT_EQ(t.out.find("\"delay_samples\":100,"), std::string::npos) << t.out;
    }
}

TEST_F(VcdCommandLine, SignalsACaptureDoesNotHave) {
    std::mt19937_64 random(12);
    const Recording r =
        record(samples_with(200, 10, 5, 110, 5, &random), 10, "1ns", &random, false);
    write_file(dir.file("rec.vcd"), r.vcd);
    write_file(dir.file("rec.bin"), r.raw);
    write_file(dir.file("two.vcd"),
               "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! go $end\n"
               "$var wire 4 # bus $end\n$var wire 1 \" done $end\n$upscope $end\n"
               "$enddefinitions $end\n#0\n0!\n0\"\n#100\n1!\n#1100\n1\"\n");
    // The second capture lacks s8; the others are still measured.
    ToolRun t = run({"-r", "0", "--start-signal", "s8", "--end-signal", "rig.s12", "rec.vcd",
                     "two.vcd", "rec.vcd"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.out, "==> rec.vcd <==\n" + kSlot0Head + kWorkedCliResult + "==> rec.vcd <==\n" +
                         kSlot0Head + kWorkedCliResult);
    EXPECT_EQ(t.err,
              "capmeter: two.vcd: no signal named 's8' for the start marker; the capture "
              "declares single-bit signals: 0 top.go, 1 top.done; not single-bit: top.bus\n");
    t = run({"-r", "0", "-f", "json", "--start-signal", "go", "--end-bit", "7", "two.vcd"});
    EXPECT_EQ(t.status, 2);
    const Json record = Json::parse(t.out);
    EXPECT_EQ(record["error"], "signal-not-found");
    EXPECT_EQ(record["message"],
              "no single-bit signal number 7 for the end marker; the capture declares "
              "single-bit signals: 0 top.go, 1 top.done; not single-bit: top.bus");
    // Picked by number and by name at once.
    t = run({"-r", "0", "--start-signal", "go", "--end-bit", "1", "two.vcd"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, kSlot0Head + kWorkedCliResult);

    // A bit beyond the raw sample fails only the raw captures while a VCD
    // capture is given; with raw captures alone it is a usage error.
    std::string wide = "$timescale 1ns $end\n";
    for (int i = 0; i < 20; ++i) {
        wide += "$var wire 1 " + std::string(1, static_cast<char>('A' + i)) + " w" +
                std::to_string(i) + " $end\n";
    }
    write_file(dir.file("wide.vcd"), wide + "$enddefinitions $end\n#0\n#100\n1I\n#1100\n1Q\n");
    t = run({"-r", "0", "--start-bit", "8", "--end-bit", "16", "rec.bin", "wide.vcd"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.out, "==> wide.vcd <==\n" + kSlot0Head + kWorkedCliResult);
    EXPECT_EQ(t.err,
              "capmeter: rec.bin: a marker bit beyond the raw sample: with --sample-bytes 2 "
              "bits run from 0 to 15\n");
    // Signal numbers far past any raw sample's bits, with an empty capture
    // beside the VCD one: that capture is empty, and no kind reads it.
    std::string wider = "$timescale 1ns $end\n";
    for (int i = 0; i < 48; ++i) {
        wider += "$var wire 1 " + std::string(1, static_cast<char>('0' + i)) + " w" +
                 std::to_string(i) + " $end\n";
    }
    write_file(dir.file("wider.vcd"), wider + "$enddefinitions $end\n#0\n#100\n18\n#1100\n1X\n");
    ToolRunOptions nothing;
    nothing.input = "";
    t = run({"-r", "0", "-f", "json", "--start-bit", "8", "--end-bit", "40", "wider.vcd", "-"},
            nothing);
    EXPECT_EQ(t.status, 4);
    const size_t first_end = t.out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << t.out;
    EXPECT_EQ(Json::parse(t.out.substr(0, first_end))["delay_samples"], 100);
    EXPECT_EQ(Json::parse(t.out.substr(first_end + 1))["message"],
              kCliUnreadable + ": is empty");
    t = run({"-r", "0", "--start-bit", "8", "--end-bit", "16", "rec.bin", "tmp_vexo.bin"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err,
              "capmeter: a marker bit beyond the sample: with --sample-bytes 2 bits run from 0 "
              "to 15\nRun 'capmeter --help' for the options.\n");
    // With --input vcd the default capture is VCD too: its bits are the
    // file's, not a raw sample's.
    write_file(dir.file("tmp_vexo.bin"), wide + "$enddefinitions $end\n#0\n#100\n1I\n#1100\n1Q\n");
    t = run({"-r", "0", "--input", "vcd", "--start-bit", "8", "--end-bit", "16"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, kSlot0Head + kWorkedCliResult);
    // --sample-bytes is for raw captures: a VCD capture ignores it.
    t = run({"-r", "0", "--sample-bytes", "1", "rec.vcd"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, kSlot0Head + kWorkedCliResult);
    // --input vcd makes even standard input a VCD capture: no usage error.
    ToolRunOptions piped;
    piped.input = r.vcd;
    t = run({"-r", "0", "--input", "vcd", "--start-bit", "8", "--end-bit", "12", "-"}, piped);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, kSlot0Head + kWorkedCliResult);
}

// Truncated and garbage VCD files: each fails alone as an unreadable
// capture, with the line at fault, and the capture after it is measured.
TEST_F(VcdCommandLine, TruncatedAndGarbageFiles) {
    std::mt19937_64 random(4);
    const Recording r =
        record(samples_with(200, 10, 5, 110, 5, &random), 10, "1ns", &random, false);
    write_file(dir.file("good.vcd"), r.vcd);
    std::string garbage;
    for (int i = 0; i < 5000; ++i) garbage += static_cast<char>(random());
    const std::string header_end = "$enddefinitions $end\n";
    const size_t body = r.vcd.find(header_end) + header_end.size();
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;  // after "capmeter: bad.vcd: "
    };
    const std::vector<Case> cases = {
        {"cut in the declarations", r.vcd.substr(0, 200),
         "line " + std::to_string(last_line(r.vcd.substr(0, 200))) +
             ": the file ends before $enddefinitions"},
        {"cut in $enddefinitions", r.vcd.substr(0, body - 5),
         "line 22: the file ends before $enddefinitions"},
        {"cut in the $dumpvars block", r.vcd.substr(0, body + 30),
         "line 30: the file ends before the $end of a dump block"},
        {"cut before the first time stamp", r.vcd.substr(0, r.vcd.find("#0\n")),
         "line 41: no time stamp after $enddefinitions"},
        {"cut in a vector value", r.vcd.substr(0, r.vcd.find(" V\n", body + 60) + 1),
         "line " + std::to_string(last_line(r.vcd.substr(0, r.vcd.find(" V\n", body + 60)))) +
             ": the file ends before the identifier of a value"},
        {"garbage bytes", garbage, "line 1: a declaration keyword expected, not ..."},
        {"garbage after the declarations", r.vcd.substr(0, body) + garbage, "line 23: ..."},
        {"NUL bytes", std::string(4096, '\0'), "line 1: a control character '\\x00'"},
        {"a line longer than 1 MiB",
         r.vcd.substr(0, body) + "#0\n" + std::string(size_t{3} << 20, '1') + "\n",
         "line 24: a line longer than 1 MiB"},
        {"a binary capture named .vcd", make_capture(500, {{10, 0x0100}, {110, 0x1000}}),
         "line 1: a control character '\\x00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("bad.vcd"), c.bytes);
        const ToolRun t = run({"-r", "0", "bad.vcd", "good.vcd"});
        EXPECT_EQ(t.status, 4);
        EXPECT_EQ(t.out, "==> good.vcd <==\n" + kSlot0Head + kWorkedCliResult);
        const std::string& m = c.message;
        const std::string prefix = "capmeter: bad.vcd: ";
        if (m.size() > 3 && m.compare(m.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(t.err.substr(0, prefix.size() + m.size() - 3),
                      prefix + m.substr(0, m.size() - 3));
        } else {
            EXPECT_EQ(t.err, prefix + m + "\n");
        }
        const ToolRun json = run({"-r", "0", "-f", "json", "bad.vcd"});
        EXPECT_EQ(json.status, 4);
        EXPECT_EQ(Json::parse(json.out)["error"], "capture-unreadable");
    }
    // An empty file has no line to blame.
    write_file(dir.file("empty.vcd"), "");
    const ToolRun t = run({"-r", "0", "empty.vcd"});
    EXPECT_EQ(t.status, 4);
    EXPECT_EQ(t.err, "capmeter: empty.vcd: " + kCliUnreadable + ": is empty\n");
}

// A recording of 50,000 signals in the innermost of 20,000 nested scopes
// (some 2 MB): the reader keeps the tree of scopes once, so that it
// measures within 64 MiB of address space, by the signals' names and by
// their numbers, and a name it lacks is told in a message of bounded size.
TEST_F(VcdCommandLine, DeepScopesWithManySignalsStayWithinMemory) {
#ifdef CAPMETER_SANITIZED
    GTEST_SKIP() << "the sanitizers need a large address space; no limit can be set";
#endif
    std::string text = "$timescale 1ns $end\n";
    for (int i = 0; i < 20000; ++i) text += "$scope module m" + std::to_string(i) + " $end\n";
    for (int i = 0; i < 50000; ++i) {
        text += "$var wire 1 i" + std::to_string(i) + " n" + std::to_string(i) + " $end\n";
    }
    for (int i = 0; i < 20000; ++i) text += "$upscope $end\n";
    write_file(dir.file("deep.vcd"),
               text + "$enddefinitions $end\n#0\n0i8\n0i12\n#100\n1i8\n#1100\n1i12\n");
    ToolRunOptions limited;
    limited.address_space_limit = uint64_t{64} << 20;
    for (const std::vector<std::string>& picks :
         {std::vector<std::string>{"--start-signal", "n8", "--end-signal", "n12"},
          std::vector<std::string>{"--start-bit", "8", "--end-bit", "12"}}) {
        std::vector<std::string> args = {"-r", "0", "deep.vcd"};
        args.insert(args.end(), picks.begin(), picks.end());
        const ToolRun t = run(args, limited);
        EXPECT_EQ(t.status, 0) << t.err.substr(0, 200);
        EXPECT_EQ(t.out, kSlot0Head + kWorkedCliResult);
    }
    const ToolRun missing =
        run({"-r", "0", "--start-signal", "none", "--end-signal", "n12", "deep.vcd"}, limited);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.substr(0, 60),
              "capmeter: deep.vcd: no signal named 'none' for the start mar");
    EXPECT_LT(missing.err.size(), size_t{256} << 10);
}
