// Result columns and projection: naming result columns over the tuples themselves (tuple
// form), or evaluating the select list per tuple into projected rows of their own. A projected
// row is {next, prev}, one 8-byte field per result column, then its strings: a number holds
// itself, a string the offset of its block {u32 length; bytes; zero; filler to 8} from the
// first field (0 for NULL), a column the address of its field in the stored row.
#include "interp/projection.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/subselects.h"
#include "interp/tuple_handlers.h"
#include "storage/local_store.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

bool IsStringItem(const TokenRecord* item) {
    return (item->Type == TK_STRING_LITERAL || item->Type == TK_XML_TEXT) && item->Text != nullptr;
}

uint32_t StringBlockSize(uint32_t length) { return (length + 12) & ~7u; }

// The rows of the first node block of a set whose rows are built into its blocks.
constexpr uint32_t kFirstBlockRows = 64;

void SetColumnName(RowSet* set, int32_t index, const char* name) {
    const size_t length = strnlen(name, kResultNameBytes - 1);
    std::memcpy(set->ColumnNames[index], name, length);
    set->ColumnNames[index][length] = 0;
}

void WriteField(uint8_t* field, uint64_t value) { std::memcpy(field, &value, sizeof value); }

bool IsNumberKind(int32_t kind) { return kind == TK_INTEGER_LITERAL || kind == TK_FLOAT_LITERAL; }

// An integer field of a row held as its double.
void WidenToDouble(RowNode* node, int32_t c) {
    uint8_t* field = NodePayload(node) + 8 * static_cast<size_t>(c);
    int64_t value;
    std::memcpy(&value, field, 8);
    double widened = static_cast<double>(value);
    std::memcpy(field, &widened, 8);
}

// FitRowKinds, inline here: AppendProjectedRow runs it for every projected row.
inline bool FitKinds(const RowSet* shape, int32_t* columnKinds, RowNode* earlier, RowNode* node, const int32_t* rowKinds) {
    for (int32_t c = 0; c < shape->ColumnCount; ++c) {
        if (shape->ColumnSourceColumns[c] >= 0) continue;
        const int32_t column = columnKinds[c], value = rowKinds[c];
        if (value == TK_NULL || value == column) continue;
        if (column == TK_NULL) {
            // A column that held only NULLs so far: their zero fields read as NULL in any kind.
            columnKinds[c] = value;
            continue;
        }
        // The builder refuses arithmetic between texts and numbers, so only numbers differ.
        if (!IsNumberKind(column) || !IsNumberKind(value)) return false;
        if (value == TK_INTEGER_LITERAL) {
            if (node != nullptr) WidenToDouble(node, c);
            continue;
        }
        // The rows before take the double; each holds an integer or a zero field.
        for (RowNode* row = earlier; row != nullptr; row = row->Next) WidenToDouble(row, c);
        columnKinds[c] = TK_FLOAT_LITERAL;
    }
    return true;
}

// ProjectionKinds, inline here: OP_PROJECT_ROWS runs it for every row.
inline int32_t KindsOfItems(const Interpreter& in, int32_t* kinds) {
    int32_t column = 0;
    for (uint32_t i = 0; i < in.ProjectionCount; ++i) {
        const TokenRecord* item = in.ProjectionItems[i];
        const bool columns = IsColumnItem(item);
        const int32_t width = item->Type == TK_ALL_COLUMNS ? static_cast<int32_t>(item->Descriptor->ColumnCount) : 1;
        for (int32_t w = 0; w < width && column < static_cast<int32_t>(kMaxResultColumns); ++w)
            kinds[column++] = columns ? TK_IDENTIFIER : ProjectedKindOf(item->Type);
    }
    return column;
}

}  // namespace

int32_t ProjectedKindOf(int32_t type) {
    switch (type) {
        case TK_INTEGER_LITERAL: case TK_BOOLEAN_LITERAL: return TK_INTEGER_LITERAL;
        case TK_FLOAT_LITERAL: return TK_FLOAT_LITERAL;
        case TK_STRING_LITERAL: case TK_XML_TEXT: return TK_STRING_LITERAL;
        default: return TK_NULL;
    }
}

bool FitRowKinds(const RowSet* shape, int32_t* columnKinds, RowNode* earlier, RowNode* node, const int32_t* rowKinds) {
    return FitKinds(shape, columnKinds, earlier, node, rowKinds);
}

bool AppendProjectedRow(RowSet* set, RowNode* node, const int32_t* rowTypes) {
    if (!FitKinds(set, set->ColumnTypes, set->Nodes.First, node, rowTypes)) return false;
    ListAppend(&set->Nodes, node);
    return true;
}

namespace {

bool DefineColumnsOf(Interpreter& in, RowSet* set, const TokenRecord* item) {
    const TableDescriptor* table = item->Descriptor;
    if (table == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    uint32_t first = item->Type == TK_ALL_COLUMNS ? 0 : item->Column;
    uint32_t last = item->Type == TK_ALL_COLUMNS ? table->ColumnCount : item->Column + 1;
    if (last > kMaxColumns) return in.Fail(ERR_INTERPRETER_OPERAND);
    for (uint32_t c = first; c < last; ++c) {
        if (set->ColumnCount >= static_cast<int32_t>(kMaxResultColumns))
            return in.Fail(ERR_PROJECTION_COLUMNS_EXCEEDED);
        int32_t index = set->ColumnCount++;
        set->ColumnSlots[index] = item->Slot >= 0 ? static_cast<uint32_t>(item->Slot) : 0;
        set->ColumnFieldOffsets[index] = table->FieldOffsets[c];
        set->ColumnTypes[index] = table->TypeKeywords[c];
        set->ColumnSourceColumns[index] = static_cast<int32_t>(c);
        SetColumnName(set, index, table->ColumnNames[c]);
    }
    return true;
}

bool DefineComputedColumn(Interpreter& in, RowSet* set, const TokenRecord* item) {
    if (set->ColumnCount >= static_cast<int32_t>(kMaxResultColumns)) return in.Fail(ERR_PROJECTION_COLUMNS_EXCEEDED);
    int32_t index = set->ColumnCount++;
    set->ColumnSlots[index] = 0;
    set->ColumnFieldOffsets[index] = 0;
    set->ColumnSourceColumns[index] = -1;
    // Booleans are stored as the integers 1 and 0, texts of XML nodes as texts: the cursor
    // reads a projected field by these types only.
    set->ColumnTypes[index] = ProjectedKindOf(item->Type);
    // "col" and the column's number from 1; a grouped select list names its columns anew for
    // every group, so no formatted printing.
    char name[3 + kInt32TextSize] = {'c', 'o', 'l'};
    Int32ToDecimal(index + 1, name + 3);
    SetColumnName(set, index, name);
    return true;
}

}  // namespace

bool DefineProjectionColumns(Interpreter& in, RowSet* set) {
    for (uint32_t i = 0; i < in.ProjectionCount; ++i) {
        const TokenRecord* item = in.ProjectionItems[i];
        if (!(IsColumnItem(item) ? DefineColumnsOf(in, set, item) : DefineComputedColumn(in, set, item))) return false;
    }
    return true;
}

int32_t ProjectionKinds(const Interpreter& in, int32_t* kinds) { return KindsOfItems(in, kinds); }

int32_t OpDefineResultColumns(Interpreter& in) {
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    in.ResultSet->ColumnCount = 0;
    while (in.StackTop != in.ValueStack) {
        auto* item = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (item == nullptr) break;
        if (item->Type != TK_IDENTIFIER && item->Type != TK_ALL_COLUMNS) return in.FailRun(ERR_INTERPRETER_OPERAND);
        if (!DefineColumnsOf(in, in.ResultSet, item)) return 0;
    }
    return 1;
}

bool PopProjectionItems(Interpreter& in) {
    in.ProjectionCount = 0;
    while (in.StackTop != in.ValueStack) {
        auto* item = reinterpret_cast<TokenRecord*>(in.PopValue());
        if (item == nullptr) break;
        if (in.ProjectionCount == kMaxResultColumns) return in.Fail(ERR_PROJECTION_COLUMNS_EXCEEDED);
        // A scalar subselect stands in the row as its value, of its column's own type.
        if (IsSubselectRecord(item)) {
            const TokenRecord* value = nullptr;
            if (!ScalarSubselectValue(in, *item, 0, &value)) return false;
            item = const_cast<TokenRecord*>(value);
        }
        in.ProjectionItems[in.ProjectionCount++] = item;
    }
    return true;
}

RowNode* BuildProjectedRow(Interpreter& in, RowSet* blocks) {
    uint64_t fields = 0, strings = 0;
    for (uint32_t i = 0; i < in.ProjectionCount; ++i) {
        const TokenRecord* item = in.ProjectionItems[i];
        if (item->Type == TK_ALL_COLUMNS)
            fields += item->Descriptor != nullptr ? item->Descriptor->ColumnCount : 0;
        else
            ++fields;
        if (IsStringItem(item)) strings += StringBlockSize(item->Length);
    }
    uint64_t bytes = sizeof(RowNode) + 8 * fields + strings;
    if (bytes > 0xFFFF0000u) return nullptr;
    RowNode* node;
    if (blocks != nullptr && strings == 0) {
        // Blocks for as many rows again as the set has, so that a large result takes few.
        const uint32_t rows = blocks->Nodes.Count;
        node = AllocRowNode(blocks, rows > kFirstBlockRows ? rows : kFirstBlockRows, static_cast<uint32_t>(8 * fields));
    } else {
        node = static_cast<RowNode*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
    }
    if (node == nullptr) return nullptr;
    node->Next = node->Prev = nullptr;
    uint8_t* first = NodePayload(node);
    uint8_t* field = first;
    uint8_t* block = first + 8 * fields;
    for (uint32_t i = 0; i < in.ProjectionCount; ++i) {
        const TokenRecord* item = in.ProjectionItems[i];
        switch (item->Type) {
            case TK_INTEGER_LITERAL: case TK_BOOLEAN_LITERAL:
                WriteField(field, static_cast<uint64_t>(item->IntValue));
                break;
            case TK_FLOAT_LITERAL: {
                uint64_t bits;
                std::memcpy(&bits, &item->DoubleValue, sizeof bits);
                WriteField(field, bits);
                break;
            }
            case TK_STRING_LITERAL: case TK_XML_TEXT:
                if (!IsStringItem(item)) {
                    WriteField(field, 0);
                    break;
                }
                WriteField(field, static_cast<uint64_t>(block - first));
                std::memcpy(block, &item->Length, 4);
                std::memcpy(block + 4, item->Text, item->Length);
                std::memset(block + 4 + item->Length, 0, StringBlockSize(item->Length) - 4 - item->Length);
                block += StringBlockSize(item->Length);
                break;
            case TK_IDENTIFIER: case TK_ALL_COLUMNS: {
                const StoredRow* row = in.CurrentRowOf(*item);
                const TableDescriptor* table = item->Descriptor;
                uint32_t from = item->Type == TK_ALL_COLUMNS ? 0 : item->Column;
                uint32_t to = item->Type == TK_ALL_COLUMNS ? table->ColumnCount : item->Column + 1;
                for (uint32_t c = from; c < to; ++c, field += 8) {
                    uintptr_t address = row == nullptr ? 0 : reinterpret_cast<uintptr_t>(row) + table->FieldOffsets[c];
                    WriteField(field, static_cast<uint64_t>(address));
                }
                continue;
            }
            default:
                WriteField(field, 0);
                break;
        }
        field += 8;
    }
    return node;
}

int32_t OpProjectRows(Interpreter& in) {
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    RowSet* input = in.ResultSet;
    RowSet* output = in.TakeRowSet();
    if (output == nullptr) return 0;
    CopyRowSetShape(output, input);
    output->Projected = 1;
    output->ColumnCount = 0;

    in.Aggregates.Found = 0;
    if (in.RunCodeReset(in.ProgramCounter) == 0) {
        FreeRowSet(output);
        return 0;
    }
    const uintptr_t* items = in.ProgramCounter;
    in.Aggregates.ArgumentsFrom = items;
    in.Aggregates.TempCount = 0;
    if (input->Nodes.First == nullptr) {
        in.SkipBlock();
    }
    bool firstRow = true;
    for (RowNode* tuple = input->Nodes.First; tuple != nullptr; tuple = tuple->Next) {
        for (uint32_t s = 0; s < static_cast<uint32_t>(input->SlotCount) && s < kMaxTableSlots; ++s)
            in.SetCurrentRow(s, TupleRows(tuple)[s]);
        if (in.RunCodeReset(items) == 0 || !PopProjectionItems(in)) {
            FreeRowSet(output);
            return 0;
        }
        if (firstRow && !DefineProjectionColumns(in, output)) {
            FreeRowSet(output);
            return 0;
        }
        int32_t kinds[kMaxResultColumns];
        if (KindsOfItems(in, kinds) != output->ColumnCount) {
            FreeRowSet(output);
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        }
        RowNode* node = BuildProjectedRow(in, nullptr);
        if (node == nullptr) {
            FreeRowSet(output);
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
        if (!AppendProjectedRow(output, node, kinds)) {
            LocalStoreFree(node);
            FreeRowSet(output);
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        }
        in.ProjectionCount = 0;
        firstRow = false;
        if (in.Aggregates.Found != 0) break;
    }
    for (RowSet*& set : in.TupleSets)
        if (set == input) set = nullptr;
    in.GiveBackRowSet(input);
    in.ResultSet = output;
    return 1;
}

}  // namespace qarn
