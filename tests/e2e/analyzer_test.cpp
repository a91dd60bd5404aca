// Captures as off-the-shelf analyzers give them: sample rates whose period
// is no whole number of ns, the same recording as raw samples and as VCD
// the way sigrok-cli exports it, markers active at 0, names with blanks,
// VCD known by its content, and the reasons a capture cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "e2e/unprivileged_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

class Analyzer : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
};

// The period of a rate in lowest terms, as the test works it out.
struct Rate {
    const char* text;
    uint64_t numerator;  // ns
    uint64_t denominator;
};

const Rate kRates[] = {
    {"24M", 125, 3}, {"12M", 250, 3}, {"16M", 125, 2}, {"48M", 125, 6}, {"100M", 10, 1},
};

// An 8-channel recording of 1-byte samples, as raw bytes and as VCD the way
// sigrok-cli writes it: a timescale of unit_ps, finer than the period, each
// sample's time rounded to the nearest unit,
// only the changes written, and the channel names with blanks.
struct Recording {
    std::string raw;
    std::string vcd;
};

Recording record(const std::vector<uint8_t>& samples, const Rate& rate, uint64_t unit_ps) {
    Recording r;
    r.raw.assign(samples.begin(), samples.end());
    std::string vcd =
        "$date today $end\n$version sigrok-cli $end\n$comment\n  Acquisition with "
        "8/8 channels at " +
        std::string(rate.text) + "Hz\n$end\n$timescale " + std::to_string(unit_ps) +
        " ps $end\n$scope module libsigrok $end\n";
    for (int bit = 0; bit < 8; ++bit) {
        vcd += "$var wire 1 " + std::string(1, static_cast<char>('!' + bit)) + " D" +
               std::to_string(bit) + " probe $end\n";
    }
    vcd += "$upscope $end\n$enddefinitions $end\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        const int changed = i == 0 ? 0xff : samples[i] ^ samples[i - 1];
        if (changed == 0 && i + 1 != samples.size()) continue;
        // i * period in units, rounded half up: (2 i n 1000 + u d) / (2 u d).
        const uint64_t twice = 2 * i * rate.numerator * 1000;
        const uint64_t unit = unit_ps * rate.denominator;
        vcd += "#" + std::to_string((twice + unit) / (2 * unit)) + "\n";
        for (int bit = 0; bit < 8; ++bit) {
            if ((changed >> bit & 1) == 0) continue;
            vcd += std::string(1, (samples[i] >> bit & 1) ? '1' : '0') +
                   static_cast<char>('!' + bit) + "\n";
        }
    }
    r.vcd = vcd;
    return r;
}

// Pulses on bit 2 (start) and bit 5 (end) in every cycle, noise elsewhere.
std::vector<uint8_t> pulses(std::mt19937_64* random, bool active_low) {
    std::vector<uint8_t> samples(3000, 0);
    uint8_t noise = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if ((*random)() % 7 == 0) noise = static_cast<uint8_t>((*random)() & 0xdb);
        samples[i] = noise;
    }
    size_t at = 5 + (*random)() % 20;
    while (at + 400 < samples.size()) {
        const size_t delay = 40 + (*random)() % 200;
        for (size_t k = at; k < at + 3 + (*random)() % 5; ++k) samples[k] |= 0x04;
        for (size_t k = at + delay; k < at + delay + 4; ++k) samples[k] |= 0x20;
        at += delay + 10 + (*random)() % 100;
    }
    if (active_low) {
        for (uint8_t& s : samples) s ^= 0x24;
    }
    return samples;
}

}  // namespace

// At every common rate the raw form and the VCD form of one recording
// measure alike, one measurement and every cycle, in each format.
TEST_F(Analyzer, RatesMeasureRawAndVcdAlike) {
    std::mt19937_64 random(24);
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.text);
        const Recording r = record(pulses(&random, false), rate, 100);
        write_file(dir.file("rec.bin"), r.raw);
        write_file(dir.file("rec.vcd"), r.vcd);
        for (const char* format : {"json", "csv", "text"}) {
            for (bool cycles : {false, true}) {
                std::vector<std::string> raw = {"-r",          "0",    "--samplerate",   rate.text,
                                                "-f",          format, "--sample-bytes", "1",
                                                "--start-bit", "2",    "--end-bit",      "5"};
                std::vector<std::string> vcd = {
                    "-r",           "0",       "--samplerate",   rate.text,
                    "-f",           format,    "--start-signal", "D2 probe",
                    "--end-signal", "D5 probe"};
                if (cycles) {
                    raw.push_back("--cycles");
                    vcd.push_back("--cycles");
                }
                raw.push_back("rec.bin");
                vcd.push_back("rec.vcd");
                const ToolRun from_raw = run(raw);
                const ToolRun from_vcd = run(vcd);
                ASSERT_EQ(from_raw.status, 0) << from_raw.err;
                ASSERT_EQ(from_vcd.status, 0) << from_vcd.err;
                if (std::string(format) == "json") {
                    EXPECT_EQ(without_names(from_vcd.out), without_names(from_raw.out));
                } else {
                    std::string vcd_out = from_vcd.out;
                    for (size_t at = vcd_out.find("rec.vcd"); at != std::string::npos;
                         at = vcd_out.find("rec.vcd", at)) {
                        vcd_out.replace(at, 7, "rec.bin");
                    }
                    EXPECT_EQ(vcd_out, from_raw.out) << format << " cycles " << cycles;
                }
            }
        }
    }
}

// Channel names of several words: picked as one name, listed so in the
// message of a name the capture lacks.
TEST_F(Analyzer, NamesOfSeveralWords) {
    std::mt19937_64 random(8);
    write_file(dir.file("rec.vcd"), record(pulses(&random, false), kRates[0], 100).vcd);
    ToolRun t = run({"-r", "0", "--samplerate", "24M", "-f", "json", "--start-signal",
                     "libsigrok.D2 probe", "--end-signal", "D5 probe", "rec.vcd"});
    EXPECT_EQ(t.status, 0) << t.err;
    t = run({"-r", "0", "--samplerate", "24M", "--start-signal", "D2probe", "--end-signal",
             "D5 probe", "rec.vcd"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err,
              "capmeter: rec.vcd: no signal named 'D2probe' for the start marker; the capture "
              "declares single-bit signals: 0 libsigrok.D0 probe, 1 libsigrok.D1 probe, 2 "
              "libsigrok.D2 probe, 3 libsigrok.D3 probe, 4 libsigrok.D4 probe, 5 libsigrok.D5 "
              "probe, 6 libsigrok.D6 probe, 7 libsigrok.D7 probe\n");
}

// The period exactly as given, by rate or by a period with decimals: the
// figures of json from the exact fraction, the report's to three decimals
// where they are not whole; a rate and -c together, and values outside the
// range or of another form, are usage errors.
TEST_F(Analyzer, ClockPeriodsAsGiven) {
    struct Case {
        std::vector<std::string> clock;
        double period_ns;  // the double nearest to the exact period
        double delay_ns;   // of the worked capture's 100 samples
        const char* clock_text;
        const char* delay_text;
    };
    const std::vector<Case> cases = {
        {{"--samplerate", "24M"}, 41.666666666666664, 4166.666666666667, "41.667", "4166.667"},
        {{"--samplerate", "24MHz"}, 41.666666666666664, 4166.666666666667, "41.667", "4166.667"},
        {{"--samplerate", "24000000Hz"},
         41.666666666666664,
         4166.666666666667,
         "41.667",
         "4166.667"},
        {{"--samplerate", "1.5G"}, 0.6666666666666666, 66.66666666666667, "0.667", "66.667"},
        {{"--samplerate", "100k"}, 10000, 1000000, "10000", "1000000"},
        {{"--samplerate", "24000001"}, 41.666664930555626, 4166.666493055563, "41.667", "4166.666"},
        {{"-c", "41.6667"}, 41.6667, 4166.67, "41.667", "4166.670"},
        {{"-c", "0.0015"}, 0.0015, 0.15, "0.002", "0.150"},
        {{"-c", "10.000"}, 10, 1000, "10", "1000"},
        {{"-c", "2147483647"}, 2147483647, 214748364700, "2147483647", "214748364700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock[0] + " " + c.clock[1]);
        std::vector<std::string> args = {"-r", "0", "-f", "json"};
        args.insert(args.end(), c.clock.begin(), c.clock.end());
        const ToolRun json = run(args);
        ASSERT_EQ(json.status, 0) << json.err;
        const Json record = Json::parse(json.out);
        EXPECT_EQ(record["clock_period_ns"].get<double>(), c.period_ns);
        EXPECT_EQ(record["delay_ns"].get<double>(), c.delay_ns);
        EXPECT_EQ(record["delay_samples"], 100);
        args[3] = "text";
        const ToolRun text = run(args);
        EXPECT_NE(text.out.find(sjis(std::string("(CLK ") + c.clock_text + "ns)\n")),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find(std::string("delay= 100, ") + c.delay_text + "ns\n"),
                  std::string::npos)
            << text.out;
    }
    const std::vector<std::vector<std::string>> refused = {
        {"-c", "10", "--samplerate", "24M"},
        {"--samplerate", "24m"},
        {"--samplerate", "24K"},
        {"--samplerate", "24 MHz"},
        {"--samplerate", "24Mhz"},
        {"--samplerate", "2.4e7"},
        {"--samplerate", "0.1"},
        {"--samplerate", "1.1T"},
        {"--samplerate", "1001G"},
        {"-c", "0.0009"},
        {"-c", "2147483647.5"},
        {"-c", ".5"},
        {"-c", "5."},
        {"-c", "1.0000000001"},
    };
    for (const std::vector<std::string>& clock : refused) {
        SCOPED_TRACE(clock[0] + " " + clock[1]);
        std::vector<std::string> args = {"-r", "0"};
        args.insert(args.end(), clock.begin(), clock.end());
        const ToolRun t = run(args);
        EXPECT_EQ(t.status, 2);
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err.rfind("capmeter: ", 0), 0u) << t.err;
    }
}

// A calibration whose two points have equal delays or equal capacitances
// gives cycles no finite capacitance: their statistics are null in json
// and "-" in the report, a single cycle's too, never a made-up 0; the
// delays keep their figures, at a fractional period to three decimals.
TEST_F(Analyzer, CapacitanceStatisticsThatAreNoNumber) {
    write_file(dir.file("cap_tbl.txt"),
               table_block(3, "flat", "10.0", "1035", "100.0", "1035") +
                   table_block(4, "still", "10.0", "1035", "10.0", "4590"));
    write_file(dir.file("three.bin"), make_capture(400, {{10, 0x0100},
                                                         {110, 0x1000},
                                                         {150, 0x0100},
                                                         {250, 0x1000},
                                                         {300, 0x0100},
                                                         {398, 0x1000}}));
    for (const char* slot : {"3", "4"}) {
        for (const char* capture : {"tmp_vexo.bin", "three.bin"}) {
            SCOPED_TRACE(std::string(slot) + " " + capture);
            const ToolRun json = run({"-r", slot, "--cycles", "-f", "json", capture});
            ASSERT_EQ(json.status, 0) << json.err;
            const Json c = Json::parse(json.out)["cycles"]["capacitance_pf"];
            for (const char* key : {"mean", "sd", "sem", "min", "max", "expanded_uncertainty"}) {
                EXPECT_TRUE(c[key].is_null()) << key << " " << c;
            }
            EXPECT_FALSE(Json::parse(json.out)["cycles"]["delay_ns"]["sd"].is_null());
            const ToolRun text = run({"-r", slot, "--cycles", capture});
            EXPECT_NE(text.out.find("Capacitance mean= - pF, sem= - pF, U= - pF (k=2), sd= - pF\n"),
                      std::string::npos)
                << text.out;
        }
    }
    const ToolRun text = run({"-r", "0", "--cycles", "--samplerate", "24M", "three.bin"});
    EXPECT_NE(text.out.find("delay mean= 4138.9 ns, sd= 48.1 ns, min= 4083.333 ns, max= "
                            "4166.667 ns\n"),
              std::string::npos)
        << text.out;
}

// Markers active at 0: the same recording with its marker lines inverted
// measures, with --start-low and --end-low, as the plain one does, raw and
// as VCD, one measurement and every cycle (each starting where the start
// falls); a start line low from the first sample is a start in sample 0.
TEST_F(Analyzer, ActiveLowMarkers) {
    std::mt19937_64 random(230);
    const Rate& rate = kRates[0];
    const std::vector<uint8_t> plain = pulses(&random, false);
    std::vector<uint8_t> inverted = plain;
    for (uint8_t& s : inverted) s ^= 0x24;
    const Recording high = record(plain, rate, 100);
    const Recording low = record(inverted, rate, 100);
    write_file(dir.file("high.bin"), high.raw);
    write_file(dir.file("low.bin"), low.raw);
    write_file(dir.file("high.vcd"), high.vcd);
    write_file(dir.file("low.vcd"), low.vcd);
    // Bits 2 and 5 of a raw sample, and of the VCD file's signals by number.
    const std::vector<std::string> raw_bits = {"--sample-bytes", "1", "--start-bit", "2",
                                               "--end-bit",      "5"};
    for (bool cycles : {false, true}) {
        for (const char* kind : {"bin", "vcd"}) {
            SCOPED_TRACE(std::string(kind) + (cycles ? " cycles" : ""));
            std::vector<std::string> args = {"-r", "0", "--samplerate", "24M", "-f", "json"};
            args.insert(args.end(), raw_bits.begin(), raw_bits.end());
            if (cycles) args.push_back("--cycles");
            std::vector<std::string> plain_args = args, low_args = args;
            plain_args.push_back(std::string("high.") + kind);
            low_args.insert(low_args.end(), {"--start-low", "--end-low"});
            low_args.push_back(std::string("low.") + kind);
            const ToolRun from_high = run(plain_args);
            const ToolRun from_low = run(low_args);
            ASSERT_EQ(from_high.status, 0) << from_high.err;
            ASSERT_EQ(from_low.status, 0) << from_low.err;
            EXPECT_EQ(without_names(from_low.out), without_names(from_high.out));
            // Without the options the inverted lines mark elsewhere.
            low_args.erase(std::find(low_args.begin(), low_args.end(), "--start-low"),
                           std::find(low_args.begin(), low_args.end(), "--end-low") + 1);
            EXPECT_NE(without_names(run(low_args).out), without_names(from_high.out));
        }
    }
    // The start pulses high in samples 10 to 19 and the end line falls in
    // sample 150: active low, the end marks there. A start active low is
    // active in sample 0 already, which counts as no start.
    std::string capture(200, '\x20');
    for (size_t i = 10; i < 20; ++i) capture[i] = 0x24;
    for (size_t i = 150; i < 160; ++i) capture[i] = 0x00;
    write_file(dir.file("edge.bin"), capture);
    const std::vector<std::string> head = {"-r", "0",           "-c", "10",        "--sample-bytes",
                                           "1",  "--start-bit", "2",  "--end-bit", "5",
                                           "-f", "json"};
    std::vector<std::string> args = head;
    args.insert(args.end(), {"--end-low", "edge.bin"});
    ToolRun t = run(args);
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(Json::parse(t.out)["start_sample"], 10);
    EXPECT_EQ(Json::parse(t.out)["end_sample"], 150);
    args = head;
    args.insert(args.end(), {"--start-low", "--end-low", "edge.bin"});
    t = run(args);
    EXPECT_EQ(t.status, 5) << t.out;
    EXPECT_EQ(Json::parse(t.out)["error"], "markers-missing");
}

// A capture that cannot be read says why after the message, on standard
// error and in json's message.
TEST_F(Analyzer, ReasonsACaptureCannotBeRead) {
    mkdir(dir.file("folder").c_str(), 0755);
    write_file(dir.file("empty.bin"), "");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        ToolRunOptions options;
        const char* reason;
    };
    ToolRunOptions no_input;
    ToolRunOptions empty_input;
    empty_input.input = "";
    ToolRunOptions folder_input;
    folder_input.input_file = dir.file("folder");
    const std::vector<Case> cases = {
        {"a file that is not there", {"gone.bin"}, no_input, "no such file"},
        {"a VCD file that is not there", {"gone.vcd"}, no_input, "no such file"},
        {"a folder", {"folder"}, no_input, "is a folder"},
        {"an empty file", {"empty.bin"}, no_input, "is empty"},
        {"an empty file read as VCD", {"--input", "vcd", "empty.bin"}, no_input, "is empty"},
        {"empty standard input", {"-"}, empty_input, "is empty"},
        {"standard input that cannot be read", {"-"}, folder_input, "read error: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-r", "0", "-f", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun t = run(args, c.options);
        EXPECT_EQ(t.status, 4);
        const std::string message = kCliUnreadable + ": " + std::string(c.reason);
        EXPECT_EQ(t.err, "capmeter: " + c.args.back() + ": " + message + "\n");
        const Json record = Json::parse(t.out);
        EXPECT_EQ(record["error"], "capture-unreadable");
        EXPECT_EQ(record["message"], message);
    }
}

// A capture the tool's user may not read, as an ordinary user.
TEST_F(Analyzer, ACaptureWithoutPermission) {
    UnprivilegedRun unprivileged;
    if (!unprivileged.unavailable().empty()) GTEST_SKIP() << unprivileged.unavailable();
    write_worked_example(unprivileged.folder());
    chmod(unprivileged.file("tmp_vexo.bin").c_str(), 0);
    SessionOptions options = unprivileged.session_options();
    options.arguments = {"-r", "0", "-f", "json"};
    PtySession session(unprivileged.folder(), options);
    const int status = session.wait_exit();
    if (session.output().find("\"delay_samples\"") != std::string::npos) {
        GTEST_SKIP() << "a file with no permissions stays readable to the tool here";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
    EXPECT_NE(
        session.output().find("\"message\":\"cannot be read: permission denied\""),
        std::string::npos)
        << session.output();
}

// The command line's text follows the locale on every stream, pipes
// included: UTF-8 where the locale says so (LC_ALL over LC_CTYPE over
// LANG), Shift-JIS elsewhere, as before; json the same under both.
TEST_F(Analyzer, TextFollowsTheLocale) {
    if (!locale_installed("C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    const std::string report =
        "0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n" + kWorkedCliResult;
    const std::string message = "capmeter: gone.bin: " + kCliUnreadable + ": no such file\n";
    struct Case {
        ToolEnvironment environment;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {{{"LC_ALL", "C.UTF-8"}}, true},
        {{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, true},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, true},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, false},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}}, false},
        {{{"LC_ALL", "C"}}, false},
    };
    const ToolRun json_c = run({"-r", "0", "-f", "json", "tmp_vexo.bin", "gone.bin"});
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
        SCOPED_TRACE(shown);
        ToolRunOptions options;
        options.environment = c.environment;
        const ToolRun t = run({"-r", "0", "tmp_vexo.bin", "gone.bin"}, options);
        EXPECT_EQ(t.status, 4);
        const std::string out = "==> tmp_vexo.bin <==\n" + report;
        EXPECT_EQ(t.out, c.utf8 ? out : sjis(out));
        EXPECT_EQ(t.err, message);  // English, ASCII either way
        const ToolRun json = run({"-r", "0", "-f", "json", "tmp_vexo.bin", "gone.bin"}, options);
        EXPECT_EQ(json.out, json_c.out);
    }
}
