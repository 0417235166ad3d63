// FOR and LET variables over SQL tables and subselects, and over XML subselects, through
// ExecXql and the cursor: a table of statements -> rows (row elements of one table and of a
// join, NULL columns without a child, an empty result, the values form, XML texts loaded as
// nodes), every column type as node text, the output date patterns, and each statement run
// twice leaving no table, temporary list entry or local memory behind; a cursor kept open holds
// locks on no table the statement made for itself, and the drops of those tables change
// nothing for a prepared statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "platform/object_names.h"

namespace qarn {
namespace {

using Rows = std::vector<std::string>;

class XquerySourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".xs" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        for (const char* sql : {"CREATE TABLE t (a INT, b VARCHAR(10), d DATE)",
                                "INSERT INTO t (a, b, d) VALUES (1, 'x', '03/05/2024')", "INSERT INTO t (a) VALUES (2)",
                                "CREATE TABLE u (s VARCHAR(20))", "INSERT INTO u (s) VALUES ('<a>1</a>')",
                                "INSERT INTO u (s) VALUES ('<a>2</a>')"})
            ASSERT_EQ(in_->ExecSql(sql), 1) << sql << " " << in_->ErrorNumber;
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // The first column of every row, or the error.
    Rows Run(const std::string& xql) {
        if (in_->ExecXql(xql.c_str()) != 1) return {"error " + std::to_string(in_->ErrorNumber)};
        return test::CursorTexts(in_);
    }

    void ExpectNothingLeft(const std::string& xql) {
        EXPECT_EQ(in_->Work.TempTableList[0], nullptr) << xql;
        ASSERT_NE(in_->Work.Parser, nullptr);
        EXPECT_EQ(in_->Work.Parser->StatementTableCount, 0u) << xql;
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_F(XquerySourcesTest, StatementsToRows) {
    const struct {
        const char* Xql;
        Rows Expected;
    } cases[] = {
        {"for $r in t return $r", {"<T><a>1</a><b>x</b><d>03/05/2024</d></T>", "<T><a>2</a></T>"}},
        {"for $r in t return $r/a", {"<a>1</a>", "<a>2</a>"}},
        {"for $r in (select a, b from t) return $r", {"<T><a>1</a><b>x</b></T>", "<T><a>2</a></T>"}},
        {"for $r in (select a, b from t) return $r/b", {"<b>x</b>", ""}},
        {"for $r in (select t.a, u.s from t, u) return $r/a", {"<a>1</a>", "<a>2</a>", "<a>1</a>", "<a>2</a>"}},
        {"for $r in (select t.a, u.s from t, u) where $r/a = 2 return $r",
         {"<row><a>2</a><s>&lt;a&gt;1&lt;/a&gt;</s></row>", "<row><a>2</a><s>&lt;a&gt;2&lt;/a&gt;</s></row>"}},
        {"for $r in (select a from t where a = 9) return $r", {}},
        {"let $v := (select a, b from t) return $v", {"<a>1</a><b>x</b><a>2</a><b></b>"}},
        // An XQuery subselect's texts are XML: each becomes a node of its own.
        {"for $r in (for $x in u return $x/s/text()) return $r", {"<a>1</a>", "<a>2</a>"}},
        {"for $r in (for $x in u return $x/s/text()) where $r = 2 return $r", {"<a>2</a>"}},
        {"for $r in (select s from u) return $r/s/text()", {"<a>1</a>", "<a>2</a>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.Xql), c.Expected) << c.Xql;
        ExpectNothingLeft(c.Xql);
        const uint32_t used = in_->GetLMemoryUsed();
        EXPECT_EQ(Run(c.Xql), c.Expected) << c.Xql;
        ExpectNothingLeft(c.Xql);
        EXPECT_EQ(in_->GetLMemoryUsed(), used) << c.Xql;
    }
}

TEST_F(XquerySourcesTest, EveryColumnTypeBecomesNodeText) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE w (i INT, s TEXT, c CHAR(3), f DOUBLE, r REAL, b BOOL, y YESNO, "
                           "n COUNTER, dt DATE, tm TIME, ts DATETIME)"),
              1)
        << in_->ErrorNumber;
    ASSERT_EQ(in_->ExecSql("INSERT INTO w (i, s, c, f, r, b, y, dt, tm, ts) VALUES (-7, 'a&b', 'abc', 2.5, "
                           "-0.125, true, false, '12/31/1999', '13:45:06', '01/02/2003 04:05')"),
              1)
        << in_->ErrorNumber;
    const std::string row = "<W><i>-7</i><s>a&amp;b</s><c>abc</c><f>2.500000</f><r>-0.125000</r><b>true</b>"
                            "<y>false</y><n>1</n><dt>12/31/1999</dt><tm>";
    Rows rows = Run("for $r in w return $r");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, row.size()), row);
    // The same values read from a subselect's result.
    Rows selected = Run("for $r in (select * from w) return $r");
    EXPECT_EQ(selected, rows);

    // Dates follow the instance's output patterns at the time of the statement.
    in_->SetOutputDateFormat("YYYY-MM-DD");
    in_->SetOutputTimeFormat("HH.mm");
    in_->SetOutputDateTimeFormat("DD.MM.YYYY");
    EXPECT_EQ(Run("for $r in w return $r/dt"), (Rows{"<dt>1999-12-31</dt>"}));
    EXPECT_EQ(Run("for $r in (select tm from w) return $r/tm"), (Rows{"<tm>13.45</tm>"}));
    EXPECT_EQ(Run("for $r in w return $r/ts"), (Rows{"<ts>02.01.2003</ts>"}));
}

// The statement's own tables are gone when it ends, while its cursor keeps the locks of its run
// until the next statement gives them back. A lock entry left on a dropped table would be
// given back into freed memory.
TEST_F(XquerySourcesTest, AnOpenCursorLocksOnlyTablesThatOutliveTheStatement) {
    const char* statements[] = {
        "for $r in t where $r/a = 1 return $r/b/text()",
        "for $r in (select a, b from t) return $r/b",
        "for $r in (for $x in u return $x/s/text()) where $r = 2 return $r",
        "let $v := (select a, b from t) return $v",
    };
    const TableDescriptor* t = FindTableByName("T", 1);
    const TableDescriptor* u = FindTableByName("U", 1);
    for (const char* xql : statements) {
        ASSERT_EQ(in_->ExecXql(xql), 1) << xql << " " << in_->ErrorNumber;
        EXPECT_GT(in_->RowCount(), 0) << xql;
        for (const LockEntry& entry : in_->Locks.LockList) {
            if (entry.Table == nullptr) break;
            EXPECT_TRUE(entry.Table == t || entry.Table == u) << xql;
        }
        EXPECT_EQ(in_->ExecSql("SELECT a FROM t WHERE a = 2"), 1) << xql;
        EXPECT_EQ(in_->CloseCursor(), 1);
        EXPECT_EQ(in_->Locks.LockList[0].Table, nullptr) << xql;
        EXPECT_EQ(t->ReaderCount + u->ReaderCount, 0u) << xql;
    }
}

// A statement's own tables live within its one hold of the database, so their drops are no
// change of tables that a prepared statement (or a call waiting for a lock) must heed, however
// many statements came between.
TEST_F(XquerySourcesTest, APreparedStatementOutlivesTheTablesOfXqueryStatements) {
    ASSERT_EQ(in_->Prepare("INSERT INTO t (a) VALUES (?)"), 1) << in_->ErrorNumber;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(in_->ExecXql("for $r in t where $r/a = 1 return $r/b/text()"), 1) << i << " " << in_->ErrorNumber;
    EXPECT_EQ(in_->ExecPrepared("7"), 1) << in_->ErrorNumber;
    EXPECT_EQ(test::QueryColumn(in_, "SELECT a FROM t WHERE a = 7"), std::vector<int64_t>{7});
}

}  // namespace
}  // namespace qarn
