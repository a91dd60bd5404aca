// Sorting parts into tolerance classes, as a bench meter's comparator does:
// up to nine bins of limits judged in the order given, the first whose
// limits hold taking the part, and a count for each bin and for the parts
// out of every bin. The limits come either from a nominal value and one
// tolerance per bin, or from absolute limits per bin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/exact_value.h"

constexpr int kMaxBins = 9;

// One bin: its limits in pF, inclusive (an unbounded side is an infinity),
// and the limits as the user gave them, for the report ("±2%",
// "9.5 pF to 10.5 pF"; UTF-8); each finite limit also exactly, as the
// decimals written make it, for the judgement of an exact reading.
struct Bin {
    double low_pf;
    double high_pf;
    std::string label;
    ExactValue low_exact;
    ExactValue high_exact;
};

// The bins of a run, in the order they are judged; none when no bins were
// asked for.
struct BinTable {
    std::vector<Bin> bins;
    bool has_nominal;           // the bins were given as tolerances around a nominal
    double nominal_pf;          // that nominal
    std::string nominal_label;  // and as given ("10 pF"; UTF-8)
    // Guarded acceptance: a part is in a bin only where its whole interval
    // of uncertainty is (measure/guarded_bins.h); the counts then tell the
    // indeterminate parts too.
    bool guarded = false;
};

// The bin options as the command line has them; a text is used only where
// its flag is set.
struct BinOptions {
    bool has_nominal;
    std::string nominal;  // "C": a capacitance with an optional unit
    bool has_tolerance;
    std::string tolerance;  // "T[,T...]": each "1%", "1", "0.5pF" or "-2%:+5%"
    bool has_limits;
    std::string limits;  // "LO:HI[,LO:HI...]", either side may be empty
};

BinOptions no_bin_options();

// Makes the bins from the options: an empty table when none were given.
// Returns "" on success, or a plain-English text telling what is wrong
// (without the program's name), the table then left empty.
std::string make_bins(const BinOptions& options, BinTable* table);

// Where a value falls.
enum class BinOut {
    kNone,           // in a bin
    kLow,            // below every bin
    kHigh,           // above every bin
    kBetween,        // in a gap between bins (or not a number, in no bin at all)
    kIndeterminate,  // guarded: within a bin by value, its interval within none
};

struct BinJudgement {
    int bin;  // 1 to 9, the first bin whose limits hold; 0 when out of bins
    BinOut out;
};

// Judges one value in pF against a table with at least one bin.
BinJudgement judge_value(const BinTable& table, double pf);

// Where an exact reading lies against one limit (limit_pf its double, an
// infinity for an unbounded side, limit the exact value of a finite one):
// -1 below it, 0 on it, 1 above it. A decision that takes a reading's
// uncertainty can compare the ends of its interval the same way.
int compare_with_limit(const ExactValue& reading, double limit_pf, const ExactValue& limit);

// Judges an exact reading against a table with at least one bin: a part
// exactly on a limit is in the bin. Its figures are those the report's
// double comes from, so the double's rounding never moves a part off a
// limit it lies on.
BinJudgement judge_exact(const BinTable& table, const ExactValue& reading);

// Whether pf lies so near a finite limit (within a millionth of it) that
// the rounding of the arithmetic that made pf could put it on the wrong
// side: only then does the exact reading need working out.
bool near_a_limit(const BinTable& table, double pf);

// "low", "high", "between" or "indeterminate"; nullptr for a part in a bin.
const char* bin_out_name(BinOut out);

// The report's line for a judgement: "bin 2 (±2%)", "out of bins: low"
// (UTF-8, no line end).
std::string format_judgement(const BinTable& table, const BinJudgement& judgement);

// Running counts over the captures of a run: each bin's, the parts out of
// every bin by kind, and the captures that failed to measure.
struct BinCounts {
    int64_t in_bin[kMaxBins];
    int64_t low;
    int64_t high;
    int64_t between;
    int64_t failed;
    int64_t indeterminate;
};

BinCounts begin_bin_counts();

void count_judgement(BinCounts* counts, const BinJudgement& judgement);

void count_failed(BinCounts* counts);

// The counts on one line, in the order each bin's, low, high, between,
// (guarded bins only) indeterminate, failed: "counts: bin 1: 3, bin 2: 1,
// low: 0, high: 1, between: 0, failed: 1" (no line end).
std::string format_bin_counts(const BinTable& table, const BinCounts& counts);
