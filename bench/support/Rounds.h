#pragma once
// Shared by the benchmark programs: the median and spread of a side's rounds, and the one line per
// figure that bench/run.sh gathers into its table.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tovira::bench {

struct Summary {
    double median = 0.0;
    double spread = 0.0;  // standard deviation over the mean
};

inline Summary Summarize(std::vector<double> rounds) {
    Summary s;
    if (rounds.empty()) return s;
    std::sort(rounds.begin(), rounds.end());
    const std::size_t n = rounds.size();
    s.median = n % 2 ? rounds[n / 2] : (rounds[n / 2 - 1] + rounds[n / 2]) / 2;
    double mean = 0.0, squares = 0.0;
    for (const double r : rounds) mean += r / static_cast<double>(n);
    for (const double r : rounds) squares += (r - mean) * (r - mean);
    if (n > 1 && mean != 0.0) s.spread = std::sqrt(squares / static_cast<double>(n - 1)) / std::abs(mean);
    return s;
}

// "TABLE<tab>figure<tab>ours<tab>anchor<tab>ratio<tab>spread": ours and the anchor with their unit,
// the ratio ours / anchor, the spread of each side in per cent.
inline void PrintTableRow(const std::string& figure, const std::string& unit, const Summary& ours,
                          const Summary& anchor) {
    std::printf("TABLE\t%s\t%.4g %s\t%.4g %s\t%.3f\t±%.1f%% / ±%.1f%%\n", figure.c_str(), ours.median,
                unit.c_str(), anchor.median, unit.c_str(),
                anchor.median != 0.0 ? ours.median / anchor.median : 0.0, 100 * ours.spread,
                100 * anchor.spread);
}

}  // namespace tovira::bench
