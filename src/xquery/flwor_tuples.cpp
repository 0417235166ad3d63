// FLWOR tuples and variable binding: the tuple list started from the first FOR variable's
// nodes, its expansion by every further FOR variable (each tuple replaced in place by one
// copy per node the variable binds for it), the binding of a variable's nodes by a path from
// another variable's current node, the dropping of duplicate nodes, and the LET values and
// node sequences kept as rows of a LET table.
#include "xquery/flwor_tuples.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xquery/node_access.h"
#include "xquery/seen_set.h"

namespace qarn {
namespace {

// The variable operand on top of the stack, whose slot must be a table slot.
TokenRecord* PopVariable(Interpreter& in) {
    auto* v = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (v == nullptr || v->Slot < 0 || v->Slot >= static_cast<int32_t>(kMaxTableSlots)) return nullptr;
    return v;
}

bool IsLetVariable(const TokenRecord& v) { return (v.Flags & TF_LET_VARIABLE) != 0; }

// The table a variable's slot list holds rows of.
TableDescriptor* VariableTable(const TokenRecord& v) {
    return IsLetVariable(v) && v.LetTable != nullptr ? v.LetTable : v.Descriptor;
}

// The field of a LET row: a number, or the address of a node row.
uint64_t LetField(const TableDescriptor* table, const StoredRow* row) {
    return static_cast<uint64_t>(RowGetInt64(row, table->FieldOffsets[0]));
}

// A saved copy of a slot list's rows.
struct SavedRows {
    StoredRow** Rows = nullptr;
    uint32_t Count = 0;
    TableDescriptor* Table = nullptr;
    ~SavedRows() { LocalStoreFree(Rows); }
};

bool SaveRows(const SlotRowList& list, SavedRows* saved) {
    saved->Count = list.Count;
    saved->Table = list.Table;
    if (list.Count == 0) return true;
    saved->Rows = static_cast<StoredRow**>(LocalStoreAlloc(size_t{list.Count} * sizeof(StoredRow*)));
    if (saved->Rows == nullptr) return false;
    std::memcpy(saved->Rows, list.Rows, size_t{list.Count} * sizeof(StoredRow*));
    return true;
}

// The expansion open while its block runs, and what a join that leads the block kept.
class OpenExpansion {
public:
    OpenExpansion(Interpreter& in, uint32_t slot, const SavedRows& saved) : in_(in), before_(in.Expansion) {
        expansion_ = ForExpansion{static_cast<int32_t>(slot), saved.Rows, saved.Count, saved.Table,
                                  nullptr, nullptr, nullptr, false};
        in.Expansion = &expansion_;
    }
    ~OpenExpansion() {
        if (expansion_.JoinIndex != nullptr) expansion_.ReleaseJoinIndex(expansion_.JoinIndex);
        in_.Expansion = before_;
    }
    OpenExpansion(const OpenExpansion&) = delete;
    OpenExpansion& operator=(const OpenExpansion&) = delete;
    bool JoinLed() const { return expansion_.JoinLed; }

private:
    Interpreter& in_;
    ForExpansion* before_;
    ForExpansion expansion_;
};

// The list gets room for the saved rows before they go back: the block may have left it
// smaller than it was.
bool RestoreRows(SlotRowList& list, const SavedRows& saved) {
    if (list.Capacity < saved.Count) {
        auto* rows = static_cast<StoredRow**>(LocalStoreRealloc(list.Rows, size_t{saved.Count} * sizeof(StoredRow*)));
        if (rows == nullptr) return false;
        list.Rows = rows;
        list.Capacity = saved.Count;
    }
    if (saved.Count > 0) std::memcpy(list.Rows, saved.Rows, size_t{saved.Count} * sizeof(StoredRow*));
    list.Count = saved.Count;
    list.Table = saved.Table;
    return true;
}

}  // namespace

int32_t OpBeginTupleList(Interpreter& in) {
    TokenRecord* v = PopVariable(in);
    if (v == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const uint32_t slot = static_cast<uint32_t>(v->Slot);
    if ((slot + 1) * sizeof(StoredRow*) > in.TuplePayloadSize) return in.FailRun(ERR_INTERPRETER_OPERAND);
    RowSet* set = NewRowSet();
    if (set == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    set->SlotCount = static_cast<int32_t>(in.SlotCount);
    const SlotRowList& list = in.SlotRows[slot];
    set->SlotTables[slot] = list.Table != nullptr ? list.Table : VariableTable(*v);
    for (uint32_t i = 0; i < list.Count; ++i) {
        RowNode* node = AllocRowNode(set, list.Count, in.TuplePayloadSize);
        if (node == nullptr) {
            FreeRowSet(set);
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
        std::memset(NodePayload(node), 0, in.TuplePayloadSize);
        TupleRows(node)[slot] = list.Rows[i];
        ListAppend(&set->Nodes, node);
    }
    for (RowSet*& kept : in.TupleSets)
        if (kept == in.ResultSet) kept = nullptr;
    FreeRowSet(in.ResultSet);
    in.ResultSet = set;
    return 1;
}

int32_t OpForExpand(Interpreter& in) {
    TokenRecord* v = PopVariable(in);
    const uintptr_t* block = in.ProgramCounter;
    if (v == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (in.ResultSet == nullptr) return in.FailRun(ERR_NO_TUPLE_LIST);
    const uint32_t slot = static_cast<uint32_t>(v->Slot);
    if ((slot + 1) * sizeof(StoredRow*) > in.TuplePayloadSize) return in.FailRun(ERR_INTERPRETER_OPERAND);
    RowSet* set = in.ResultSet;
    SlotRowList& list = in.SlotRows[slot];
    set->SlotTables[slot] = VariableTable(*v);
    SavedRows saved;
    if (!SaveRows(list, &saved)) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    if (set->Nodes.First == nullptr) {
        in.SkipBlock();
        return 1;
    }
    // Every tuple's run of the block starts from the saved nodes: what a join of the block builds
    // over them once serves every tuple.
    OpenExpansion expansion(in, slot, saved);
    const uint32_t lastSlot = set->SlotCount > 0 ? static_cast<uint32_t>(set->SlotCount) - 1 : 0;
    const uint32_t payloadSlots = in.TuplePayloadSize / sizeof(StoredRow*);
    // From the tail: the copies of a tuple go right behind it, so tuples not yet expanded keep
    // their places and the result keeps the order of the tuples, each followed by its copies.
    for (RowNode* tuple = set->Nodes.Last; tuple != nullptr;) {
        RowNode* previous = tuple->Prev;
        for (uint32_t s = lastSlot + 1; s-- > slot;)
            if (s < payloadSlots) in.SetCurrentRow(s, TupleRows(tuple)[s]);
        const uint32_t temporaries = in.TemporaryCount;
        if (in.RunCodeKeepTemps(block) == 0) return 0;
        in.TemporaryCount = temporaries;
        if (list.Count == 0) {
            DropRowNode(set, tuple);
        } else {
            TupleRows(tuple)[slot] = list.Rows[0];
            RowNode* last = tuple;
            for (uint32_t i = 1; i < list.Count; ++i) {
                RowNode* copy = CloneRowNode(last, in.TuplePayloadSize);
                if (copy == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
                ListInsertAfter(&set->Nodes, copy, last);
                TupleRows(copy)[slot] = list.Rows[i];
                last = copy;
            }
        }
        if (!expansion.JoinLed() && (list.Count != saved.Count || IsLetVariable(*v)) && !RestoreRows(list, saved))
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        tuple = previous;
    }
    if (expansion.JoinLed() && !RestoreRows(list, saved)) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    return 1;
}

int32_t OpBindPathNodes(Interpreter& in, int32_t grouping) {
    const bool grouped = grouping != 0;
    // The path operand is pushed last of its alternatives' records; the first record stands
    // deepest and speaks for all of them.
    const TokenRecord* paths[kMaxPathAlternatives];
    uint32_t count = 0;
    if (!PopPathList(in, paths, &count)) return 0;
    const TokenRecord& path = *paths[0];
    const int32_t contextSlot = static_cast<int32_t>(path.Column);
    if (contextSlot < -static_cast<int32_t>(kMaxTableSlots) || contextSlot >= static_cast<int32_t>(kMaxTableSlots))
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList& list = in.SlotRows[path.Slot];
    list.Count = 0;
    list.Table = path.Descriptor;

    auto collect = [&](const StoredRow* context) -> bool {
        uint32_t prefix;
        NodePath(context, &prefix);
        int64_t level = NodeLevel(context);
        StoredRow* row = const_cast<StoredRow*>(context);
        while ((row = FindNextMatchingDescendant(in, context, row, paths, count, &level, prefix)) != nullptr)
            if (!AppendSlotRow(list, row)) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        return in.RunError == 0;
    };

    StoredRow* current = in.CurrentRows[contextSlot];
    if (current == nullptr) return 1;
    if (!grouped) return collect(current) ? 1 : 0;
    // The context is a LET node sequence: one LET row per node, then a row holding 0.
    if (contextSlot < 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Inside an expansion the LET variable's slot list is as it was before the variable was
    // bound: its value table is the one the tuple list records for the slot. A node table
    // found there would have its rows read as LET fields.
    auto holdsValues = [](const TableDescriptor* t) { return t != nullptr && (t->KindFlags & TABLE_KIND_XML) == 0; };
    const TableDescriptor* letTable = nullptr;
    if (in.ResultSet != nullptr && contextSlot < in.ResultSet->SlotCount)
        letTable = in.ResultSet->SlotTables[contextSlot];
    if (!holdsValues(letTable)) letTable = in.SlotRows[contextSlot].Table;
    if (!holdsValues(letTable)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    for (StoredRow* row = current; row != nullptr; row = NextRow(letTable, row)) {
        uint64_t node = LetField(letTable, row);
        if (node == 0) break;
        if (!collect(reinterpret_cast<const StoredRow*>(static_cast<uintptr_t>(node)))) return 0;
    }
    return 1;
}

int32_t OpDistinctSlotNodes(Interpreter& in) {
    TokenRecord* v = PopVariable(in);
    if (v == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList& list = in.SlotRows[v->Slot];
    SeenSet seen{};
    bool nullKept = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Count; ++i) {
        StoredRow* node = list.Rows[i];
        bool duplicate;
        if ((v->Flags & TF_PATH_NAME) != 0) {
            duplicate = SeenSetAddWord(static_cast<uint64_t>(NodeToken(node)), &seen);
        } else if ((v->Flags & TF_PATH_NODE) != 0) {
            duplicate = SeenSetAddSubtree(list.Table != nullptr ? list.Table : v->Descriptor, node, &seen);
        } else if (NodeValueIsNull(node)) {
            duplicate = nullKept;
            nullKept = true;
        } else {
            uint32_t length;
            const char* text = GetNodeValueString(node, &length);
            duplicate = SeenSetAddString(text, length, &seen);
        }
        if (!duplicate) list.Rows[kept++] = node;
    }
    list.Count = kept;
    FreeSeenSet(&seen);
    return 1;
}

namespace {

// One aggregate over a LET variable's nodes: an integer or a double, by the value type.
struct LetAccumulator {
    bool Integer = true;
    uint64_t IntSum = 0;  // wraps, as 64-bit sums of the engine do
    double DoubleSum = 0;
    int64_t IntBest = 0;
    double DoubleBest = 0;
    uint64_t Contributors = 0;
};

}  // namespace

int32_t OpLetAggregate(Interpreter& in, int32_t aggregate) {
    const auto kind = static_cast<Interpreter::AggregateKind>(aggregate);
    in.RunError = 0;
    TokenRecord* v = PopVariable(in);
    if (v == nullptr || v->LetTable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList& list = in.SlotRows[v->Slot];
    const int32_t type = v->DeclaredType;
    LetAccumulator acc;
    acc.Integer = kind == Interpreter::AGG_COUNT || TypeSumsAsInteger(type);
    if (kind == Interpreter::AGG_MAX) {
        acc.IntBest = INT64_MIN;
        acc.DoubleBest = -1e257;
    } else if (kind == Interpreter::AGG_MIN) {
        acc.IntBest = INT64_MAX;
        acc.DoubleBest = 1e257;
    }
    const bool onlyValues = kind == Interpreter::AGG_COUNT ? CountsOnlyValues(v->Flags)
                                                           : !(type == XV_NAME || type == XV_POSITION);
    for (uint32_t i = 0; i < list.Count; ++i) {
        const StoredRow* node = list.Rows[i];
        if (onlyValues && NodeValueIsNull(node)) continue;
        ++acc.Contributors;
        if (kind == Interpreter::AGG_COUNT) continue;
        int64_t number = 0;
        double real = 0;
        switch (type) {
            case XV_INTEGER: number = GetNodeValueInt64(node); break;
            case XV_NAME: number = NodeToken(node); break;
            case XV_POSITION: number = NodePosition(node); break;
            case XV_DATE: number = GetNodeValueDate(in, node); break;
            case XV_TIME: number = GetNodeValueTime(in, node); break;
            case XV_DATETIME: number = GetNodeValueDateTime(in, node); break;
            default: real = GetNodeValueDouble(node); break;
        }
        if (in.RunError != 0) return 0;
        if (acc.Integer) {
            acc.IntSum += static_cast<uint64_t>(number);
            if ((kind == Interpreter::AGG_MAX && number > acc.IntBest) ||
                (kind == Interpreter::AGG_MIN && number < acc.IntBest))
                acc.IntBest = number;
        } else {
            acc.DoubleSum += real;
            if ((kind == Interpreter::AGG_MAX && real > acc.DoubleBest) ||
                (kind == Interpreter::AGG_MIN && real < acc.DoubleBest))
                acc.DoubleBest = real;
        }
    }
    TokenRecord value{};
    const uint64_t divisor = acc.Contributors > 0 ? acc.Contributors : 1;
    switch (kind) {
        case Interpreter::AGG_COUNT: SetInteger(&value, static_cast<int64_t>(acc.Contributors)); break;
        case Interpreter::AGG_SUM:
            if (acc.Integer) SetInteger(&value, static_cast<int64_t>(acc.IntSum));
            else SetDouble(&value, acc.DoubleSum);
            break;
        case Interpreter::AGG_AVG:
            if (acc.Integer) SetInteger(&value, static_cast<int64_t>(acc.IntSum) / static_cast<int64_t>(divisor));
            else SetDouble(&value, acc.DoubleSum / static_cast<double>(divisor));
            break;
        default:
            if (acc.Integer) SetInteger(&value, acc.IntBest);
            else SetDouble(&value, acc.DoubleBest);
            break;
    }
    // The field takes the value in the kind of the table's column, so it reads back as stored.
    TableDescriptor* table = v->LetTable;
    uint64_t word;
    if (table->StorageClasses[0] == SC_DOUBLE) std::memcpy(&word, &value.DoubleValue, sizeof word);
    else word = static_cast<uint64_t>(value.IntValue);
    ColumnValue column{&word, 8, 0};
    int error = 0;
    StoredRow* row = InsertRow(table, in.Context.Settings.InTransaction, &column, &error);
    if (row == nullptr)
        return in.FailRun(error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_OUT_OF_LOCAL_MEMORY});
    list.Count = 0;
    list.Table = table;
    return AppendSlotRow(list, row) ? 1 : in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
}

int32_t OpLetNodes(Interpreter& in) {
    TokenRecord* v = PopVariable(in);
    if (v == nullptr || v->LetTable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList& list = in.SlotRows[v->Slot];
    TableDescriptor* table = v->LetTable;
    StoredRow* first = nullptr;
    for (uint32_t i = 0; i <= list.Count; ++i) {
        uint64_t word = i < list.Count ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list.Rows[i])) : 0;
        ColumnValue column{&word, 8, 0};
        int error = 0;
        StoredRow* row = InsertRow(table, in.Context.Settings.InTransaction, &column, &error);
        if (row == nullptr)
            return in.FailRun(error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_OUT_OF_LOCAL_MEMORY});
        if (first == nullptr) first = row;
    }
    list.Count = 0;
    list.Table = table;
    return AppendSlotRow(list, first) ? 1 : in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
}

int32_t OpLetValue(Interpreter& in) {
    TokenRecord* v = PopVariable(in);
    if (v == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const TableDescriptor* table = v->LetTable != nullptr ? v->LetTable : v->Descriptor;
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    const StoredRow* row = in.CurrentRows[v->Slot];
    // Read by the column's kind, then given in the kind the operand asks for.
    const bool storedDouble = table->StorageClasses[0] == SC_DOUBLE;
    const bool wantDouble = v->DeclaredType == XV_DOUBLE || (v->DeclaredType != XV_INTEGER && storedDouble);
    if (row == nullptr || RowIsNull(row, 0)) {
        out->Type = TK_NULL;
        out->DeclaredType = wantDouble ? TK_FLOAT_LITERAL : TK_INTEGER_LITERAL;
    } else if (storedDouble) {
        const double d = RowGetDouble(row, table->FieldOffsets[0]);
        if (wantDouble) SetDouble(out, d);
        else SetInteger(out, TruncateToInt64(d));
    } else {
        const int64_t n = RowGetInt64(row, table->FieldOffsets[0]);
        if (wantDouble) SetDouble(out, static_cast<double>(n));
        else SetInteger(out, n);
    }
    out->Column = v->Column;
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

}  // namespace qarn
