// The running counts of the parts judged in bins, and their line.
#include <string>

#include "measure/bins.h"

BinCounts begin_bin_counts() {
    return BinCounts{{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0};
}

void count_judgement(BinCounts* counts, const BinJudgement& judgement) {
    switch (judgement.out) {
        case BinOut::kNone:
            ++counts->in_bin[judgement.bin - 1];
            break;
        case BinOut::kLow:
            ++counts->low;
            break;
        case BinOut::kHigh:
            ++counts->high;
            break;
        case BinOut::kBetween:
            ++counts->between;
            break;
        case BinOut::kIndeterminate:
            ++counts->indeterminate;
            break;
    }
}

void count_failed(BinCounts* counts) {
    ++counts->failed;
}

std::string format_bin_counts(const BinTable& table, const BinCounts& counts) {
    std::string text = "counts:";
    for (size_t i = 0; i < table.bins.size(); ++i) {
        text += " bin " + std::to_string(i + 1) + ": " + std::to_string(counts.in_bin[i]) + ",";
    }
    text += " low: " + std::to_string(counts.low) + ", high: " + std::to_string(counts.high) +
            ", between: " + std::to_string(counts.between);
    if (table.guarded) text += ", indeterminate: " + std::to_string(counts.indeterminate);
    text += ", failed: " + std::to_string(counts.failed);
    return text;
}
