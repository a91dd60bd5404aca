// Bins from the options' text, the judgement of values against them, and
// the running counts.
#include "measure/bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Stands for the open side of a bin: ":10pF" runs from -kInf to 10.
const double kInf = std::numeric_limits<double>::infinity();

// Sets the flags as well as the texts, since make_bins goes by the flags to tell which options
// were given. Tests of a lone option build the pair here and clear one flag.
BinOptions tolerance_options(const char* nominal, const char* tolerance) {
    BinOptions options = no_bin_options();
    options.has_nominal = true;
    options.nominal = nominal;
    options.has_tolerance = true;
    options.tolerance = tolerance;
    return options;
}

// The flag is set even for an empty text, so that limits given as "" are reported as an empty bin
// and not taken for no limits.
BinOptions limit_options(const char* limits) {
    BinOptions options = no_bin_options();
    options.has_limits = true;
    options.limits = limits;
    return options;
}

// For options that must be accepted. A function returning a value cannot use ASSERT, so an error
// is recorded and the table returned as it stands.
BinTable bins_of(const BinOptions& options) {
    BinTable table;
    const std::string error = make_bins(options, &table);
    EXPECT_EQ(error, "");
    return table;
}

}  // namespace

// Giving no options is not an error: the table is just empty, without a nominal.
TEST(Bins, NoOptionsNoBins) {
    BinTable table;
    EXPECT_EQ(make_bins(no_bin_options(), &table), "");
    EXPECT_TRUE(table.bins.empty());
    EXPECT_FALSE(table.has_nominal);
}

// Each limit is the double nearest to the limit as written, so that a value
// read as that many pF lies exactly on it (3.3 pF - 0.1 % is 3.2967, which
// 3.3 * 0.999 in doubles is not).
TEST(Bins, LimitsFromEitherForm) {
    // Limits in pF whatever the unit in the text; the label keeps the unit as written.
    struct Want {
        double low, high;
        const char* label;
    };
    struct Case {
        BinOptions options;
        std::vector<Want> bins;
    };
    // A bare nominal counts as pF and a bare tolerance as percent, so "10" with "5" gives 9.5 to
    // 10.5. A deviation larger than the nominal is not cut off at zero: 100 pF less 2 nF is -1900.
    // A tolerance of 0% gives a bin of a single value. One literal is split before its F, which is
    // a hex digit and would otherwise be read into the escape.
    const Case cases[] = {
        {tolerance_options("10pF", "1%,2%"), {{9.9, 10.1, "±1%"}, {9.8, 10.2, "±2%"}}},
        {tolerance_options("10", "5"), {{9.5, 10.5, "±5%"}}},
        {tolerance_options("3.3", "0.1%"), {{3.2967, 3.3033, "±0.1%"}}},
        {tolerance_options("0.1nF", "0.5pF,2nF,0%"),
         {{99.5, 100.5, "±0.5 pF"}, {-1900.0, 2100.0, "±2 nF"}, {100.0, 100.0, "±0%"}}},
        {tolerance_options("4.7uF", "-2%:+5%"), {{4.606e6, 4.935e6, "-2% to +5%"}}},
        {tolerance_options("4.7\xC2\xB5"
                           "F",
                           "-0.1uF:+0.25nF,+1%:+3%"),
         {{4.6e6, 4700250.0, "-0.1 uF to +0.25 nF"}, {4.747e6, 4.841e6, "+1% to +3%"}}},
        // More digits than are held exactly, or a product too large to
        // hold: worked out in doubles instead.
        {tolerance_options("10", "1.000000000000000000000000000000001%"),
         {{9.9, 10.1, "±1.000000000000000000000000000000001%"}}},
        {tolerance_options("99999999999999999999.5", "0.0000000000000000001%"),
         {{1e20, 1e20, "±0.0000000000000000001%"}}},
        {limit_options("9.5pF:10.5pF"), {{9.5, 10.5, "9.5 pF to 10.5 pF"}}},
        {limit_options("9.5:10.5,0.33nF:0.47nF,1:1"),
         {{9.5, 10.5, "9.5 pF to 10.5 pF"},
          {330.0, 470.0, "0.33 nF to 0.47 nF"},
          {1, 1, "1 pF to 1 pF"}}},
        {limit_options(":10pF,100:"),
         {{-kInf, 10.0, "at most 10 pF"}, {100.0, kInf, "at least 100 pF"}}},
        {limit_options("1:2,2:3,3:4,4:5,5:6,6:7,7:8,8:9,9:10"),
         {{1, 2, "1 pF to 2 pF"},
          {2, 3, "2 pF to 3 pF"},
          {3, 4, "3 pF to 4 pF"},
          {4, 5, "4 pF to 5 pF"},
          {5, 6, "5 pF to 6 pF"},
          {6, 7, "6 pF to 7 pF"},
          {7, 8, "7 pF to 8 pF"},
          {8, 9, "8 pF to 9 pF"},
          {9, 10, "9 pF to 10 pF"}}},
    };
    for (const Case& c : cases) {
        const std::string what = c.options.has_limits ? c.options.limits : c.options.tolerance;
        const BinTable table = bins_of(c.options);
        ASSERT_EQ(table.bins.size(), c.bins.size()) << what;
        for (size_t i = 0; i < c.bins.size(); ++i) {
            // Compared exactly and not with a tolerance, since a limit off by one last digit would
            // put a part lying on it out of the bin.
            EXPECT_EQ(table.bins[i].low_pf, c.bins[i].low) << what << " bin " << i + 1;
            EXPECT_EQ(table.bins[i].high_pf, c.bins[i].high) << what << " bin " << i + 1;
            EXPECT_EQ(table.bins[i].label, c.bins[i].label) << what << " bin " << i + 1;
        }
    }
    const BinTable around = bins_of(tolerance_options("0.1nF", "1%"));
    EXPECT_TRUE(around.has_nominal);
    EXPECT_EQ(around.nominal_pf, 100.0);
    EXPECT_EQ(around.nominal_label, "0.1 nF");
    EXPECT_FALSE(bins_of(limit_options("1:2")).has_nominal);
}

// Each faulty option must give its message and leave the table without bins. The first table looks
// for part of the message, the two lists after it compare the whole.
TEST(Bins, UsageErrorsSayWhatIsWrong) {
    BinOptions both = tolerance_options("10pF", "1%");
    both.has_limits = true;
    both.limits = "9:11";
    // The tolerance pair with one flag cleared: the text is still there, so the message shows that
    // the flag counts.
    BinOptions tolerance_alone = tolerance_options("10pF", "1%");
    tolerance_alone.has_nominal = false;
    BinOptions nominal_alone = tolerance_options("10pF", "1%");
    nominal_alone.has_tolerance = false;
    // Limits are compared in pF, so 1nF:2pF is 1000 above 2. Two cases go past the largest double,
    // about 1.797e308: 400 nines do so as written, while a nominal of 1.7e308 is still held and
    // only its +10% side, 1.87e308, is too large.
    const struct {
        BinOptions options;
        std::string error;
    } cases[] = {
        {both, "either as --nominal with --tolerance or as --limits, not both"},
        {tolerance_alone, "--tolerance needs --nominal"},
        {nominal_alone, "--nominal needs --tolerance"},
        {tolerance_options("10pF", "1,2,3,4,5,6,7,8,9,10"),
         "gives 10 bins; there can be at most 9"},
        {limit_options("1:2,2:3,3:4,4:5,5:6,6:7,7:8,8:9,9:10,10:11"), "--limits gives 10 bins"},
        {limit_options("10pF:9pF"), "--limits: bin 1 (10pF:9pF) has its low limit above its high"},
        {limit_options("1:2,1nF:2pF"), "bin 2 (1nF:2pF) has its low limit above its high"},
        {tolerance_options("10pF", "1%,+5%:-2%"), "bin 2 (+5%:-2%) has its low limit above"},
        {limit_options(":"), "--limits: ':' has no limit on either side"},
        {limit_options((std::string(400, '9') + "nF:").c_str()),
         "bin 1 (" + std::string(400, '9') + "nF:) has a limit beyond any capacitance"},
        {tolerance_options(("17" + std::string(307, '0')).c_str(), "-1%:+10%"),
         "--tolerance: bin 1 (-1%:+10%) has a limit beyond any capacitance"},
        {limit_options("1:2,,3:4"), "--limits: bin 2 is empty in '1:2,,3:4'"},
        {limit_options(""), "--limits: bin 1 is empty"},
        {tolerance_options("10pF", "1%,"), "--tolerance: bin 2 is empty"},
        {tolerance_options("abc", "1%"), "--nominal: 'abc' is not a capacitance"},
        {tolerance_options("-10pF", "1%"), "--nominal: '-10pF' is not a capacitance"},
        {tolerance_options("10%", "1%"), "is not a capacitance"},
    };
    for (const auto& c : cases) {
        BinTable table;
        const std::string error = make_bins(c.options, &table);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Holds also when the fault comes late: "1%," has a good first bin, which must not be left
        // behind.
        EXPECT_TRUE(table.bins.empty()) << c.error;
    }
    // Texts that are no tolerance or no pair of limits.
    const char* bad_tolerances[] = {"-2%",   "+2%", "2%:5%", "-2%:5%", "1%%", "1e2%",
                                    "0x10",  "1pf", "1 %",   "%",      "1F",  "-:+1",
                                    "1:2:3", ".5%", "±2%",   "2%pF"};
    // Among these are forms a general number parser would take, such as 1e2 and 0x10. Others lack
    // something: "-2%" has one side only, "2%:5%" has no signs, ".5%" no digit before the point.
    // None holds a comma, so each text is a single bin and is quoted whole.
    for (const char* text : bad_tolerances) {
        BinTable table;
        EXPECT_EQ(make_bins(tolerance_options("10pF", text), &table),
                  std::string("--tolerance: '") + text +
                      "' is not a tolerance (a percentage such as 1% (or a bare 1), a "
                      "capacitance such as 0.5pF, or low and high deviations with their signs "
                      "such as -2%:+5%)");
    }
    const char* bad_limits[] = {"12", "-1:2", "1:+2", "1:2:3", "1%:2%", "1e1:2", "a:b", " 1:2"};
    // Limits take no signs, no exponents, no percent and no leading blank; "12" fails for want of
    // a colon.
    for (const char* text : bad_limits) {
        BinTable table;
        EXPECT_EQ(make_bins(limit_options(text), &table),
                  std::string("--limits: '") + text +
                      "' is not LO:HI (capacitances with an optional unit pF, nF or uF, an "
                      "empty side unbounded)");
    }
}

TEST(Bins, FirstBinWhoseLimitsHoldTakesThePart) {
    // The second bin encloses the first and the third stands apart, which leaves a gap from 11 to
    // 13's bin at 12.
    const BinTable overlapping = bins_of(limit_options("9.5:10.5,9:11,12:13"));
    const BinTable unbounded = bins_of(limit_options(":10,20:"));
    const BinTable narrowest_first = bins_of(tolerance_options("100pF", "1%,5%"));
    const BinTable exact = bins_of(tolerance_options("3.3", "0.1%"));
    // bin counts from 1, with 0 for none; out then tells whether the value lies below the bins,
    // above them or in a gap. nextafter gives the neighbouring double, so those rows show that a
    // limit is inclusive and that nothing beyond it is. NaN compares false with any limit and must
    // end as between, not in a bin. With 1% and 5% around 100, 98.9 misses 99 to 101 and falls to
    // bin 2.
    const struct {
        const BinTable* table;
        double pf;
        int bin;
        BinOut out;
    } cases[] = {
        {&overlapping, 10.0, 1, BinOut::kNone},  // in both: the first wins
        {&overlapping, 9.5, 1, BinOut::kNone},   // on a limit: inclusive
        {&overlapping, 10.5, 1, BinOut::kNone},
        {&overlapping, std::nextafter(10.5, 11.0), 2, BinOut::kNone},
        {&overlapping, 9.0, 2, BinOut::kNone},
        {&overlapping, 11.0, 2, BinOut::kNone},
        {&overlapping, 12.0, 3, BinOut::kNone},
        {&overlapping, 11.5, 0, BinOut::kBetween},
        {&overlapping, std::nextafter(9.0, 0.0), 0, BinOut::kLow},
        {&overlapping, 0.0, 0, BinOut::kLow},
        {&overlapping, std::nextafter(13.0, 14.0), 0, BinOut::kHigh},
        {&overlapping, std::nan(""), 0, BinOut::kBetween},
        {&unbounded, 0.0, 1, BinOut::kNone},
        {&unbounded, 10.0, 1, BinOut::kNone},
        {&unbounded, 15.0, 0, BinOut::kBetween},
        {&unbounded, 1e12, 2, BinOut::kNone},
        {&narrowest_first, 99.0, 1, BinOut::kNone},
        {&narrowest_first, 98.9, 2, BinOut::kNone},
        {&narrowest_first, 105.0, 2, BinOut::kNone},
        {&narrowest_first, 105.001, 0, BinOut::kHigh},
        {&exact, 3.2967, 1, BinOut::kNone},
        {&exact, 3.3033, 1, BinOut::kNone},
        {&exact, std::nextafter(3.3033, 4.0), 0, BinOut::kHigh},
    };
    for (const auto& c : cases) {
        const BinJudgement judgement = judge_value(*c.table, c.pf);
        EXPECT_EQ(judgement.bin, c.bin) << c.pf;
        EXPECT_EQ(judgement.out, c.out) << c.pf;
    }
}

TEST(Bins, JudgementAndCountsAsText) {
    const BinTable table = bins_of(tolerance_options("10pF", "1%,2%"));
    EXPECT_EQ(format_judgement(table, judge_value(table, 10.0)), "bin 1 (±1%)");
    // 9.85 is below the 9.9 of the first bin but above the 9.8 of the second.
    EXPECT_EQ(format_judgement(table, judge_value(table, 9.85)), "bin 2 (±2%)");
    EXPECT_EQ(format_judgement(table, judge_value(table, 5.0)), "out of bins: low");
    EXPECT_EQ(format_judgement(table, judge_value(table, 11.0)), "out of bins: high");
    const BinTable gapped = bins_of(limit_options("1:2,3:4"));
    EXPECT_EQ(format_judgement(gapped, judge_value(gapped, 2.5)), "out of bins: between");
    // A value in a bin has no side to name, and the result is a null pointer, not an empty text;
    // test for it before making a string of it.
    EXPECT_EQ(bin_out_name(BinOut::kNone), nullptr);

    BinCounts counts = begin_bin_counts();
    EXPECT_EQ(format_bin_counts(gapped, counts),
              "counts: bin 1: 0, bin 2: 0, low: 0, high: 0, between: 0, failed: 0");
    // 1.5, 1.0 and 2.0 go to bin 1, the last two by lying on its limits; 3.5 goes to bin 2, 0.5 is
    // low, 5.0 high and 2.5 in the gap.
    for (double pf : {1.5, 3.5, 1.0, 0.5, 2.5, 5.0, 2.0}) {
        count_judgement(&counts, judge_value(gapped, pf));
    }
    // Failed captures have no value to judge, so they are counted by a call of their own.
    count_failed(&counts);
    count_failed(&counts);
    EXPECT_EQ(format_bin_counts(gapped, counts),
              "counts: bin 1: 3, bin 2: 1, low: 1, high: 1, between: 1, failed: 2");
    // The array starts at 0 while bins are numbered from 1: bin 1 is in_bin[0].
    EXPECT_EQ(counts.in_bin[0], 3);
    EXPECT_EQ(counts.failed, 2);
}
