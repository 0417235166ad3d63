// The aggregate handlers COUNT, AVG, SUM, MIN and MAX over the rows of the current result: the
// whole result, or one group's rows while a grouping handler runs the select list. Over a
// column they read the column of every tuple; over an expression they run the argument's code
// again for every tuple. Their results are records of the Aggregates.Temps, which the
// re-runs of later aggregates (that reset the Temporaries) cannot overwrite.
#include "interp/aggregates.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/row_access.h"
#include "interp/value_order.h"
#include "parser/opcode_table.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

constexpr double kMinStart = 1e257;
constexpr double kMaxStart = -1e257;

// The running state of one aggregate: the sum and count for COUNT, SUM and AVG, the extremes
// of each kind for MIN and MAX.
struct Accumulator {
    uint64_t Rows = 0;
    double Sum = 0.0;
    int64_t Int;
    double Double;
    int32_t LastKind = 0;  // TK_INTEGER_LITERAL or TK_FLOAT_LITERAL of the result, 0 none

    explicit Accumulator(bool minimum)
        : Int(minimum ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min()),
          Double(minimum ? kMinStart : kMaxStart) {}

    void TakeInt(bool minimum, int64_t v) {
        if (minimum ? v < Int : v > Int) Int = v;
        LastKind = TK_INTEGER_LITERAL;
    }
    void TakeDouble(bool minimum, double v) {
        if (minimum ? v < Double : v > Double) Double = v;
        LastKind = TK_FLOAT_LITERAL;
    }
    // An expression's value, of either number kind: the extreme is the smallest (largest) value
    // of them all, compared by value, and keeps its own kind. LastKind is the extreme's.
    void TakeValue(bool minimum, int32_t kind, int64_t i, double d) {
        int32_t order = 0;
        if (LastKind == 0) {
            order = minimum ? -1 : 1;
        } else if (kind == TK_INTEGER_LITERAL) {
            order = LastKind == TK_INTEGER_LITERAL ? OrderOfInts(i, Int) : OrderOfIntAndDouble(i, Double);
        } else {
            order = LastKind == TK_INTEGER_LITERAL ? OrderOfDoubleAndInt(d, Int) : OrderOfDoubles(d, Double);
        }
        if (order == kUnordered || (minimum ? order >= 0 : order <= 0)) return;
        LastKind = kind;
        if (kind == TK_INTEGER_LITERAL) Int = i;
        else Double = d;
    }
};

// The result of an accumulated aggregate. AVG over no value gives 0.0 and 0, whether the rows
// are missing or all NULL: there is nothing to divide by.
void StoreResult(Interpreter::AggregateKind kind, const Accumulator& a, TokenRecord* r) {
    switch (kind) {
        case Interpreter::AGG_COUNT:
            SetInteger(r, static_cast<int64_t>(a.Rows));
            break;
        case Interpreter::AGG_SUM:
            SetDouble(r, a.Sum);
            break;
        case Interpreter::AGG_AVG:
            if (a.Rows == 0) {
                SetDouble(r, 0.0);
                break;
            }
            r->Type = TK_FLOAT_LITERAL;
            r->DoubleValue = a.Sum / static_cast<double>(a.Rows);
            r->IntValue = TruncateToInt64(a.Sum) / static_cast<int64_t>(a.Rows);
            break;
        case Interpreter::AGG_MIN: case Interpreter::AGG_MAX:
            if (a.LastKind == TK_INTEGER_LITERAL)
                SetInteger(r, a.Int);
            else if (a.LastKind == TK_FLOAT_LITERAL)
                SetDouble(r, a.Double);
            else
                r->Type = TK_NULL;  // no number met: no defined value
            break;
    }
}

// Where the value that the words from code up to end leave on top begins. The words may
// start with the rest of an item that computes on an earlier aggregate's value (the "-" of
// "100 - COUNT(*)"), which takes values from before code: a value made of those begins
// before code too. Words that cannot be read this way, or a value from before code, give
// code itself.
const uintptr_t* ArgumentStart(const uintptr_t* code, const uintptr_t* end) {
    const uintptr_t* starts[kValueStackEntries];
    int32_t depth = 0;
    const uintptr_t push = HandlerWord(OP_PUSH);
    for (const uintptr_t* w = code; w < end; ++w) {
        if (*w == push) {
            if (depth >= static_cast<int32_t>(kValueStackEntries)) return code;
            starts[depth++] = w++;
            continue;
        }
        const int32_t op = OpcodeOfHandler(*w);
        const int32_t taken = op < 0 ? -1 : OperandsTaken(static_cast<uintptr_t>(op));
        if (taken < 0) return code;
        if (taken == 0) continue;
        if (taken > depth) {
            depth = 0;
            starts[depth++] = nullptr;
            continue;
        }
        depth -= taken - 1;
    }
    return depth > 0 && starts[depth - 1] != nullptr ? starts[depth - 1] : code;
}

TokenRecord* TakeAggregateTemp(Interpreter& in) {
    if (in.Aggregates.TempCount == kAggregateTempCount) {
        in.Fail(ERR_TEMPORARIES_EXHAUSTED);
        return nullptr;
    }
    TokenRecord* r = &in.Aggregates.Temps[in.Aggregates.TempCount++];
    *r = TokenRecord{};
    return r;
}

bool AggregateColumn(Interpreter& in, Interpreter::AggregateKind kind, const TokenRecord& column, TokenRecord* result) {
    const bool minimum = kind == Interpreter::AGG_MIN;
    Accumulator a(minimum);
    const RowSet* set = in.ResultSet;
    if (column.Type == TK_ALL_COLUMNS) {
        if (kind != Interpreter::AGG_COUNT) return in.Fail(ERR_INTERPRETER_OPERAND);
        a.Rows = set != nullptr ? set->Nodes.Count : 0;
        StoreResult(kind, a, result);
        return true;
    }
    if (column.Descriptor == nullptr || column.Column >= kMaxColumns) return in.Fail(ERR_INTERPRETER_OPERAND);
    // A column of this statement is read from its slot of each tuple; one of an enclosing
    // statement has the same row for all of them.
    bool outer = column.Slot < 0;
    if (!outer && static_cast<uint64_t>(column.Slot + 1) * sizeof(StoredRow*) > in.TuplePayloadSize)
        return in.Fail(ERR_INTERPRETER_OPERAND);
    const uint32_t cls = Interpreter::StorageClassOf(column), offset = Interpreter::FieldOffsetOf(column);
    // MIN and MAX of a number column give its class's start value when no row has one.
    if (cls == SC_INT64 || cls == SC_COUNTER) a.LastKind = TK_INTEGER_LITERAL;
    if (cls == SC_DOUBLE) a.LastKind = TK_FLOAT_LITERAL;
    for (RowNode* node = set != nullptr ? set->Nodes.First : nullptr; node != nullptr; node = node->Next) {
        const StoredRow* row = outer ? in.CurrentRowOf(column) : TupleRows(node)[column.Slot];
        if (row == nullptr || RowIsNull(row, column.Column)) continue;
        ++a.Rows;
        if (kind == Interpreter::AGG_COUNT) continue;
        switch (cls) {
            case SC_INT64: case SC_COUNTER: {
                int64_t v = RowGetInt64(row, offset);
                a.Sum += static_cast<double>(v);
                a.TakeInt(minimum, v);
                break;
            }
            case SC_DOUBLE: {
                double v = RowGetDouble(row, offset);
                a.Sum += v;
                a.TakeDouble(minimum, v);
                break;
            }
            default:
                break;
        }
    }
    StoreResult(kind, a, result);
    return true;
}

}  // namespace

// The argument's code begins where its value does after Aggregates.ArgumentsFrom and ends at this
// aggregate's own word, which stands as OP_END while the code runs once per tuple. The word, the value stack and the
// values on it, the temporaries in use and the current rows are all put back on every exit,
// so a failed run leaves the program as it was built and the items before this one as they
// were.
namespace {

bool AggregateExpression(Interpreter& in, Interpreter::AggregateKind kind, TokenRecord* result) {
    const bool minimum = kind == Interpreter::AGG_MIN;
    Accumulator a(minimum);
    RowSet* set = in.ResultSet;
    auto* self = const_cast<uintptr_t*>(in.ProgramCounter - 1);
    const uintptr_t word = *self;
    if (in.Aggregates.ArgumentsFrom == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    const uintptr_t* code = ArgumentStart(in.Aggregates.ArgumentsFrom, self);
    uintptr_t* const stack = in.StackTop;
    const size_t depth = static_cast<size_t>(stack - in.ValueStack);
    uintptr_t below[kValueStackEntries];
    std::memcpy(below, in.ValueStack, depth * sizeof(uintptr_t));
    const uint32_t temporaries = in.TemporaryCount;
    StoredRow* rows[2 * kMaxTableSlots];
    std::memcpy(rows, in.RowPointers, sizeof rows);
    const uint32_t slots = set != nullptr ? static_cast<uint32_t>(set->SlotCount) : 0;

    *self = HandlerWord(OP_END);
    bool ok = true;
    for (RowNode* node = set != nullptr ? set->Nodes.First : nullptr; ok && node != nullptr; node = node->Next) {
        for (uint32_t s = 0; s < slots && s < kMaxTableSlots && (s + 1) * sizeof(StoredRow*) <= in.TuplePayloadSize;
             ++s)
            in.SetCurrentRow(s, TupleRows(node)[s]);
        // Where the argument's start is not found, the code begins with the words of an item
        // before it (the "* 2" of "COUNT(*) * 2"), which run again on the values below: the
        // run takes its temporaries above theirs and the values are put back.
        in.TemporaryCount = temporaries;
        in.Subselects.ValueIndex = in.Subselects.SetIndex = 0;
        if (in.RunCodeKeepTemps(code) == 0) {
            ok = false;
            break;
        }
        const auto* value = in.StackTop != stack ? reinterpret_cast<const TokenRecord*>(*(in.StackTop - 1)) : nullptr;
        std::memcpy(in.ValueStack, below, depth * sizeof(uintptr_t));
        in.StackTop = stack;
        if (value == nullptr) {
            ok = in.Fail(ERR_INTERPRETER_OPERAND);
            break;
        }
        // A NULL value takes no part, as a NULL column does: COUNT counts the values there
        // are, AVG divides by them.
        if (value->Type == TK_NULL) continue;
        ++a.Rows;
        if (kind == Interpreter::AGG_COUNT) continue;
        switch (value->Type) {
            case TK_INTEGER_LITERAL: case TK_BOOLEAN_LITERAL:  // a truth value counts as 1 or 0
                a.Sum += static_cast<double>(value->IntValue);
                a.TakeValue(minimum, TK_INTEGER_LITERAL, value->IntValue, 0);
                break;
            case TK_FLOAT_LITERAL:
                a.Sum += value->DoubleValue;
                a.TakeValue(minimum, TK_FLOAT_LITERAL, 0, value->DoubleValue);
                break;
            default:
                // A value of no number kind takes no part in MIN and MAX.
                a.Sum += value->DoubleValue;
                break;
        }
    }
    *self = word;
    std::memcpy(in.ValueStack, below, depth * sizeof(uintptr_t));
    in.StackTop = stack;
    in.TemporaryCount = temporaries;
    std::memcpy(in.RowPointers, rows, sizeof rows);
    if (!ok) return false;
    StoreResult(kind, a, result);
    return true;
}

}  // namespace

int32_t RunAggregate(Interpreter& in, int32_t kindNumber) {
    const auto kind = static_cast<Interpreter::AggregateKind>(kindNumber);
    auto* operand = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (operand == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    TokenRecord* result = TakeAggregateTemp(in);
    if (result == nullptr) return 0;
    bool column = operand->Type == TK_IDENTIFIER || operand->Type == TK_ALL_COLUMNS;
    if (!(column ? AggregateColumn(in, kind, *operand, result) : AggregateExpression(in, kind, result))) return 0;
    in.Aggregates.Found = 1;
    // The argument of the next aggregate starts after this one.
    in.Aggregates.ArgumentsFrom = in.ProgramCounter;
    return in.PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
}

}  // namespace qarn
