// The VCD reader's names and levels as exporters and simulators write
// them: names of several words and bit selects in every form, the ends of
// dotted names under a simulator's own scopes, deep scopes named in full,
// and unknown levels as each marker's idle level. Each file is read every
// way, which must agree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "measure/vcd_capture.h"
#include "support/vcd_read_support.h"

namespace {

using namespace vcd_test;

// Names as exporters declare them: several words are one name joined by
// one blank, a bit select as the last word joins without one; a name picks
// by its reference, with or without the bit select (written in any of its
// forms), alone or after the scopes above it, all of them or the
// innermost ones, and never after a part of a scope's name.
TEST(VcdCapture, NamesOfSeveralWordsAndBitSelects) {
    const std::string text =
        "$timescale 1ns $end\n$scope module top $end\n$scope module a $end\n"
        "$scope module b $end\n$var wire 1 ! go $end\n$upscope $end\n"
        "$var wire 1 \" IR Toy IRRX $end\n$var wire 1 # data [3] $end\n"
        "$var wire 1 $ my bus [0] $end\n$var wire 1 % [2] $end\n$upscope $end\n$upscope $end\n"
        "$var wire 1 & after top $end\n$enddefinitions $end\n#0\n#10\n1!\n1\"\n1#\n1$\n1%\n"
        "1&\n#20\n";
    const std::string declared =
        "; the capture declares single-bit signals: 0 top.a.b.go, 1 top.a.IR Toy IRRX, "
        "2 top.a.data[3], 3 top.a.my bus[0], 4 top.a.[2], 5 after top";
    const std::vector<std::pair<const char*, const char*>> found = {
        {"go", "top.a.b.go"},
        {"top.a.b.go", "top.a.b.go"},
        {"IR Toy IRRX", "top.a.IR Toy IRRX"},
        {"top.a.IR Toy IRRX", "top.a.IR Toy IRRX"},
        {"data[3]", "top.a.data[3]"},
        {"data", "top.a.data[3]"},
        {"top.a.data", "top.a.data[3]"},
        {"my bus", "top.a.my bus[0]"},
        {"top.a.my bus[0]", "top.a.my bus[0]"},
        {"[2]", "top.a.[2]"},
        {"after top", "after top"},
        {"data [3]", "top.a.data[3]"},
        {"data[3:3]", "top.a.data[3]"},
        {"a.data [ 3:3 ]", "top.a.data[3]"},
        {"b.go", "top.a.b.go"},
        {"a.b.go", "top.a.b.go"},
        {"a.IR Toy IRRX", "top.a.IR Toy IRRX"},
    };
    for (const auto& [name, full] : found) {
        SCOPED_TRACE(name);
        const Outcome outcome = read_every_way(text, request_for(named(name), number(0), 10));
        ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
        EXPECT_EQ(outcome.start_name, full);
        EXPECT_EQ(outcome.start, 1);
    }
    for (const char* name :
         {"IRToyIRRX", "IR  Toy IRRX", "data[2]", "data[3:2]", "op.a.b.go", "b.b.go", "top.a.b.g",
          "top.a.bgo", "top.a..go", "top.b.go", "top.a.b.go.", "top.after top", ".go", "a.[2]x"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = read_every_way(text, request_for(named(name), number(0), 10));
        EXPECT_EQ(outcome.status, kVcdSignalNotFound);
        EXPECT_EQ(outcome.message,
                  "no signal named '" + std::string(name) + "' for the start marker" + declared);
    }
}

// Names as simulators write them: GHDL's bit select inside the name's one
// token, Verilator's TOP scope above the design. A name that is the end
// of one signal's dotted name picks it; of two or more, it is refused with
// their names, unless one is that signal's whole name.
TEST(VcdCapture, SimulatorsNamesByTheirEnds) {
    const std::string text =
        "$timescale 1 fs $end\n$scope module TOP $end\n$scope module tb $end\n"
        "$var reg 1 ! done_v[4:4] $end\n$var wire 1 \" q $end\n$scope module u_rig $end\n"
        "$var wire 1 # q $end\n$var wire 1 $ tb $end\n$upscope $end\n$upscope $end\n"
        "$upscope $end\n$var wire 1 % tb $end\n$enddefinitions $end\n#0\nb0 !\n#10000000\n"
        "1\"\n1#\n1$\n1%\n#20000000\nb1 !\n#30000000\n";
    const std::vector<std::pair<const char*, const char*>> found = {
        {"done_v", "TOP.tb.done_v[4:4]"},
        {"done_v[4:4]", "TOP.tb.done_v[4:4]"},
        {"done_v [4:4]", "TOP.tb.done_v[4:4]"},
        {"done_v[4]", "TOP.tb.done_v[4:4]"},
        {"tb.done_v[4]", "TOP.tb.done_v[4:4]"},
        {"TOP.tb.done_v", "TOP.tb.done_v[4:4]"},
        {"u_rig.q", "TOP.tb.u_rig.q"},
        {"tb.u_rig.q", "TOP.tb.u_rig.q"},
        {"tb.q", "TOP.tb.q"},
        {"TOP.tb.q", "TOP.tb.q"},
        {"tb", "tb"},  // a whole name before the ends of others
        {"u_rig.tb", "TOP.tb.u_rig.tb"},
    };
    for (const auto& [name, full] : found) {
        SCOPED_TRACE(name);
        const Outcome outcome = read_every_way(text, request_for(named(name), number(0), 10));
        ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
        EXPECT_EQ(outcome.start_name, full);
    }
    const std::string declared =
        "; the capture declares single-bit signals: 0 TOP.tb.done_v[4:4], 1 TOP.tb.q, 2 "
        "TOP.tb.u_rig.q, 3 TOP.tb.u_rig.tb, 4 tb";
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"q",
         "the name 'q' is declared more than once (TOP.tb.q, TOP.tb.u_rig.q): give the full "
         "name for the start marker" +
             declared},
        {"done_v[3]", "no signal named 'done_v[3]' for the start marker" + declared},
        {"OP.tb.q", "no signal named 'OP.tb.q' for the start marker" + declared},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        const Outcome outcome = read_every_way(text, request_for(named(name), number(0), 10));
        EXPECT_EQ(outcome.status, kVcdSignalNotFound);
        EXPECT_EQ(outcome.message, message);
    }
    const Outcome outcome =
        read_every_way(text, request_for(named("u_rig.q"), named("done_v[4]"), 10));
    ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
    EXPECT_EQ(outcome.start, 1);
    EXPECT_EQ(outcome.end, 2);
}

// An unknown level (x, z, u, w, -), and a signal before its first change,
// is the marker's idle level whatever its polarity: an active-low start
// that begins unknown becomes active where it first falls to 0, and an
// unknown stretch in the middle is no edge of either kind of marker.
TEST(VcdCapture, UnknownLevelsAreTheMarkersIdleLevel) {
    struct UnknownCase {
        const char* what;
        std::string body;
        bool start_low;
        bool end_low;
        int64_t start;
        int64_t end;
    };
    const std::vector<UnknownCase> cases = {
        {"active-low start from x", "#0\nx!\n0\"\n#10\n0!\n#20\n1\"\n#30\n", true, false, 1, 2},
        {"active-low start from z, vector form", "#0\nbz !\n0\"\n#10\nb0 !\n#20\n1\"\n#30\n", true,
         false, 1, 2},
        {"active-low start never given before", "#0\n0\"\n#10\n0!\n#20\n1\"\n#30\n", true, false, 1,
         2},
        {"active-low start from U", "#0\nU!\n0\"\n#10\n0!\n#20\n1\"\n#30\n", true, false, 1, 2},
        {"active-low start and end from w and -", "#0\nw!\n-\"\n#10\n0!\n#20\n0\"\n#30\n", true,
         true, 1, 2},
        {"active-high start from x", "#0\nx!\n0\"\n#10\n1!\n#20\n1\"\n#30\n", false, false, 1, 2},
        {"active-high end unknown, then high", "#0\n0!\n0\"\n#10\n1!\nz\"\n#20\n1\"\n#30\n", false,
         false, 1, 2},
        {"active-low end unknown is not active", "#0\n1!\n1\"\n#10\n0!\nx\"\n#20\n0\"\n#30\n", true,
         true, 1, 2},
        {"weak low is low", "#0\nH!\n0\"\n#10\nL!\n#20\n1\"\n#30\n", true, false, 1, 2},
    };
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.what);
        VcdRequest request = request_for(named("go"), named("done"), 10);
        request.scan.start_low = c.start_low;
        request.scan.end_low = c.end_low;
        const Outcome outcome = read_every_way(std::string(kTwoSignals) + c.body, request);
        ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
        EXPECT_EQ(outcome.start, c.start);
        EXPECT_EQ(outcome.end, c.end);
    }
}

// A deep tree of scopes with many signals in its innermost one: full names
// are made as they are shown, and the lists of names in a message stop
// short of the whole file.
TEST(VcdCapture, DeepScopesNameTheirSignalsInFull) {
    const int depth = 2500;
    std::string text = "$timescale 1ns $end\n";
    std::string path;
    for (int i = 0; i < depth; ++i) {
        const std::string scope = "scope" + std::to_string(i);
        text += "$scope module " + scope + " $end\n";
        path += scope + ".";
    }
    for (int i = 0; i < 300; ++i) {
        text += "$var wire 1 s" + std::to_string(i) + (i < 2 ? " twin" : " n" + std::to_string(i)) +
                " $end\n";
    }
    for (int i = 0; i < depth; ++i) text += "$upscope $end\n";
    text += "$enddefinitions $end\n#0\n#10\n1s7\n#20\n1s9\n";
    const auto read = [&](const std::string& start) {
        return read_once(text, 4096, request_for(named(start.c_str()), named("n9"), 10));
    };
    Outcome outcome = read("n7");
    ASSERT_EQ(outcome.status, kVcdRead) << outcome.message;
    EXPECT_EQ(outcome.start_name, path + "n7");
    EXPECT_EQ(outcome.end_name, path + "n9");
    EXPECT_EQ(outcome.end, 2);
    outcome = read(path + "n7");
    EXPECT_EQ(outcome.status, kVcdRead) << outcome.message;
    EXPECT_EQ(outcome.start, 1);
    // A full name is some 20 KiB: each list of names in a message stops
    // after the first.
    const std::string twin = path + "twin";
    ASSERT_GT(twin.size(), size_t{16} << 10);
    outcome = read("nothing");
    EXPECT_EQ(outcome.status, kVcdSignalNotFound);
    EXPECT_TRUE(outcome.message ==
                "no signal named 'nothing' for the start marker; the capture "
                "declares single-bit signals: 0 " +
                    twin + " ...")
        << outcome.message.substr(0, 200);
    outcome = read("twin");
    EXPECT_EQ(outcome.status, kVcdSignalNotFound);
    EXPECT_TRUE(outcome.message.rfind("the name 'twin' is declared more than once (" + twin +
                                          " ...): give the full name for the start marker; ",
                                      0) == 0)
        << outcome.message.substr(0, 200);
}

}  // namespace
