// Random schemas, rows and queries for the differential test, each written twice: in the
// engine's dialect, and in SQLite's SQL with the dialect's own rules spelled out, so that both
// mean the same. The rules written into SQLite's side:
// - comparisons are two-valued: a comparison with NULL is false, and NOT of it true;
// - x + NULL is x where an operand of + is a column, or the sum is a text;
// - BETWEEN takes its bounds in either order;
// - an aggregate without GROUP BY over no rows gives no row; SUM of no value is 0.0, AVG 0.0,
//   MIN and MAX of a column without a value the start values of its class;
// - a scalar subselect that finds no row is NULL; IN and NOT IN pass over NULLs in the list,
//   and a NULL never is IN or NOT IN a list that has rows; ALL and ANY over no rows are false;
// - NULLs sort last in both directions; a computed number column reads its NULLs as 0 once
//   any row has a number (result_rows.cpp);
// - OR and AND bind equally from left to right, so every condition is written in brackets.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qarn::differential {

enum Kind { K_INT, K_DOUBLE, K_TEXT };

struct Column {
    std::string Name;
    Kind Type;
    bool Unique = false;  // in a unique index, alone or with another column
};

struct Table {
    std::string Name;
    std::vector<Column> Columns;
    std::string Qarn, Sqlite;  // CREATE TABLE and its indexes
};

// One row to insert: its VALUES, the same text in both dialects.
struct Row {
    int Table;
    std::string Values;
};

// A result column: its kind, and whether the engine computes it (its NULLs then read as 0
// once another row has a number).
struct ResultColumn {
    Kind Type;
    bool Computed;
};

struct Query {
    std::string Qarn, Sqlite;
    std::vector<ResultColumn> Columns;
    // ORDER BY over result columns (1-based position, descending when negative): the engine's
    // rows must stand in that order.
    std::vector<int> OrderKeys;
    // TOP: the rows kept, of a result ordered on every column; -1 none. A TOP without ORDER
    // BY keeps any of the rows (Limit rows of them).
    int Limit = -1;
    bool LimitAnyRows = false;
    // TOP p PERCENT: trunc(rows / (100 / p)) of the ordered rows; 0 none.
    double Percent = 0;
    // SELECT DISTINCT over the whole list: rows alike in what the engine reads are one.
    bool DistinctRows = false;
    // An INSERT, UPDATE or DELETE of this table (-1 for a query): the engines must change as
    // many rows, and hold the same rows afterwards.
    int Changes = -1;
};

class QueryGenerator {
public:
    explicit QueryGenerator(uint64_t seed) : random_(seed) {}

    // A new schema of two or three tables and their rows (some of which a unique index may
    // refuse: the caller inserts them into the engine first and gives SQLite those it took).
    void NewSchema(std::vector<Table>* tables, std::vector<Row>* rows);
    Query NewQuery();
    // An INSERT, UPDATE or DELETE of one table, with conditions and values as the queries have.
    Query NewChange();

private:
    struct Source {
        std::string Alias;
        int Table;
    };
    struct Scope {
        std::vector<Source> Sources;
        const Scope* Outer = nullptr;  // the enclosing query's, for correlated references
    };
    // An expression in both texts.
    struct Expr {
        std::string Q, S;
        Kind Type;
        bool Column;  // a column reference alone
        // Of a computed value, the kind of the column whose type the engine gives it, which
        // its literal operands take: its left operand's column, else its right one's; -1 none.
        int Lead = -1;
    };
    static int LeadOf(const Expr& e) { return e.Column ? e.Type : e.Lead; }

    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::string Literal(Kind kind);
    std::string LikePattern();
    Expr ColumnOf(const Scope& scope, int kindMask, bool* found);
    Expr ValueExpr(const Scope& scope, Kind kind, int depth);
    Expr NumberExpr(const Scope& scope, int depth);
    Expr TextExpr(const Scope& scope);
    Expr Plus(const Expr& a, const Expr& b, Kind kind);
    // A condition: its engine text and SQLite text, which holds 0 or 1, never NULL.
    Expr Condition(const Scope& scope, int depth, bool allowSubselect);
    Expr Predicate(const Scope& scope, bool allowSubselect);
    Expr SubselectPredicate(const Scope& scope);
    // A scalar subselect of one aggregate, maybe correlated, as a number operand.
    Expr ScalarNumber(const Scope& scope);
    // The scalar subselect of an aggregate over the inner scope's table (FROM text from),
    // correlated in correlated percent of cases by an equality with a column of the scope.
    Expr Scalar(const Scope& scope, const Scope& inner, const std::string& from, const Expr& aggregate,
                int correlated);
    // A subselect's scope inside the scope, of one table; its FROM text.
    std::string InnerScope(const Scope& scope, Scope* inner);
    // The table a subselect reads: any but the one a change chooses rows of.
    int SubselectTable();
    std::string FromClause(Scope* scope, std::string* sqlite);
    std::string NewAlias() { return "a" + std::to_string(aliasCount_++); }

    std::mt19937_64 random_;
    std::vector<Table> tables_;
    int aliasCount_ = 0;
    int subselectDepth_ = 0;
    bool loneTests_ = false;  // a column alone is a test against NULL (a DELETE's condition)
    // The table a change's condition chooses rows of, which its subselects do not read:
    // SQLite reads rows it has already changed there, -1 for none.
    int changed_ = -1;
    bool large_ = false;       // a schema of many rows
};

}  // namespace qarn::differential
