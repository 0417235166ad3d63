// What the benchmarks that run the engine beside its peers print for each shape: the median of
// the repetitions, and the machine's load while they ran, so ratios from a busy machine show it.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The processor time this thread has taken, in milliseconds.
inline double ThreadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The arguments of a benchmark of shapes at sizes: [--reps=N] [--sizes=a,b,c]
// [--only=SIDE] [shape-substring ...].
struct ShapeOptions {
    int Reps = 5;
    std::vector<int64_t> Sizes = {10000, 100000, 1000000};
    std::string Only;                  // one side alone, for a profiler; empty for both
    std::vector<std::string> Wanted;   // the shapes whose name holds one of these; all when none

    ShapeOptions(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg.rfind("--reps=", 0) == 0) {
                Reps = std::atoi(arg.c_str() + 7);
            } else if (arg.rfind("--sizes=", 0) == 0) {
                Sizes.clear();
                for (const char* p = arg.c_str() + 8; *p != 0;) {
                    Sizes.push_back(std::atoll(p));
                    while (*p != 0 && *p != ',') ++p;
                    if (*p == ',') ++p;
                }
            } else if (arg.rfind("--only=", 0) == 0) {
                Only = arg.substr(7);
            } else {
                Wanted.push_back(arg);
            }
        }
    }
    bool Keeps(const char* name) const {
        bool keep = Wanted.empty();
        for (const std::string& w : Wanted) keep = keep || std::strstr(name, w.c_str()) != nullptr;
        return keep;
    }
    bool Runs(const char* side) const { return Only.empty() || Only == side; }
};

}  // namespace qarn::bench
