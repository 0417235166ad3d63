// The random schemas, rows and queries of the differential test, in both texts.
//
// Expressions are written so that the engine's grammar reads them as SQL does: OR and AND
// bind equally, so conditions are bracketed; values are bracketed now and then anywhere, at
// the start of a condition or an item too. SQLite's text brackets every operation.
#include "differential/query_generator.h"

#include <algorithm>

namespace qarn::differential {
namespace {

const char* const kIntegers[] = {"-3", "-1", "0", "1", "2", "3", "5", "7", "100"};
// 0.0 and -0.0 are one value, in an index too.
const char* const kDoubles[] = {"-2.5", "-1.0", "0.5", "1.0", "1.25", "2.0", "3.5", "7.75", "0.0", "-0.0"};
const char* const kTexts[] = {"'a'", "'b'", "'ab'", "'ba'", "'abc'", "'B'", "'bB'", "'aa'"};

template <size_t N>
const char* Of(const char* const (&values)[N], int index) {
    return values[static_cast<size_t>(index) % N];
}

const char* const kComparisons[] = {"=", "<>", "<", "<=", ">", ">="};

bool Numeric(Kind k) { return k == K_INT || k == K_DOUBLE; }

std::string Brackets(const std::string& s) { return "(" + s + ")"; }

// SQLite's text of a condition that may be NULL, as the engine's two-valued one.
std::string TwoValued(const std::string& s) { return "COALESCE(" + s + ", 0)"; }

// The start values MIN and MAX keep for a column without a value.
std::string StartValue(const std::string& aggregate, Kind kind) {
    if (aggregate == "MIN") return kind == K_INT ? "9223372036854775807" : "1e257";
    return kind == K_INT ? "(-9223372036854775807 - 1)" : "-1e257";
}

}  // namespace

std::string QueryGenerator::Literal(Kind kind) {
    switch (kind) {
        case K_INT: return Of(kIntegers, Pick(9));
        case K_DOUBLE: return Of(kDoubles, Pick(10));
        default: return Of(kTexts, Pick(8));
    }
}

std::string QueryGenerator::LikePattern() {
    static const char* const patterns[] = {"'a%'", "'%b'", "'_b%'", "'ab'", "'%'", "'a_'", "'%B%'", "'b_%'"};
    return Of(patterns, Pick(8));
}

void QueryGenerator::NewSchema(std::vector<Table>* tables, std::vector<Row>* rows) {
    tables->clear();
    rows->clear();
    // Now and then tables of many rows, where joins, grouping and DISTINCT take their hash
    // paths; queries over them join two tables at most.
    large_ = Chance(10);
    const int count = 2 + Pick(2);
    for (int t = 0; t < count; ++t) {
        Table table;
        table.Name = "t" + std::to_string(t);
        const int columns = 2 + Pick(3);
        std::string q = "CREATE TABLE " + table.Name + " (";
        std::string s = "CREATE TABLE " + table.Name + " (";
        std::vector<std::string> indexes;
        for (int c = 0; c < columns; ++c) {
            Column column{"c" + std::to_string(c), static_cast<Kind>(Pick(3))};
            const char* qType = column.Type == K_INT ? "INT" : column.Type == K_DOUBLE ? "DOUBLE" : "VARCHAR(8)";
            const char* sType = column.Type == K_INT ? "INTEGER" : column.Type == K_DOUBLE ? "REAL" : "TEXT";
            std::string key;
            int index = Pick(100);
            if (index < 10) key = " UNIQUE";
            else if (index < 30) key = " KEY";
            if (!key.empty()) indexes.push_back(column.Name);
            column.Unique = key == " UNIQUE";
            q += (c ? ", " : "") + column.Name + " " + qType + key;
            s += (c ? ", " : "") + column.Name + " " + sType;
            table.Columns.push_back(column);
        }
        if (Chance(30)) {
            int a = Pick(columns), b = Pick(columns);
            if (a != b) {
                const bool unique = Chance(30);
                q += std::string(unique ? ", UNIQUE (" : ", KEY (") + table.Columns[a].Name + ", " +
                     table.Columns[b].Name + ")";
                if (unique) table.Columns[a].Unique = table.Columns[b].Unique = true;
                indexes.push_back(table.Columns[a].Name + ", " + table.Columns[b].Name);
            }
        }
        table.Qarn = q + ")";
        table.Sqlite = s + ");";
        for (size_t i = 0; i < indexes.size(); ++i)
            table.Sqlite += " CREATE INDEX " + table.Name + "_" + std::to_string(i) + " ON " + table.Name + " (" +
                            indexes[i] + ");";
        tables->push_back(table);
        const int rowCount = large_ ? 20 + Pick(60) : Chance(10) ? 0 : Pick(8);
        for (int r = 0; r < rowCount; ++r) {
            std::string values;
            for (int c = 0; c < columns; ++c)
                values += std::string(c ? ", " : "") + (Chance(25) ? "NULL" : Literal(table.Columns[c].Type));
            rows->push_back(Row{t, "(" + values + ")"});
        }
    }
    tables_ = *tables;
}

QueryGenerator::Expr QueryGenerator::ColumnOf(const Scope& scope, int kindMask, bool* found) {
    std::vector<Expr> candidates;
    for (const Source& source : scope.Sources)
        for (const Column& c : tables_[source.Table].Columns)
            if (kindMask & (1 << c.Type)) {
                std::string name = source.Alias + "." + c.Name;
                candidates.push_back(Expr{name, name, c.Type, true});
            }
    *found = !candidates.empty();
    if (candidates.empty()) return Expr{};
    return candidates[static_cast<size_t>(Pick(static_cast<int>(candidates.size())))];
}

// x + y: NULL beside a column or in a text sum leaves the other operand, else NULL. An
// integer column left beside a computed NULL is a double.
QueryGenerator::Expr QueryGenerator::Plus(const Expr& a, const Expr& b, Kind kind) {
    const std::string bq = b.Column || b.Q.find(' ') == std::string::npos ? b.Q : Brackets(b.Q);
    std::string sum = kind == K_TEXT ? a.S + " || " + b.S : a.S + " + " + b.S;
    auto alone = [](const Expr& e, const Expr& beside) {
        return e.Column && e.Type == K_INT && !beside.Column ? "CAST(" + e.S + " AS REAL)" : e.S;
    };
    std::string s = a.Column || b.Column || kind == K_TEXT
                        ? "(CASE WHEN " + a.S + " IS NULL THEN " + alone(b, a) + " WHEN " + b.S + " IS NULL THEN " +
                              alone(a, b) + " ELSE " + Brackets(sum) + " END)"
                        : Brackets(sum);
    Expr e{a.Q + " + " + bq, s, kind, false};
    e.Lead = LeadOf(a) >= 0 ? LeadOf(a) : LeadOf(b);
    return e;
}

QueryGenerator::Expr QueryGenerator::NumberExpr(const Scope& scope, int depth) {
    bool found = false;
    Expr e = ColumnOf(scope, 1 << K_INT | 1 << K_DOUBLE, &found);
    if (!found) return e;
    // A chain from the left: each step takes the expression so far as its left operand,
    // bracketed where the step's operator binds more tightly than its last one.
    int top = 0;  // 0 an operand alone, 1 + or -, 2 * / %
    for (int step = Pick(depth + 1); step > 0; --step) {
        Expr right;
        if (Chance(50)) {
            std::string lit = Literal(Chance(70) ? K_INT : K_DOUBLE);
            if (lit[0] == '-') lit = lit.substr(1);
            right = Expr{lit, lit, lit.find('.') != std::string::npos ? K_DOUBLE : K_INT, false};
        } else {
            right = depth > 1 && Chance(30) ? NumberExpr(scope, depth - 1)
                    : subselectDepth_ < 2 && Chance(8) ? ScalarNumber(scope)
                                                       : ColumnOf(scope, 1 << K_INT | 1 << K_DOUBLE, &found);
        }
        const Kind kind = e.Type == K_DOUBLE || right.Type == K_DOUBLE ? K_DOUBLE : K_INT;
        // An integer literal takes the type of a double column that leads the value beside
        // it, whatever number the value is in a row (a NULL beside it leaves the literal).
        const bool integerLiteral = right.Q.find_first_not_of("0123456789") == std::string::npos;
        if (integerLiteral && LeadOf(e) == K_DOUBLE) right.S += ".0";
        const std::string rq = right.Column || right.Q.find(' ') == std::string::npos ? right.Q : Brackets(right.Q);
        int op = Pick(5);  // + - * / %
        // A division only by a literal that is not zero; a remainder takes the integer parts,
        // so only by an integer.
        if ((op == 3 || op == 4) && (right.Column || right.Q.find(' ') != std::string::npos || right.Q == "0" ||
                                     right.Q == "0.0" || (op == 4 && right.Type == K_DOUBLE)))
            op = 2;
        if (op >= 2 && top == 1 && Chance(50)) {
            // a + b * c would bind the other way: the sum is bracketed...
            e.Q = Brackets(e.Q);
        } else if (op >= 2 && top == 1) {
            // ... or the product takes it as its right operand.
            if (op != 2 || right.Q.find(' ') != std::string::npos) op = 0;
            else {
                const int lead = LeadOf(right) >= 0 ? LeadOf(right) : LeadOf(e);
                e = Expr{right.Q + " * " + Brackets(e.Q), Brackets(right.S + " * " + e.S), kind, false};
                e.Lead = lead;
                top = 2;
                continue;
            }
        }
        if (op == 0) {
            e = Plus(e, right, kind);
            top = 1;
            continue;
        }
        static const char* const ops[] = {"+", "-", "*", "/", "%"};
        const int lead = LeadOf(e) >= 0 ? LeadOf(e) : LeadOf(right);
        e = Expr{e.Q + " " + ops[op] + " " + rq, Brackets(e.S + " " + ops[op] + " " + right.S), kind, false};
        e.Lead = lead;
        top = op == 1 ? 1 : 2;
    }
    return e;
}

QueryGenerator::Expr QueryGenerator::TextExpr(const Scope& scope) {
    bool found = false;
    Expr c = ColumnOf(scope, 1 << K_TEXT, &found);
    if (!found) return c;
    const int n = 1 + Pick(3);
    const std::string ns = std::to_string(n);
    switch (Pick(9)) {
        case 0: return Expr{"UPPER(" + c.Q + ")", "upper(" + c.S + ")", K_TEXT, false};
        case 1: return Expr{"LOWER(" + c.Q + ")", "lower(" + c.S + ")", K_TEXT, false};
        case 2: return Expr{"LEFT(" + c.Q + ", " + ns + ")", "substr(" + c.S + ", 1, " + ns + ")", K_TEXT, false};
        case 3:
            return Expr{"RIGHT(" + c.Q + ", " + ns + ")",
                        "substr(" + c.S + ", CASE WHEN length(" + c.S + ") > " + ns + " THEN length(" + c.S + ") - " +
                            ns + " + 1 ELSE 1 END)",
                        K_TEXT, false};
        case 4: {
            const std::string len = std::to_string(1 + Pick(2));
            return Expr{"MID(" + c.Q + ", " + ns + ", " + len + ")",
                        "(CASE WHEN length(" + c.S + ") < " + ns + " THEN NULL ELSE substr(" + c.S + ", " + ns + ", " +
                            len + ") END)",
                        K_TEXT, false};
        }
        case 5: {
            std::string lit = Literal(K_TEXT);
            return Chance(50) ? Plus(c, Expr{lit, lit, K_TEXT, false}, K_TEXT)
                              : Plus(Expr{lit, lit, K_TEXT, false}, c, K_TEXT);
        }
        case 6: {
            Expr d = ColumnOf(scope, 1 << K_TEXT, &found);
            return Plus(c, d, K_TEXT);
        }
        default: return c;
    }
}

QueryGenerator::Expr QueryGenerator::ValueExpr(const Scope& scope, Kind kind, int depth) {
    return kind == K_TEXT ? TextExpr(scope) : NumberExpr(scope, depth);
}

// One comparison, test or subselect, as a condition that is 1 or 0.
QueryGenerator::Expr QueryGenerator::Predicate(const Scope& scope, bool allowSubselect) {
    bool found = false;
    const int form = Pick(allowSubselect ? 12 : 10);
    if (form >= 10) return SubselectPredicate(scope);
    const Kind kind = static_cast<Kind>(Pick(3));
    Expr column = ColumnOf(scope, 1 << kind, &found);
    if (!found) column = ColumnOf(scope, 7, &found);
    if (loneTests_ && Chance(10)) {
        // A column alone, or alone in brackets, is true where it is not NULL.
        return Expr{Chance(50) ? column.Q : Brackets(column.Q), Brackets(column.S + " IS NOT NULL"), K_INT, false};
    }
    // The value tested may stand in brackets of its own.
    if (Chance(10)) column.Q = Brackets(column.Q);
    switch (form) {
        case 0: case 1: case 2: {
            // A value against a literal, or against another value of its kind.
            Expr left = form == 0 ? column : ValueExpr(scope, column.Type, 2);
            if (form != 0 && Chance(15)) left.Q = Brackets(left.Q);
            std::string op = kComparisons[Pick(6)];
            Expr right;
            if (Chance(60)) {
                Kind literalKind = left.Type == K_TEXT ? K_TEXT : Chance(70) ? left.Type : static_cast<Kind>(Pick(2));
                std::string lit = Literal(literalKind);
                right = Expr{lit, lit, literalKind, false};
            } else {
                right = ValueExpr(scope, left.Type, 1);
                if (Numeric(left.Type) && Chance(30)) right = ColumnOf(scope, 1 << K_INT | 1 << K_DOUBLE, &found);
                if (Chance(15)) right.Q = Brackets(right.Q);
            }
            return Expr{left.Q + " " + op + " " + right.Q, TwoValued(Brackets(left.S + " " + op + " " + right.S)),
                        K_INT, false};
        }
        case 3: {
            const bool notNull = Chance(50);
            std::string q = column.Q + (notNull ? " IS NOT NULL" : Chance(50) ? " IS NULL" : " = NULL");
            return Expr{q, Brackets(column.S + (notNull ? " IS NOT NULL" : " IS NULL")), K_INT, false};
        }
        case 4: case 5: {
            std::string list;
            for (int i = 1 + Pick(4); i > 0; --i) {
                Kind k = column.Type == K_TEXT ? K_TEXT : Chance(80) ? column.Type : static_cast<Kind>(Pick(2));
                list += (list.empty() ? "" : ", ") + Literal(k);
            }
            const char* in = form == 5 ? " NOT IN (" : " IN (";
            return Expr{column.Q + in + list + ")", TwoValued(column.S + in + list + ")"), K_INT, false};
        }
        case 6: case 7: {
            // Bounds in either order.
            std::string lo = Literal(column.Type), hi = Literal(column.Type);
            std::string q = column.Q + (form == 7 ? " NOT BETWEEN " : " BETWEEN ") + lo + " AND " + hi;
            bool swap = column.Type == K_TEXT ? lo > hi : std::stod(lo) > std::stod(hi);
            if (swap) std::swap(lo, hi);
            std::string s = column.S + (form == 7 ? " NOT BETWEEN " : " BETWEEN ") + lo + " AND " + hi;
            return Expr{q, TwoValued(s), K_INT, false};
        }
        case 8: case 9: {
            Expr text = ColumnOf(scope, 1 << K_TEXT, &found);
            if (!found) return Predicate(scope, allowSubselect);
            std::string pattern = LikePattern();
            const char* like = form == 9 ? " NOT LIKE " : " LIKE ";
            return Expr{text.Q + like + pattern, TwoValued(text.S + like + pattern), K_INT, false};
        }
        default: return Expr{};
    }
}

int QueryGenerator::SubselectTable() {
    const int tables = static_cast<int>(tables_.size());
    const int table = Pick(tables);
    return table == changed_ ? (table + 1 + Pick(tables - 1)) % tables : table;
}

std::string QueryGenerator::InnerScope(const Scope& scope, Scope* inner) {
    inner->Outer = &scope;
    const int table = SubselectTable();
    inner->Sources.push_back(Source{"b" + std::to_string(aliasCount_++), table});
    return " FROM " + tables_[table].Name + " AS " + inner->Sources[0].Alias;
}

QueryGenerator::Expr QueryGenerator::Scalar(const Scope& scope, const Scope& inner, const std::string& from,
                                            const Expr& aggregate, int correlated) {
    bool found = false;
    std::string whereQ, whereS = " WHERE 1";
    Expr own = ColumnOf(inner, 7, &found);
    Expr outside = ColumnOf(scope, Numeric(own.Type) ? (1 << K_INT | 1 << K_DOUBLE) : 1 << K_TEXT, &found);
    if (found && Chance(correlated)) {
        whereQ = " WHERE " + own.Q + " = " + outside.Q;
        whereS = " WHERE " + TwoValued(Brackets(own.S + " = " + outside.S));
    }
    // An aggregate over no rows gives no row, whose value is NULL.
    return Expr{"(SELECT " + aggregate.Q + from + whereQ + ")",
                "(SELECT " + aggregate.S + from + whereS + " HAVING COUNT(*) > 0)", aggregate.Type, false};
}

QueryGenerator::Expr QueryGenerator::ScalarNumber(const Scope& scope) {
    Scope inner;
    const std::string from = InnerScope(scope, &inner);
    bool found = false;
    Expr numeric = ColumnOf(inner, 1 << K_INT | 1 << K_DOUBLE, &found);
    // Aggregates whose value over rows without one is that of SQL: MIN and MAX would keep
    // start values that overflow in arithmetic.
    const int form = found ? Pick(3) : 0;
    std::string q = "COUNT(*)", s = "COUNT(*)";
    if (form == 1) {
        q = "SUM(" + numeric.Q + ")";
        s = "TOTAL(" + numeric.S + ")";
    } else if (form == 2) {
        q = "AVG(" + numeric.Q + ")";
        s = "COALESCE(AVG(" + numeric.S + "), 0.0)";
    }
    return Scalar(scope, inner, from, Expr{q, s, form == 0 ? K_INT : K_DOUBLE, false}, 60);
}

// EXISTS, IN, a scalar value, ANY or ALL over a subselect of one table, which may read a
// column of the row outside.
QueryGenerator::Expr QueryGenerator::SubselectPredicate(const Scope& scope) {
    Scope inner;
    const std::string from = InnerScope(scope, &inner);
    std::string whereQ, whereS = "1";
    std::vector<std::string> termsQ, termsS;
    if (Chance(50)) {
        // Now and then a subselect inside the subselect, or two side by side, either of
        // which may read the row two levels out.
        ++subselectDepth_;
        const int count = subselectDepth_ < 2 && Chance(20) ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            Expr c = count == 2 ? SubselectPredicate(inner) : Condition(inner, 1, subselectDepth_ < 2 && Chance(30));
            termsQ.push_back("(" + c.Q + ")");
            termsS.push_back(c.S);
        }
        --subselectDepth_;
    }
    bool found = false;
    if (Chance(50)) {
        // The row compared is the enclosing statement's, or now and then the one around that.
        const Scope& outer = scope.Outer != nullptr && Chance(40) ? *scope.Outer : scope;
        Expr own = ColumnOf(inner, 7, &found);
        Expr outside = ColumnOf(outer, Numeric(own.Type) ? (1 << K_INT | 1 << K_DOUBLE) : 1 << K_TEXT, &found);
        if (found) {
            std::string op = kComparisons[Pick(6)];
            termsQ.push_back("(" + own.Q + " " + op + " " + outside.Q + ")");
            termsS.push_back(TwoValued(Brackets(own.S + " " + op + " " + outside.S)));
        }
    }
    for (size_t i = 0; i < termsQ.size(); ++i) {
        whereQ += (i ? " AND " : " WHERE ") + termsQ[i];
        whereS += " AND " + termsS[i];
    }
    const std::string whereSql = " WHERE " + whereS;
    const int form = Pick(5);
    Expr selected = ColumnOf(inner, 7, &found);
    if (form != 0 && form != 2 && Numeric(selected.Type) && Chance(25)) {
        // The subselect may compute the values it gives. Its result is a computed column,
        // whose NULLs read as 0 once one of its rows has a number.
        Expr computed = NumberExpr(inner, 1);
        if (!computed.Column) {
            selected = computed;
            selected.S = "COALESCE(" + computed.S + ", (SELECT 0" + from + whereSql + " AND " + computed.S +
                         " IS NOT NULL LIMIT 1))";
        }
    }
    // The values may be kept once each, by the list's DISTINCT or the item's own.
    if (form != 0 && form != 2 && Chance(15))
        selected.Q = Chance(50) ? "DISTINCT " + selected.Q : "DISTINCT (" + selected.Q + ")";
    if (form == 0) {
        const bool no = Chance(40);
        return Expr{std::string(no ? "NOT EXISTS (SELECT " : "EXISTS (SELECT ") + selected.Q + from + whereQ + ")",
                    std::string(no ? "(NOT EXISTS (SELECT 1" : "(EXISTS (SELECT 1") + from + whereSql + "))", K_INT,
                    false};
    }
    // The value tested is a column of the statement's own rows, of the selected column's kind.
    Expr tested = ColumnOf(scope, 1 << selected.Type, &found);
    if (!found) return Predicate(scope, false);
    const std::string nonNull = whereSql + " AND " + selected.S + " IS NOT NULL";
    if (form == 1) {
        if (Chance(50)) {
            return Expr{tested.Q + " IN (SELECT " + selected.Q + from + whereQ + ")",
                        TwoValued(tested.S + " IN (SELECT " + selected.S + from + nonNull + ")"), K_INT, false};
        }
        return Expr{tested.Q + " NOT IN (SELECT " + selected.Q + from + whereQ + ")",
                    "(CASE WHEN NOT EXISTS (SELECT 1" + from + whereSql + ") THEN 1 WHEN " + tested.S +
                        " IS NULL THEN 0 ELSE COALESCE(" + tested.S + " NOT IN (SELECT " + selected.S + from +
                        nonNull + "), 1) END)",
                    K_INT, false};
    }
    const std::string op = kComparisons[Pick(6)];
    if (form == 2) {
        // A scalar aggregate: no row is NULL; a column of the other number kind is read as
        // the tested column's.
        Expr numeric = ColumnOf(inner, 1 << K_INT | 1 << K_DOUBLE, &found);
        Expr testedNumber = ColumnOf(scope, 1 << K_INT | 1 << K_DOUBLE, &found);
        if (numeric.Q.empty() || !found) return Predicate(scope, false);
        static const char* const aggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
        std::string aggregate = aggregates[Pick(5)];
        // MIN and MAX of doubles read as integers would cut their start values.
        if (testedNumber.Type == K_INT && numeric.Type == K_DOUBLE && (aggregate == "MIN" || aggregate == "MAX"))
            aggregate = "SUM";
        std::string q = aggregate == "COUNT" ? "COUNT(*)" : aggregate + "(" + numeric.Q + ")";
        std::string s;
        Kind result = numeric.Type;
        if (aggregate == "COUNT") {
            s = "COUNT(*)";
            result = K_INT;
        } else if (aggregate == "SUM") {
            s = "TOTAL(" + numeric.S + ")";
            result = K_DOUBLE;
        } else if (aggregate == "AVG") {
            s = "COALESCE(AVG(" + numeric.S + "), 0.0)";
            result = K_DOUBLE;
        } else {
            s = "COALESCE(" + aggregate + "(" + numeric.S + "), " + StartValue(aggregate, numeric.Type) + ")";
        }
        if (testedNumber.Type == K_INT && result == K_DOUBLE) s = "CAST(" + s + " AS INTEGER)";
        return Expr{testedNumber.Q + " " + op + " (SELECT " + q + from + whereQ + ")",
                    TwoValued(Brackets(testedNumber.S + " " + op + " (SELECT " + s + from + whereSql +
                                       " HAVING COUNT(*) > 0)")),
                    K_INT, false};
    }
    if (form == 3) {
        const char* any = Chance(50) ? " ANY " : " SOME ";
        return Expr{tested.Q + " " + op + any + "(SELECT " + selected.Q + from + whereQ + ")",
                    "(EXISTS (SELECT 1" + from + nonNull + " AND " + Brackets(tested.S + " " + op + " " + selected.S) +
                        "))",
                    K_INT, false};
    }
    return Expr{tested.Q + " " + op + " ALL (SELECT " + selected.Q + from + whereQ + ")",
                "(" + tested.S + " IS NOT NULL AND EXISTS (SELECT 1" + from + whereSql + ") AND NOT EXISTS (SELECT 1" +
                    from + whereSql + " AND (" + selected.S + " IS NULL OR NOT " +
                    Brackets(tested.S + " " + op + " " + selected.S) + ")))",
                K_INT, false};
}

QueryGenerator::Expr QueryGenerator::Condition(const Scope& scope, int depth, bool allowSubselect) {
    if (depth <= 0 || Chance(40)) return Predicate(scope, allowSubselect);
    switch (Pick(5)) {
        case 3: {
            // Branches of an OR that hold one term each, written alike: a join or a
            // restriction every branch repeats.
            Expr common = Predicate(scope, allowSubselect);
            Expr a = Condition(scope, depth - 1, allowSubselect), b = Condition(scope, depth - 1, allowSubselect);
            return Expr{"((" + common.Q + ") AND (" + a.Q + ")) OR ((" + b.Q + ") AND (" + common.Q + "))",
                        "((" + common.S + " AND " + a.S + ") OR (" + b.S + " AND " + common.S + "))", K_INT, false};
        }
        case 4: {
            // One column equal to two literals, which only a single value can be.
            bool found = false;
            Expr column = ColumnOf(scope, 7, &found);
            if (!found) return Predicate(scope, allowSubselect);
            auto equals = [&](const std::string& literal) {
                return Expr{column.Q + " = " + literal, TwoValued(Brackets(column.S + " = " + literal)), K_INT, false};
            };
            auto literal = [&] {
                return Literal(column.Type == K_TEXT ? K_TEXT : Chance(80) ? column.Type : static_cast<Kind>(Pick(2)));
            };
            Expr a = equals(literal()), b = equals(literal());
            return Expr{"(" + a.Q + ") AND (" + b.Q + ")", "(" + a.S + " AND " + b.S + ")", K_INT, false};
        }
        case 0: {
            Expr c = Condition(scope, depth - 1, allowSubselect);
            return Expr{"NOT (" + c.Q + ")", "(NOT " + c.S + ")", K_INT, false};
        }
        case 1: {
            Expr a = Condition(scope, depth - 1, allowSubselect), b = Condition(scope, depth - 1, allowSubselect);
            return Expr{"(" + a.Q + ") AND (" + b.Q + ")", "(" + a.S + " AND " + b.S + ")", K_INT, false};
        }
        default: {
            Expr a = Condition(scope, depth - 1, allowSubselect), b = Condition(scope, depth - 1, allowSubselect);
            return Expr{"(" + a.Q + ") OR (" + b.Q + ")", "(" + a.S + " OR " + b.S + ")", K_INT, false};
        }
    }
}

std::string QueryGenerator::FromClause(Scope* scope, std::string* sqlite) {
    const int tableCount = static_cast<int>(tables_.size());
    auto add = [&](int table) {
        scope->Sources.push_back(Source{NewAlias(), table});
        return tables_[table].Name + " AS " + scope->Sources.back().Alias;
    };
    const int shape = Pick(10);
    std::string q = " FROM " + add(Pick(tableCount));
    std::string s = q;
    if (shape < 4) {
        *sqlite = s;
        return q;
    }
    const int more = large_ ? 1 : 1 + Pick(2);
    if (shape < 7) {
        for (int i = 0; i < more; ++i) {
            std::string t = add(Pick(tableCount));
            q += ", " + t;
            s += ", " + t;
        }
        *sqlite = s;
        return q;
    }
    // A comma among the joins crosses as CROSS JOIN does.
    static const char* const joins[] = {"JOIN", "INNER JOIN", "LEFT JOIN", "LEFT OUTER JOIN", "RIGHT JOIN",
                                        "FULL JOIN", "CROSS JOIN", ","};
    bool crossed = false;
    for (int i = 0; i < more; ++i) {
        std::string join = joins[Pick(8)];
        // The dialect's FROM list keeps a CROSS JOIN's kind for a plain JOIN after it, which
        // then refuses its ON; INNER JOIN and the outer joins name their kind.
        if (crossed && join == "JOIN") join = "INNER JOIN";
        crossed = false;
        const Scope before = *scope;
        std::string t = add(Pick(tableCount));
        const std::string gap = join == "," ? ", " : " " + join + " ";
        q += gap + t;
        s += gap + t;
        if (join == "CROSS JOIN" || join == ",") {
            crossed = true;
            continue;
        }
        // Each term compares a column of the new table with one of a table before it.
        Scope newOnly;
        newOnly.Sources.push_back(scope->Sources.back());
        const int terms = 1 + Pick(2);
        for (int k = 0; k < terms; ++k) {
            bool found = false;
            Expr mine = ColumnOf(newOnly, 7, &found);
            Expr theirs = ColumnOf(before, Numeric(mine.Type) ? (1 << K_INT | 1 << K_DOUBLE) : 1 << K_TEXT, &found);
            if (!found) {
                // No column of that kind before: one of a kind the new table has too.
                theirs = ColumnOf(before, 7, &found);
                mine = ColumnOf(newOnly, Numeric(theirs.Type) ? (1 << K_INT | 1 << K_DOUBLE) : 1 << K_TEXT, &found);
            }
            if (!found) {
                // Nothing to compare: the join crosses.
                if (k == 0) {
                    q.replace(q.rfind(join), join.size(), "CROSS JOIN");
                    s.replace(s.rfind(join), join.size(), "CROSS JOIN");
                    crossed = true;
                }
                break;
            }
            std::string op = Chance(70) ? "=" : kComparisons[Pick(6)];
            std::string term = Chance(50) ? mine.Q + " " + op + " " + theirs.Q : theirs.Q + " " + op + " " + mine.Q;
            q += (k ? " AND " : " ON ") + term;
            s += (k ? " AND " : " ON ") + term;
        }
    }
    *sqlite = s;
    return q;
}

Query QueryGenerator::NewQuery() {
    Query query;
    aliasCount_ = 0;
    Scope scope;
    std::string fromS;
    std::string fromQ = FromClause(&scope, &fromS);
    std::string whereQ, whereS;
    if (Chance(75)) {
        Expr c = Condition(scope, Pick(3), true);
        whereQ = " WHERE " + c.Q;
        whereS = " WHERE " + c.S;
    }
    bool found = false;
    std::vector<std::string> itemsQ, itemsS;
    auto item = [&](const Expr& e, bool computed) {
        itemsQ.push_back(e.Q);
        itemsS.push_back(e.S);
        query.Columns.push_back(ResultColumn{e.Type, computed});
    };
    // An aggregate of a column or of an expression, in both texts. A DISTINCT under an
    // aggregate keeps one row of each of its values for the whole select list, so it stands
    // only in a list of one aggregate.
    auto aggregate = [&](const Scope& over, bool only) {
        const int form = Pick(only ? 8 : 6);
        if (form == 0) return Expr{"COUNT(*)", "COUNT(*)", K_INT, false};
        Expr c = ColumnOf(over, form == 1 || form == 7 ? 7 : (1 << K_INT | 1 << K_DOUBLE), &found);
        if (!found) return Expr{"COUNT(*)", "COUNT(*)", K_INT, false};
        if (form == 1) return Expr{"COUNT(" + c.Q + ")", "COUNT(" + c.S + ")", K_INT, false};
        if (form == 7) {
            // Of a column of any kind, or of a number expression's values.
            Expr d = c.Type != K_TEXT && Chance(30) ? NumberExpr(over, 1) : c;
            return Expr{"COUNT(DISTINCT(" + d.Q + "))", "COUNT(DISTINCT " + d.S + ")", K_INT, false};
        }
        Expr e = Chance(30) ? NumberExpr(over, 1) : c;
        static const char* const names[] = {"SUM", "AVG", "MIN", "MAX", "SUM"};
        std::string name = names[form - 2];
        std::string argQ = form == 6 ? "DISTINCT(" + e.Q + ")" : e.Q;
        std::string argS = form == 6 ? "DISTINCT " + e.S : e.S;
        if (name == "SUM") return Expr{"SUM(" + argQ + ")", "TOTAL(" + argS + ")", K_DOUBLE, false};
        if (name == "AVG") return Expr{"AVG(" + argQ + ")", "COALESCE(AVG(" + argS + "), 0.0)", K_DOUBLE, false};
        // Over a column with no value, MIN and MAX keep their start values; over an
        // expression they have none.
        std::string s = name + "(" + argS + ")";
        if (e.Column) s = "COALESCE(" + s + ", " + StartValue(name, e.Type) + ")";
        return Expr{name + "(" + argQ + ")", s, e.Type, false};
    };

    const int kind = Pick(10);
    std::string head = "SELECT ";
    std::string tailQ, tailS;
    bool distinct = false;
    if (kind < 5) {
        // Rows: columns and computed values.
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) {
            int what = Pick(10);
            if (what < 5) {
                item(ColumnOf(scope, 7, &found), false);
            } else if (what < 9) {
                Expr e = ValueExpr(scope, static_cast<Kind>(Pick(3)), 2);
                if (e.Q.empty()) e = ColumnOf(scope, 7, &found);
                if (!e.Column && Chance(15)) e.Q = Brackets(e.Q);
                item(e, !e.Column);
            } else {
                // A scalar subselect of one aggregate value, maybe correlated.
                Scope inner;
                const std::string from = InnerScope(scope, &inner);
                item(Scalar(scope, inner, from, aggregate(inner, true), 70), true);
            }
        }
        // A column or a number expression may take its DISTINCT on itself when it stands alone.
        const bool alone = count == 1 && itemsQ[0][0] != '(' &&
                           (query.Columns[0].Type != K_TEXT || !query.Columns[0].Computed);
        if (alone && Chance(15)) {
            itemsQ[0] = "DISTINCT (" + itemsQ[0] + ")";
            distinct = true;
        } else if (Chance(20)) {
            // DISTINCT followed by "(" is the form on one item: the list starts with another.
            size_t first = 0;
            while (first < itemsQ.size() && itemsQ[first][0] == '(') ++first;
            if (first < itemsQ.size()) {
                std::swap(itemsQ[0], itemsQ[first]);
                std::swap(itemsS[0], itemsS[first]);
                std::swap(query.Columns[0], query.Columns[first]);
                head = "SELECT DISTINCT ";
                distinct = true;
            }
        }
    } else if (kind < 7) {
        // Aggregates over all rows: no row when there are none.
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) item(aggregate(scope, count == 1), true);
        tailS = " HAVING COUNT(*) > 0";
    } else {
        // Groups: the keys and aggregates, maybe a HAVING on them.
        std::vector<Expr> keys;
        for (int i = 1 + Pick(2); i > 0; --i) {
            Expr k = ColumnOf(scope, 7, &found);
            bool repeat = false;
            for (const Expr& e : keys) repeat = repeat || e.Q == k.Q;
            if (!repeat) keys.push_back(k);
        }
        for (const Expr& k : keys) item(k, false);
        const int count = Pick(3);
        for (int i = 0; i < count; ++i) item(aggregate(scope, count == 1), true);
        bool distinctItem = false;
        for (const std::string& q : itemsQ) distinctItem = distinctItem || q.find("DISTINCT(") != std::string::npos;
        if (!distinctItem && Chance(10)) {
            // A count computed on, per group (not beside an aggregate's DISTINCT, which keeps
            // one row of each of its values for the whole list).
            itemsQ.push_back("(COUNT(*) + 1) * 3");
            itemsS.push_back("((COUNT(*) + 1) * 3)");
            query.Columns.push_back(ResultColumn{K_INT, true});
        }
        std::string by;
        for (const Expr& k : keys) by += (by.empty() ? "" : ", ") + k.Q;
        tailQ = " GROUP BY " + by;
        tailS = " GROUP BY " + by;
        if (Chance(40)) {
            // Conditions on COUNT(*), on the keys and on aggregates of the keys.
            std::string hq, hs;
            for (int terms = 1 + Pick(2), t = 0; t < terms; ++t) {
                const Expr& k = keys[static_cast<size_t>(Pick(static_cast<int>(keys.size())))];
                std::string op = kComparisons[Pick(6)];
                std::string q, s;
                const int form = Pick(3);
                if (form == 0) {
                    // The count, maybe bracketed or in a sum or product of its own.
                    std::string n = std::to_string(Pick(4));
                    static const char* const counts[][2] = {{"COUNT(*)", "COUNT(*)"},
                                                            {"(COUNT(*))", "COUNT(*)"},
                                                            {"COUNT(*) * 2", "(COUNT(*) * 2)"},
                                                            {"(COUNT(*) + 1) * 2", "((COUNT(*) + 1) * 2)"}};
                    const auto& count = counts[Chance(60) ? 0 : Pick(4)];
                    q = std::string(count[0]) + " " + op + " " + n;
                    s = std::string(count[1]) + " " + op + " " + n;
                } else if (form == 1 || !Numeric(k.Type)) {
                    std::string lit = Literal(k.Type);
                    q = (Chance(15) ? Brackets(k.Q) : k.Q) + " " + op + " " + lit;
                    s = TwoValued(Brackets(k.S + " " + op + " " + lit));
                } else {
                    const char* name = Chance(50) ? "SUM" : "MAX";
                    std::string lit = Literal(K_INT);
                    q = std::string(name) + "(" + k.Q + ") " + op + " " + lit;
                    s = TwoValued(Brackets(std::string(name == std::string("SUM") ? "TOTAL(" : "COALESCE(MAX(") + k.S +
                                           (name == std::string("SUM") ? ")" : "), " + StartValue("MAX", k.Type) + ")") +
                                           " " + op + " " + lit));
                }
                const bool orTerm = t > 0 && Chance(40);
                hq = t == 0 ? "(" + q + ")" : hq + (orTerm ? " OR (" : " AND (") + q + ")";
                hs = t == 0 ? s : "(" + hs + (orTerm ? " OR " : " AND ") + s + ")";
            }
            tailQ += " HAVING " + hq;
            tailS += " HAVING " + hs;
        }
        if (Chance(10)) {
            head = "SELECT DISTINCT ";
            distinct = true;
        }
    }

    // ORDER BY result positions; TOP over an order of every column, or over no order. SQLite
    // gives all rows: their order and the rows TOP keeps are the comparison's to work out,
    // from the values the engine reads (result_rows.cpp).
    const int columns = static_cast<int>(query.Columns.size());
    std::string orderQ;
    const int top = Pick(100);
    if (top < 12 || Chance(30)) {
        std::vector<int> positions;
        for (int i = 1; i <= columns; ++i) positions.push_back(i);
        std::shuffle(positions.begin(), positions.end(), random_);
        if (top >= 12) positions.resize(static_cast<size_t>(1 + Pick(columns)));
        for (int p : positions) {
            const bool descending = Chance(40);
            query.OrderKeys.push_back(descending ? -p : p);
            // A plain column of a row list is named, any other item given by its place.
            const std::string key = !query.Columns[static_cast<size_t>(p - 1)].Computed && !distinct && kind < 5
                                        ? itemsQ[static_cast<size_t>(p - 1)]
                                        : std::to_string(p);
            orderQ += (orderQ.empty() ? " ORDER BY " : ", ") + key + (descending ? " DESC" : "");
        }
    }
    std::string topQ;
    if (top < 8) {
        query.Limit = Pick(6);
        topQ = "TOP " + std::to_string(query.Limit) + " ";
    } else if (top < 12) {
        static const int percents[] = {25, 33, 50, 100};
        query.Percent = percents[Pick(4)];
        topQ = "TOP " + std::to_string(static_cast<int>(query.Percent)) + " PERCENT ";
    } else if (top < 15 && query.OrderKeys.empty()) {
        query.Limit = Pick(6);
        query.LimitAnyRows = true;
        topQ = "TOP " + std::to_string(query.Limit) + " ";
    }
    std::string listQ, listS;
    for (size_t i = 0; i < itemsQ.size(); ++i) {
        listQ += (i ? ", " : "") + itemsQ[i];
        listS += (i ? ", " : "") + itemsS[i];
    }
    query.DistinctRows = head == "SELECT DISTINCT ";
    query.Qarn = head + topQ + listQ + fromQ + whereQ + tailQ + orderQ;
    query.Sqlite = std::string(distinct ? "SELECT DISTINCT " : "SELECT ") + listS + fromS + whereS + tailS;
    return query;
}

Query QueryGenerator::NewChange() {
    Query change;
    aliasCount_ = 0;
    const int t = Pick(static_cast<int>(tables_.size()));
    const Table& table = tables_[t];
    change.Changes = t;
    for (const Column& c : table.Columns) change.Columns.push_back(ResultColumn{c.Type, false});
    // Conditions and values read the table's own row under its name; subselects read others.
    Scope scope;
    scope.Sources.push_back(Source{table.Name, t});
    const int form = Pick(10);
    if (form < 3) {
        std::string values;
        for (size_t c = 0; c < table.Columns.size(); ++c)
            values += std::string(c ? ", " : "") + (Chance(25) ? "NULL" : Literal(table.Columns[c].Type));
        change.Qarn = change.Sqlite = "INSERT INTO " + table.Name + " VALUES (" + values + ")";
        return change;
    }
    std::string whereQ, whereS;
    // A DELETE's condition may test a column alone against NULL.
    loneTests_ = form < 5;
    changed_ = t;
    if (Chance(85)) {
        Expr c = Condition(scope, Pick(3), true);
        whereQ = " WHERE " + c.Q;
        whereS = " WHERE " + c.S;
    }
    loneTests_ = false;
    if (form < 5) {
        changed_ = -1;
        change.Qarn = "DELETE FROM " + table.Name + whereQ;
        change.Sqlite = "DELETE FROM " + table.Name + whereS;
        return change;
    }
    // Values of the column's own kind, none into a column that a unique index holds (the
    // statement would stop at a repeat part of the way through).
    std::string setQ, setS;
    for (const Column& c : table.Columns) {
        if (c.Unique || Chance(40)) continue;
        Expr value;
        if (Chance(20)) {
            value = Expr{"NULL", "NULL", c.Type, false};
        } else if (Chance(40)) {
            std::string lit = Literal(c.Type);
            value = Expr{lit, lit, c.Type, false};
        } else if (c.Type != K_TEXT && Chance(15)) {
            // A subselect's value, maybe one for each row.
            value = ScalarNumber(scope);
            if (c.Type == K_INT && value.Type != K_INT) continue;
        } else {
            value = ValueExpr(scope, c.Type == K_TEXT ? K_TEXT : K_INT, 1);
            if (value.Q.empty() || (c.Type == K_INT && value.Type != K_INT)) continue;
            // Products written back grow past 64 bits, where the engine's integers wrap and
            // SQLite's turn into doubles.
            if (value.Q.find(" * ") != std::string::npos) continue;
        }
        setQ += (setQ.empty() ? " SET " : ", ") + c.Name + " = " + value.Q;
        setS += (setS.empty() ? " SET " : ", ") + c.Name + " = " + value.S;
    }
    changed_ = -1;
    if (setQ.empty()) return NewChange();
    change.Qarn = "UPDATE " + table.Name + setQ + whereQ;
    change.Sqlite = "UPDATE " + table.Name + setS + whereS;
    return change;
}

}  // namespace qarn::differential
