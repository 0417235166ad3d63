// XQuery RETURN results: one projected row per tuple with one column per RETURN item, the
// duplicate removal and group functions that run over the finished result, and the item
// operators that make texts: concatenation, the string value of the nodes a path selects,
// their XML text or that of a LET node sequence, a node's name, and an SQL subselect's value.
//
// A column keeps one kind for all its rows: it takes the kind of its first value that is not
// NULL (a NULL field reads alike in every kind), and a later value of another kind is
// converted to it, so no getter reads a number where a text offset belongs or the reverse.
#include "xquery/return_results.h"

#include <cstring>

#include "interp/distinct_top.h"
#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/projection.h"
#include "interp/row_values.h"
#include "interp/subselects.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "util/number_text.h"
#include "util/strings.h"
#include "xml/token_array.h"
#include "xml/xml_writer.h"
#include "xquery/node_access.h"
#include "xquery/seen_set.h"

namespace qarn {

namespace {

constexpr uint32_t kFirstTextCapacity = 4088;

// The text a temporary owns, grown by the needed size and twice the old capacity whenever a
// piece does not fit.
struct TextBuilder {
    Interpreter& In;
    TokenRecord* Temp;
    uint32_t Index;
    uint64_t Length = 0;
    uint64_t Capacity = 0;

    TextBuilder(Interpreter& in, TokenRecord* temp)
        : In(in), Temp(temp), Index(static_cast<uint32_t>(temp - in.Temporaries)) {}
    char* Data() const { return In.TemporaryTexts[Index]; }
    bool Reserve(uint64_t extra) {
        const uint64_t needed = Length + extra + 1;
        if (needed <= Capacity) return true;
        uint64_t capacity = Capacity == 0 ? kFirstTextCapacity : Capacity;
        if (needed > capacity) capacity = needed + 2 * Capacity;
        if (capacity > 0xFFFF0000u) return In.Fail(ERR_RESULT_MEMORY);
        auto* data = static_cast<char*>(LocalStoreRealloc(In.TemporaryTexts[Index], static_cast<size_t>(capacity)));
        if (data == nullptr) return In.Fail(ERR_RESULT_MEMORY);
        In.TemporaryTexts[Index] = data;
        Capacity = capacity;
        return true;
    }
    bool Append(const char* bytes, uint64_t count) {
        if (!Reserve(count)) return false;
        if (count > 0) std::memcpy(Data() + Length, bytes, static_cast<size_t>(count));
        Length += count;
        return true;
    }
    bool Append(const char* text) { return Append(text, std::strlen(text)); }
    // Ends the text as the temporary's string value.
    bool Finish() {
        if (!Reserve(0)) return false;
        Data()[Length] = 0;
        if (Length > 0xFFFFFFFFu) return In.Fail(ERR_RESULT_MEMORY);
        Temp->Type = TK_STRING_LITERAL;
        Temp->Text = Data();
        Temp->Length = static_cast<uint32_t>(Length);
        return true;
    }
};

void SetNull(TokenRecord* out, int32_t declaredType) {
    out->Type = TK_NULL;
    out->DeclaredType = declaredType;
}

// The name of a node's NameId from the run's token array of its table; null with the
// array's error in the run.
const char* NameOf(Interpreter& in, const TableDescriptor* table, int64_t nameId, uint32_t* length) {
    uint32_t error = 0;
    const TokenArray* names = in.Xml.TokenArrays.Get(table, &error);
    const TokenName* name = names != nullptr ? NodeName(names, static_cast<uint64_t>(nameId), &error) : nullptr;
    if (name == nullptr) {
        in.Fail(error);
        return nullptr;
    }
    *length = name->Length;
    return name->Text;
}

// The XML text of the nodes of one item: the XML writer's string form, each node with its
// subtree one walk of the writer, into a text that then becomes the item's temporary's.
class ItemXmlText {
public:
    ItemXmlText(Interpreter& in, const TableDescriptor* table) : in_(in), table_(table), out_(nullptr) {}

    uint64_t Length() const { return out_.Length(); }
    bool Blank() { return out_.Put(' ') || Failed(0); }
    // An element with its subtree: start tags with their attributes, the element's text right
    // after its start tag, children, end tags; no short form, and nothing between the pieces.
    bool Element(const StoredRow* node) {
        if (!HaveNames()) return false;
        XmlNodeWriter writer(names_, out_, in_.Context.Settings.XmlFormat);
        for (const StoredRow* row = node; row != nullptr; row = NextInSubtree(table_, node, row))
            if (!writer.Row(row)) return Failed(writer.Error());
        return writer.Finish() || Failed(writer.Error());
    }
    // name="value" of a node that is an attribute by itself.
    bool Attribute(const StoredRow* node) {
        if (!HaveNames()) return false;
        XmlNodeWriter writer(names_, out_, in_.Context.Settings.XmlFormat);
        return writer.Attribute(node) || Failed(writer.Error());
    }
    // A node's text from start on that an earlier node of the item gave already is taken back
    // out, to before (which may hold the blank in front of it).
    void TakeBackRepeat(uint64_t before, uint64_t start, SeenSet* seen) {
        if (SeenSetAddString(out_.Data() + start, static_cast<uint32_t>(out_.Length() - start), seen))
            out_.TakeBack(static_cast<size_t>(before));
    }
    // Hands the text to the temporary as its string value.
    bool Finish(TokenRecord* temp) {
        uint32_t length = 0;
        char* text = out_.TakeText(&length);
        if (text == nullptr) return in_.Fail(ERR_RESULT_MEMORY);
        const auto index = static_cast<uint32_t>(temp - in_.Temporaries);
        LocalStoreFree(in_.TemporaryTexts[index]);
        in_.TemporaryTexts[index] = text;
        temp->Type = TK_STRING_LITERAL;
        temp->Text = text;
        temp->Length = length;
        return true;
    }

private:
    bool HaveNames() {
        if (names_ != nullptr) return true;
        uint32_t error = 0;
        names_ = in_.Xml.TokenArrays.Get(table_, &error);
        return names_ != nullptr || in_.Fail(error);
    }
    // A text that cannot grow fails as every text of RETURN does.
    bool Failed(uint32_t error) { return in_.Fail(out_.Error() != 0 ? uint32_t{ERR_RESULT_MEMORY} : error); }

    Interpreter& in_;
    const TableDescriptor* table_;
    const TokenArray* names_ = nullptr;
    XmlTextOut out_;
};

// Pops a path operand and its further alternatives into paths (in the order they were pushed).
// Collects into node list 0 the rows of the context's subtree that match the path list.
bool CollectPathNodes(Interpreter& in, const TokenRecord* const* paths, uint32_t count) {
    in.Xml.ResetNodeLists();
    StoredRow* context = PathContextRow(in, *paths[0]);
    if (context == nullptr) return true;
    uint32_t prefix;
    NodePath(context, &prefix);
    return CollectMatchingDescendants(in, 0, context, context, paths, count, NodeLevel(context), prefix);
}

// The start of an item over a path: its operands popped, its nodes collected into node list
// 0, and its temporary (carrying the operand's column number); null after an error.
TokenRecord* BeginPathItem(Interpreter& in, const TokenRecord** paths) {
    uint32_t count = 0;
    if (!PopPathList(in, paths, &count) || !CollectPathNodes(in, paths, count)) return nullptr;
    TokenRecord* out = in.TakeTemporary();
    if (out != nullptr) out->Column = paths[0]->Column;
    return out;
}

// The value's text for concatenation; numbers are written into scratch.
const char* TextOfValue(const TokenRecord& value, char* scratch, uint32_t* length) {
    switch (value.Type) {
        case TK_STRING_LITERAL: case TK_XML_TEXT:
            *length = value.Text != nullptr ? value.Length : 0;
            return value.Text != nullptr ? value.Text : "";
        case TK_FLOAT_LITERAL:
            *length = static_cast<uint32_t>(DoubleToFixedText(value.DoubleValue, scratch));
            return scratch;
        case TK_INTEGER_LITERAL: case TK_BOOLEAN_LITERAL:
            *length = static_cast<uint32_t>(Int64ToDecimal(value.IntValue, scratch));
            return scratch;
        default:
            *length = 0;
            return "";
    }
}

// The result column type of a value: booleans are integers, XML texts texts, and NULL its
// declared type.
int32_t ColumnTypeOf(const TokenRecord& value) {
    switch (value.Type) {
        case TK_BOOLEAN_LITERAL: return TK_INTEGER_LITERAL;
        case TK_XML_TEXT: return TK_STRING_LITERAL;
        case TK_NULL:
            return value.DeclaredType == TK_INTEGER_LITERAL || value.DeclaredType == TK_FLOAT_LITERAL ? value.DeclaredType
                                                                                                        : TK_STRING_LITERAL;
        default: return value.Type;
    }
}

// The literal type that stands for a result column's type keyword.
int32_t LiteralTypeOfColumn(int32_t type) {
    switch (StorageClassOfType(type)) {
        case SC_INT64: case SC_COUNTER: case SC_BOOL: return TK_INTEGER_LITERAL;
        case SC_DOUBLE: return TK_FLOAT_LITERAL;
        default: return TK_STRING_LITERAL;
    }
}

// Projected fields: 8 bytes per column, texts as the offset of their block from the first field.
uint64_t ReadField(const RowNode* node, int32_t column) {
    uint64_t field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(node + 1) + 8 * static_cast<size_t>(column), sizeof field);
    return field;
}
double FieldAsDouble(uint64_t field, int32_t type) {
    if (type == TK_FLOAT_LITERAL) {
        double d;
        std::memcpy(&d, &field, sizeof d);
        return d;
    }
    return static_cast<double>(static_cast<int64_t>(field));
}

// Puts a text into a column of a projected row: the row is made again with the text's block
// after its own, since the texts of a row live inside its block.
bool SetProjectedText(RowSet* set, RowNode* node, int32_t column, const char* text, uint32_t length) {
    uint64_t payload = 8 * static_cast<uint64_t>(set->ColumnCount);
    for (int32_t c = 0; c < set->ColumnCount; ++c) {
        if (set->ColumnTypes[c] != TK_STRING_LITERAL || set->ColumnSourceColumns[c] >= 0) continue;
        const uint64_t offset = ReadField(node, c);
        if (offset == 0) continue;
        uint32_t used;
        std::memcpy(&used, reinterpret_cast<const uint8_t*>(node + 1) + offset, sizeof used);
        const uint64_t end = offset + StringBlockBytes(used);
        if (end > payload) payload = end;
    }
    const uint64_t block = StringBlockBytes(length);
    if (sizeof(RowNode) + payload + block > 0xFFFF0000u) return false;
    auto* copy = static_cast<RowNode*>(LocalStoreAlloc(static_cast<size_t>(sizeof(RowNode) + payload + block)));
    if (copy == nullptr) return false;
    uint8_t* first = reinterpret_cast<uint8_t*>(copy + 1);
    std::memcpy(first, node + 1, static_cast<size_t>(payload));
    uint8_t* at = first + payload;
    std::memset(at, 0, static_cast<size_t>(block));
    std::memcpy(at, &length, sizeof length);
    if (length > 0) std::memcpy(at + 4, text, length);
    std::memcpy(first + 8 * static_cast<size_t>(column), &payload, sizeof payload);
    ListInsertAfter(&set->Nodes, copy, node);
    DropRowNode(set, node);
    return true;
}

}  // namespace

int32_t OpReturnRows(Interpreter& in) {
    // The number of last items that only the sort reads stands below the opcode when there
    // are any; the stack holds nothing else here.
    const uintptr_t hidden = in.StackTop != in.ValueStack ? in.PopValue() : 0;
    RowSet* tuples = in.ResultSet;
    RowSet* out = NewRowSet();
    if (out == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    out->Projected = 1;
    out->SlotCount = tuples != nullptr ? tuples->SlotCount : static_cast<int32_t>(in.SlotCount);
    in.ProjectionCount = 0;
    const uintptr_t* items = in.ProgramCounter;
    // Columns whose rows so far are all NULL take the kind of their first value.
    bool typed[kMaxResultColumns] = {};
    const uint32_t payloadSlots = in.TuplePayloadSize / sizeof(StoredRow*);
    auto fail = [&]() {
        FreeRowSet(out);
        return 0;
    };
    bool first = true;
    for (RowNode* tuple = tuples != nullptr ? tuples->Nodes.First : nullptr; tuple != nullptr; tuple = tuple->Next) {
        for (uint32_t s = 0; s < static_cast<uint32_t>(tuples->SlotCount) && s < payloadSlots; ++s)
            in.SetCurrentRow(s, TupleRows(tuple)[s]);
        if (in.RunCodeReset(items) == 0 || !PopProjectionItems(in)) return fail();
        if (first) {
            if (hidden > in.ProjectionCount) {
                in.RunError = ERR_INTERPRETER_OPERAND;
                return fail();
            }
            out->ColumnCount = static_cast<int32_t>(in.ProjectionCount);
            out->HiddenColumns = static_cast<int32_t>(hidden);
            for (uint32_t c = 0; c < in.ProjectionCount; ++c) {
                out->ColumnTypes[c] = ColumnTypeOf(*in.ProjectionItems[c]);
                out->ColumnSourceColumns[c] = -1;
                out->ColumnSlots[c] = 0;
                out->ColumnFieldOffsets[c] = 0;
                out->ColumnNames[c][0] = 0;
                typed[c] = in.ProjectionItems[c]->Type != TK_NULL;
            }
            first = false;
        } else if (in.ProjectionCount != static_cast<uint32_t>(out->ColumnCount)) {
            in.RunError = ERR_INTERPRETER_OPERAND;
            return fail();
        }
        for (uint32_t c = 0; c < in.ProjectionCount; ++c) {
            TokenRecord* item = in.ProjectionItems[c];
            if (item->Type == TK_NULL) continue;
            const int32_t type = ColumnTypeOf(*item);
            if (!typed[c]) {
                out->ColumnTypes[c] = type;
                typed[c] = true;
                continue;
            }
            const int32_t want = out->ColumnTypes[c];
            if (type == want) continue;
            TokenRecord* converted = in.TakeTemporary();
            if (converted == nullptr) return fail();
            if (want == TK_STRING_LITERAL) {
                char scratch[kDoubleTextSize];
                uint32_t length;
                const char* text = TextOfValue(*item, scratch, &length);
                converted->Type = TK_STRING_LITERAL;
                converted->Length = length;
                converted->Text = in.TemporaryText(converted, text, length);
                if (converted->Text == nullptr) return fail();
            } else if (item->Type == TK_STRING_LITERAL || item->Type == TK_XML_TEXT) {
                const char* text = item->Text != nullptr ? item->Text : "";
                const double d = ParseDouble(text, static_cast<int32_t>(item->Length));
                if (want == TK_FLOAT_LITERAL) SetDouble(converted, d);
                else SetInteger(converted, TruncateToInt64(d));
            } else if (want == TK_FLOAT_LITERAL) {
                SetDouble(converted, item->Type == TK_FLOAT_LITERAL ? item->DoubleValue : static_cast<double>(item->IntValue));
            } else {
                SetInteger(converted, item->Type == TK_FLOAT_LITERAL ? TruncateToInt64(item->DoubleValue) : item->IntValue);
            }
            in.ProjectionItems[c] = converted;
        }
        RowNode* node = BuildProjectedRow(in, nullptr);
        if (node == nullptr) {
            in.RunError = ERR_OUT_OF_LOCAL_MEMORY;
            return fail();
        }
        ListAppend(&out->Nodes, node);
        in.ProjectionCount = 0;
    }
    if (first) in.SkipBlock();
    for (RowSet*& set : in.TupleSets)
        if (set == tuples) set = nullptr;
    FreeRowSet(tuples);
    in.ResultSet = out;
    if (in.RunCodeReset(in.ProgramCounter) == 0) return 0;
    // The sort has read the columns made for it: the result shows the items alone. The rows
    // keep the fields, which nothing reads past the column count.
    out->ColumnCount -= out->HiddenColumns;
    out->HiddenColumns = 0;
    return 1;
}

int32_t OpDistinctResultRows(Interpreter& in) {
    RowSet* set = in.ResultSet;
    if (set == nullptr || set->Projected == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // A RETURN item's distinct names its item counted from the last, from 1.
    const uintptr_t word = in.PopValue();
    int32_t column = -1;
    if (word != 0) {
        if (word > static_cast<uintptr_t>(set->ColumnCount)) return in.FailRun(ERR_INTERPRETER_OPERAND);
        column = set->ColumnCount - static_cast<int32_t>(word);
    }
    return RemoveDuplicateResultRows(set, column) ? 1 : in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
}

int32_t OpGroupFunction(Interpreter& in, int32_t aggregate) {
    const auto kind = static_cast<Interpreter::AggregateKind>(aggregate);
    RowSet* set = in.ResultSet;
    if (set == nullptr || set->Projected == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // The item number counts from the last item, from 0.
    const uintptr_t number = in.PopValue();
    if (number >= static_cast<uintptr_t>(set->ColumnCount)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const int32_t column = set->ColumnCount - 1 - static_cast<int32_t>(number);
    RowNode* first = set->Nodes.First;
    if (first == nullptr) return 1;
    const int32_t type = set->ColumnTypes[column];
    const uint64_t rows = set->Nodes.Count;
    TokenRecord value{};
    if (kind == Interpreter::AGG_COUNT) {
        SetInteger(&value, static_cast<int64_t>(rows));
    } else {
        if (type != TK_INTEGER_LITERAL && type != TK_FLOAT_LITERAL) return 1;
        double sum = 0;
        int64_t intBest = kind == Interpreter::AGG_MIN ? INT64_MAX : INT64_MIN;
        double doubleBest = kind == Interpreter::AGG_MIN ? 1e257 : -1e257;
        for (RowNode* node = first; node != nullptr; node = node->Next) {
            const uint64_t field = ReadField(node, column);
            const double d = FieldAsDouble(field, type);
            sum += d;
            const int64_t n = static_cast<int64_t>(field);
            if (kind == Interpreter::AGG_MIN) {
                if (n < intBest) intBest = n;
                if (d < doubleBest) doubleBest = d;
            } else {
                if (n > intBest) intBest = n;
                if (d > doubleBest) doubleBest = d;
            }
        }
        if (kind == Interpreter::AGG_SUM) SetDouble(&value, sum);
        else if (kind == Interpreter::AGG_AVG) SetDouble(&value, sum / static_cast<double>(rows));
        else if (type == TK_FLOAT_LITERAL) SetDouble(&value, doubleBest);
        else SetInteger(&value, intBest);
    }
    uint64_t field;
    if (type == TK_FLOAT_LITERAL) {
        std::memcpy(&field, &value.DoubleValue, sizeof field);
    } else if (type == TK_INTEGER_LITERAL) {
        field = static_cast<uint64_t>(value.Type == TK_FLOAT_LITERAL ? TruncateToInt64(value.DoubleValue) : value.IntValue);
    } else {
        // A count in a text column is written as its text.
        char digits[kInt64TextSize];
        const int32_t length = Int64ToDecimal(value.IntValue, digits);
        return SetProjectedText(set, first, column, digits, static_cast<uint32_t>(length))
                   ? 1
                   : in.FailRun(ERR_RESULT_MEMORY);
    }
    std::memcpy(reinterpret_cast<uint8_t*>(first + 1) + 8 * static_cast<size_t>(column), &field, sizeof field);
    return 1;
}

int32_t OpConcat(Interpreter& in) {
    auto* right = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* left = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (right == nullptr || left == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    char leftScratch[kDoubleTextSize], rightScratch[kDoubleTextSize];
    uint32_t leftLength, rightLength;
    const char* leftText = TextOfValue(*left, leftScratch, &leftLength);
    const char* rightText = TextOfValue(*right, rightScratch, &rightLength);
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    if (leftLength + uint64_t{rightLength} == 0) {
        SetNull(out, TK_STRING_LITERAL);
    } else {
        TextBuilder text(in, out);
        if (!text.Append(leftText, leftLength) || !text.Append(rightText, rightLength) || !text.Finish()) return 0;
    }
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpPathStringValue(Interpreter& in) {
    const TokenRecord* paths[kMaxPathAlternatives];
    TokenRecord* out = BeginPathItem(in, paths);
    if (out == nullptr) return 0;
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair];
    if (nodes.Count == 0) {
        SetNull(out, TK_STRING_LITERAL);
    } else if (nodes.Count == 1) {
        if (NodeValueIsNull(nodes.Data[0])) {
            SetNull(out, TK_STRING_LITERAL);
        } else {
            out->Type = TK_XML_TEXT;
            out->Text = const_cast<char*>(GetNodeValueString(nodes.Data[0], &out->Length));
        }
    } else {
        TextBuilder text(in, out);
        bool any = false;
        for (uint32_t i = 0; i < nodes.Count; ++i) {
            if (NodeValueIsNull(nodes.Data[i])) continue;
            uint32_t length;
            const char* value = GetNodeValueString(nodes.Data[i], &length);
            if ((any && !text.Append(" ", 1)) || !text.Append(value, length)) return 0;
            any = true;
        }
        if (!text.Finish()) return 0;
    }
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpPathToXmlText(Interpreter& in) {
    const TokenRecord* paths[kMaxPathAlternatives];
    TokenRecord* out = BeginPathItem(in, paths);
    if (out == nullptr) return 0;
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair];
    if (nodes.Count == 0) {
        SetNull(out, TK_STRING_LITERAL);
        return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
    }
    const bool distinct = (paths[0]->Flags & TF_AGG_DISTINCT) != 0;
    const bool attributes = NodeIsAttribute(nodes.Data[0]);
    ItemXmlText text(in, paths[0]->Descriptor);
    SeenSet seen{};
    bool ok = true;
    for (uint32_t i = 0; i < nodes.Count && ok; ++i) {
        const uint64_t before = text.Length();
        if (attributes && before > 0) ok = text.Blank();
        const uint64_t start = text.Length();
        ok = ok && (attributes ? text.Attribute(nodes.Data[i]) : text.Element(nodes.Data[i]));
        if (ok && distinct) text.TakeBackRepeat(before, start, &seen);
    }
    FreeSeenSet(&seen);
    if (!ok || !text.Finish(out)) return 0;
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpSlotToXmlText(Interpreter& in) {
    auto* v = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (v == nullptr || v->Slot < 0 || v->Slot >= static_cast<int32_t>(kMaxTableSlots))
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    const TableDescriptor* letTable = v->LetTable != nullptr ? v->LetTable : in.SlotRows[v->Slot].Table;
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    out->Column = v->Column;
    ItemXmlText text(in, v->Descriptor);
    const bool distinct = (v->Flags & TF_AGG_DISTINCT) != 0;
    SeenSet seen{};
    bool ok = true;
    LetNodeWalk nodes(letTable, in.CurrentRows[v->Slot]);
    for (const StoredRow* node; ok && (node = nodes.Next()) != nullptr;) {
        const uint64_t before = text.Length();
        ok = NodeIsAttribute(node) ? text.Blank() && text.Attribute(node) : text.Element(node);
        if (ok && distinct) text.TakeBackRepeat(before, before, &seen);
    }
    FreeSeenSet(&seen);
    if (!ok || !text.Finish(out)) return 0;
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpPathNodeName(Interpreter& in) {
    const TokenRecord* paths[kMaxPathAlternatives];
    uint32_t count = 0;
    if (!PopPathList(in, paths, &count)) return 0;
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    out->Column = paths[0]->Column;
    SetNull(out, TK_STRING_LITERAL);
    StoredRow* context = PathContextRow(in, *paths[0]);
    if (context != nullptr) {
        uint32_t prefix;
        NodePath(context, &prefix);
        int64_t level = NodeLevel(context);
        const StoredRow* node = FindNextMatchingDescendant(in, context, context, paths, count, &level, prefix);
        if (in.RunError != 0) return 0;
        if (node != nullptr) {
            uint32_t length;
            const char* name = NameOf(in, paths[0]->Descriptor, NodeToken(node), &length);
            if (name == nullptr) return 0;
            out->Type = TK_XML_TEXT;
            out->Text = const_cast<char*>(name);
            out->Length = length;
        }
    }
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpSubselectValue(Interpreter& in) {
    auto* subselect = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (!IsSubselectRecord(subselect)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    RowSet* rows = nullptr;
    RowSet* release = nullptr;
    if (!SubselectRows(in, *subselect, &rows, &release)) return 0;
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) {
        FreeRowSet(release);
        return 0;
    }
    out->Column = subselect->Column;
    if (rows == nullptr || rows->ColumnCount == 0) {
        SetNull(out, TK_INTEGER_LITERAL);
        FreeRowSet(release);
        return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
    }
    const int32_t columnType = rows->ColumnTypes[0];
    const bool binary = columnType == TK_LONGBINARY || columnType == TK_BLOB;
    const uint32_t cls = static_cast<uint32_t>(StorageClassOfType(columnType));
    const bool text = cls == SC_STRING || binary;
    // Node addresses of an XQuery subselect are no value of their own.
    const bool known = columnType != TK_XML_NODE &&
                       (text || cls == SC_INT64 || cls == SC_COUNTER || cls == SC_BOOL || cls == SC_DOUBLE);
    SetNull(out, known ? LiteralTypeOfColumn(columnType) : TK_STRING_LITERAL);
    TextBuilder builder(in, out);
    bool any = false, ok = true;
    if (known && rows->Nodes.First != nullptr) {
        for (RowNode* node = rows->Nodes.First; node != nullptr && ok; node = node->Next) {
            if (RowValueIsNull(rows, node, 0)) continue;
            any = true;
            if (text) {
                uint32_t length = 0;
                const void* bytes = binary ? RowValueBlob(rows, node, 0, &length)
                                           : RowValueText(rows, node, 0, &length);
                ok = builder.Append(static_cast<const char*>(bytes), bytes != nullptr ? length : 0);
            } else if (cls == SC_DOUBLE) {
                SetDouble(out, RowValueDouble(rows, node, 0));
            } else if (cls == SC_BOOL) {
                SetInteger(out, RowValueBool(rows, node, 0) != 0 ? 1 : 0);
            } else {
                SetInteger(out, RowValueInt64(rows, node, 0));
            }
        }
    }
    FreeRowSet(release);
    if (!ok) return 0;
    if (any && text && !builder.Finish()) return 0;
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

}  // namespace qarn
