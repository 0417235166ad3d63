// What the benchmarks that run the engine beside its peers print for each shape: the median of
// the repetitions, and the machine's load while they ran, so ratios from a busy machine show it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The numbers of an argument such as --sizes=10000,100000.
inline std::vector<int64_t> Numbers(const char* list) {
    std::vector<int64_t> out;
    for (const char* p = list; *p != 0;) {
        out.push_back(std::strtoll(p, const_cast<char**>(&p), 10));
        if (*p == ',') ++p;
        else break;
    }
    return out;
}

// The shapes a run measures: those whose name holds one of the texts given, every shape when
// none is.
struct ShapeFilter {
    std::vector<std::string> Parts;
    bool Wanted(const char* shape) const {
        if (Parts.empty()) return true;
        for (const std::string& part : Parts)
            if (std::strstr(shape, part.c_str()) != nullptr) return true;
        return false;
    }
};

// "10k", "100k", "1M": the size of a table.
inline std::string Rows(int64_t n) {
    return n >= 1000000 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k";
}

// One engine's side of a shape.
struct Side {
    const char* Name;
    std::function<void()> Prepare;  // untimed, before each repetition
    std::function<int64_t()> Run;   // timed; a count the other side must match
};

// How a program measures: the repetitions, the one side it runs alone (for a profiler), and
// the width of the shapes' names in its table.
struct Measuring {
    int Reps = 5;
    const char* Only = nullptr;
    int NameWidth = 34;

    // Alternates the sides' repetitions and prints one line: the medians, the ratios of the
    // engine (the first side) to each peer, and the load.
    void Measure(const char* shape, const std::string& size, std::vector<Side> sides) const {
        using Clock = std::chrono::steady_clock;
        std::vector<std::vector<double>> times(sides.size());
        std::vector<std::vector<int64_t>> counts(sides.size());
        if (Only != nullptr) {
            std::vector<Side> kept;
            for (Side& side : sides)
                if (std::strcmp(side.Name, Only) == 0) kept.push_back(side);
            if (kept.empty()) return;
            sides = kept;
        }
        for (int rep = 0; rep < Reps; ++rep) {
            for (size_t s = 0; s < sides.size(); ++s) {
                if (sides[s].Prepare) sides[s].Prepare();
                Clock::time_point start = Clock::now();
                counts[s].push_back(sides[s].Run());
                times[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        std::printf("%-*s %8s", NameWidth, shape, size.c_str());
        const double engine = Median(times[0]);
        std::printf("  %s %9.2f ms", sides[0].Name, engine);
        for (size_t s = 1; s < sides.size(); ++s) {
            double peer = Median(times[s]);
            std::printf("  %s %9.2f ms  ratio %5.2f", sides[s].Name, peer, engine / peer);
        }
        std::printf("  [load %s]", Load().c_str());
        // A count below 0 is a failure, except -4: done, nothing to compare.
        for (size_t s = 0; s < sides.size(); ++s) {
            bool failed = false, differs = false;
            for (int rep = 0; rep < Reps; ++rep) {
                const int64_t mine = counts[s][rep], engine = counts[0][rep];
                failed = failed || (mine < 0 && mine != -4);
                differs = differs || (mine >= 0 && engine >= 0 && mine != engine);
            }
            if (failed) std::printf("  %s FAILED", sides[s].Name);
            if (differs)
                std::printf("  COUNTS DIFFER: %lld vs %lld", static_cast<long long>(counts[0][0]),
                            static_cast<long long>(counts[s][0]));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
};

}  // namespace qarn::bench
