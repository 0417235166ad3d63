// The current cursor row's column as text, as the getter of the column's SQL type reads it:
// "NULL" where QARN_IsNull says so, integers in decimal, doubles in the given printf form,
// booleans as true or false, everything else through QARN_GetCharVal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qarn.h"

namespace qarn::test {

inline std::string CursorField(QARN_HANDLE h, int32_t column, const char* doubleFormat) {
    if (QARN_IsNull(h, column)) return "NULL";
    char text[64];
    switch (QARN_GetSqlColumnType(h, column)) {
        case 3:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(QARN_GetIntVal64(h, column)));
            return text;
        case 4: std::snprintf(text, sizeof text, doubleFormat, QARN_GetDblVal(h, column)); return text;
        case 1: return QARN_GetBoolVal(h, column) ? "true" : "false";
        default: {
            uint32_t length = 0;
            const char* s = QARN_GetCharVal(h, column, &length);
            return s != nullptr ? std::string(s, length) : "NULL";
        }
    }
}

}  // namespace qarn::test
