// Instances for tests that reach the engine below the exported interface: made and freed as
// QARN_Create and QARN_Destroy do; and a statement's result read as one integer column.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "storage/shared_region_header.h"
#include "storage/shared_store.h"

namespace qarn::test {

inline Instance* NewInstance() {
    auto* in = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    in->Construct();
    return in;
}

inline void DeleteInstance(Instance* in) {
    in->Destroy();
    std::free(in);
}

// One result column of every row of a statement, or its error number negated as the only entry.
inline std::vector<int64_t> QueryColumn(Instance* in, const char* sql, int column = 1) {
    if (in->ExecSql(sql) != 1) return std::vector<int64_t>{-static_cast<int64_t>(in->ErrorNumber)};
    std::vector<int64_t> values;
    for (QARN_ROW row = in->First(); row != 0; row = in->Next()) values.push_back(in->GetIntVal64(column));
    return values;
}

// One result column of every row of the cursor as text, then the cursor closed.
inline std::vector<std::string> CursorTexts(Instance* in, int column = 1) {
    std::vector<std::string> rows;
    for (QARN_ROW row = in->First(); row != 0; row = in->Next()) {
        uint32_t length = 0;
        const char* text = in->GetCharVal(column, &length);
        rows.emplace_back(text != nullptr ? text : "", length);
    }
    in->CloseCursor();
    return rows;
}

// A count of more runs for a longer test by hand: the environment variable's number, at least 1.
inline int FactorFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    const int factor = text != nullptr ? std::atoi(text) : 1;
    return factor > 1 ? factor : 1;
}

// Waits, up to ten seconds, until that many processes have the shared region mapped.
inline bool WaitForAttachCount(uint32_t count) {
    for (int i = 0; i < 1000; ++i) {
        WaitForDatabase();
        uint32_t now = reinterpret_cast<const SharedRegionHeader*>(SharedViewBase)->AttachCount;
        ReleaseDatabase();
        if (now == count) return true;
        SleepMilliseconds(10);
    }
    return false;
}

}  // namespace qarn::test
