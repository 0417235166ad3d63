// The name binder: before any clause is parsed, it finds the tables of FROM, UPDATE and INTO
// lists with their aliases, turns the star of a select list into an all-columns token, binds
// each subselect in a scope of its own, and binds every column reference to its table, its
// column number and its declared type. A column of an enclosing statement takes that table's
// slot number, and the subselects it reaches through are marked correlated. Qualifiers, ".",
// AS and aliases are retired on the way.
//
// A level's subselects are bound only once every table of the level is in scope, so that a
// subselect of the select list, which stands before FROM, sees the FROM tables it refers to,
// and never takes the slot numbers of the tables that enclose it.
#include "parser/name_binder.h"

#include <cstring>

#include "parser/query_parser.h"
#include "parser/xquery_shared.h"
#include "storage/table_model.h"
#include "util/error_list.h"
#include "util/strings.h"

namespace qarn {
namespace {

bool IsListEnd(int32_t t) {
    return t == TK_WHERE || t == TK_SELECT || t == TK_GROUP || t == TK_ORDER || t == TK_FOR ||
           t == TK_SET;
}

bool SameName(const TableEntry& e, const TokenRecord& t) {
    return e.NameLength == t.Length && std::memcmp(e.Name, t.Text, t.Length) == 0;
}

// The column of the table whose name equals the token's text without regard to case; -1 when
// there is none.
int32_t FindColumn(const TableDescriptor* table, const TokenRecord& t) {
    if (table == nullptr || t.Length == 0) return -1;
    return FindColumnNamed(table, table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns, t);
}

int32_t TypeAt(const TokenRecord* tk, int32_t i, int32_t end) { return i >= 0 && i < end ? tk[i].Type : 0; }

// The ")" that closes the subselect whose SELECT stands at i; the end when none does.
int32_t ClosingOf(const TokenRecord* tk, int32_t i, int32_t end) {
    for (int32_t j = i + 1, open = 1; j < end; ++j) {
        if (tk[j].Type == '(') ++open;
        else if (tk[j].Type == ')' && --open == 0) return j;
    }
    return end;
}

}  // namespace

// The passes of BindNames over one level. The first tells whether the level holds a subselect.
static int32_t BindTableLists(QueryParser& p, int32_t start, int32_t end, int32_t depth, int32_t& entryCount,
                              int32_t& nextSlot, TableEntry* entries, bool& subselects);
static int32_t BindLevelSubselects(QueryParser& p, int32_t start, int32_t end, int32_t& depth, int32_t& entryCount,
                                   int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance);
static int32_t BindColumns(QueryParser& p, int32_t start, int32_t end, int32_t depth, int32_t entryCount,
                           int32_t firstEntry, TableEntry* entries, int32_t& outerDistance);

void NoteSubselectReach(TokenRecord& word, int32_t reach, int32_t& outerDistance) {
    if (reach <= 0) return;
    word.Flags |= TF_CORRELATED;
    if (reach - 1 > outerDistance) outerDistance = reach - 1;
}

int32_t FindColumnNamed(const TableDescriptor* table, uint32_t columns, const TokenRecord& name) {
    if (name.Length > kMaxNameLength) return -1;
    for (uint32_t c = 0; c < columns; ++c) {
        const char* slot = table->ColumnNames[c];
        uint32_t i = 0;
        while (i < name.Length && slot[i] != 0 && AsciiToUpper(slot[i]) == AsciiToUpper(name.Text[i])) ++i;
        if (i == name.Length && slot[i] == 0) return static_cast<int32_t>(c);
    }
    return -1;
}

int32_t BindNames(QueryParser& p, int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                               int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance) {
    const int32_t firstEntry = entryCount;
    const int32_t firstSlot = nextSlot;
    // The level's subselects are looked for only when the first pass met one.
    bool subselects = false;
    if (!BindTableLists(p, start, end, depth, entryCount, nextSlot, entries, subselects) ||
        (subselects && !BindLevelSubselects(p, start, end, depth, entryCount, nextSlot, entries, outerDistance)) ||
        !BindColumns(p, start, end, depth, entryCount, firstEntry, entries, outerDistance))
        return 0;
    entryCount = firstEntry;
    nextSlot = firstSlot;
    return 1;
}

// Pass 1: the star and the table lists of this level; subselects are passed over.
int32_t BindTableLists(QueryParser& p, int32_t start, int32_t end, int32_t depth, int32_t& entryCount,
                                    int32_t& nextSlot, TableEntry* entries, bool& subselects) {
    TokenRecord* tk = p.TokenArray;
    auto type = [&](int32_t i) { return TypeAt(tk, i, end); };
    auto adjacentToOperator = [&](int32_t i) {
        int32_t before = type(i - 1), n = type(i + 1);
        return before == '.' || n == '.' || IsComparison(before) || IsComparison(n);
    };

    // Records the table token at `bound` (an alias or the table name itself).
    auto record = [&](int32_t bound, TableDescriptor* table) -> int32_t {
        TokenRecord& t = tk[bound];
        for (int32_t e = entryCount - 1; e >= 0 && entries[e].Depth == depth; --e)
            if (SameName(entries[e], t)) return p.Fail(ERR_DUPLICATE_TABLE_REFERENCE, bound);
        if (entryCount + 1 >= kMaxBinderEntries) return p.Fail(ERR_TOO_MANY_QUERY_TABLES, bound);
        TableEntry& e = entries[entryCount++];
        e = TableEntry{};
        e.Name = t.Text;
        e.NameLength = t.Length;
        e.Table = table;
        e.Depth = depth;
        e.TableSlot = nextSlot--;
        t.Descriptor = table;
        t.Flags |= TF_TABLE;
        t.Slot = e.TableSlot;
        return 1;
    };
    auto findTable = [&](int32_t i) -> TableDescriptor* {
        return p.FindTable ? p.FindTable(p.FindTableContext, tk[i].Text, tk[i].Length) : nullptr;
    };

    bool selectList = true;
    subselects = false;
    // One dispatch on each token's type: most tokens are none of the kinds this pass acts on.
    for (int32_t i = start + 1; i < end; ++i) {
        const int32_t t = tk[i].Type;
        switch (t) {
            case TK_ASTERISK:
                if (selectList) {
                    int32_t n = type(i + 1);
                    if (n == ',' || n == ')' || n == TK_FROM) tk[i].Type = TK_ALL_COLUMNS;
                }
                continue;
            // A bracket that must hold a subselect but holds something else is refused before
            // its FROM list could be bound into this statement's scope.
            case TK_EXISTS: case TK_SOME: case TK_ANY: case TK_ALL: {
                int32_t open = i + 1;
                while (type(open) == '@' || type(open) == TK_CONSUMED) ++open;   // as conditions skip them
                if (type(open) == '(' && !p.OpensSubselect(type(open + 1)))
                    return p.Fail(ERR_INVALID_SUBSELECT, open + 1);
                continue;
            }
            case '(':
                if (QueryParser::IsSubselectWord(type(i + 1)) && !p.OpensSubselect(type(i + 1)))
                    return p.Fail(ERR_INVALID_SUBSELECT, i + 1);
                continue;
            case TK_FOR: case TK_LET:
                if (!p.XqueryMode || type(i - 1) != '(') continue;
                [[fallthrough]];
            case TK_SELECT:
                subselects = true;
                i = ClosingOf(tk, i, end);
                continue;
            case TK_FROM: case TK_UPDATE: case TK_INTO:
                break;
            default:
                continue;
        }
        if (t == TK_FROM || t == TK_UPDATE) {
            selectList = false;
            int32_t k = i + 1;
            while (type(k) == '(') ++k;
            if (type(k) != TK_IDENTIFIER) return p.Fail(ERR_EXPECTED_TABLE_NAME, k);
            for (; k < end && !IsListEnd(tk[k].Type); ++k) {
                if (tk[k].Type != TK_IDENTIFIER || adjacentToOperator(k)) continue;
                TableDescriptor* table = findTable(k);
                if (table == nullptr) return p.Fail(ERR_TABLE_NOT_FOUND, k);
                int32_t bound = k;
                int32_t n = k + 1;
                if (type(n) == TK_AS) {
                    tk[k].Type = TK_CONSUMED;
                    tk[n].Type = TK_CONSUMED;
                    ++n;
                    if (type(n) != TK_IDENTIFIER) return p.Fail(ERR_EXPECTED_TABLE_NAME, n);
                }
                if (type(n) == TK_IDENTIFIER) {
                    // "FROM a b" naming two tables usually lacks its comma.
                    if (findTable(n) != nullptr) return p.Fail(ERR_MISSING_COMMA_BETWEEN_TABLES, n);
                    tk[k].Type = TK_CONSUMED;
                    bound = n;
                }
                if (!record(bound, table)) return 0;
                k = bound;
            }
            i = k - 1;
            continue;
        }
        if (t == TK_INTO) {
            selectList = false;
            int32_t k = i + 1;
            for (;;) {
                if (type(k) != TK_IDENTIFIER) return p.Fail(ERR_EXPECTED_TABLE_NAME, k);
                TableDescriptor* table = findTable(k);
                if (table == nullptr) return p.Fail(ERR_TABLE_NOT_FOUND, k);
                if (!record(k, table)) return 0;
                if (type(k + 1) != ',') break;
                k += 2;
            }
            i = k;
            continue;
        }
    }
    return 1;
}

// Pass 1, second half: every subselect of this level, with the level's tables in scope.
int32_t BindLevelSubselects(QueryParser& p, int32_t start, int32_t end, int32_t& depth, int32_t& entryCount,
                                         int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance) {
    TokenRecord* tk = p.TokenArray;
    auto type = [&](int32_t i) { return TypeAt(tk, i, end); };
    for (int32_t i = start + 1; i < end; ++i) {
        // In XQuery a FLWOR subselect may stand inside an SQL one.
        const bool flwor = p.XqueryMode && (tk[i].Type == TK_FOR || tk[i].Type == TK_LET) && type(i - 1) == '(';
        if (tk[i].Type != TK_SELECT && !flwor) continue;
        int32_t close = ClosingOf(tk, i, end);
        ++depth;
        int32_t s = i;
        int32_t reach = 0;
        const int32_t bound = flwor ? BindXqlVariables(p, s, close, depth, entryCount, nextSlot, entries, reach)
                                    : BindNames(p, s, close, depth, entryCount, nextSlot, entries, reach);
        if (!bound) return 0;
        --depth;
        NoteSubselectReach(tk[i], reach, outerDistance);
        tk[i].IntValue = close;
        i = close;
    }
    return 1;
}

// Pass 2: columns. A select-list column is looked up among the tables of its own level; a
// clause column also among the enclosing levels', innermost first.
int32_t BindColumns(QueryParser& p, int32_t start, int32_t end, int32_t depth, int32_t entryCount, int32_t firstEntry,
                                 TableEntry* entries, int32_t& outerDistance) {
    TokenRecord* tk = p.TokenArray;
    auto type = [&](int32_t i) { return TypeAt(tk, i, end); };
    // Binds the column token c to entry e.
    auto bindColumn = [&](TokenRecord& col, int32_t e, int32_t column) {
        const TableEntry& entry = entries[e];
        col.Descriptor = entry.Table;
        col.Column = static_cast<uint32_t>(column);
        col.DeclaredType = column >= 0 ? entry.Table->TypeKeywords[column] : 0;
        if (column < 0) col.Column = 0;
        if (entry.Depth == depth) {
            col.Slot = entryCount - 1 - e;
            col.ExtraFlags |= TX_STORED_COLUMN;
        } else {
            col.Slot = entry.TableSlot;
            if (depth - entry.Depth > outerDistance) outerDistance = depth - entry.Depth;
        }
    };

    bool selectList = true;
    // One dispatch on each token's type, as in the first pass.
    for (int32_t i = start + 1; i < end; ++i) {
        const int32_t t = tk[i].Type;
        switch (t) {
            case TK_FOR: case TK_LET:
                if (!p.XqueryMode) continue;
                [[fallthrough]];
            case TK_SELECT:
                if (tk[i].IntValue > i) i = static_cast<int32_t>(tk[i].IntValue);
                continue;
            case TK_FROM: case TK_INTO: case TK_UPDATE:
                selectList = false;
                continue;
            // An XQuery variable of an enclosing FLWOR statement, with its path.
            case TK_VARIABLE:
                if (!selectList && !BindVariableUse(p, tk[i], i, depth, entryCount, entries, outerDistance)) return 0;
                continue;
            case TK_IDENTIFIER: case TK_ALL_COLUMNS:
                break;
            default:
                continue;
        }
        if (tk[i].Flags & TF_TABLE) continue;
        if (t == TK_ALL_COLUMNS && !selectList) continue;   // COUNT(*) and the like
        int32_t column = i;
        if (t == TK_IDENTIFIER && type(i + 1) == '.') {
            int32_t c = i + 2;
            int32_t ct = type(c);
            if (ct != TK_IDENTIFIER && !(selectList && (ct == TK_ALL_COLUMNS || ct == TK_ASTERISK)))
                return p.Fail(ERR_MISSING_COLUMN_AFTER_TABLE, c);
            int32_t match = -1;
            for (int32_t e = entryCount - 1; e >= 0; --e) {
                if (selectList && entries[e].Depth != depth) continue;
                if (SameName(entries[e], tk[i])) {
                    match = e;
                    break;
                }
            }
            if (match < 0) return p.Fail(ERR_UNKNOWN_COLUMN_TABLE, i);
            tk[i].Type = TK_CONSUMED;
            tk[i + 1].Type = TK_CONSUMED;
            TokenRecord& col = tk[c];
            if (col.Type == TK_ASTERISK || col.Type == TK_ALL_COLUMNS) {
                col.Type = TK_ALL_COLUMNS;
                bindColumn(col, match, -1);
            } else {
                int32_t number = FindColumn(entries[match].Table, col);
                if (number < 0) return p.Fail(ERR_COLUMN_NOT_IN_CATALOG, c);
                bindColumn(col, match, number);
            }
            column = c;
            i = c;
        } else if (t == TK_ALL_COLUMNS) {
            // An unqualified star stands for the columns of the table listed last.
            if (entryCount > firstEntry) bindColumn(tk[i], entryCount - 1, -1);
            tk[i].Slot = 0;
        } else {
            int32_t match = -1, number = -1;
            for (int32_t e = entryCount - 1; e >= 0; --e) {
                if (selectList && entries[e].Depth != depth) continue;
                int32_t n = FindColumn(entries[e].Table, tk[i]);
                if (n < 0) continue;
                if (match < 0) {
                    match = e;
                    number = n;
                    continue;
                }
                // A second table of the same level has the name too; one of an enclosing
                // level is hidden by the nearer one.
                if (entries[e].Depth == depth) return p.Fail(ERR_AMBIGUOUS_COLUMN, i);
                break;
            }
            if (match < 0) return p.Fail(ERR_COLUMN_NOT_IN_CATALOG, i);
            bindColumn(tk[i], match, number);
        }
        if (selectList) {
            int32_t n = type(column + 1);
            if (n == TK_AS) {
                if (type(column + 2) != TK_IDENTIFIER) return p.Fail(ERR_MISSING_COLUMN_AFTER_AS, column + 2);
                tk[column + 1].Type = TK_CONSUMED;
                tk[column + 2].Type = TK_CONSUMED;
                i = column + 2;
            } else if (n == TK_IDENTIFIER && type(column + 2) != '.') {
                tk[column + 1].Type = TK_CONSUMED;
                i = column + 1;
            }
        }
    }
    return 1;
}

}  // namespace qarn
