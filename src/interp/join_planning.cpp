// Join planning and the join rounds: the candidates that follow OP_RUN_JOINS, their scores, the
// order in which they run, and the single joins of an ON clause. Each round plans every
// remaining candidate again, because the join before it changed where the sides' rows stand.
#include <bit>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "parser/opcode_table.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

constexpr double kInnerJoinPriority = -1.0;

bool IsSideColumn(const Interpreter& in, const TokenRecord* t) {
    return t != nullptr && t->Type == TK_IDENTIFIER && t->Descriptor != nullptr && t->Slot >= 0 &&
           static_cast<uint32_t>(t->Slot) < in.SlotCount && t->Column < kMaxColumns;
}

bool IsRestricted(const Interpreter& in, uint32_t slot) {
    return in.SlotRows[slot].Table != nullptr && in.SlotRows[slot].Table == in.SlotTables[slot];
}

// The sides' column references from the candidate's code, and the outer-join bits of every
// operand (a computed term's bits may stand on its last operand, a literal). A WHERE term names
// two slots; an ON predicate may name more, among them the table its JOIN brings in, written
// after the others and so of the lowest slot: side B is that table, side A the one written
// first, so that the join meets the rows the earlier joins put together.
uint32_t FindJoinColumnRefs(Interpreter& in, const JoinCandidate& c, JoinClause clause) {
    uint32_t outer = 0;
    if (c.CodeStart != c.CodeEnd) {
        const uintptr_t push = HandlerWord(OP_PUSH);
        TokenRecord*& a = in.Joins.Sides[0].Ref;
        TokenRecord*& b = in.Joins.Sides[1].Ref;
        a = b = nullptr;
        for (const uintptr_t* p = c.CodeStart; p < c.CodeEnd; ++p) {
            if (*p != push) continue;
            auto* t = reinterpret_cast<TokenRecord*>(*++p);
            if (t == nullptr) continue;
            outer |= t->ExtraFlags & TX_OUTER_BITS;
            if (!IsSideColumn(in, t)) continue;
            if (clause == JOIN_FROM_ON) {
                if (a == nullptr || t->Slot > a->Slot) a = t;
                if (b == nullptr || t->Slot < b->Slot) b = t;
            } else if (a == nullptr) {
                a = t;
            } else if (b == nullptr && t->Slot != a->Slot) {
                b = t;
            }
        }
        if (b != nullptr && b->Slot == a->Slot) b = nullptr;
    }
    for (const JoinSide& side : in.Joins.Sides)
        if (side.Ref != nullptr) outer |= side.Ref->ExtraFlags & TX_OUTER_BITS;
    return outer;
}

void EstimateJoinSide(Interpreter& in, JoinSide& side) {
    uint32_t slot = static_cast<uint32_t>(side.Ref->Slot);
    for (uint32_t i = 0; i < kTupleSetEntries; ++i) {
        RowSet* set = in.TupleSets[i];
        if (set != nullptr && set->SlotTables[slot] != nullptr) {
            side.Location = JOIN_IN_TUPLE_SET;
            side.Size = set->Nodes.Count;
            side.TupleSet = i;
            return;
        }
    }
    if (IsRestricted(in, slot)) {
        side.Location = JOIN_RESTRICTED;
        side.Size = in.SlotRows[slot].Count;
        return;
    }
    const TableDescriptor* table = in.SlotTables[slot] != nullptr ? in.SlotTables[slot] : side.Ref->Descriptor;
    side.Location = JOIN_WHOLE_TABLE;
    side.Size = TableRowCount(table);
}

// A side that is a whole table with an index on its join column.
bool IndexedWholeTable(const Interpreter& in, const JoinSide& side) {
    if (side.Location != JOIN_WHOLE_TABLE) return false;
    const uint32_t slot = static_cast<uint32_t>(side.Ref->Slot);
    const TableDescriptor* table = in.SlotTables[slot] != nullptr ? in.SlotTables[slot] : side.Ref->Descriptor;
    return JoinIndexKind(table, side.Ref->Column) != 0;
}

void ExchangeSides(Interpreter& in) {
    JoinSide first = in.Joins.Sides[0];
    in.Joins.Sides[0] = in.Joins.Sides[1];
    in.Joins.Sides[1] = first;
}

// The end of the predicate that starts at code: its closing OP_END.
const uintptr_t* BlockEnd(const uintptr_t* code) {
    const uintptr_t end = HandlerWord(OP_END), push = HandlerWord(OP_PUSH);
    while (*code != end) code += *code == push ? 2 : 1;
    return code;
}

bool PlanJoin(Interpreter& in, JoinCandidate& c, JoinClause clause) {
    c.StrategyFlags = 0;
    uint32_t outer = FindJoinColumnRefs(in, c, clause);
    JoinSide& a = in.Joins.Sides[0];
    JoinSide& b = in.Joins.Sides[1];
    if (!IsSideColumn(in, a.Ref) || !IsSideColumn(in, b.Ref) || a.Ref->Slot == b.Ref->Slot)
        return in.Fail(ERR_JOIN_NEEDS_TWO_TABLES);
    EstimateJoinSide(in, a);
    EstimateJoinSide(in, b);
    c.ExpectedSize = a.Size > b.Size ? a.Size : b.Size;
    uint32_t flags = 0;
    if (b.Ref->Flags & TF_COMPUTED) flags |= JOIN_PREDICATE;  // not a plain column pair
    // Outer joins score above every inner one and run in the order they stand; the inner ones
    // score alike, and the round ranks them by what they are expected to cost (RankJoin).
    double priority = outer != 0 ? 0.0 : kInnerJoinPriority;
    if (!(flags & JOIN_PREDICATE) && (a.Ref->ExtraFlags & TX_MULTI_KEY) && (b.Ref->ExtraFlags & TX_MULTI_KEY) &&
        (a.Ref->IntValue & 0xFF) != 0 && (b.Ref->IntValue & 0xFF) != 0) {
        flags |= JOIN_MULTI_COLUMN;
        uint32_t columns = a.Ref->Descriptor->ColumnCount;
        uint64_t mask = columns >= 64 ? ~uint64_t{0} : (uint64_t{1} << columns) - 1;
        if (outer != 0) priority = static_cast<double>(std::popcount(static_cast<uint64_t>(a.Ref->IntValue) & mask));
    }
    if (outer & TX_OUTER_RIGHT) priority += 10000.0;
    if (outer & TX_OUTER_LEFT) priority += 10000.0;
    if (outer & TX_OUTER_FULL_BIT) priority += 10000.0;

    // Which rows an outer join keeps. An ON keyword names tables: LEFT the one written before
    // it, RIGHT the one after, FULL both; a table written earlier in FROM has the higher slot.
    // A starred WHERE comparison keeps the operand beside the star: its first column for *=,
    // its second for =*. Afterwards the kept side is side A, unless both are kept.
    bool keepA = false, keepB = false;
    if (outer != 0) {
        bool keepEarlier = (outer & TX_OUTER_LEFT) != 0;
        bool keepLater = (outer & (TX_OUTER_RIGHT | TX_OUTER_FULL_BIT)) != 0;
        if (clause == JOIN_FROM_ON) {
            bool aEarlier = a.Ref->Slot > b.Ref->Slot;
            keepA = aEarlier ? keepEarlier : keepLater;
            keepB = aEarlier ? keepLater : keepEarlier;
        } else {
            keepA = keepEarlier;
            keepB = keepLater;
        }
        if (keepB && !keepA) {
            ExchangeSides(in);
            keepA = true;
            keepB = false;
        }
    }
    if (keepA) flags |= JOIN_KEEP_A;
    if (keepB) flags |= JOIN_KEEP_B;
    c.StrategyFlags = flags;
    c.Priority = priority;
    if (flags != 0 && !(flags & JOIN_MULTI_COLUMN)) return true;
    // An inner join extends the tuple set it meets in place; between two tuple sets, the larger,
    // so that the smaller is the one hashed. Of two alike, and within one set, side B is the
    // lower slot, as it is below.
    const JoinSide& sa = in.Joins.Sides[0];
    const JoinSide& sb = in.Joins.Sides[1];
    if (!keepA && !keepB && sb.Location == JOIN_IN_TUPLE_SET &&
        (sa.Location != JOIN_IN_TUPLE_SET || sb.Size > sa.Size ||
         (sb.Size == sa.Size && sb.Ref->Slot > sa.Ref->Slot)))
        ExchangeSides(in);
    // And it finds its partners through an index of whichever whole table has one on its
    // column, where the other side is small enough for lookups to pay, so that its cost does
    // not hang on the side of "=" each column is written.
    const JoinSide& first = in.Joins.Sides[0];
    const JoinSide& second = in.Joins.Sides[1];
    if (!keepA && !keepB && !(flags & JOIN_MULTI_COLUMN) &&
        !(IndexedWholeTable(in, second) && IndexPays(first.Size, second.Size)) &&
        IndexedWholeTable(in, first) && IndexPays(second.Size, first.Size))
        ExchangeSides(in);
    // Where no index serves, a hash table takes the smaller side, so that it stays small and
    // its probes hit the cache; of two sides alike in size the table written later in FROM (the
    // lower slot), so the plan is the same whichever way "=" is written.
    const bool many = uint64_t{first.Size} * second.Size >= kJoinHashThreshold;
    const bool looksUp = !(flags & JOIN_MULTI_COLUMN) && IndexedWholeTable(in, second) &&
                         (!many || IndexPays(first.Size, second.Size));
    if (!keepA && !keepB && !looksUp && first.Location != JOIN_IN_TUPLE_SET && second.Location != JOIN_IN_TUPLE_SET &&
        (first.Size < second.Size || (first.Size == second.Size && first.Ref->Slot < second.Ref->Slot)))
        ExchangeSides(in);
    return true;
}

// How a planned candidate ranks in its round, by what the round knows: the rows or tuples of
// each side, the rows of the sides' tables, and the indexes on the join's keys. Outer joins
// come first, in the order they stand. Of the inner ones, first those that can only drop
// tuples: a filter of one tuple set, a join with an empty side. Then a join on a key that is
// unique in one side's table, where that side holds each row of the table once, so each item
// of the other side meets at most one partner; with it a join that by its estimate keeps no
// more tuples than its larger side. Then every other join, which may make the product of its
// sides. Within each class the smallest expected result comes first, and of two alike the one
// of the lower slots and columns, so that the order the terms are written in decides nothing.
struct JoinRank {
    double Priority;
    uint32_t Class;
    double Estimate;
    uint64_t Key[2];
    const JoinCandidate* Candidate;
};

enum JoinClass : uint32_t { JOIN_ONLY_DROPS, JOIN_ON_UNIQUE_KEY, JOIN_ANY };

// The key columns of a side: its column, or the columns a multi-column join packed into its
// record, a byte each.
uint32_t KeyColumns(const TokenRecord* ref, bool multi, uint32_t* columns) {
    if (!multi) {
        columns[0] = ref->Column;
        return 1;
    }
    uint32_t n = 0;
    for (uint64_t packed = static_cast<uint64_t>(ref->IntValue); n < kMaxJoinKeys && (packed & 0xFF) != 0; packed >>= 8)
        columns[n++] = static_cast<uint32_t>(packed & 0xFF) - 1;
    return n;
}

// The distinct values of a column under a non-unique index, from the rows its first rows share
// their values with; 0 when none of them has a key there.
double SampledValues(Interpreter& in, const TableDescriptor* table, uint32_t column) {
    JoinState& joins = in.Joins;
    for (uint32_t i = 0; i < joins.SampledCount; ++i)
        if (joins.Sampled[i].Table == table && joins.Sampled[i].Column == column) return joins.Sampled[i].Values;
    constexpr uint32_t kSampleRows = 32;
    uint64_t sampled = 0, sharing = 0;
    for (const StoredRow* row = FirstRow(table); row != nullptr && sampled < kSampleRows; row = NextRow(table, row)) {
        if (RowIsNull(row, column)) continue;
        ++sampled;
        sharing += IndexKeyRows(table, column, row);
    }
    const double values = sharing == 0 ? 0 : static_cast<double>(TableRowCount(table)) * sampled / sharing;
    if (joins.SampledCount < kSampledColumns) joins.Sampled[joins.SampledCount++] = SampledColumn{table, column, values};
    return values;
}

// What a side brings to the estimate: its items, the distinct values of its key in its table
// (0 where not known), whether one of its key columns is unique in that table and whether each
// of the table's rows stands once among the side's items.
struct SideFacts {
    double Items;
    double Values;
    bool UniqueKey;
    bool RowsOnce;
};

// A non-unique index tells the values only by sampling, which pays where a side is large.
constexpr uint32_t kSampledSideRows = 1024;
SideFacts FactsOf(Interpreter& in, const JoinSide& side, bool multi, bool sample) {
    const uint32_t slot = static_cast<uint32_t>(side.Ref->Slot);
    const TableDescriptor* table = in.SlotTables[slot] != nullptr ? in.SlotTables[slot] : side.Ref->Descriptor;
    SideFacts facts{static_cast<double>(side.Size), 0, false, true};
    if (side.Location == JOIN_IN_TUPLE_SET) facts.RowsOnce = ((in.TupleSets[side.TupleSet]->DistinctSlots >> slot) & 1) != 0;
    uint32_t columns[kMaxJoinKeys];
    const uint32_t n = KeyColumns(side.Ref, multi, columns);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t kind = JoinIndexKind(table, columns[k]);
        double values = 0;
        if (kind == 2) {
            facts.UniqueKey = true;
            values = TableRowCount(table);
        } else if (kind == 3 && sample) {
            values = SampledValues(in, table, columns[k]);
        }
        if (values > facts.Values) facts.Values = values;
    }
    return facts;
}

// Ranks the candidate PlanJoin has just planned, its sides in in.Joins.Sides. The estimate is
// the product of the sides' items over the larger of the sides' distinct key values where one
// is known (the rows of a table whose key is unique, or as sampled under a non-unique index),
// else the product itself. A join that by that estimate makes no more tuples than its larger
// side counts as one on a unique key.
JoinRank RankJoin(Interpreter& in, const JoinCandidate& c) {
    const JoinSide& a = in.Joins.Sides[0];
    const JoinSide& b = in.Joins.Sides[1];
    const bool multi = (c.StrategyFlags & JOIN_MULTI_COLUMN) != 0;
    const bool predicate = (c.StrategyFlags & JOIN_PREDICATE) != 0;
    const bool sample = !predicate && (a.Size >= kSampledSideRows || b.Size >= kSampledSideRows);
    const SideFacts fa = FactsOf(in, a, multi, sample), fb = FactsOf(in, b, multi, sample);
    JoinRank rank{c.Priority, JOIN_ANY, fa.Items * fb.Items, {0, 0}, &c};
    const double values = predicate ? 0 : fa.Values > fb.Values ? fa.Values : fb.Values;
    if (values > 0) rank.Estimate /= values;
    if (a.Location == JOIN_IN_TUPLE_SET && b.Location == JOIN_IN_TUPLE_SET && a.TupleSet == b.TupleSet) {
        rank.Class = JOIN_ONLY_DROPS;
        rank.Estimate = fa.Items;
    } else if (fa.Items == 0 || fb.Items == 0) {
        rank.Class = JOIN_ONLY_DROPS;
    } else if (!predicate && ((fa.UniqueKey && fa.RowsOnce) || (fb.UniqueKey && fb.RowsOnce) ||
                              (values > 0 && rank.Estimate <= (fa.Items > fb.Items ? fa.Items : fb.Items)))) {
        rank.Class = JOIN_ON_UNIQUE_KEY;
    }
    // The key names the lower slot's side first, so that either way "=" is written gives it.
    const JoinSide& low = a.Ref->Slot < b.Ref->Slot ? a : b;
    const JoinSide& high = &low == &a ? b : a;
    const uint64_t kind = predicate ? 2 : multi ? 1 : 0;
    rank.Key[0] = uint64_t{static_cast<uint32_t>(low.Ref->Slot)} << 40 | uint64_t{static_cast<uint32_t>(high.Ref->Slot)} << 8 | kind;
    if (kind == 0) rank.Key[1] = uint64_t{low.Ref->Column} << 32 | high.Ref->Column;
    return rank;
}

// Orders two predicates between the same slots by their words: each operand by its token's
// type, slot, column and value, each other word by itself; -1, 0 or 1.
int ComparePredicates(const JoinCandidate& x, const JoinCandidate& y) {
    const uintptr_t push = HandlerWord(OP_PUSH);
    const uintptr_t *p = x.CodeStart, *q = y.CodeStart;
    for (; p <= x.CodeEnd && q <= y.CodeEnd; ++p, ++q) {
        if (*p != *q) return *p < *q ? -1 : 1;
        if (*p != push) continue;
        const auto* t = reinterpret_cast<const TokenRecord*>(*++p);
        const auto* u = reinterpret_cast<const TokenRecord*>(*++q);
        if (t == u) continue;
        if (t == nullptr || u == nullptr) return t == nullptr ? -1 : 1;
        const int64_t tv[] = {t->Type, t->Slot, t->Column, t->IntValue, t->Length};
        const int64_t uv[] = {u->Type, u->Slot, u->Column, u->IntValue, u->Length};
        for (size_t i = 0; i < sizeof tv / sizeof tv[0]; ++i)
            if (tv[i] != uv[i]) return tv[i] < uv[i] ? -1 : 1;
        if (t->DoubleValue != u->DoubleValue) return t->DoubleValue < u->DoubleValue ? -1 : 1;
        if (t->Length > 0 && t->Text != nullptr && u->Text != nullptr)
            if (int d = std::memcmp(t->Text, u->Text, t->Length); d != 0) return d < 0 ? -1 : 1;
    }
    return (p <= x.CodeEnd) - (q <= y.CodeEnd);
}

// Whether x runs before y.
bool RanksBefore(const JoinRank& x, const JoinRank& y) {
    if (x.Priority != y.Priority) return x.Priority > y.Priority;
    if (x.Priority != kInnerJoinPriority) return false;  // outer joins: as they stand
    if (x.Class != y.Class) return x.Class < y.Class;
    if (x.Estimate != y.Estimate) return x.Estimate < y.Estimate;
    for (size_t k = 0; k < 2; ++k)
        if (x.Key[k] != y.Key[k]) return x.Key[k] < y.Key[k];
    return (x.Key[0] & 0xFF) == 2 && ComparePredicates(*x.Candidate, *y.Candidate) < 0;
}

thread_local JoinTrace* Trace = nullptr;

void NoteJoin(Interpreter& in, const JoinCandidate& c) {
    if (Trace == nullptr || Trace->Count == kJoinTraceSteps) return;
    const TokenRecord* a = in.Joins.Sides[0].Ref;
    const TokenRecord* b = in.Joins.Sides[1].Ref;
    Trace->Steps[Trace->Count++] = JoinTraceStep{a->Slot, a->Column, b->Slot, b->Column, c.StrategyFlags};
}

bool RunJoin(Interpreter& in, JoinCandidate& c) {
    if (c.StrategyFlags & JOIN_PREDICATE) return ExecPredicateJoin(in, c);
    if (c.StrategyFlags & JOIN_MULTI_COLUMN) return ExecMultiColumnEquiJoin(in, c);
    return ExecEquiJoin(in, c);
}

}  // namespace

void SetJoinTrace(JoinTrace* trace) { Trace = trace; }

int32_t OpRunJoins(Interpreter& in) {
    std::memset(in.Joins.Candidates, 0, sizeof in.Joins.Candidates);
    in.Joins.SampledCount = 0;
    const uintptr_t end = HandlerWord(OP_END);
    uint32_t count = 0;
    const uintptr_t* pc = in.ProgramCounter;
    // Each candidate stands between an opening and a closing OP_END; an OP_END that a zero
    // word or another OP_END follows ends the statement, not a candidate.
    while (pc[0] == end && pc[1] != 0 && pc[1] != end) {
        if (count == kJoinCandidateCount) return in.FailRun(ERR_INTERPRETER_OPERAND);
        const uintptr_t* close = BlockEnd(pc + 1);
        in.Joins.Candidates[count].CodeStart = pc + 1;
        in.Joins.Candidates[count].CodeEnd = close - 1;
        ++count;
        pc = close + 1;
    }
    for (;;) {
        int32_t best = -1;
        JoinRank bound{};
        for (uint32_t i = 0; i < count; ++i) {
            JoinCandidate& c = in.Joins.Candidates[i];
            if (c.CodeStart == nullptr) continue;
            if (!PlanJoin(in, c, JOIN_FROM_WHERE)) return 0;
            const JoinRank rank = RankJoin(in, c);
            if (best < 0 || RanksBefore(rank, bound)) {
                bound = rank;
                best = static_cast<int32_t>(i);
            }
        }
        if (best < 0) break;
        JoinCandidate& chosen = in.Joins.Candidates[best];
        // The sides are those of the candidate planned last; the chosen one plans again.
        if (!PlanJoin(in, chosen, JOIN_FROM_WHERE)) return 0;
        NoteJoin(in, chosen);
        bool ran = RunJoin(in, chosen);
        chosen.CodeStart = nullptr;
        if (!ran || in.RunError != 0) {
            if (in.RunError == 0) in.RunError = ERR_OUT_OF_LOCAL_MEMORY;
            return 0;
        }
    }
    in.ProgramCounter = pc;
    return 1;
}

int32_t OpEquiJoin(Interpreter& in) {
    auto* second = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* first = reinterpret_cast<TokenRecord*>(in.PopValue());
    in.Joins.Sides[0] = JoinSide{first, 0, 0, 0};
    in.Joins.Sides[1] = JoinSide{second, 0, 0, 0};
    JoinCandidate& c = in.Joins.Candidates[0];
    c = JoinCandidate{};
    if (!PlanJoin(in, c, JOIN_FROM_ON)) return 0;
    NoteJoin(in, c);
    // A pair runs alone, unless the builder packed the pairs of an outer join's ON between two
    // tables into its operands: those must hold together for a row to find its partner.
    c.StrategyFlags &= ~static_cast<uint32_t>(JOIN_PREDICATE);
    bool joined = (c.StrategyFlags & JOIN_MULTI_COLUMN) ? ExecMultiColumnEquiJoin(in, c) : ExecEquiJoin(in, c);
    if (!joined) {
        if (in.RunError == 0) in.RunError = ERR_OUT_OF_LOCAL_MEMORY;
        return 0;
    }
    return 1;
}

int32_t OpPredicateJoin(Interpreter& in) {
    std::memset(in.Joins.Candidates, 0, sizeof in.Joins.Candidates);
    JoinCandidate& c = in.Joins.Candidates[0];
    c.CodeStart = in.ProgramCounter;
    c.CodeEnd = BlockEnd(in.ProgramCounter);
    const uintptr_t* after = c.CodeEnd + 1;
    if (!PlanJoin(in, c, JOIN_FROM_ON)) return 0;
    NoteJoin(in, c);
    bool joined = ExecPredicateJoin(in, c);
    in.ProgramCounter = after;
    if (!joined || in.RunError != 0) {
        if (in.RunError == 0) in.RunError = ERR_OUT_OF_LOCAL_MEMORY;
        return 0;
    }
    return 1;
}

}  // namespace qarn
