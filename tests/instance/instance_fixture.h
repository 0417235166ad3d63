// Instances for tests that reach the engine below the exported interface: made and freed as
// QARN_Create and QARN_Destroy do; and a statement's result read as one integer column.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "instance/instance.h"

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

}  // namespace qarn::test
