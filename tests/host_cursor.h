// A result as a host reads it through the exported cursor functions: each field as text by
// its column's SQL type, the rows one line each.
#pragma once

#include <cstdio>
#include <string>

#include "qarn.h"

namespace qarn::test {

// The current row's column as text: NULL, or the value as its getter reads it; doubles in
// the printf form given.
inline std::string FieldText(QARN_HANDLE h, int32_t column, const char* doubleFormat = "%g") {
    if (QARN_IsNull(h, column)) return "NULL";
    switch (QARN_GetSqlColumnType(h, column)) {
        case 3: return std::to_string(QARN_GetIntVal64(h, column));
        case 4: {
            char text[64];
            std::snprintf(text, sizeof text, doubleFormat, QARN_GetDblVal(h, column));
            return text;
        }
        case 1: return QARN_GetBoolVal(h, column) ? "true" : "false";
        default: {
            uint32_t length = 0;
            const char* s = QARN_GetCharVal(h, column, &length);
            return std::string(s, length);
        }
    }
}

// The column types ("5,3") and then one line per row, fields joined by "|", the cursor walked
// from QARN_First to its end; *rows gets the number of rows walked.
inline std::string CursorLines(QARN_HANDLE h, int32_t* rows) {
    int32_t columns = QARN_GetColumnCount(h);
    std::string out;
    for (int32_t c = 1; c <= columns; ++c) out += (c > 1 ? "," : "") + std::to_string(QARN_GetSqlColumnType(h, c));
    *rows = 0;
    for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h), ++*rows) {
        out += "\n";
        for (int32_t c = 1; c <= columns; ++c) out += (c > 1 ? "|" : "") + FieldText(h, c);
    }
    return out;
}

}  // namespace qarn::test
