// Golden cases kept in a source file: each "> " line holds an input, the lines after it the
// output expected for it. With QARN_WRITE_GOLDEN set to a folder, the outputs of the current
// build are written there in the same form, to review and copy over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qarn::test {

// Runs every case of golden through produce (input to output) and compares.
template <typename Produce>
void ExpectGoldenCases(const char* golden, const char* fileName, const char* description,
                       size_t minimumCases, Produce produce) {
    struct Case {
        std::string Input, Expected;
    };
    std::vector<Case> cases;
    std::istringstream in(golden);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0) cases.push_back({line.substr(2), ""});
        else if (!line.empty() && !cases.empty()) cases.back().Expected += line + "\n";
    }
    ASSERT_GE(cases.size(), minimumCases);
    for (const Case& c : cases) EXPECT_EQ(produce(c.Input), c.Expected) << c.Input;
    if (const char* dir = std::getenv("QARN_WRITE_GOLDEN")) {
        std::ofstream out(std::string(dir) + "/" + fileName);
        out << "// " << description << ", one case per paragraph.\nR\"golden(\n";
        for (const Case& c : cases) out << "> " << c.Input << "\n" << produce(c.Input) << "\n";
        out << ")golden\"\n";
    }
}

}  // namespace qarn::test
