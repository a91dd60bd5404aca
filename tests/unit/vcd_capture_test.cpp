// The VCD reader over small files as exporters write them, each read whole,
// in pieces of every size from one byte up, and through the token parse
// alone: every way must give the same result. Then recordings generated at
// random against a sample grid built straight from the definition.
#include "measure/vcd_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/vcd_read_support.h"

namespace {

using namespace vcd_test;

// The value changes that pad a body past the block the fast parse reads,
// on a signal that is no marker.
std::string filler(const char* id, uint64_t from, int count, const char* eol = "\n") {
    // Each step gives two lines, a time stamp and a change, with the value alternating from 0.
    // From 71 with a count of 3 the stamps are 71, 72 and 73, so text that follows needs a stamp
    // of at least from + count - 1.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "#" + std::to_string(from + static_cast<uint64_t>(i)) + eol +
                std::to_string(i & 1) + id + eol;
    }
    return text;
}

// A recording that must be read without an error, with the picks and the sample length to read it
// by and the markers it must give.
struct ReadCase {
    const char* what;
    std::string text;
    VcdSignalPick start;
    VcdSignalPick end;
    int64_t clock_ns;
    // As the scan of a raw capture has them: a start of 0 is none, also
    // when the start lies in sample 0 (the markers are then missing,
    // whatever end follows).
    int64_t start_sample;
    // The first sample after the start's own in which the end signal is high; 0 when there is
    // none.
    int64_t end_sample;
    int64_t samples;  // the recording's length in samples; -1: not checked
};

// A change at t falls in sample (t - first stamp) / clock, rounded down, and a sample takes the
// level that stands at its end. In the first case, with stamps from 0 and 10 ns samples, 100 gives
// 10, 350 gives 35, and the last stamp, 400, gives 40, which makes 41 samples.
TEST(VcdCapture, ReadsWhatExportersWrite) {
    // Two cases differ only in where a short pulse lies. From 201 to 205 it is over before sample
    // 20 ends, so the end is found at 300, sample 30. From 208 to 212 it is still high when sample
    // 20 ends at 210, so the end is 20. The femtosecond case uses 1 ns samples, each 1000000
    // units: 30000000 gives 30 and 1234567890123456789 gives 1234567890123.
    const std::vector<ReadCase> cases = {
        {"markers by name, 10 ns samples",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#350\n1\"\n#400\n", named("go"),
         named("done"), 10, 10, 35, 41},
        {"by full dotted name, by number",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#350\n1\"\n#400\n", named("top.go"),
         number(1), 10, 10, 35, 41},
        {"nested scopes, one name in two of them, picked by the full name",
         "$timescale 1ns $end\n$scope module top $end\n$scope module a $end\n"
         "$var wire 1 ! go $end\n$upscope $end\n$scope module b $end\n$var wire 1 # go $end\n"
         "$var wire 1 \" done $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
         "#0\n0!\n0#\n0\"\n#20\n1!\n#40\n1#\n#90\n1\"\n",
         named("top.b.go"), named("done"), 10, 4, 9, 10},
        {"identifiers of any printable bytes, long ones too",
         "$timescale 1ns $end\n$var wire 1 $% go $end\n$var wire 1 {}~#! done $end\n"
         "$var wire 1 ' other $end\n$enddefinitions $end\n#0\n0$%\n0{}~#!\n1'\n#30\n1$%\n"
         "#70\n1{}~#!\n" +
             filler("'", 71, 20),
         named("go"), named("done"), 10, 3, 7, 10},
        {"$dumpvars initial values, a start high from the first sample: missing",
         std::string(kTwoSignals) + "$dumpvars\n1!\n0\"\n$end\n#0\n#500\n1\"\n", named("go"),
         named("done"), 10, 0, 50, 51},
        {"a start within the first sample period lies in sample 0: missing",
         std::string(kTwoSignals) + "#1000\n0!\n0\"\n#1009\n1!\n#1500\n1\"\n", named("go"),
         named("done"), 10, 0, 50, 51},
        {"x and z read as 0",
         std::string(kTwoSignals) + "$dumpvars\nx!\nz\"\n$end\n#0\n#10\n1!\n#20\nX\"\n1\"\n"
                                    "#30\nz\"\n#40\n1\"\n",
         named("go"), named("done"), 10, 1, 2, 5},
        {"x and z end a level like 0",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#10\n1\"\n#20\nz\"\n#30\n1!\n#60\nx\"\n"
                                    "#70\n1\"\n",
         named("go"), named("done"), 10, 3, 7, 8},
        {"vectors are skipped and not counted among the single-bit signals",
         "$timescale 1ns $end\n$var wire 8 ! bus [7:0] $end\n$var wire 1 \" a $end\n"
         "$var reg 4 # nibble $end\n$var wire 1 $ b $end\n$enddefinitions $end\n"
         "#0\nb0 !\n0\"\nb1111 #\n0$\n#10\nb10101010 !\n1\"\nb1 #\n#20\nb11111111 !\n"
         "#30\n1$\n",
         number(0), number(1), 10, 1, 3, 4},
        {"comments among declarations and changes, over several lines",
         "$comment exported\n by hand $end\n$timescale 1ns $end\n$var wire 1 ! go $end\n"
         "$comment between $end\n$var wire 1 \" done $end\n$enddefinitions $end\n#0\n0!\n"
         "$comment #99 1\" is\n no change $end\n#10\n1!\n#20\n$comment $end\n1\"\n",
         named("go"), named("done"), 10, 1, 2, 3},
        {"time stamps without changes, and repeated ones",
         std::string(kTwoSignals) + "#0\n#5\n#10\n#10\n1!\n#20\n#20\n#25\n#30\n1\"\n#30\n#90\n",
         named("go"), named("done"), 10, 1, 3, 10},
        {"CR LF line ends",
         "$timescale 1ns $end\r\n$var wire 1 ! go $end\r\n$var wire 1 \" done $end\r\n"
         "$enddefinitions $end\r\n#0\r\n0!\r\n0\"\r\n#10\r\n1!\r\n#20\r\n1\"\r\n" +
             std::string("#21\r\n0!\r\n#22\r\n1!\r\n#23\r\n0!\r\n#24\r\n1!\r\n#25\r\n0!\r\n"),
         named("go"), named("done"), 10, 1, 2, 3},
        {"several tokens on a line", std::string(kTwoSignals) + "#0 0! 0\" #10 1! #20 1\"\n",
         named("go"), named("done"), 10, 1, 2, 3},
        {"markers between time stamps fall in the sample before",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#105\n1!\n#119\n1\"\n#130\n", named("go"),
         named("done"), 10, 10, 11, 14},
        {"a pulse within one sample is not seen",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#201\n1\"\n#205\n0\"\n#300\n1\"\n",
         named("go"), named("done"), 10, 10, 30, 31},
        {"a short pulse across a sample boundary is seen",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#208\n1\"\n#212\n0\"\n#300\n1\"\n",
         named("go"), named("done"), 10, 10, 20, 31},
        {"a change at the last time stamp counts",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#400\n1\"\n", named("go"),
         named("done"), 10, 10, 40, 41},
        {"no end marker", std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n#400\n", named("go"),
         named("done"), 10, 10, 0, 41},
        {"no start marker", std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1\"\n#400\n",
         named("go"), named("done"), 10, 0, 0, 41},
        {"the end in the start's own sample does not count; it does in the next",
         std::string(kTwoSignals) + "#0\n0!\n0\"\n#100\n1!\n1\"\n#400\n", named("go"),
         named("done"), 10, 10, 11, 41},
        {"start and end one signal", std::string(kTwoSignals) + "#0\n0!\n#100\n1!\n#400\n",
         named("go"), named("go"), 10, 10, 11, 41},
        {"vector form of a single-bit value",
         std::string(kTwoSignals) + "#0\nb0 !\nb0 \"\n#100\nb1 !\n#200\nB1 \"\n", named("go"),
         named("done"), 10, 10, 20, 21},
        {"default picks: the 9th and the 13th single-bit signal",
         [] {
             // Fourteen single-bit signals, s0 to s13, without initial values: a signal that has
             // had no change yet counts as low.
             std::string text = "$timescale 1ns $end\n";
             for (int i = 0; i < 14; ++i) {
                 text += "$var wire 1 s" + std::to_string(i) + " n" + std::to_string(i) + " $end\n";
                 // The bus stands before both picks, so a count that took it in would make number
                 // 8 s7 and number 12 s11.
                 if (i == 3) text += "$var wire 16 v wide $end\n";
             }
             // s7 and s11 rise one step before s8 and s12, so such a miscount shows: it would give
             // samples 1 and 3 where 2 and 4 are expected.
             return text + "$enddefinitions $end\n#0\n#10\n1s7\n#20\n1s8\n#30\n1s11\n#40\n1s12\n";
         }(),
         number(8), number(12), 10, 2, 4, 5},
        {"time stamps with leading zeros, and of 17 digits and more",
         "$timescale 1fs $end\n$var wire 1 ! go $end\n$var wire 1 \" done $end\n"
         "$var wire 1 # data $end\n$enddefinitions $end\n" +
             filler("#", 0, 20) + "#0000000020000000\n1#\n#00030000000\n1!\n#099999999\n" +
             filler("#", 100000000, 10) + "#1234567890123456\n0#\n" +
             filler("#", 1234567890123457, 10) + "#123456789012345678\n" +
             filler("#", 123456789012345679, 10) + "#1234567890123456789\n1\"\n" +
             filler("#", 1234567890123456790, 10),
         named("go"), named("done"), 1, 30, 1234567890123, 1234567890124},
        {"a UTF-8 byte-order mark before the first keyword",
         "\xef\xbb\xbf" + std::string(kTwoSignals) + "#0\n0!\n0\"\n#10\n1!\n#20\n1\"\n",
         named("go"), named("done"), 10, 1, 2, 3},
        {"a byte-order mark, then a blank line",
         "\xef\xbb\xbf\r\n" + std::string(kTwoSignals) + "#0\n0!\n0\"\n#10\n1!\n#20\n1\"\n",
         named("go"), named("done"), 10, 1, 2, 3},
        {"long recording past the fast parse's blocks",
         std::string(kThreeSignals) + "#0\n0!\n0\"\n" + filler("#", 1, 200) + "#1000\n1!\n" +
             filler("#", 1001, 300) + "#2000\n1\"\n" + filler("#", 2001, 300),
         named("go"), named("done"), 10, 100, 200, 231},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A case's text is read once per byte of its length and once more through the token parse,
        // so a long text added to the table costs far more than its size suggests.
        const Outcome outcome = read_every_way(c.text, request_for(c.start, c.end, c.clock_ns));
        // Ends the test at the first recording that cannot be read, with the reader's message,
        // because the markers and the sample count of a failed read say nothing about the case.
        ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
        EXPECT_EQ(outcome.start, c.start_sample);
        EXPECT_EQ(outcome.end, c.end_sample);
        if (c.samples >= 0) {
            EXPECT_EQ(outcome.samples, c.samples);
        }
    }
}

// Each unit and factor, with and without a blank, and split over lines: a
// start at 3 m and an end at 7 m time units, on 10 ns samples, m making a
// sample at least one unit.
TEST(VcdCapture, TimescalesFromSecondsToFemtoseconds) {
    // Each unit's length in femtoseconds, the smallest unit a timescale can name, so that the
    // expected samples come out of whole-number arithmetic.
    const std::vector<std::pair<const char*, int64_t>> units = {
        {"s", 1000000000000000}, {"ms", 1000000000000}, {"us", 1000000000},
        {"ns", 1000000},         {"ps", 1000},          {"fs", 1}};
    // The number and the unit may be one token, two tokens, or two tokens on different lines.
    const std::vector<const char*> spacings = {"", " ", "\n "};
    for (const auto& [unit, unit_fs] : units) {
        for (int64_t factor : {1, 10, 100}) {
            for (const char* spacing : spacings) {
                const std::string timescale = std::to_string(factor) + spacing + unit;
                SCOPED_TRACE(timescale);
                // A 10 ns sample is 10000000 fs. For units of 1 us and longer m is 1; for shorter
                // ones it is the number of units in a sample: 10 for ns, 10000 for ps. With 1 ns
                // the stamps are then 30 and 70, samples 3 and 7; without m, 3 and 7 ns would both
                // lie in sample 0 and the start would count as missing.
                const int64_t m = unit_fs >= 10000000 ? 1 : 10000000 / unit_fs;
                const std::string text = "$timescale " + timescale +
                                         " $end\n$var wire 1 ! go $end\n$var wire 1 \" done $end\n"
                                         "$enddefinitions $end\n#0\n0!\n0\"\n#" +
                                         std::to_string(3 * m) + "\n1!\n#" + std::to_string(7 * m) +
                                         "\n1\"\n";
                const Outcome outcome =
                    read_every_way(text, request_for(named("go"), named("done"), 10));
                ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
                // Units of factor * unit_fs femtoseconds, in samples of 10^7.
                EXPECT_EQ(outcome.start, factor * unit_fs * 3 * m / 10000000);
                // The largest product is that of 100 s, 7 * 10^17 fs, which is within int64_t
                // before the division.
                EXPECT_EQ(outcome.end, factor * unit_fs * 7 * m / 10000000);
                // The end's stamp is also the last one and samples count from 0, so the recording
                // is one sample longer than the end's number.
                EXPECT_EQ(outcome.samples, outcome.end + 1);
            }
        }
    }
}

// A text or a pick that must be refused, with the status that tells the two apart:
// kVcdSignalNotFound when the file reads but a pick does not fit its declarations, kVcdMalformed
// when the text itself is at fault.
struct FailCase {
    const char* what;
    std::string text;
    VcdSignalPick start;
    VcdSignalPick end;
    int status;
    std::string message;  // the whole message, or its start where it ends in "..."
};

// Messages are compared in full because they are what the user gets to correct a pick or find a
// bad line. They must also come out the same for every piece size, so a quoted token or a line
// number may not depend on where the input was cut.
TEST(VcdCapture, MissingSignalsAndMalformedFilesSayWhy) {
    // Changes without a fault, for the cases in which the pick or the declarations are wrong.
    const std::string body = "#0\n0!\n0\"\n#10\n1!\n#20\n1\"\n";
    // The short name go stands in two scopes and is ambiguous, while bus is four bits wide: it
    // takes no number and is listed apart from the single-bit signals.
    const std::string nested =
        "$timescale 1ns $end\n$scope module top $end\n$scope module a $end\n"
        "$var wire 1 ! go $end\n$upscope $end\n$scope module b $end\n$var wire 1 # go $end\n"
        "$var wire 4 \" bus $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n";
    const std::vector<FailCase> cases = {
        {"a name the file does not declare", std::string(kTwoSignals) + body, named("start"),
         named("done"), kVcdSignalNotFound,
         "no signal named 'start' for the start marker; the capture declares single-bit "
         "signals: 0 top.go, 1 top.done"},
        {"a number beyond the single-bit signals", std::string(kTwoSignals) + body, named("go"),
         number(2), kVcdSignalNotFound,
         "no single-bit signal number 2 for the end marker; the capture declares single-bit "
         "signals: 0 top.go, 1 top.done"},
        {"a name declared in two scopes", nested + body, named("go"), number(0), kVcdSignalNotFound,
         "the name 'go' is declared more than once (top.a.go, top.b.go): give the full name "
         "for the start marker; the capture declares single-bit signals: 0 top.a.go, 1 "
         "top.b.go; not single-bit: top.b.bus"},
        {"a vector picked by name", nested + body, named("top.a.go"), named("bus"),
         kVcdSignalNotFound, "the end marker signal 'bus' is not a single-bit signal; ..."},
        {"no $enddefinitions", "$timescale 1ns $end\n$var wire 1 ! go $end\n#0\n1!\n", named("go"),
         named("go"), kVcdMalformed, "line 3: a time stamp before $enddefinitions"},
        {"the file ends in the declarations",
         "$timescale 1ns $end\n$var wire 1 ! go $end\n$var wire 1 \" done", named("go"),
         named("done"), kVcdMalformed, "line 3: the file ends before $enddefinitions"},
        {"a time stamp going backwards", std::string(kTwoSignals) + "#0\n0!\n#10\n1!\n#5\n1\"\n",
         named("go"), named("done"), kVcdMalformed,
         "line 11: time stamp 5 before the previous one, 10"},
        {"a time stamp going backwards, CR LF, among long lines",
         "$timescale 1ns $end\r\n$var wire 1 ! go $end\r\n$var wire 1 \" done $end\r\n"
         "$enddefinitions $end\r\n" +
             filler("\"", 0, 40, "\r\n") + "#12\r\n" + filler("\"", 40, 20, "\r\n"),
         named("go"), named("done"), kVcdMalformed,
         "line 85: time stamp 12 before the previous one, 39"},
        {"a time stamp going backwards behind leading zeros, among long lines",
         std::string(kTwoSignals) + filler("!", 0, 40) + "#0038\n1\"\n" + filler("!", 40, 20),
         named("go"), named("done"), kVcdMalformed,
         "line 87: time stamp 38 before the previous one, 39"},
        {"an undeclared identifier", std::string(kTwoSignals) + "#0\n0!\n#10\n1?\n", named("go"),
         named("done"), kVcdMalformed, "line 10: undeclared identifier '?'"},
        {"an undeclared identifier among long lines",
         std::string(kTwoSignals) + filler("!", 0, 40) + "1\"\n0%&\n" + filler("!", 40, 20),
         named("go"), named("done"), kVcdMalformed, "line 88: undeclared identifier '%&'"},
        {"an undeclared vector identifier", std::string(kTwoSignals) + "#0\nb101 !!\n", named("go"),
         named("done"), kVcdMalformed, "line 8: undeclared identifier '!!'"},
        {"no $timescale", "$var wire 1 ! go $end\n$enddefinitions $end\n#0\n", named("go"),
         named("go"), kVcdMalformed, "line 2: no $timescale before $enddefinitions"},
        {"a timescale of 2 ns", "$timescale 2ns $end\n", named("go"), named("go"), kVcdMalformed,
         "line 1: $timescale '2ns' is not 1, 10 or 100 of s, ms, us, ns, ps, fs"},
        {"garbage among the changes", std::string(kTwoSignals) + "#0\n0!\n#1x\n", named("go"),
         named("done"), kVcdMalformed, "line 9: not a time stamp: '#1x'"},
        {"a control byte", std::string(kTwoSignals) + "#0\n0!\x01\n", named("go"), named("done"),
         kVcdMalformed, "line 8: a control character '\\x01'"},
        {"a byte-order mark anywhere but the file's start",
         "$timescale 1ns $end\n\xef\xbb\xbf$var wire 1 ! go $end\n", named("go"), named("go"),
         kVcdMalformed, "line 2: a declaration keyword expected, not '\\xef\\xbb\\xbf$var'"},
        {"a byte-order mark and nothing else", "\xef\xbb\xbf", named("go"), named("go"),
         kVcdMalformed, "line 1: the file ends before $enddefinitions"},
        {"a time whose sample the scan cannot count",
         "$timescale 100 s $end\n$var wire 1 ! go $end\n$var wire 1 \" done $end\n"
         "$enddefinitions $end\n#0\n0!\n#5\n1!\n#18446744073709551615\n1\"\n",
         named("go"), named("done"), kVcdMalformed, "line 10: time out of range"},
        {"no time stamp at all", std::string(kTwoSignals) + "$dumpvars 0! $end\n", named("go"),
         named("done"), kVcdMalformed, "line 7: no time stamp after $enddefinitions"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = read_every_way(c.text, request_for(c.start, c.end, 10));
        EXPECT_EQ(outcome.status, c.status);
        const std::string& m = c.message;
        // Only the part before the dots is compared, so a case can leave out a long list of names.
        // The size check comes first because size() - 3 is unsigned and would wrap for a shorter
        // message.
        if (m.size() > 3 && m.compare(m.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(outcome.message.substr(0, m.size() - 3), m.substr(0, m.size() - 3));
        } else {
            EXPECT_EQ(outcome.message, m);
        }
    }
}

// A fault deep in a long run of time stamps, each with one change, as the
// bulk of a recording is: the run stops at the faulty line and names it.
TEST(VcdCapture, FaultsInLongRunsOfTimeStampsAndChangesSayWhere) {
    // 608 lines without a fault: five of declarations, three that set the levels at 0, and 300
    // steps of two lines. The last stamp is 300, the previous one in the messages below.
    const std::string head = std::string(kThreeSignals) + "#0\n0!\n0\"\n" + filler("#", 1, 300);
    struct RunCase {
        const char* what;
        std::string fault;  // two lines: a time stamp and a change
        // Added to the number of the fault's first line: 0 blames the time stamp, 1 the change
        // under it.
        int line;           // of the faulty one in fault, from 0
        std::string message;
    };
    // The backward stamps differ in how they compare with 300: 250 and 299 have as many digits,
    // and 0299 has more and is still smaller, so the length alone does not settle the order.
    const std::vector<RunCase> cases = {
        {"a time stamp going backwards", "#250\n1#\n", 0,
         "time stamp 250 before the previous one, 300"},
        {"a time stamp of the same length going backwards", "#299\n1#\n", 0,
         "time stamp 299 before the previous one, 300"},
        {"a time stamp going backwards behind a leading zero", "#0299\n1#\n", 0,
         "time stamp 299 before the previous one, 300"},
        {"a time stamp with a letter", "#30x\n1#\n", 0, "not a time stamp: '#30x'"},
        {"an undeclared identifier", "#301\n1%\n", 1, "undeclared identifier '%'"},
        {"a value that is no level", "#301\nq#\n", 1, "not a time stamp or value change: 'q#'"},
        {"a change without its identifier", "#301\n1\n", 1, "a value without its identifier"},
    };
    int64_t head_lines = 0;
    for (char c : head) head_lines += c == '\n';
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Another long run follows the fault, so the reader meets it in mid-run and not near the
        // end of the file. Its stamps start at 400, above those of the fault, and bring no second
        // error.
        const std::string text = head + c.fault + filler("#", 400, 300);
        const Outcome outcome = read_every_way(text, request_for(named("go"), named("done"), 10));
        EXPECT_EQ(outcome.status, kVcdMalformed);
        EXPECT_EQ(outcome.message,
                  "line " + std::to_string(head_lines + 1 + c.line) + ": " + c.message);
    }
}

// Random recordings of four signals (changes on any of them, repeated and
// empty time stamps, x and z, vectors, one- to three-byte identifiers, CR
// LF or LF), against the sample grid built from the definition: a change at
// t lies in sample floor((t - t0) / period), each sample holds the last
// change at or before it, and the last time stamp is the last sample.
TEST(VcdCapture, RandomRecordingsMatchTheSampleGrid) {
    // A fixed seed gives the same recordings on each run, so a failing round can be repeated. The
    // values are cut down with % because the generator's output is laid down by the C++ standard,
    // while that of its distributions is left to the library.
    std::mt19937_64 random(16);
    const std::vector<std::string> ids = {"!", "%&", "abc", "~"};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool crlf = random() % 2 == 0;
        const std::string eol = crlf ? "\r\n" : "\n";
        // From 1 to 7 ns: at 1 each time unit is a sample of its own, and at more than 1 several
        // changes can fall into one sample.
        const int64_t period = 1 + static_cast<int64_t>(random() % 7);
        const size_t start_signal = random() % 4;
        // May be the same signal as the start, which the grid then handles without a special case.
        const size_t end_signal = random() % 4;
        std::string text = "$timescale 1ns $end" + eol + "$scope module rig $end" + eol;
        for (size_t i = 0; i < ids.size(); ++i) {
            text += "$var wire 1 " + ids[i] + " s" + std::to_string(i) + " $end" + eol;
        }
        // The three-bit vector is declared last and is not in ids, so the numbers 0 to 3 stay
        // those of the four signals.
        text += "$var wire 3 * v $end" + eol + "$upscope $end" + eol + "$enddefinitions $end" + eol;
        // Samples count from the first time stamp, not from 0, so a large random beginning must
        // not show in any result.
        const uint64_t t0 = random() % 100000000000;
        uint64_t t = t0;
        std::vector<int> level(ids.size(), 0);
        // Per sample, the levels of the start and the end signal.
        std::vector<std::pair<int, int>> grid;
        // Adds samples up to, but not including, position, all with the levels of this moment. It
        // therefore has to run before the changes at a new stamp are applied. With a period of 5
        // and t0 at 100, a stamp of 112 is position 2: samples 0 and 1 get the old levels, and
        // sample 2 stays open until a later stamp moves on.
        const auto fill_to = [&](int64_t position) {
            while (static_cast<int64_t>(grid.size()) < position) {
                grid.emplace_back(level[start_signal], level[end_signal]);
            }
        };
        // At least one, because a file without any time stamp is refused as malformed.
        const int stamps = 1 + static_cast<int>(random() % 120);
        for (int k = 0; k < stamps; ++k) {
            // The first stamp is t0 itself. Later ones repeat the one before in at least a quarter
            // of the cases and otherwise move on by less than three periods, so they stay in the
            // sample, enter the next or skip some.
            if (k > 0) t += random() % 4 == 0 ? 0 : random() % (3 * static_cast<uint64_t>(period));
            text += "#" + std::to_string(t) + eol;
            const int64_t position = static_cast<int64_t>((t - t0)) / period;
            fill_to(position);
            const int changes = static_cast<int>(random() % 3);
            for (int c = 0; c < changes; ++c) {
                const size_t signal = random() % ids.size();
                const int kind = static_cast<int>(random() % 6);
                // Picks one of six characters, so 0 and 1 each come up twice as often as x or z.
                const char value = "01xz01"[kind];
                // x and z count as low, as in the reader.
                level[signal] = value == '1' ? 1 : 0;
                // About one change in five is written in the vector form, "b1 !" instead of "1!",
                // which must have the same effect on a single-bit signal.
                if (random() % 5 == 0) {
                    text += std::string("b") + value + " " + ids[signal] + eol;
                } else {
                    text += value + ids[signal] + eol;
                }
                // Goes into the text only: a change of the vector must leave the grid as it is.
                if (random() % 4 == 0) text += "b101 *" + eol;
            }
        }
        const int64_t last = static_cast<int64_t>(t - t0) / period;
        // Closes the last sample, which holds the levels after the final changes. The grid then
        // has last + 1 entries, the number of samples expected from the reader.
        fill_to(last + 1);
        // The first sample with the start, then the first later with the end.
        int64_t start = 0, end = 0;
        size_t i = 0;
        while (i < grid.size() && grid[i].first == 0) ++i;
        // When the start is already high in sample 0, start stays 0, which also means none, but
        // the end is still looked for. This is the same answer the reader has to give.
        if (i < grid.size()) {
            start = static_cast<int64_t>(i);
            // Begins one sample after the start, so an end in the start's own sample does not
            // count. The level is tested, not a rise: an end signal that has been high all along
            // gives i + 1.
            for (size_t j = i + 1; j < grid.size(); ++j) {
                if (grid[j].second != 0) {
                    end = static_cast<int64_t>(j);
                    break;
                }
            }
        }
        const VcdRequest request = request_for(number(static_cast<int64_t>(start_signal)),
                                               number(static_cast<int64_t>(end_signal)), period);
        // A few sizes instead of all of them, to keep 200 rounds quick: single bytes, sizes that
        // cut tokens at shifting places, and the whole text. With both parses that makes ten reads
        // a round.
        for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, size_t{97}, text.size()}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            for (bool tokens_only : {false, true}) {
                VcdRequest r = request;
                r.tokens_only = tokens_only;
                const Outcome outcome = read_once(text, piece, r);
                // Every recording made here is well formed, so any refusal is a failure; the
                // traces name its round and piece size.
                ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
                EXPECT_EQ(outcome.start, start);
                EXPECT_EQ(outcome.end, end);
                EXPECT_EQ(outcome.samples, last + 1);
            }
        }
    }
}

// What the choice of a capture's kind sees of its first bytes.
TEST(VcdCapture, KnownByItsFirstBytes) {
    // The accepted form is at most one byte-order mark at the very start, then blanks, tabs and
    // line ends, then a whole keyword. "$var" may end with the bytes given, but "$vars" and "$da"
    // are no match. Keywords that cannot open a file, such as $upscope, do not count, nor does a
    // time stamp.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"$date today $end", true},
        {"$version x $end", true},
        {"$timescale 1ns $end", true},
        {"$comment\n", true},
        {"$scope module a $end", true},
        {"$var wire 1 ! a $end", true},
        {"$var", true},
        {" \t\r\n\n$date", true},
        {"\xef\xbb\xbf$date x", true},
        {"\xef\xbb\xbf\r\n $timescale", true},
        {"$enddefinitions $end", false},
        {"$upscope $end", false},
        {"$dumpvars", false},
        {"#0", false},
        {"$datex", false},
        {"$vars", false},
        {"$da", false},
        {"", false},
        {"\xef\xbb\xbf", false},
        {"\xef\xbb$date", false},
        {"\v$date", false},
        {"\x01\x00\x11\x10", false},
        {std::string("\0$date", 6), false},
        {"x$date", false},
        {"\xef\xbb\xbf\xef\xbb\xbf$date", false},
    };
    for (const auto& [bytes, vcd] : cases) {
        SCOPED_TRACE(bytes);
        // The length goes along with the bytes, so a NUL byte does not end them and an empty input
        // is simply zero bytes long.
        EXPECT_EQ(
            looks_like_vcd(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
            vcd);
    }
}

}  // namespace
