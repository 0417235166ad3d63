// XQuery statements: text to program listings (a golden table), malformed statements to error
// numbers and positions, the statement's own tables, and the bounds of the path arena and the
// token array.
#include <gtest/gtest.h>

#include <string>

#include "parser/xquery/xquery_fixture.h"

namespace qarn::test {
namespace {

// The included file supplies the string literal itself, and the semicolon after the include ends
// the declaration.
constexpr const char* kGolden =
#include "parser/xquery/xquery_golden.inc"
    ;

using XqueryParser = XqueryParserTest;

// For each case, ExpectXqueryGolden remakes BOOKS and SHELF and afterwards drops the tables that
// statement made, so no case sees names left by an earlier one.
TEST_F(XqueryParser, GoldenPrograms) { ExpectXqueryGolden(kGolden, "xquery_golden.inc"); }

// Result is compared with ParseX's whole return: either a listing or the text "error N at P".
struct ErrorCase {
    const char* Xql;
    const char* Result;
};

TEST_F(XqueryParser, MalformedStatements) {
    // Each group keeps one statement per failure; the numbers and positions are exactly what the
    // parser reports, so a change in error order or numbering shows here case by case.
    const ErrorCase cases[] = {
        {"SELECT * FROM t", "error 255 at 0"},
        {"UPSERT x", "error 137 at 0"},
        {"$b in books return $b", "error 137 at 0"},
        {"CREATE INDEX x", "error 125 at 1"},
        {"DROP INDEX x", "error 126 at 1"},
        // Paths.
        {"for $b in books return $b/title/", "error 276 at 7"},
        {"for $b in books return $b/a[3 TO 1]", "error 231 at 12"},
        {"for $b in books return $b/a[0 TO 2]", "error 231 at 12"},
        {"for $b in books return $b/a[1 TO x]", "error 230 at 12"},
        {"for $b in books return $b/a[1, x]", "error 227 at 12"},
        {"for $b in books return $b/a[1, 2 3]", "error 228 at 13"},
        {"for $b in books return $b/foo()", "error 218 at 8"},
        {"for $b in books return $b/a[bar()]", "error 219 at 10"},
        {"for $b in books return $b/a[..]", "error 224 at 10"},
        {"for $b in books return $b/a[b/. = 1]", "error 220 at 12"},
        {"for $b in books return $b/[1]", "error 249 at 8"},
        {"for $b in books return $b/a%", "error 217 at 9"},
        // Variables.
        {"for $b in books return $c", "error 211 at 5"},
        {"for $b in books, $b in shelf return $b", "error 209 at 5"},
        {"for $x in (for $y in books where $y/a = $x/b return $y) return $x", "error 253 at 11"},
        {"for $b in books where x = 1 return $b", "error 252 at 5"},
        {"for $b in t/x return $b", "error 247 at 3"},
        {"for $x in table a.x = 1 return $x", "error 79 at 3"},
        {"for in books return 1", "error 252 at 2"},
        {"for $b in books let return $b", "error 214 at 5"},
        {"for $a in books for $b in count($a/x) return $b", "error 222 at 7"},
        {"for $b in books let $s := sum($b/a/text()) return $s", "error 251 at 5"},
        {"for $b in books let $s := sum(count($b/a)) return $s", "error 234 at 5"},
        // Clauses.
        {"for $b in books", "error 238 at 4"},
        {"for $b in books delete $b order $b", "error 139 at 7"},
        {"INSERT (for $x in books delete $x) INTO shelf", "error 264 at 6"},
        {"INSERT (for $x in books rename $x to 'a') INTO shelf", "error 265 at 6"},
        {"for $x in books delete 5", "error 261 at 5"},
        {"for $x in books rename $x 'a'", "error 267 at 6"},
        {"for $x in books rename $x to 5", "error 268 at 7"},
        {"for $x in books replace $x '<a/>'", "error 274 at 6"},
        {"for $x in books replace $x with null", "error 283 at 7"},
        {"for $x in books replace $x with 1.5", "error 275 at 7"},
        {"for $x in books let $n := count($x/a) replace $x with sum($x/b)", "error 275 at 16"},
        {"for $x in books replace $x with (5)", "error 281 at 8"},
        {"for $x in books insert 'a' $x", "error 288 at 6"},
        {"for $x in books insert 'a' into 5", "error 290 at 7"},
        {"for $x in books insert attribute 'a' into $x", "error 277 at 6"},
        {"for $x in books insert attribute(5, 1) into $x", "error 278 at 7"},
        {"for $x in books insert attribute('a' 1) into $x", "error 279 at 8"},
        {"for $x in books insert attribute('a', $x) into $x", "error 280 at 9"},
        {"for $x in books insert (5) into $x", "error 287 at 6"},
        {"for $x in books insert 1.5 into $x", "error 286 at 5"},
        // Table statements; node rows go into XML tables only.
        {"INSERT 5 INTO books", "error 256 at 1"},
        {"INSERT (5) INTO books", "error 260 at 1"},
        {"INSERT '<a/>' INTO nosuch", "error 259 at 3"},
        {"INSERT '<a/>' INTO t", "error 259 at 3"},
        {"INSERT '<a/>' INTO", "error 81 at 3"},
        {"LOAD 'a.xml' INTO t", "error 254 at 3"},
        {"LOAD 'a.xml' INTO nosuch", "error 254 at 3"},
        {"LOAD 'a.xml' INTO", "error 48 at 3"},
        {"LOAD INTO books", "error 201 at 1"},
        {"LOAD 'a.xml'", "error 116 at 2"},
        {"SAVE INTO 'x'", "error 52 at 1"},
        {"SAVE books 'x'", "error 203 at 2"},
        {"SAVE books INTO", "error 202 at 3"},
        {"DELETE", "error 138 at 1"},
        {"DELETE FROM books, shelf", "error 154 at 3"},
        // Without an instance no store changes.
        {"CREATE TABLE x", "error 99 at 0"},
    };
    // ParseX zeroes the program buffer and refills the arena for each case; the statement text
    // goes into the failure message so a failing case names itself.
    for (const ErrorCase& c : cases) EXPECT_EQ(ParseX(c.Xql), c.Result) << c.Xql;
}

// The tables a statement makes for itself go with a failed parse; the next statement names
// its own afresh.
TEST_F(XqueryParser, FailedParseDropsItsOwnTables) {
    // The document() reference gives this statement a table of its own before its where clause
    // fails.
    ASSERT_EQ(ParseX("for $b in document('x.xml')/lib/book where zz = 1 return $b"), "error 252 at 5");
    ASSERT_EQ(P().StatementTableCount, 0u);
    // StatementTables[0] still holds the old name after the count drops to 0, so looking it up
    // checks that the table itself is gone and not just the count.
    EXPECT_EQ(FindTableByName(P().StatementTables[0], 9), nullptr);
    // rfind with position 0 is a starts-with test: the second statement parses, and its listing
    // begins as the expected header.
    const std::string again = ParseX("for $r in t let $n := count($r/a) return $n");
    ASSERT_EQ(again.rfind("header 8", 0), 0u) << again;
    // This statement makes two tables of its own, with names distinct from each other, as the next
    // lines check.
    ASSERT_EQ(P().StatementTableCount, 2u);
    EXPECT_NE(FindTableByName(P().StatementTables[0], 9), nullptr);
    EXPECT_NE(FindTableByName(P().StatementTables[1], 9), nullptr);
    EXPECT_STRNE(P().StatementTables[0], P().StatementTables[1]);
    // ParseX leaves the tables of a successful parse in place, so they are dropped here by hand,
    // and the lookup after it confirms the drop.
    P().DropStatementTables();
    EXPECT_EQ(FindTableByName(P().StatementTables[0], 9), nullptr);
}

// A document's leading steps become its load filter only while every reference shares them,
// and the filter never outgrows the column-name slot that holds it.
TEST_F(XqueryParser, LoadFilterOfSharedLeadingSteps) {
    // Filter is the text expected in column-name slot 10 of the statement's first table, with ""
    // meaning no filter; a "//" step or two documents that diverge after "/lib" leave a shorter or
    // empty filter, a step with a predicate ends the filter before it, and a reference to another
    // document does not shorten this one's filter.
    struct Case {
        const char* Xql;
        const char* Filter;
    } cases[] = {
        {"for $b in document('x.xml')/lib/book, $a in document('x.xml')/lib/author return $b", "/lib"},
        {"for $b in document('x.xml')/lib/shelf/book return $b", "/lib/shelf/book"},
        {"for $b in document('x.xml')//book return $b", ""},
        {"for $b in document('x.xml')/lib/book[2] return $b", "/lib"},
        {"for $b in document('x.xml')/lib/book, $a in document('x.xml')/library return $b", ""},
        {"for $b in document('x.xml')/lib/book, $a in document('y.xml')/lib return $b", "/lib/book"},
    };
    for (const Case& c : cases) {
        // A listing that starts with "header" means the parse succeeded; anything else would be an
        // "error" string.
        ASSERT_EQ(ParseX(c.Xql).rfind("header", 0), 0u) << c.Xql;
        ASSERT_GE(P().StatementTableCount, 1u);
        const TableDescriptor* table = FindTableByName(P().StatementTables[0], 9);
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table->ColumnNames[10], c.Filter) << c.Xql;
        // Each case drops its tables so that the next one finds its own table at
        // StatementTables[0].
        P().DropStatementTables();
    }
    // The full leading path "/" + step + "/" + step + "/b" has 84 characters; the expected filter
    // keeps only "/" + step, 41 characters, so steps that would overfill the slot are dropped
    // whole rather than cut off inside a name.
    std::string step(40, 'a');
    const std::string longPath = "for $b in document('x.xml')/" + step + "/" + step + "/b return $b";
    ASSERT_EQ(ParseX(longPath).rfind("header", 0), 0u);
    const TableDescriptor* table = FindTableByName(P().StatementTables[0], 9);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->ColumnNames[10]), "/" + step);
    P().DropStatementTables();
}

// Fixed limits end a statement with an error number, never a write past their arrays.
TEST_F(XqueryParser, LimitsAreReported) {
    // An arena of 2 bytes is too small even for one path, and the parse stops at position 0.
    EXPECT_EQ(ParseX("for $b in books return $b/title", 2), "error 860 at 0");
    std::string documents = "for $b in books return ";
    // Sixty-four document() references, each with its own name, run into a fixed limit before the
    // statement ends.
    for (int n = 0; n < 64; ++n) documents += "{document('d" + std::to_string(n) + "') }";
    EXPECT_EQ(ParseX(documents), "error 810 at 195");
    std::string steps = "for $b in books return $b";
    for (int n = 0; n < 600; ++n) steps += "/a";
    // Only the first 9 characters are compared; the trailing space keeps a longer number such as
    // 160 from matching.
    EXPECT_EQ(ParseX(steps).substr(0, 9), "error 16 ");
    std::string subselects = "for $b in books return ";
    // Seventeen subselects in one statement are enough to reach the subselect limit.
    for (int n = 0; n < 17; ++n) subselects += "{(SELECT a FROM t)}";
    EXPECT_EQ(ParseX(subselects).substr(0, 9), "error 19 ");
}

}  // namespace
}  // namespace qarn::test
