// NEAR through whichever index its column has: the rows whose value continues the text, and
// the neighbours the index walk meets where it stops, never a key of another index.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class Near : public SqlHost {
protected:
    // The same rows under one kind of index on s (written on the column, or as a key of its
    // own); k has an index of its own.
    void Fill(const std::string& table, const std::string& onColumn, const std::string& key) {
        Exec(h, "CREATE TABLE " + table + " (s VARCHAR(10)" + onColumn + ", t INT, k INT KEY" + key + ")");
        for (const char* row : {"('hello', 1, 5)", "('help', 2, 5)", "('hello', 3, 6)", "('world', 4, 7)",
                                "(NULL, 5, 8)"})
            if (QARN_ExecSql(h, ("INSERT INTO " + table + " VALUES " + row).c_str()) != 1) {
                EXPECT_EQ(QARN_GetLastErrorNumber(h), 10) << row;  // a unique index takes one hello
            }
    }
};

TEST_F(Near, FindsTheRowsThroughEveryKindOfIndex) {
    Fill("m", " KEY", "");
    Fill("k", "", ", KEY (s)");
    Fill("q", " UNIQUE", "");
    Fill("c", "", ", KEY (s, t)");
    const struct {
        const char* Sql;
        const char* Result;
    } cases[] = {
        {"SELECT s, t FROM m WHERE s NEAR 'hel'", "5,3\nhello|1\nhello|3\nhelp|2"},
        {"SELECT s, t FROM k WHERE s NEAR 'hel'", "5,3\nhello|1\nhello|3\nhelp|2"},
        {"SELECT s, t FROM q WHERE s NEAR 'hel'", "5,3\nhello|1\nhelp|2"},
        {"SELECT s, t FROM c WHERE s NEAR 'hel'", "5,3\nhello|1\nhello|3\nhelp|2"},
        {"SELECT s, t FROM m WHERE s NEAR 'hello'", "5,3\nhello|1\nhello|3"},
        {"SELECT s, t FROM k WHERE s NEAR 'w'", "5,3\nworld|4"},
        {"SELECT s, t FROM m WHERE k = 5 AND s NEAR 'hel'", "5,3\nhello|1\nhelp|2"},
        // No value continues the text: the walk stops beside "world", its neighbour. In a key
        // over two columns a value's neighbours are not the column's.
        {"SELECT s, t FROM m WHERE s NEAR 'z'", "5,3\nworld|4"},
        {"SELECT s, t FROM c WHERE s NEAR 'z'", "5,3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
    // An index without keys has no neighbours, in other indexes or other tables.
    Exec(h, "DELETE FROM m");
    EXPECT_EQ(Run(h, "SELECT s, t FROM m WHERE s NEAR 'hel'"), "5,3");
}

}  // namespace
}  // namespace qarn::test
