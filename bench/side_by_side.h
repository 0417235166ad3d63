// What the benchmarks that run the engine beside its peers print for each shape: the median of
// the repetitions, and the machine's load while they ran, so ratios from a busy machine show it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qarn::bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The three load averages of /proc/loadavg, "?" where it cannot be read.
inline std::string Load() {
    char text[64] = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fgets(text, sizeof text, f) == nullptr) text[0] = 0;
        std::fclose(f);
    }
    std::string s = text;
    size_t cut = 0;
    for (int spaces = 0; cut < s.size() && spaces < 3; ++cut)
        if (s[cut] == ' ') ++spaces;
    return s.substr(0, cut > 0 ? cut - 1 : 0);
}

}  // namespace qarn::bench
