// SELECT and GRAB: the clause walk and the clause parsers (projection, FROM with its JOIN
// syntax, GROUP BY, ORDER BY), the folding of WHERE aggregates into column flags, and the
// node-filter sections of path-bearing columns. Sections are written in the order the code
// builder reads them: WHERE, JOIN ON, FROM, GROUP BY and HAVING, the projection, ORDER BY,
// node filters, OP_END.
#include "parser/clause_parsers.h"
#include "parser/condition_compiler.h"
#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/sql/sql_statements.h"
#include "parser/statement_entry.h"
#include "parser/xquery_shared.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

enum JoinKind { kJoinNone, kJoinInner, kJoinCross, kJoinLeft, kJoinRight, kJoinFull };

// The outer form of a plain comparison under a join kind, or 0 when it has none.
int32_t OuterForm(int32_t type, int kind) {
    int form = kind == kJoinLeft ? kFormLeft : kind == kJoinRight ? kFormRight : kFormFull;
    for (int i = 0; i < 6; ++i)
        if (kComparisonForms[kFormPlain][i] == type) return kComparisonForms[form][i];
    return 0;
}

// What may follow a WHERE or HAVING condition: another clause or the end. Anything else would
// be a piece of the condition that the compiler could not join to it.
bool EndsCondition(const TokenRecord* tk, int32_t i, int32_t end) {
    if (i >= end) return true;
    int32_t t = tk[i].Type;
    return t == TK_WHERE || t == TK_GROUP || t == TK_HAVING || t == TK_ORDER || t == TK_FOR;
}

int BitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// The two operands of one JOIN with ON, as ranges of the FROM list's tables in the order they
// are written: its left operand runs from the first table of its comma item (L0) to its right
// operand (R0 to R1), a table or a group.
struct JoinOperands {
    int LevelStart;        // the first table of the level the JOIN stands at
    uint64_t ItemStarts;   // the first table of each comma item of that level so far
    int L0, R0, R1;
    uint64_t NamedSlots;   // the slots whose columns its ON names
    int Number;            // the ON's place among the list's ONs; -1 until its ON is met
};

// The walk of a FROM list, carried into the groups of "JOIN ( ... )".
struct FromWalk {
    int Kind = kJoinNone;
    bool Pending = false;
    bool HasOn = false;
    bool SeenJoin = false;
    // A JOIN (not CROSS) whose ON has not yet shown a comparison: without one the join would
    // run as a cross join.
    bool OnDue = false;
    TokenRecord* Tables[kMaxBinderEntries];
    int TableCount = 0;
    // The kind of the JOIN whose right operand (a table or a group) comes next, and the first
    // table of its level: the tables a RIGHT or FULL join may fill with NULLs.
    int RightOperandKind = kJoinNone;
    int LeftOperandStart = 0;
    // The operands of each JOIN with ON; the one whose ON is still due, and the one whose ON
    // is being read.
    JoinOperands Joins[kMaxBinderEntries];
    int JoinCount = 0;
    int PendingJoin = -1;
    int CurrentJoin = -1;
    int OnCount = 0;
    // Tables that a comma or a CROSS JOIN puts apart from the table written before them.
    uint64_t Unjoined = 0;
};

uint64_t TableBit(int index) { return index >= 0 && index < 64 ? uint64_t{1} << index : 0; }

// The tables from first to end, a bit each.
uint64_t TableRange(int first, int end) {
    uint64_t bits = 0;
    for (int n = first; n < end; ++n) bits |= TableBit(n);
    return bits;
}

void NoteJoinOperands(FromWalk& walk, int levelStart, uint64_t itemStarts, int l0, int r0) {
    if (walk.JoinCount >= kMaxBinderEntries) return;
    walk.Joins[walk.JoinCount] = JoinOperands{levelStart, itemStarts, l0, r0, r0, 0, -1};
    walk.PendingJoin = walk.JoinCount++;
}

// A JOIN's operands stand as one row source each when its ON runs. Where the tables of an
// operand are not all joined by ONs of their own (a comma or a CROSS JOIN stands between
// them), the table that opens its right operand carries the operands for the code builder:
// the ON's number + 1, the first table of the left operand and the end of the right one, a
// byte each, and whether the left and the right operand hold such unjoined tables. An ON that
// names a table of an earlier comma item of its level joins from that item on, as if the
// comma were a CROSS JOIN.
void MarkJoinOperands(FromWalk& walk) {
    const int total = walk.TableCount;
    for (int j = 0; j < walk.JoinCount; ++j) {
        const JoinOperands& op = walk.Joins[j];
        if (op.Number < 0 || op.R1 <= op.R0) continue;
        int l0 = op.L0;
        for (int slot = 0; slot < total; ++slot) {
            int index = total - 1 - slot;
            if (!(op.NamedSlots & TableBit(slot)) || index >= l0 || index < op.LevelStart) continue;
            for (int start = index; start >= op.LevelStart; --start) {
                if (op.ItemStarts & TableBit(start)) {
                    l0 = start;
                    break;
                }
            }
        }
        bool leftApart = (walk.Unjoined & TableRange(l0 + 1, op.R0)) != 0;
        bool rightApart = (walk.Unjoined & TableRange(op.R0 + 1, op.R1)) != 0;
        if (!leftApart && !rightApart) continue;
        walk.Tables[op.R0]->IntValue = static_cast<int64_t>(op.Number + 1) | int64_t{l0} << 8 |
                                       int64_t{op.R1} << 16 | int64_t{leftApart} << 24 |
                                       int64_t{rightApart} << 25;
    }
}

// The tables from first to end may stand as NULL rows beside the rows an outer join keeps.
void MarkNullable(FromWalk& walk, int first, int end) {
    for (int n = first; n < end; ++n) walk.Tables[n]->Flags |= TF_OUTER_NULLABLE;
}

// The tables of a JOIN's right operand (from first to end) and of its left operand, the tables
// of its level before it, by the join's kind.
void MarkOuterOperands(FromWalk& walk, int kind, int levelStart, int first, int end) {
    if (kind == kJoinLeft || kind == kJoinFull) MarkNullable(walk, first, end);
    if (kind == kJoinRight || kind == kJoinFull) MarkNullable(walk, levelStart, first);
}

}  // namespace

static int32_t ParseSelectList(QueryParser& p, int32_t start, int32_t forUpdate);
static int32_t ParseGrabList(QueryParser& p, int32_t start);
static int32_t ParseGroupBy(QueryParser& p, int32_t& index, int32_t end);
static int32_t ParseSelectOrGrab(QueryParser& p, int32_t first, int32_t end, bool grab);
static int32_t ParseProjection(QueryParser& p, int32_t start, uintptr_t open, uintptr_t close);
static int32_t CompileOnTerms(QueryParser& p, int32_t start, int32_t stop);

int32_t FindClosing(const QueryParser& p, int32_t open, int32_t end) {
    int depth = 0;
    for (int32_t i = open; i < end && i < p.TokenCapacity; ++i) {
        if (p.TokenArray[i].Type == '(') ++depth;
        else if (p.TokenArray[i].Type == ')' && --depth == 0) return i;
    }
    return end;
}

void StripCallParens(QueryParser& p, int32_t open, int32_t end) {
    if (open >= end || p.TokenArray[open].Type != '(') return;
    int32_t close = FindClosing(p, open, end);
    p.TokenArray[open].Type = TK_CONSUMED;
    if (close < end) p.TokenArray[close].Type = TK_CONSUMED;
}

int32_t ParseSelect(QueryParser& p, int32_t first, int32_t end) {
    return ParseSelectOrGrab(p, first, end, false);
}

int32_t ParseGrab(QueryParser& p, int32_t first, int32_t end) {
    return ParseSelectOrGrab(p, first, end, true);
}

int32_t ParseSelectOrGrab(QueryParser& p, int32_t first, int32_t end, bool grab) {
    TokenRecord* tk = p.TokenArray;
    uint32_t headerAt = p.ProgramLength;
    if (!EmitCode(p, 0)) return p.Fail(ERR_INTERPRETER_OPERAND, first);

    int32_t from = -1;
    for (int32_t i = first + 1; i < end; ++i) {
        if (tk[i].Type == TK_FROM) {
            from = i;
            break;
        }
        if (tk[i].Type == TK_SELECT && tk[i].IntValue > i) i = static_cast<int32_t>(tk[i].IntValue);
    }
    if (from < 0) return p.Fail(ERR_MISSING_FROM, end);

    uintptr_t header = 0;
    bool fromParsed = false, groupBy = false, forUpdate = false;
    int32_t orderStart = -1, forAt = -1;
    auto parseFrom = [&]() -> int32_t {
        if (fromParsed) return 1;
        fromParsed = true;
        return ParseFromClause(p, from + 1, end, header);
    };
    for (int32_t i = from + 1; i < end;) {
        switch (tk[i].Type) {
            case TK_WHERE: {
                if (!FoldAggregates(p, i, end)) return 0;
                if (!EmitCode(p, MK_WHERE)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
                int32_t j = i + 1;
                if (!CompileCondition(p, j)) return 0;
                if (!EndsCondition(tk, j, end)) return p.Fail(ERR_EXPRESSION_SYNTAX, j);
                if (!EmitCode(p, MK_WHERE_END)) return p.Fail(ERR_INTERPRETER_OPERAND, j);
                if (!parseFrom()) return 0;
                i = j;
                continue;
            }
            case TK_GROUP: {
                if (grab) return p.Fail(ERR_GROUP_BY_WITH_GRAB, i);
                if (i + 1 >= end || tk[i + 1].Type != TK_BY) return p.Fail(ERR_MISSING_BY_AFTER_GROUP, i + 1);
                if (!parseFrom()) return 0;
                int32_t j = i + 2;
                if (!ParseGroupBy(p, j, end)) return 0;
                groupBy = true;
                i = j;
                continue;
            }
            case TK_HAVING: {
                if (grab) break;
                if (!groupBy) return p.Fail(ERR_HAVING_WITHOUT_GROUP, i);
                if (!EmitCode(p, MK_HAVING)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
                int32_t j = i + 1;
                if (!CompileCondition(p, j)) return 0;
                if (!EndsCondition(tk, j, end)) return p.Fail(ERR_EXPRESSION_SYNTAX, j);
                if (!EmitCode(p, MK_HAVING_END)) return p.Fail(ERR_INTERPRETER_OPERAND, j);
                i = j;
                continue;
            }
            case TK_ORDER:
                if (i + 1 >= end || tk[i + 1].Type != TK_BY) return p.Fail(ERR_MISSING_BY_AFTER_ORDER, i + 1);
                if (orderStart < 0) orderStart = i + 2;
                i += 2;
                continue;
            case TK_FOR:
                // The UPDATE of a trailing FOR UPDATE lies just past the statement's tokens.
                if (i + 1 >= p.TokenCapacity || tk[i + 1].Type != TK_UPDATE)
                    return p.Fail(ERR_MISSING_UPDATE_AFTER_FOR, i + 1);
                if (grab) return p.Fail(ERR_UPDATE_CURSOR_WITH_GRAB, i);
                forUpdate = true;
                forAt = i;
                i += 2;
                continue;
            case TK_SELECT:
                if (tk[i].IntValue > i) {
                    i = static_cast<int32_t>(tk[i].IntValue) + 1;
                    continue;
                }
                break;
            default:
                break;
        }
        ++i;
    }
    if (!parseFrom()) return 0;
    if (grab ? !ParseGrabList(p, first + 1) : !ParseSelectList(p, first + 1, forUpdate)) return 0;
    if (orderStart >= 0 && !ParseOrderBy(p, orderStart, end)) return 0;
    if (!EmitNodeListSections(p, from, end)) return 0;
    if (forUpdate) {
        if (groupBy || orderStart >= 0) return p.Fail(ERR_SORTED_CURSOR_NOT_UPDATABLE, forAt);
        if (header > 4) return p.Fail(ERR_UPDATE_ONE_TABLE_ONLY, forAt);
    }
    if (!EmitCode(p, OP_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
    p.Program[headerAt] = header;
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseSelectList(QueryParser& p, int32_t start, int32_t forUpdate) {
    return ParseProjection(p, start, forUpdate ? MK_SELECT_LIST_FOR_UPDATE : MK_SELECT_LIST,
                           MK_SELECT_LIST_END);
}

int32_t ParseGrabList(QueryParser& p, int32_t start) {
    return ParseProjection(p, start, MK_GRAB_LIST, MK_GRAB_LIST_END);
}

int32_t ParseProjection(QueryParser& p, int32_t start, uintptr_t open, uintptr_t close) {
    TokenRecord* tk = p.TokenArray;
    const int32_t end = p.TokenCount;
    if (!EmitCode(p, open)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
    int32_t i = start;
    if (i < end && tk[i].Type == TK_DISTINCT && tk[i + 1].Type != '(') {
        if (!EmitCode(p, OP_DISTINCT)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
        ++i;
    }
    if (i < end && tk[i].Type == TK_TOP) {
        if (!EmitCode(p, OP_TOP)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
        ++i;
        if (i >= end || (tk[i].Type != TK_INTEGER_LITERAL && tk[i].Type != TK_FLOAT_LITERAL))
            return p.Fail(ERR_TOP_WITHOUT_VALUE, i);
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
        if (i + 1 < end && tk[i + 1].Type == TK_PERCENT) {
            tk[i].Type = TK_FLOAT_LITERAL;   // the percent form, for the builder
            ++i;
        }
        ++i;
    }
    while (i < end && tk[i].Type != TK_FROM) {
        if (tk[i].Type == TK_CONSUMED || tk[i].Type == ',') {
            ++i;
            continue;
        }
        p.CurrentToken = static_cast<uint32_t>(i);
        if (!CompileAdditive(p)) return p.Fail(ERR_SELECT_SYNTAX, i);
        if (static_cast<int32_t>(p.CurrentToken) <= i) return p.Fail(ERR_SELECT_SYNTAX, i);
        i = static_cast<int32_t>(p.CurrentToken);
        if (!EmitCode(p, OP_DEFINE_RESULT_COLUMNS)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    }
    if (!EmitCode(p, close)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t ParseOrderBy(QueryParser& p, int32_t start, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, MK_ORDER_BY)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
    for (int32_t i = start; i < end; ++i) {
        if (tk[i].Type == TK_CONSUMED || tk[i].Type == ',') continue;
        if (tk[i].Type != TK_IDENTIFIER && tk[i].Type != TK_INTEGER_LITERAL)
            return p.Fail(ERR_MISSING_ORDER_BY_COLUMN, i);
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
        uintptr_t direction = MK_ASC;
        if (i + 1 < end && (tk[i + 1].Type == TK_DESC || tk[i + 1].Type == TK_ASC)) {
            if (tk[i + 1].Type == TK_DESC) direction = MK_DESC;
            ++i;
        }
        if (!EmitCode(p, direction)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    }
    if (!EmitCode(p, MK_ORDER_BY_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
    return 1;
}

int32_t ParseGroupBy(QueryParser& p, int32_t& index, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, MK_GROUP_BY)) return p.Fail(ERR_INTERPRETER_OPERAND, index);
    int32_t i = index;
    if (i >= end || tk[i].Type != TK_HAVING) {
        for (; i < end; ++i) {
            int32_t type = tk[i].Type;
            if (type == TK_ORDER || type == TK_FOR || type == TK_HAVING) break;
            if (type == TK_CONSUMED || type == ',') continue;
            if (type != TK_IDENTIFIER || (tk[i].Flags & TF_TABLE)) return p.Fail(ERR_MISSING_GROUP_BY_COLUMN, i);
            if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
        }
    }
    if (!EmitCode(p, MK_GROUP_BY_END)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    index = i;
    return 1;
}

int32_t ParseFromClause(QueryParser& p, int32_t start, int32_t end, uintptr_t& header) {
    TokenRecord* tk = p.TokenArray;
    if (start < end && tk[start].Type == TK_WHERE) return p.Fail(ERR_MISSING_FROM_TABLE, start);
    FromWalk walk;
    int32_t stop = end;

    // Walks tokens from i until a clause keyword, or until the ")" of a JOIN group.
    auto walkList = [&](auto& self, int32_t i, int32_t groupClose) -> int32_t {
        const int levelStart = walk.TableCount;
        int itemStart = levelStart;
        uint64_t itemStarts = TableBit(levelStart);
        // A comma joins as CROSS JOIN does where that changes the rows: before a RIGHT or FULL
        // JOIN, whose NULL rows stand for the whole left operand. Elsewhere the tables before a
        // comma are crossed in after the joins, which meets the same rows.
        auto leftStart = [&] { return walk.Kind == kJoinRight || walk.Kind == kJoinFull ? levelStart : itemStart; };
        for (; i < end; ++i) {
            TokenRecord& t = tk[i];
            if (i == groupClose) {
                if (walk.OnDue) return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, i) - 1;
                t.Type = TK_CONSUMED;
                return i + 1;
            }
            switch (t.Type) {
                case TK_WHERE: case TK_GROUP: case TK_ORDER: case TK_FOR: case TK_SET:
                    if (walk.OnDue) return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, i) - 1;
                    if (groupClose < 0) return i;
                    return p.Fail(ERR_MISSING_FROM_TABLE, i) - 1;
                case ',':
                    itemStart = walk.TableCount;
                    itemStarts |= TableBit(itemStart);
                    walk.Unjoined |= TableBit(itemStart);
                    continue;
                case TK_CONSUMED: case TK_AND: case TK_OR: case '(': case ')':
                    continue;
                case TK_LEFT: walk.Kind = kJoinLeft; walk.Pending = true; t.Type = TK_CONSUMED; continue;
                case TK_RIGHT: walk.Kind = kJoinRight; walk.Pending = true; t.Type = TK_CONSUMED; continue;
                case TK_FULL: walk.Kind = kJoinFull; walk.Pending = true; t.Type = TK_CONSUMED; continue;
                case TK_CROSS: walk.Kind = kJoinCross; walk.Pending = true; t.Type = TK_CONSUMED; continue;
                case TK_INNER: walk.Kind = kJoinInner; walk.Pending = false; t.Type = TK_CONSUMED; continue;
                case TK_ON: case TK_OUTER: t.Type = TK_CONSUMED; continue;
                case TK_USING: return p.Fail(ERR_USING_UNSUPPORTED, i) - 1;
                case TK_UNION: return p.Fail(ERR_UNION_JOIN_UNSUPPORTED, i) - 1;
                case TK_NATURAL: return p.Fail(ERR_NATURAL_JOIN_UNSUPPORTED, i) - 1;
                case TK_JOIN: {
                    if (walk.OnDue) return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, i) - 1;
                    bool cross = walk.Kind == kJoinCross;
                    if (!walk.Pending) walk.Kind = kJoinInner;
                    if (cross) walk.Unjoined |= TableBit(walk.TableCount);
                    if (i + 1 < end && tk[i + 1].Type == '(') {
                        int32_t close = FindClosing(p, i + 1, end);
                        t.Type = TK_CONSUMED;
                        tk[i + 1].Type = TK_CONSUMED;
                        walk.SeenJoin = true;
                        int outerKind = walk.Kind;
                        bool outerPending = walk.Pending;
                        walk.Kind = kJoinNone;
                        walk.Pending = false;
                        const int groupStart = walk.TableCount;
                        int32_t after = self(self, i + 2, close < end ? close : end);
                        if (after < 0) return -1;
                        MarkOuterOperands(walk, outerKind, levelStart, groupStart, walk.TableCount);
                        walk.Kind = outerKind;
                        walk.Pending = outerPending;
                        if (!cross && (after >= end || tk[after].Type != TK_ON))
                            return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, after) - 1;
                        walk.OnDue = !cross;
                        if (!cross) NoteJoinOperands(walk, levelStart, itemStarts, leftStart(), groupStart);
                        i = after - 1;
                        continue;
                    }
                    if (!cross) {
                        bool on2 = i + 2 < end && tk[i + 2].Type == TK_ON;
                        bool on4 = i + 4 < end && tk[i + 4].Type == TK_ON;
                        if (!on2 && !on4) return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, i) - 1;
                    }
                    if (!walk.SeenJoin || cross) t.Type = TK_CONSUMED;
                    else t.Type = TK_JOIN_SEPARATOR;
                    walk.SeenJoin = true;
                    walk.OnDue = !cross;
                    walk.RightOperandKind = walk.Kind;
                    if (!cross) NoteJoinOperands(walk, levelStart, itemStarts, leftStart(), walk.TableCount);
                    continue;
                }
                case TK_IDENTIFIER:
                    if (t.Flags & TF_TABLE) {
                        if (walk.TableCount >= kMaxBinderEntries) return p.Fail(ERR_TOO_MANY_QUERY_TABLES, i) - 1;
                        walk.Tables[walk.TableCount++] = &t;
                        t.Type = TK_CONSUMED;
                        MarkOuterOperands(walk, walk.RightOperandKind, levelStart, walk.TableCount - 1,
                                          walk.TableCount);
                        walk.RightOperandKind = kJoinNone;
                    } else {
                        int join = walk.PendingJoin >= 0 ? walk.PendingJoin : walk.CurrentJoin;
                        if (join >= 0 && t.Slot >= 0) walk.Joins[join].NamedSlots |= TableBit(t.Slot);
                    }
                    continue;
                default:
                    if (!IsComparison(t.Type)) return p.Fail(ERR_MISSING_FROM_TABLE, i) - 1;
                    if (walk.Kind == kJoinNone) return p.Fail(ERR_CONSTRAINT_WITHOUT_JOIN, i) - 1;
                    if (walk.Kind == kJoinCross) return p.Fail(ERR_CONSTRAINT_ON_CROSS_JOIN, i) - 1;
                    walk.Pending = false;
                    walk.HasOn = true;
                    walk.OnDue = false;
                    if (walk.PendingJoin >= 0) {
                        JoinOperands& op = walk.Joins[walk.PendingJoin];
                        op.R1 = walk.TableCount;
                        op.Number = walk.OnCount++;
                        walk.CurrentJoin = walk.PendingJoin;
                        walk.PendingJoin = -1;
                    }
                    if (walk.Kind >= kJoinLeft) {
                        int32_t outer = OuterForm(t.Type, walk.Kind);
                        if (outer == 0) return p.Fail(ERR_UNKNOWN_JOIN_COMPARISON, i) - 1;
                        t.Type = outer;
                    }
                    continue;
            }
        }
        if (walk.OnDue) return p.Fail(ERR_JOIN_NEEDS_CONSTRAINT, i) - 1;
        if (groupClose >= 0 && groupClose >= end) return end;
        return i;
    };
    stop = walkList(walkList, start, -1);
    if (stop < 0) return 0;
    MarkJoinOperands(walk);

    if (walk.Kind != kJoinNone && walk.HasOn) {
        if (!EmitCode(p, MK_JOIN_ON)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
        if (!CompileOnTerms(p, start, stop)) return 0;
        if (!EmitCode(p, MK_JOIN_ON_END)) return p.Fail(ERR_INTERPRETER_OPERAND, stop);
    }
    if (walk.TableCount == 0) return p.Fail(ERR_MISSING_FROM_TABLE, start);
    if (!EmitCode(p, MK_FROM)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
    for (int n = 0; n < walk.TableCount; ++n) {
        walk.Tables[n]->Type = TK_IDENTIFIER;
        if (!EmitOperand(p, walk.Tables[n]))
            return p.Fail(ERR_BUILDER_INTERNAL, static_cast<int32_t>(walk.Tables[n] - tk));
    }
    if (!EmitCode(p, MK_FROM_END)) return p.Fail(ERR_INTERPRETER_OPERAND, stop);
    header = 4u * static_cast<uintptr_t>(walk.TableCount);
    return 1;
}

int32_t CompileOnTerms(QueryParser& p, int32_t start, int32_t stop) {
    TokenRecord* tk = p.TokenArray;
    int32_t i = start;
    if (i < stop && tk[i].Type == '(') ++i;
    for (;;) {
        while (i < stop && (tk[i].Type == TK_CONSUMED || tk[i].Type == ')' ||
                            tk[i].Type == TK_JOIN_SEPARATOR || tk[i].Type == ','))
            ++i;
        if (i >= stop) return 1;
        int32_t before = i;
        if (!CompileCondition(p, i)) return 0;
        if (i <= before) return p.Fail(ERR_EXPRESSION_SYNTAX, before);
        if (!EmitCode(p, MK_ON_TERM_END)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    }
}

int32_t FoldAggregates(QueryParser& p, int32_t start, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    uint32_t pending = 0;
    for (int32_t i = start; i < end; ++i) {
        TokenRecord& t = tk[i];
        if (t.Type == TK_HAVING) break;
        if (uint32_t flag = AggregateFlagOf(t.Type)) {
            pending |= flag;
            t.Type = TK_CONSUMED;
            StripCallParens(p, i + 1, end);
            continue;
        }
        if (t.Type == '(' && i + 1 < end &&
            (tk[i + 1].Type == TK_SELECT || tk[i + 1].Type == TK_FOR || tk[i + 1].Type == TK_LET)) {
            i = FindClosing(p, i, end);
            pending = 0;
            continue;
        }
        if (t.Type == TK_IDENTIFIER && pending != 0) {
            if (BitCount((pending | t.Flags) & TF_AGGREGATES) > 1) return p.Fail(ERR_MULTIPLE_AGGREGATES, i);
            t.Flags |= pending;
            pending = 0;
        }
    }
    return 1;
}

int32_t EmitNodeListSections(QueryParser& p, int32_t start, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    for (int32_t i = start + 1; i < end; ++i) {
        // A subselect's tokens are its own; it writes its filters itself. Its first token holds
        // its closing index, beyond its own: no other token needs the full test.
        if (int32_t close = tk[i].IntValue > i ? SubselectClose(p, i) : -1; close > i) {
            i = close;
            continue;
        }
        TokenRecord& t = tk[i];
        if (t.Type == TK_IDENTIFIER && t.SubTokens != nullptr && (t.Flags & TF_NODE_LIST)) {
            if (!EmitPathFilter(p, t, t.Slot)) return 0;
            continue;
        }
        t.SubTokens = nullptr;
    }
    return 1;
}

}  // namespace qarn
