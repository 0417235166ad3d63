// A host of the exported functions for SQL statements: the XQuery host's open instance and a
// second instance of the same process (for the locks another instance holds), and a
// statement's result read back through the cursor as text, one line per row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_cursor.h"
#include "hosts/xquery/xquery_host_fixture.h"
#include "qarn.h"

namespace qarn::test {

class SqlHost : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        g = QARN_Create();
        ASSERT_NE(g, 0u);
        // A refused lock is retried twice, not ten thousand times.
        QARN_SetQueryTimeOut(h, 2);
        QARN_SetQueryTimeOut(g, 2);
    }
    void TearDown() override {
        QARN_Destroy(g);
        XqueryHost::TearDown();
    }

    void Exec(QARN_HANDLE on, const std::string& sql) {
        ASSERT_EQ(QARN_ExecSql(on, sql.c_str()), 1) << sql << ": error " << QARN_GetLastErrorNumber(on);
    }

    // "error N", or the column types ("5,3") and then one line per row, fields joined by "|";
    // in row order, or sorted where the statement leaves the order open.
    std::string Run(QARN_HANDLE on, const std::string& sql, bool sorted = false) {
        if (QARN_ExecSql(on, sql.c_str()) != 1) return "error " + std::to_string(QARN_GetLastErrorNumber(on));
        return Lines(on, sorted);
    }
    std::string Xql(QARN_HANDLE on, const std::string& xql, bool sorted = false) {
        if (QARN_ExecXql(on, xql.c_str()) != 1) return "error " + std::to_string(QARN_GetLastErrorNumber(on));
        return Lines(on, sorted);
    }

    QARN_HANDLE g = 0;  // another instance of the process

private:
    std::string Lines(QARN_HANDLE on, bool sorted) {
        int32_t rows = 0;
        std::string text = CursorLines(on, &rows);
        if (!sorted) return text;
        std::vector<std::string> lines;
        for (size_t start = 0;;) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::sort(lines.begin() + 1, lines.end());
        std::string out = lines[0];
        for (size_t i = 1; i < lines.size(); ++i) out += "\n" + lines[i];
        return out;
    }
};

}  // namespace qarn::test
