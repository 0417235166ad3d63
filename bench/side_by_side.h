// How the benchmarks that run the engine beside its peers measure a shape: the sides'
// repetitions alternate (engine, peer, engine, peer, ...) so that a change of the machine's load
// falls on all of them; each line then gives the medians, and the machine's load while they
// ran, so ratios from a busy machine show it.
#pragma once

#include <time.h>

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

// One engine's part in a shape.
struct Side {
    const char* Name;
    std::function<void()> Prepare;  // untimed, before each repetition
    std::function<int64_t()> Run;   // timed; a count the other sides must match
};

// What the repetitions gave: Times[side][rep] in milliseconds, Counts[side][rep].
struct Runs {
    std::vector<std::vector<double>> Times;
    std::vector<std::vector<int64_t>> Counts;
};

inline Runs Alternate(int reps, const std::vector<Side>& sides) {
    Runs runs{std::vector<std::vector<double>>(sides.size()), std::vector<std::vector<int64_t>>(sides.size())};
    for (int rep = 0; rep < reps; ++rep) {
        for (size_t s = 0; s < sides.size(); ++s) {
            if (sides[s].Prepare) sides[s].Prepare();
            const auto start = std::chrono::steady_clock::now();
            runs.Counts[s].push_back(sides[s].Run());
            runs.Times[s].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return runs;
}

// A list of numbers such as "500,2000,8000".
inline std::vector<int64_t> Numbers(const char* list) {
    std::vector<int64_t> out;
    for (const char* p = list; *p != 0;) {
        char* end = nullptr;
        out.push_back(std::strtoll(p, &end, 10));
        p = end;
        if (*p == ',') ++p;
        else break;
    }
    return out;
}

// The processor time this thread has taken, in milliseconds.
inline double ThreadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// "10k", "100k", "1M": the size of a table.
inline std::string Rows(int64_t n) {
    return n >= 1000000 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k";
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

// The arguments of a benchmark of shapes at sizes: [--reps=N] [--sizes=a,b,c]
// [--only=SIDE] [shape-substring ...].
struct ShapeOptions {
    int Reps = 5;
    std::vector<int64_t> Sizes = {10000, 100000, 1000000};
    std::string Only;     // one side alone, for a profiler; empty for both
    ShapeFilter Shapes;

    ShapeOptions(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg.rfind("--reps=", 0) == 0) {
                Reps = std::atoi(arg.c_str() + 7);
            } else if (arg.rfind("--sizes=", 0) == 0) {
                Sizes = Numbers(arg.c_str() + 8);
            } else if (arg.rfind("--only=", 0) == 0) {
                Only = arg.substr(7);
            } else {
                Shapes.Parts.push_back(arg);
            }
        }
    }
    bool Keeps(const char* name) const { return Shapes.Wanted(name); }
    bool Measures(const char* side) const { return Only.empty() || Only == side; }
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
        if (Only != nullptr) {
            std::vector<Side> kept;
            for (Side& side : sides)
                if (std::strcmp(side.Name, Only) == 0) kept.push_back(side);
            if (kept.empty()) return;
            sides = kept;
        }
        const Runs runs = Alternate(Reps, sides);
        std::printf("%-*s %8s", NameWidth, shape, size.c_str());
        const double engine = Median(runs.Times[0]);
        std::printf("  %s %9.2f ms", sides[0].Name, engine);
        for (size_t s = 1; s < sides.size(); ++s) {
            double peer = Median(runs.Times[s]);
            std::printf("  %s %9.2f ms  ratio %5.2f", sides[s].Name, peer, engine / peer);
        }
        std::printf("  [load %s]", Load().c_str());
        // A count below 0 is a failure, except -4: done, nothing to compare.
        for (size_t s = 0; s < sides.size(); ++s) {
            bool failed = false, differs = false;
            for (int rep = 0; rep < Reps; ++rep) {
                const int64_t mine = runs.Counts[s][rep], first = runs.Counts[0][rep];
                failed = failed || (mine < 0 && mine != -4);
                differs = differs || (mine >= 0 && first >= 0 && mine != first);
            }
            if (failed) std::printf("  %s FAILED", sides[s].Name);
            if (differs)
                std::printf("  COUNTS DIFFER: %lld vs %lld", static_cast<long long>(runs.Counts[0][0]),
                            static_cast<long long>(runs.Counts[s][0]));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
};

}  // namespace qarn::bench
