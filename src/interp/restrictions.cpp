// Single-table restrictions: each narrows the row list of one table slot. The first
// restriction of a slot fills the list from the table (through an index for =, IN and the
// ranges of <, <=, >=, > and BETWEEN when the column has one), later ones filter the list in
// place. Value operands may be literals, the enclosing statement's columns (read from its
// current row) or columns of the same row (compared row by row); operand records are never
// written to.
#include "interp/restrictions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/subselects.h"
#include "interp/value_view.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "util/like_pattern.h"

namespace qarn {
namespace {

// The column a restriction narrows and the list of its slot.
struct Target {
    const TokenRecord* Column;
    TableDescriptor* Table;
    uint32_t Number, Offset, Class;
    SlotRowList* List;
    bool First;  // the slot's list is not restricted yet
};

// A value operand: a value record, a column of the row under test, or a NULL read from an
// enclosing row.
struct Operand {
    enum Kind { VALUE, SAME_ROW, LOADED_NULL } Kind;
    const TokenRecord* Value;
    uint32_t Number, Offset, Class;
    ValueView Fixed;  // a value's view, read once by the target column's class
};

Operand ValueOperand(const TokenRecord* value, uint32_t targetClass) {
    return Operand{Operand::VALUE, value, 0, 0, 0, ViewOfValue(*value, targetClass)};
}

constexpr uint32_t kMaxInValues = 256;

bool IsSubselect(const TokenRecord* t) { return t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT; }

bool ResolveTarget(Interpreter& in, const TokenRecord* column, Target* target) {
    if (column == nullptr || column->Type != TK_IDENTIFIER || column->Descriptor == nullptr ||
        column->Slot < 0 || static_cast<uint32_t>(column->Slot) >= kMaxTableSlots || column->Column >= kMaxColumns)
        return in.Fail(ERR_INTERPRETER_OPERAND);
    target->Column = column;
    target->Table = column->Descriptor;
    target->Number = column->Column;
    target->Offset = Interpreter::FieldOffsetOf(*column);
    target->Class = Interpreter::StorageClassOf(*column);
    target->List = &in.SlotRows[column->Slot];
    target->First = target->List->Table != target->Table;
    return true;
}

// The value of another row's column in a temporary: the row of an enclosing statement, or of
// another slot of this one.
bool LoadColumnValue(Interpreter& in, const TokenRecord& ref, uint32_t targetClass, Operand* out) {
    const StoredRow* row = in.CurrentRowOf(ref);
    uint32_t cls = Interpreter::StorageClassOf(ref);
    if (row == nullptr || RowIsNull(row, ref.Column) || cls == SC_BLOB) {
        out->Kind = Operand::LOADED_NULL;
        return true;
    }
    TokenRecord* value = in.TakeTemporary();
    if (value == nullptr) return false;
    ValueView view = ViewOfColumn(row, ref.Column, Interpreter::FieldOffsetOf(ref), cls);
    switch (view.Kind) {
        case VIEW_INT:
            value->Type = cls == SC_BOOL ? TK_BOOLEAN_LITERAL : TK_INTEGER_LITERAL;
            value->IntValue = view.Int;
            value->DoubleValue = static_cast<double>(view.Int);
            break;
        case VIEW_DOUBLE:
            value->Type = TK_FLOAT_LITERAL;
            value->DoubleValue = view.Double;
            value->IntValue = std::isfinite(view.Double) && std::fabs(view.Double) < 9.2e18
                                  ? static_cast<int64_t>(view.Double) : 0;
            break;
        default:
            value->Type = TK_STRING_LITERAL;
            value->Text = const_cast<char*>(view.Text);
            value->Length = view.Length;
            break;
    }
    *out = ValueOperand(value, targetClass);
    return true;
}

bool ResolveOperand(Interpreter& in, const TokenRecord* value, const Target& target, Operand* out) {
    if (value == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    // A scalar subselect gives a value of the column's class; NULL qualifies no row.
    if (IsSubselect(value)) {
        const TokenRecord* result = nullptr;
        if (!ScalarSubselectValue(in, *value, target.Class, &result)) return false;
        if (result->Type == TK_NULL)
            *out = Operand{Operand::LOADED_NULL, nullptr, 0, 0, 0, ValueView{}};
        else
            *out = ValueOperand(result, target.Class);
        return true;
    }
    if (value->Type != TK_IDENTIFIER) {
        *out = ValueOperand(value, target.Class);
        return true;
    }
    if (value->Descriptor == nullptr || value->Column >= kMaxColumns) return in.Fail(ERR_INTERPRETER_OPERAND);
    if (value->Slot == target.Column->Slot) {
        *out = Operand{Operand::SAME_ROW, nullptr, value->Column, Interpreter::FieldOffsetOf(*value),
                       Interpreter::StorageClassOf(*value), ValueView{}};
        return true;
    }
    return LoadColumnValue(in, *value, target.Class, out);
}

// The column and the value operand of a two-operand restriction, the value on top.
bool PopColumnAndValue(Interpreter& in, Target* target, Operand* value) {
    auto* valueRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* columnRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    return ResolveTarget(in, columnRecord, target) && ResolveOperand(in, valueRecord, *target, value);
}

bool IsNullValue(const Operand& operand) {
    return operand.Kind == Operand::LOADED_NULL || (operand.Kind == Operand::VALUE && operand.Value->Type == TK_NULL);
}

// The operand's view for a row; false when it is NULL there.
bool OperandView(const Operand& operand, const StoredRow* row, ValueView* view) {
    if (operand.Kind == Operand::SAME_ROW) {
        if (RowIsNull(row, operand.Number)) return false;
        *view = ViewOfColumn(row, operand.Number, operand.Offset, operand.Class);
        return true;
    }
    if (IsNullValue(operand)) return false;
    *view = operand.Fixed;
    return true;
}

// Whether a row's column stands in the relation to the operand. A NULL column stands in none,
// <> included, as in every other form of the comparison: whether a statement's term runs as a
// restriction or row by row must not change its rows. A blob column stands in none either.
bool Qualifies(const Target& t, const StoredRow* row, int32_t op, const Operand& operand) {
    if (t.Class == SC_BLOB || RowIsNull(row, t.Number)) return false;
    ValueView value;
    if (!OperandView(operand, row, &value)) return false;
    ValueView column = ViewOfColumn(row, t.Number, t.Offset, t.Class);
    if (op == TK_NE) return !ViewHolds(column, value, TK_EQ);
    return ViewHolds(column, value, op);
}

// Fills the list from the table on a first restriction, else keeps the qualifying rows of the
// list in place; then gives back the room a long list no longer needs.
template <class Keep>
bool Narrow(Interpreter& in, const Target& t, Keep keep) {
    SlotRowList& list = *t.List;
    if (t.First) {
        ReleaseSlotRowList(list);
        list.Table = t.Table;
        // One store for the whole walk: the facade would find it again for every row.
        const TableStore store = StoreOf(t.Table);
        for (StoredRow* row = store.FirstRow(t.Table); row != nullptr; row = store.NextRow(t.Table, row)) {
            int k = keep(row);
            if (k < 0) return false;
            if (k > 0 && !AppendSlotRow(list, row)) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        }
    } else {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.Count; ++i) {
            int k = keep(list.Rows[i]);
            if (k < 0) return false;
            if (k > 0) list.Rows[kept++] = list.Rows[i];
        }
        list.Count = kept;
    }
    ShrinkSlotRowList(list);
    return true;
}

// No row qualifies.
void Empty(const Target& t) {
    ReleaseSlotRowList(*t.List);
    t.List->Table = t.Table;
}

bool HasIndex(const Target& t) {
    uint32_t kind = t.Column->IndexKind;
    return (kind == 2 && ColumnSetHas(t.Table->UniqueSet, t.Number)) ||
           (kind == 3 && ColumnSetHas(t.Table->MultiSet, t.Number));
}

// Appends the rows an index gives for a value, keeping only rows that equal it: index keys
// hold texts up to a zero byte and doubles to six decimals, and 0.0 and -0.0 are two keys.
bool AppendIndexRows(Interpreter& in, const Target& t, const TokenRecord& value) {
    Operand operand = ValueOperand(&value, t.Class);
    ValueView view = operand.Fixed;
    // Only the probe's fields, not the whole value record, are copied.
    KeyProbe probes[2] = {ProbeOf(value), ProbeOf(value)};
    int probeCount = 1;
    if ((t.Class == SC_INT64 || t.Class == SC_COUNTER) && view.Kind == VIEW_DOUBLE) {
        if (!(std::trunc(view.Double) == view.Double)) return true;  // no integer equals a fraction
    }
    if (t.Class == SC_DOUBLE && view.Kind == VIEW_DOUBLE && view.Double == 0) {
        probes[0].DoubleValue = 0.0;
        probes[1].DoubleValue = -0.0;
        probeCount = 2;
    }
    SlotRowList& list = *t.List;
    for (int p = 0; p < probeCount; ++p) {
        if (t.Column->IndexKind == 2) {
            StoredRow* row = LookupUniqueKey(t.Table, t.Number, probes[p]);
            // A unique key gives a row per probe, and two probes at most.
            if (row != nullptr && Qualifies(t, row, TK_EQ, operand) &&
                !(ReserveSlotRows(list, 2) && AppendSlotRow(list, row)))
                return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            continue;
        }
        uint32_t count = 0;
        int error = 0;
        StoredRow** rows = LookupIndexRows(t.Table, t.Number, probes[p], &count, &error);
        if (rows == nullptr && error != 0) return in.Fail(static_cast<uint32_t>(error));
        if (probeCount == 1 && list.Rows == nullptr && list.Count == 0) {
            // The lookup's array becomes the list, its qualifying rows kept in their order.
            uint32_t kept = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (Qualifies(t, rows[i], TK_EQ, operand)) rows[kept++] = rows[i];
            if (kept == 0) {
                LocalStoreFree(rows);
                continue;
            }
            AdoptSlotRows(list, rows, kept);
            continue;
        }
        bool ok = true;
        for (uint32_t i = 0; ok && i < count; ++i)
            if (Qualifies(t, rows[i], TK_EQ, operand)) ok = AppendSlotRow(list, rows[i]);
        LocalStoreFree(rows);
        if (!ok) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    return true;
}

// Ranges through the index. A first restriction of a slot by <, <=, >=, > or BETWEEN on a
// column with a single-column index takes the rows of the index's keys in the range, each
// then tested as a scan tests it; the rows come in the keys' order, not the table's. Served
// are the classes whose keys sort as their values (integers, counters, doubles, texts), in
// tables whose rows have no order of their own to keep (an XML table's are its documents').
bool ServesRange(const Target& t) {
    if (!t.First || !HasIndex(t) || (t.Table->KindFlags & TABLE_KIND_XML) != 0) return false;
    return t.Class == SC_INT64 || t.Class == SC_COUNTER || t.Class == SC_DOUBLE || t.Class == SC_STRING;
}

// A range that finds more rows than this share of the table is left for the scan: the walk
// pays for each row it finds some fifteen times what the scan pays for each row it reads (1M
// rows: a range of 1% of them takes a third of the scan's time, one of 6% as long), and giving
// up at 3% adds at most half a scan to a range that the scan then serves.
constexpr uint32_t kRangeShareOfTable = 32;

struct RangeBounds {
    KeyRange Keys;
    bool Empty;
};

RangeBounds OpenRange() {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const KeyRange all{INT64_MIN, INT64_MAX, -kInfinity, kInfinity, nullptr, 0, true, nullptr, 0, true};
    return RangeBounds{all, false};
}

// Narrows the range to the keys of the rows that can stand in relation op (TK_LT, TK_LE, TK_GE,
// TK_GT) to a value of the column's class: exactly for integers; for doubles and texts the
// keys also hold a few rows that do not (six decimals, the NULL key), which the test of each
// row leaves out.
void NarrowRange(RangeBounds& range, uint32_t storageClass, int32_t op, const ValueView& value) {
    KeyRange& keys = range.Keys;
    const bool below = op == TK_LT || op == TK_LE;   // the value bounds the column from above
    const bool included = op == TK_LE || op == TK_GE;
    if (storageClass == SC_STRING) {
        if (value.Kind != VIEW_TEXT) {
            range.Empty = true;
            return;
        }
        const char*& text = below ? keys.HighText : keys.LowText;
        uint32_t& length = below ? keys.HighLength : keys.LowLength;
        bool& in = below ? keys.HighIncluded : keys.LowIncluded;
        const int32_t order = text == nullptr ? (below ? -1 : 1) : OrderOfTexts(value.Text, value.Length, text, length);
        if (order == 0) in = in && included;
        if (order != 0 && (order < 0) == below) {
            text = value.Text != nullptr ? value.Text : "";
            length = value.Text != nullptr ? value.Length : 0;
            in = included;
        }
        return;
    }
    if (value.Kind != VIEW_INT && value.Kind != VIEW_DOUBLE) {
        range.Empty = true;
        return;
    }
    if (value.Kind == VIEW_DOUBLE && std::isnan(value.Double)) {
        range.Empty = true;
        return;
    }
    if (storageClass == SC_DOUBLE) {
        const double bound = value.Kind == VIEW_INT ? static_cast<double>(value.Int) : value.Double;
        if (below) keys.HighReal = std::min(keys.HighReal, bound);
        else keys.LowReal = std::max(keys.LowReal, bound);
        return;
    }
    // An integer column against a double: the integers around it, the test decides.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    int64_t bound;
    if (value.Kind == VIEW_INT) {
        bound = value.Int;
        if (!included) {
            if (bound == (below ? INT64_MIN : INT64_MAX)) {
                range.Empty = true;
                return;
            }
            bound += below ? -1 : 1;
        }
    } else if (value.Double >= kTwoTo63 || value.Double < -kTwoTo63) {
        if ((value.Double >= kTwoTo63) != below) range.Empty = true;
        return;
    } else {
        bound = static_cast<int64_t>(below ? std::ceil(value.Double) : std::floor(value.Double));
    }
    if (below) keys.HighInt = std::min(keys.HighInt, bound);
    else keys.LowInt = std::max(keys.LowInt, bound);
}

bool RangeIsEmpty(const RangeBounds& range, uint32_t storageClass) {
    const KeyRange& keys = range.Keys;
    if (range.Empty) return true;
    if (storageClass == SC_DOUBLE) return !(keys.LowReal <= keys.HighReal);
    if (storageClass != SC_STRING) return keys.LowInt > keys.HighInt;
    if (keys.LowText == nullptr || keys.HighText == nullptr) return false;
    const int32_t order = OrderOfTexts(keys.LowText, keys.LowLength, keys.HighText, keys.HighLength);
    return order > 0 || (order == 0 && !(keys.LowIncluded && keys.HighIncluded));
}

// A range is often written as two comparisons, c >= a AND c < b: when the next instruction is
// another such restriction of the same column by a value, its bound narrows the walk too. It
// still runs after, as the filter of what this one keeps.
void NarrowByNextRestriction(const Interpreter& in, const Target& t, RangeBounds& range) {
    const uintptr_t* next = in.ProgramCounter;
    const uintptr_t push = HandlerWord(OP_PUSH);
    if (next == nullptr || next[0] != push || next[2] != push) return;
    static const struct {
        uintptr_t Opcode;
        int32_t Op;
    } kForms[] = {{OP_RESTRICT_LT, TK_LT}, {OP_RESTRICT_LE, TK_LE}, {OP_RESTRICT_GE, TK_GE}, {OP_RESTRICT_GT, TK_GT}};
    int32_t op = 0;
    for (const auto& form : kForms)
        if (next[4] == HandlerWord(form.Opcode)) op = form.Op;
    const auto* column = reinterpret_cast<const TokenRecord*>(next[1]);
    const auto* value = reinterpret_cast<const TokenRecord*>(next[3]);
    if (op == 0 || column == nullptr || value == nullptr || column->Type != TK_IDENTIFIER ||
        column->Descriptor != t.Table || column->Slot != t.Column->Slot || column->Column != t.Number)
        return;
    if (value->Type != TK_INTEGER_LITERAL && value->Type != TK_FLOAT_LITERAL && value->Type != TK_STRING_LITERAL)
        return;
    NarrowRange(range, t.Class, op, ViewOfValue(*value, t.Class));
}

// Serves a first restriction from the index: 1 done, 0 failed, -1 left for the scan (too many
// rows). keep(row) tests each row as the scan would.
template <class Keep>
int32_t ServeRange(Interpreter& in, const Target& t, RangeBounds range, Keep keep) {
    NarrowByNextRestriction(in, t, range);
    void** found = nullptr;
    uint32_t count = 0;
    if (!RangeIsEmpty(range, t.Class)) {
        int error = 0;
        const uint32_t most = TableRowCount(t.Table) / kRangeShareOfTable;
        switch (ScanIndexRange(t.Table, t.Number, range.Keys, most, &found, &count, &error)) {
            case RANGE_TOO_MANY: return -1;
            case RANGE_FAILED: return in.FailRun(static_cast<uint32_t>(error));
            case RANGE_FOUND: break;
        }
    }
    SlotRowList& list = *t.List;
    ReleaseSlotRowList(list);
    list.Table = t.Table;
    auto** rows = reinterpret_cast<StoredRow**>(found);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (keep(rows[i])) rows[kept++] = rows[i];
    if (kept > 0) AdoptSlotRows(list, rows, kept);
    else if (rows != nullptr) LocalStoreFree(rows);
    ShrinkSlotRowList(list);
    return 1;
}

// Removes later duplicates from a list of values, by the column's class; classes without an
// equality leave no values.
uint32_t DedupeInListValues(const TokenRecord** values, uint32_t storageClass, uint32_t count) {
    if (storageClass != SC_INT64 && storageClass != SC_COUNTER && storageClass != SC_STRING &&
        storageClass != SC_DOUBLE)
        return 0;
    if (count < 2) return count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ValueView v = ViewOfValue(*values[i], storageClass);
        bool seen = false;
        for (uint32_t j = 0; j < kept && !seen; ++j) seen = ViewHolds(ViewOfValue(*values[j], storageClass), v, TK_EQ);
        if (!seen) values[kept++] = values[i];
    }
    return kept;
}

}  // namespace

int32_t OpSetFromTables(Interpreter& in) {
    uint32_t pairs = 0;
    while (in.StackTop != in.ValueStack) {
        uintptr_t outer = in.PopValue();
        if (outer == 0) break;
        if (pairs == kMaxTableSlots) return in.FailRun(ERR_INTERPRETER_OPERAND);
        in.SlotRowIndex[pairs] = static_cast<int32_t>(static_cast<intptr_t>(outer));
        in.SlotTables[pairs] = reinterpret_cast<TableDescriptor*>(in.PopValue());
        ReleaseSlotRowList(in.SlotRows[pairs]);
        ++pairs;
    }
    in.SlotCount = pairs;
    return 1;
}

int32_t RestrictCompare(Interpreter& in, int32_t op) {
    Target t;
    Operand value;
    if (!PopColumnAndValue(in, &t, &value)) return 0;

    if (value.Kind == Operand::LOADED_NULL) {
        Empty(t);
        return 1;
    }
    if (value.Kind == Operand::VALUE && value.Value->Type == TK_NULL) {
        if (op != TK_EQ) {
            Empty(t);
            return 1;
        }
        // IS NOT NULL carries 1; IS NULL and = NULL anything else.
        bool wantNull = value.Value->IntValue != 1;
        return Narrow(in, t, [&](const StoredRow* row) { return RowIsNull(row, t.Number) == wantNull ? 1 : 0; });
    }
    if (op == TK_EQ && t.First && value.Kind == Operand::VALUE && HasIndex(t)) {
        ReleaseSlotRowList(*t.List);
        t.List->Table = t.Table;
        if (!AppendIndexRows(in, t, *value.Value)) return 0;
        ShrinkSlotRowList(*t.List);
        return 1;
    }
    auto keep = [&](const StoredRow* row) { return Qualifies(t, row, op, value) ? 1 : 0; };
    if (op != TK_EQ && op != TK_NE && value.Kind == Operand::VALUE && ServesRange(t)) {
        RangeBounds range = OpenRange();
        NarrowRange(range, t.Class, op, value.Fixed);
        const int32_t served = ServeRange(in, t, range, keep);
        if (served >= 0) return served;
    }
    return Narrow(in, t, keep);
}

int32_t RestrictInList(Interpreter& in, int32_t negated) {
    // The column lies below its values, at the bottom of the stack or on a zero word: a list
    // value may be a column too.
    const TokenRecord* popped[kMaxInValues + 1];
    uint32_t count = 0;
    while (in.StackTop != in.ValueStack) {
        auto* record = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (record == nullptr) break;
        if (count == kMaxInValues + 1) return in.FailRun(ERR_TOO_MANY_IN_VALUES);
        popped[count++] = record;
    }
    const TokenRecord* columnRecord = count > 0 ? popped[--count] : nullptr;
    Target t;
    if (!ResolveTarget(in, columnRecord, &t)) return 0;
    // An IN subselect's rows are the list; with no rows IN keeps nothing and NOT IN every row.
    struct HeldList {
        SubselectList List{};
        ~HeldList() { ReleaseSubselectList(List); }
    } held;
    if (count > 0 && IsSubselect(popped[0])) {
        if (!FetchSubselectList(in, *popped[0], t.Class, &held.List)) return 0;
        if (held.List.NoRows) {
            if (!negated) Empty(t);
            return 1;
        }
        count = held.List.Count;
        for (uint32_t i = 0; i < count; ++i) popped[i] = &held.List.Values[i];
    }

    Operand operands[kMaxInValues];
    const TokenRecord* literals[kMaxInValues];
    uint32_t operandCount = 0, literalCount = 0;
    bool allLiterals = true;
    for (uint32_t i = 0; i < count; ++i) {
        Operand operand;
        if (!ResolveOperand(in, popped[i], t, &operand)) return 0;
        // NULL equals no value: it neither lets a row in nor keeps one out.
        if (IsNullValue(operand)) continue;
        operands[operandCount++] = operand;
        if (operand.Kind == Operand::VALUE)
            literals[literalCount++] = operand.Value;
        else
            allLiterals = false;
    }
    const bool comparable = t.Class != SC_BLOB && t.Class != SC_BOOL;
    if (!negated && t.First && allLiterals && HasIndex(t)) {
        ReleaseSlotRowList(*t.List);
        t.List->Table = t.Table;
        uint32_t distinct = DedupeInListValues(literals, t.Class, literalCount);
        for (uint32_t i = 0; i < distinct; ++i)
            if (!AppendIndexRows(in, t, *literals[i])) return 0;
        ShrinkSlotRowList(*t.List);
        return 1;
    }
    return Narrow(in, t, [&](const StoredRow* row) {
        if (!comparable || RowIsNull(row, t.Number)) return 0;
        bool found = false;
        for (uint32_t i = 0; i < operandCount && !found; ++i) found = Qualifies(t, row, TK_EQ, operands[i]);
        return found != negated ? 1 : 0;
    });
}

int32_t RestrictLike(Interpreter& in, int32_t negated) {
    Target t;
    Operand pattern;
    if (!PopColumnAndValue(in, &t, &pattern)) return 0;
    if (IsNullValue(pattern) || t.Class != SC_STRING) {
        Empty(t);
        return 1;
    }
    // The pattern needs a terminator; a copy gets one, the operand record stays as it is.
    const char* fixed = nullptr;
    if (pattern.Kind == Operand::VALUE) {
        TokenRecord* holder = in.TakeTemporary();
        if (holder == nullptr) return 0;
        const TokenRecord& p = *pattern.Value;
        fixed = in.TemporaryText(holder, p.Text != nullptr ? p.Text : "", p.Text != nullptr ? p.Length : 0);
        if (fixed == nullptr) return 0;
    }
    const int32_t ignoreCase = in.Context.Settings.LikeIgnoreCase ? 1 : 0;
    return Narrow(in, t, [&](const StoredRow* row) {
        if (RowIsNull(row, t.Number)) return 0;
        const char* text = fixed;
        uint32_t length;
        if (text == nullptr) {
            // A pattern from the row itself: stored texts end in a zero byte.
            if (RowIsNull(row, pattern.Number) || pattern.Class != SC_STRING) return 0;
            text = RowGetVarData(row, pattern.Offset, &length);
        }
        int32_t match = MatchLike(RowGetVarData(row, t.Offset, &length), text, ignoreCase);
        return (match == 1) != negated ? 1 : 0;
    });
}

int32_t RestrictBetween(Interpreter& in, int32_t negated) {
    auto* highRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* lowRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* columnRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    Target t;
    Operand low, high;
    if (!ResolveTarget(in, columnRecord, &t) || !ResolveOperand(in, lowRecord, t, &low) ||
        !ResolveOperand(in, highRecord, t, &high))
        return 0;
    if (IsNullValue(low) || IsNullValue(high) || t.Class == SC_BLOB || t.Class == SC_BOOL) {
        Empty(t);
        return 1;
    }
    auto keep = [&](const StoredRow* row) {
        ValueView lo, hi;
        if (RowIsNull(row, t.Number) || !OperandView(low, row, &lo) || !OperandView(high, row, &hi))
            return 0;
        // Bounds given the wrong way round mean the same range.
        int32_t order = OrderOfViews(lo, hi);
        if (order == 1) std::swap(lo, hi);
        ValueView column = ViewOfColumn(row, t.Number, t.Offset, t.Class);
        bool inside = ViewHolds(column, lo, TK_GE) && ViewHolds(column, hi, TK_LE);
        bool outside = ViewHolds(column, lo, TK_LT) || ViewHolds(column, hi, TK_GT);
        return (negated ? outside : inside) ? 1 : 0;
    };
    if (!negated && low.Kind == Operand::VALUE && high.Kind == Operand::VALUE && ServesRange(t)) {
        ValueView lo = low.Fixed, hi = high.Fixed;
        if (OrderOfViews(lo, hi) == 1) std::swap(lo, hi);
        RangeBounds range = OpenRange();
        NarrowRange(range, t.Class, TK_GE, lo);
        NarrowRange(range, t.Class, TK_LE, hi);
        const int32_t served = ServeRange(in, t, range, keep);
        if (served >= 0) return served;
    }
    return Narrow(in, t, keep);
}

int32_t OpRestrictNear(Interpreter& in) {
    Target t;
    Operand prefix;
    if (!PopColumnAndValue(in, &t, &prefix)) return 0;
    if (prefix.Kind == Operand::SAME_ROW) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (IsNullValue(prefix)) {
        Empty(t);
        return 1;
    }
    uint32_t count = 0;
    int error = 0;
    auto** rows = reinterpret_cast<StoredRow**>(
        ScanIndexPrefix(t.Table, t.Number, ProbeOf(*prefix.Value), &count, &error));
    if (rows == nullptr && error != 0) return in.FailRun(static_cast<uint32_t>(error));
    SlotRowList& list = *t.List;
    if (t.First) {
        ReleaseSlotRowList(list);
        AdoptSlotRows(list, rows, count);
        list.Table = t.Table;
    } else {
        // NEAR narrows what earlier restrictions kept, like every other restriction.
        std::sort(rows, rows + count);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.Count; ++i)
            if (std::binary_search(rows, rows + count, list.Rows[i])) list.Rows[kept++] = list.Rows[i];
        list.Count = kept;
        LocalStoreFree(rows);
    }
    ShrinkSlotRowList(list);
    return 1;
}

int32_t OpRestrictByExpression(Interpreter& in) {
    const uintptr_t* block = in.ProgramCounter;
    // The block's first column of this statement names the slot; a block without one does not
    // depend on the row, and restricting slot 0 by it keeps all rows or none.
    const TokenRecord* columnRecord = nullptr;
    const uintptr_t end = HandlerWord(OP_END), push = HandlerWord(OP_PUSH);
    for (const uintptr_t* word = block; *word != end; ++word) {
        if (*word != push) continue;
        auto* operand = reinterpret_cast<const TokenRecord*>(*++word);
        if (operand != nullptr && operand->Type == TK_IDENTIFIER && operand->Slot >= 0 && operand->Descriptor != nullptr) {
            columnRecord = operand;
            break;
        }
    }
    Target t;
    if (columnRecord != nullptr) {
        if (!ResolveTarget(in, columnRecord, &t)) return 0;
    } else {
        if (in.SlotCount == 0 || in.SlotTables[0] == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
        t = Target{nullptr, in.SlotTables[0], 0, 0, 0, &in.SlotRows[0], in.SlotRows[0].Table != in.SlotTables[0]};
    }
    const uint32_t slot = columnRecord != nullptr ? static_cast<uint32_t>(columnRecord->Slot) : 0;
    bool ran = false;
    bool ok = Narrow(in, t, [&](const StoredRow* row) {
        ran = true;
        in.SetCurrentRow(slot, const_cast<StoredRow*>(row));
        return in.BlockIsTrue(block);
    });
    if (!ok) return 0;
    in.SkipBlockUnlessRan(block, ran);
    return 1;
}

}  // namespace qarn
