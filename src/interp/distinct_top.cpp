// DISTINCT and TOP over the statement's result: the two duplicate removals, over tuples
// (result columns named over the joined rows) and over projected rows, which hash the key
// columns into buckets and keep one row per key in bucket order; and the cut of the result
// to its first rows, by a count or by a percentage.
#include "interp/distinct_top.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/row_buckets.h"
#include "interp/row_keys.h"
#include "interp/tuple_handlers.h"
#include "interp/value_view.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// One key field of a projected row as hashing and equality see it.
struct FieldKey {
    enum Kind : uint32_t { NONE, NULL_VALUE, BITS, DOUBLE, TEXT, BOOL } Kind = NONE;
    uint64_t Bits = 0;
    double Double = 0;
    const char* Text = nullptr;
    uint32_t Length = 0;
};

// The key columns of a projected set: the field of a table column holds the address of the
// stored field (0 for no row); a computed string field holds its block's offset from the
// first field, 0 standing for NULL.
struct ProjectedKeys {
    const RowSet* Set;
    int32_t Columns[kMaxResultColumns];
    int32_t Count = 0;

    FieldKey Read(RowNode* node, int32_t column) const {
        FieldKey key;
        const uint8_t* first = NodePayload(node);
        uint64_t field;
        std::memcpy(&field, first + 8 * static_cast<size_t>(column), sizeof field);
        const int32_t type = Set->ColumnTypes[column];
        const int32_t source = Set->ColumnSourceColumns[column];
        if (source >= 0) {
            if (field == 0) {
                key.Kind = FieldKey::NULL_VALUE;
                return key;
            }
            const auto* row = reinterpret_cast<const StoredRow*>(static_cast<uintptr_t>(field) - Set->ColumnFieldOffsets[column]);
            const uint32_t offset = Set->ColumnFieldOffsets[column];
            if (RowIsNull(row, static_cast<uint32_t>(source))) {
                key.Kind = FieldKey::NULL_VALUE;
                return key;
            }
            switch (StorageClassOfType(type)) {
                case SC_STRING:
                    key.Kind = FieldKey::TEXT;
                    key.Text = RowGetVarData(row, offset, &key.Length);
                    break;
                case SC_BOOL:
                    key.Kind = FieldKey::BOOL;
                    key.Bits = RowGetBool(row, static_cast<uint32_t>(source)) ? 1 : 0;
                    break;
                case SC_DOUBLE:
                    key.Kind = FieldKey::DOUBLE;
                    key.Double = RowGetDouble(row, offset);
                    break;
                default:
                    key.Kind = FieldKey::BITS;
                    key.Bits = static_cast<uint64_t>(RowGetInt64(row, offset));
                    break;
            }
            return key;
        }
        switch (type) {
            case TK_STRING_LITERAL: case TK_XML_TEXT: {
                if (field == 0) {
                    key.Kind = FieldKey::NULL_VALUE;
                    break;
                }
                const uint8_t* block = first + field;
                key.Kind = FieldKey::TEXT;
                std::memcpy(&key.Length, block, sizeof key.Length);
                key.Text = reinterpret_cast<const char*>(block + 4);
                break;
            }
            case TK_INTEGER_LITERAL:
                key.Kind = FieldKey::BITS;
                key.Bits = field;
                break;
            case TK_FLOAT_LITERAL:
                key.Kind = FieldKey::DOUBLE;
                std::memcpy(&key.Double, &field, sizeof key.Double);
                break;
            default:
                break;
        }
        return key;
    }

    uint32_t Hash(RowNode* node) const {
        uint32_t h = 0;
        for (int32_t k = 0; k < Count; ++k) {
            FieldKey key = Read(node, Columns[k]);
            switch (key.Kind) {
                case FieldKey::BITS: {
                    uint8_t bytes[8];
                    std::memcpy(bytes, &key.Bits, sizeof bytes);
                    h = HashBytes(h, bytes, 8);
                    break;
                }
                case FieldKey::DOUBLE: {
                    // Equal values share a bucket: -0.0 hashes as 0.0.
                    double value = key.Double == 0 ? 0.0 : key.Double;
                    uint8_t bytes[8];
                    std::memcpy(bytes, &value, sizeof bytes);
                    h = HashBytes(h, bytes, 8);
                    break;
                }
                case FieldKey::TEXT: {
                    uint32_t n = 0;
                    while (n < key.Length && key.Text[n] != 0) ++n;
                    h = HashBytes(h, reinterpret_cast<const uint8_t*>(key.Text), n);
                    break;
                }
                case FieldKey::BOOL:
                    h = h * 31 + static_cast<uint32_t>(key.Bits);
                    break;
                default:
                    break;
            }
        }
        return h;
    }

    bool Equal(RowNode* a, RowNode* b) const {
        for (int32_t k = 0; k < Count; ++k) {
            FieldKey x = Read(a, Columns[k]), y = Read(b, Columns[k]);
            if (x.Kind != y.Kind) return false;
            switch (x.Kind) {
                case FieldKey::BITS: case FieldKey::BOOL:
                    if (x.Bits != y.Bits) return false;
                    break;
                case FieldKey::DOUBLE:
                    if (!(x.Double == y.Double)) return false;
                    break;
                case FieldKey::TEXT:
                    if (x.Length != y.Length || std::memcmp(x.Text, y.Text, x.Length) != 0) return false;
                    break;
                default:
                    break;
            }
        }
        return true;
    }
};

// Keeps one node per key, the first of its bucket, moved to the set's tail in bucket order.
template <class Keys>
bool RemoveDuplicates(RowSet* set, const Keys& keys) {
    if (set->Nodes.Count < 2) return true;
    uint32_t bucketCount = 0;
    NodeList* buckets = SpreadIntoBuckets(&set->Nodes, keys, &bucketCount);
    if (buckets == nullptr) return false;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        while (buckets[b].First != nullptr) {
            NodeList group{};
            TakeKeyGroup(&buckets[b], keys, &group);
            RowNode* keep = group.Last;
            while (RowNode* node = group.First) {
                ListUnlink(&group, node);
                ListAppend(&set->Nodes, node);
                // The others leave as the set's nodes do: freed, or left to their block.
                if (node != keep) DropRowNode(set, node);
            }
        }
    }
    LocalStoreFree(buckets);
    return true;
}

// The value an expression gave for one tuple, as duplicate removal compares it: NULL equals
// NULL, a number equals the same number of either kind, a text equals the same bytes. Texts
// are copied, since the temporary that held one is reused by the next tuple's run.
struct ValueKey {
    enum Kind : uint32_t { NULL_VALUE, INTEGER, DOUBLE, NOT_A_NUMBER, TEXT, OTHER } Kind;
    int64_t Int;
    double Double;
    char* Text;
    uint32_t Length;
    RowNode* Node;
    uint32_t Order;
};

bool KeyBefore(const ValueKey& a, const ValueKey& b) {
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    switch (a.Kind) {
        case ValueKey::INTEGER:
            if (a.Int != b.Int) return a.Int < b.Int;
            break;
        case ValueKey::DOUBLE:
            if (a.Double != b.Double) return a.Double < b.Double;
            break;
        case ValueKey::TEXT: {
            int c = std::memcmp(a.Text, b.Text, a.Length < b.Length ? a.Length : b.Length);
            if (c != 0) return c < 0;
            if (a.Length != b.Length) return a.Length < b.Length;
            break;
        }
        default:
            break;
    }
    return a.Order < b.Order;
}

// Reads the value a block left into its key; false when a text copy cannot be had.
bool ReadValueKey(const Interpreter& in, const TokenRecord* value, ValueKey* key) {
    ValueView view{VIEW_NONE, 0, 0, nullptr, 0};
    bool isNull = value == nullptr || value->Type == TK_NULL;
    if (!isNull && value->Type == TK_IDENTIFIER) {
        const StoredRow* row = in.CurrentRowOf(*value);
        if (row == nullptr || RowIsNull(row, value->Column)) {
            isNull = true;
        } else {
            view = ViewOfColumn(row, value->Column, Interpreter::FieldOffsetOf(*value), Interpreter::StorageClassOf(*value));
        }
    } else if (!isNull) {
        switch (value->Type) {
            case TK_INTEGER_LITERAL: case TK_BOOLEAN_LITERAL:
                view = ValueView{VIEW_INT, value->IntValue, 0, nullptr, 0};
                break;
            case TK_FLOAT_LITERAL:
                view = ValueView{VIEW_DOUBLE, 0, value->DoubleValue, nullptr, 0};
                break;
            case TK_STRING_LITERAL: case TK_XML_TEXT:
                // A string without text is the NULL of computed strings.
                if (value->Text == nullptr) isNull = true;
                else view = ValueView{VIEW_TEXT, 0, 0, value->Text, value->Length};
                break;
            default:
                break;
        }
    }
    key->Kind = ValueKey::OTHER;
    if (isNull) {
        key->Kind = ValueKey::NULL_VALUE;
    } else if (view.Kind == VIEW_INT) {
        key->Kind = ValueKey::INTEGER;
        key->Int = view.Int;
    } else if (view.Kind == VIEW_DOUBLE) {
        const double d = view.Double;
        // A double that is a whole number in range is the integer it equals.
        if (std::isnan(d)) {
            key->Kind = ValueKey::NOT_A_NUMBER;
        } else if (d >= -9.2e18 && d <= 9.2e18 && d == std::trunc(d)) {
            key->Kind = ValueKey::INTEGER;
            key->Int = static_cast<int64_t>(d);
        } else {
            key->Kind = ValueKey::DOUBLE;
            key->Double = d;
        }
    } else if (view.Kind == VIEW_TEXT) {
        key->Kind = ValueKey::TEXT;
        key->Length = view.Length;
        key->Text = static_cast<char*>(LocalStoreAlloc(view.Length + 1));
        if (key->Text == nullptr) return false;
        if (view.Length > 0) std::memcpy(key->Text, view.Text, view.Length);
        key->Text[view.Length] = 0;
    }
    return true;
}

}  // namespace

int32_t OpDistinctByValue(Interpreter& in) {
    const uintptr_t* block = in.ProgramCounter;
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    RowSet* set = in.ResultSet;
    const uint32_t count = set->Nodes.Count;
    if (set->Projected != 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (count < 2) {
        in.SkipBlockUnlessRan(block, false);
        return 1;
    }
    auto* keys = static_cast<ValueKey*>(LocalStoreAlloc(sizeof(ValueKey) * count));
    if (keys == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    uintptr_t* const stack = in.StackTop;
    StoredRow* rows[2 * kMaxTableSlots];
    std::memcpy(rows, in.RowPointers, sizeof rows);
    const uint32_t slots = static_cast<uint32_t>(set->SlotCount);
    uint32_t made = 0;
    bool ok = true;
    for (RowNode* node = set->Nodes.First; node != nullptr && made < count; node = node->Next) {
        for (uint32_t s = 0; s < slots && s < kMaxTableSlots && (s + 1) * sizeof(StoredRow*) <= in.TuplePayloadSize;
             ++s)
            in.SetCurrentRow(s, TupleRows(node)[s]);
        ValueKey& key = keys[made];
        key = ValueKey{ValueKey::OTHER, 0, 0, nullptr, 0, node, made};
        if (in.RunCodeReset(block) == 0) {
            ok = false;
            break;
        }
        const auto* value = in.StackTop != stack ? reinterpret_cast<const TokenRecord*>(*(in.StackTop - 1)) : nullptr;
        in.StackTop = stack;
        ++made;
        if (value == nullptr) {
            ok = in.Fail(ERR_INTERPRETER_OPERAND);
            break;
        }
        if (!ReadValueKey(in, value, &key)) {
            ok = in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            break;
        }
    }
    std::memcpy(in.RowPointers, rows, sizeof rows);
    if (ok) {
        // The first tuple of each value stays where it stood; the others leave the result.
        std::sort(keys, keys + made, KeyBefore);
        for (uint32_t i = 1; i < made; ++i) {
            const ValueKey& a = keys[i - 1];
            const ValueKey& b = keys[i];
            bool same = a.Kind == b.Kind &&
                        (a.Kind == ValueKey::INTEGER ? a.Int == b.Int
                         : a.Kind == ValueKey::DOUBLE ? a.Double == b.Double
                         : a.Kind == ValueKey::TEXT ? a.Length == b.Length && std::memcmp(a.Text, b.Text, a.Length) == 0
                                                    : true);
            if (same) DropRowNode(set, b.Node);
        }
    }
    for (uint32_t i = 0; i < made; ++i)
        if (keys[i].Text != nullptr) LocalStoreFree(keys[i].Text);
    LocalStoreFree(keys);
    return ok ? 1 : 0;
}

int32_t OpDistinctOnColumns(Interpreter& in) {
    auto* operand = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    RowSet* set = in.ResultSet;
    if (set->Nodes.Count < 2) return 1;
    if (set->Projected != 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    TupleKeys keys;
    auto add = [&](int32_t slot, uint32_t cls, uint32_t offset, int32_t column) {
        // A slot outside the tuples or a class with no value to compare makes no key.
        if (slot < 0 || static_cast<uint64_t>(slot + 1) * sizeof(StoredRow*) > in.TuplePayloadSize) return false;
        if (column < 0 || static_cast<uint32_t>(column) >= kMaxColumns) return false;
        keys.Slots[keys.Count] = static_cast<uint32_t>(slot);
        keys.Classes[keys.Count] = cls;
        keys.Offsets[keys.Count] = offset;
        keys.Columns[keys.Count] = static_cast<uint32_t>(column);
        ++keys.Count;
        return true;
    };
    if (operand != nullptr) {
        if (operand->Type != TK_IDENTIFIER || operand->Descriptor == nullptr ||
            !add(operand->Slot, Interpreter::StorageClassOf(*operand), Interpreter::FieldOffsetOf(*operand),
                 static_cast<int32_t>(operand->Column)))
            return in.FailRun(ERR_INTERPRETER_OPERAND);
    } else {
        for (int32_t c = 0; c < set->ColumnCount && c < static_cast<int32_t>(kMaxResultColumns); ++c) {
            int32_t cls = StorageClassOfType(set->ColumnTypes[c]);
            if (cls <= 0) continue;
            if (!add(static_cast<int32_t>(set->ColumnSlots[c]), static_cast<uint32_t>(cls), set->ColumnFieldOffsets[c],
                     set->ColumnSourceColumns[c]))
                return in.FailRun(ERR_INTERPRETER_OPERAND);
        }
    }
    return RemoveDuplicates(set, keys) ? 1 : in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
}

int32_t OpDistinctRows(Interpreter& in) {
    auto* operand = reinterpret_cast<TokenRecord*>(in.PopValue());
    RowSet* set = in.ResultSet;
    if (set == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Fewer than two rows have no repeats: also the result of groups that HAVING all refused,
    // which no select list projected.
    if (set->Nodes.Count < 2) return 1;
    if (set->Projected == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    int32_t column = -1;
    if (operand != nullptr) {
        if (operand->IntValue < 0 || operand->IntValue >= set->ColumnCount) return in.FailRun(ERR_INTERPRETER_OPERAND);
        column = static_cast<int32_t>(operand->IntValue);
    }
    return RemoveDuplicateResultRows(set, column) ? 1 : in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
}

bool RemoveDuplicateResultRows(RowSet* set, int32_t column) {
    ProjectedKeys keys;
    keys.Set = set;
    if (column >= 0) {
        keys.Columns[keys.Count++] = column;
    } else {
        const int32_t shown = set->ColumnCount - set->HiddenColumns;
        for (int32_t c = 0; c < shown && c < static_cast<int32_t>(kMaxResultColumns); ++c)
            keys.Columns[keys.Count++] = c;
    }
    return RemoveDuplicates(set, keys);
}

int64_t TopRowCount(const TokenRecord& operand, uint32_t count) {
    // A float is a percentage of the rows, cut toward zero: 33 of 3 rows keeps 0.99, so none.
    if (operand.Type == TK_FLOAT_LITERAL) {
        double share = std::trunc(static_cast<double>(count) / (100.0 / operand.DoubleValue));
        return share > 0 ? (share < static_cast<double>(count) ? static_cast<int64_t>(share) : count) : 0;
    }
    return operand.IntValue;
}

int32_t OpTopRows(Interpreter& in) {
    auto* operand = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (operand == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    RowSet* set = in.ResultSet;
    const int64_t kept = TopRowCount(*operand, set->Nodes.Count);
    while (set->Nodes.Last != nullptr && static_cast<int64_t>(set->Nodes.Count) > kept)
        DropRowNode(set, set->Nodes.Last);
    return 1;
}

}  // namespace qarn
