// Join planning and the join rounds: the candidates that follow OP_RUN_JOINS, their scores, the
// order in which they run, and the single joins of an ON clause. Each round plans every
// remaining candidate again, because the join before it changed where the sides' rows stand.
#include <bit>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "parser/opcode_table.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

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
    double priority = outer != 0 ? 0.0 : -1.0;
    if (!(flags & JOIN_PREDICATE) && (a.Ref->ExtraFlags & TX_MULTI_KEY) && (b.Ref->ExtraFlags & TX_MULTI_KEY) &&
        (a.Ref->IntValue & 0xFF) != 0 && (b.Ref->IntValue & 0xFF) != 0) {
        flags |= JOIN_MULTI_COLUMN;
        uint32_t columns = a.Ref->Descriptor->ColumnCount;
        uint64_t mask = columns >= 64 ? ~uint64_t{0} : (uint64_t{1} << columns) - 1;
        priority = static_cast<double>(std::popcount(static_cast<uint64_t>(a.Ref->IntValue) & mask));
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
    // An inner join extends the tuple set it meets in place.
    if (!keepA && !keepB && in.Joins.Sides[0].Location != JOIN_IN_TUPLE_SET &&
        in.Joins.Sides[1].Location == JOIN_IN_TUPLE_SET)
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

bool RunJoin(Interpreter& in, JoinCandidate& c) {
    if (c.StrategyFlags & JOIN_PREDICATE) return ExecPredicateJoin(in, c);
    if (c.StrategyFlags & JOIN_MULTI_COLUMN) return ExecMultiColumnEquiJoin(in, c);
    return ExecEquiJoin(in, c);
}

}  // namespace

int32_t OpRunJoins(Interpreter& in) {
    std::memset(in.Joins.Candidates, 0, sizeof in.Joins.Candidates);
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
        double bound = -1e257;
        for (uint32_t i = 0; i < count; ++i) {
            JoinCandidate& c = in.Joins.Candidates[i];
            if (c.CodeStart == nullptr) continue;
            if (!PlanJoin(in, c, JOIN_FROM_WHERE)) return 0;
            if (c.Priority > bound) {
                bound = c.Priority;
                best = static_cast<int32_t>(i);
            }
        }
        if (best < 0) break;
        JoinCandidate& chosen = in.Joins.Candidates[best];
        // The sides are those of the candidate planned last; the chosen one plans again.
        if (!PlanJoin(in, chosen, JOIN_FROM_WHERE)) return 0;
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
    bool joined = ExecPredicateJoin(in, c);
    in.ProgramCounter = after;
    if (!joined || in.RunError != 0) {
        if (in.RunError == 0) in.RunError = ERR_OUT_OF_LOCAL_MEMORY;
        return 0;
    }
    return 1;
}

}  // namespace qarn
