// Path aggregates and path values: count(), sum(), avg(), max() and min() of the nodes at a
// path below a variable's current node, or of a LET variable's nodes in the current tuple; the
// value of the first such node; an aggregate's number tested IN a list or a subselect's rows or
// BETWEEN two bounds; and the constant false of a WHERE that can never hold. Aggregates stream
// over the nodes; only DISTINCT keeps a set, and only the path value collects a node list.
#include "xquery/path_aggregates.h"

#include <optional>
#include <utility>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/subselects.h"
#include "storage/table_access.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "xquery/node_access.h"
#include "xquery/seen_set.h"

namespace qarn {
namespace {

// The nodes an aggregate reduces: those at the path below the current node of the path's
// variable, or those a LET variable holds in the current tuple.
class AggregateNodes {
public:
    // Pops the operand with its alternatives; false with the run error set. A LET variable
    // bound to a value holds a number, not nodes.
    bool Pop(Interpreter& in) {
        if (!PopPathList(in, Paths_, &Count_)) return false;
        const TokenRecord& path = *Paths_[0];
        Let_ = (path.Flags & TF_LET_VARIABLE) != 0;
        if (Let_ && !HoldsLetNodes(path)) return in.Fail(ERR_INTERPRETER_OPERAND);
        Walk_.emplace(in, Paths_, Count_);
        return true;
    }
    const TokenRecord& Path() const { return *Paths_[0]; }
    bool IsLet() const { return Let_; }
    const StoredRow* Next() { return Walk_->Next(); }

private:
    const TokenRecord* Paths_[kMaxPathAlternatives];
    uint32_t Count_ = 0;
    bool Let_ = false;
    std::optional<CurrentNodeWalk> Walk_;
};

struct SeenSetHolder {
    SeenSet Set{};
    ~SeenSetHolder() { FreeSeenSet(&Set); }
    // True the first time a node's VALUE text is met.
    bool NewText(const StoredRow* node) {
        uint32_t length;
        const char* text = GetNodeValueString(node, &length);
        return !SeenSetAddString(text, length, &Set);
    }
};

// max() and min() keep integers for texts (their lengths), names, positions and dates, and
// doubles for every other type.
bool ExtremeIsInteger(int32_t type) {
    return type == XV_TEXT || type == XV_NAME || type == XV_POSITION || type == XV_DATE || type == XV_TIME ||
           type == XV_DATETIME;
}

// A number record typed by the caller; the integer of a double is cut toward zero, held to
// the 64-bit range.
void SetNumber(TokenRecord* out, bool integer, double value) {
    SetDouble(out, value);
    if (integer) out->Type = TK_INTEGER_LITERAL;
}

// The kind a NULL path value says it stands for: the kind the type's values have, so that a
// RETURN column is of one kind whether or not any row found a node.
int32_t NullKindOf(int32_t type) {
    switch (type) {
        case XV_INTEGER: case XV_BOOLEAN: case XV_NAME: case XV_POSITION: case XV_DATE: case XV_TIME:
        case XV_DATETIME: case XV_NODE_ID: case TK_INTEGER_LITERAL: return TK_INTEGER_LITERAL;
        case XV_TEXT: return TK_STRING_LITERAL;
        default: return TK_FLOAT_LITERAL;
    }
}

// Whether the path value of a type reads VALUE, which a node with a NULL VALUE does not have.
bool PathValueReadsValue(int32_t type) {
    return type != XV_NAME && type != XV_POSITION && type != XV_NODE_ID && type != TK_INTEGER_LITERAL;
}

}  // namespace

int32_t OpPathAggregate(Interpreter& in, int32_t aggregate) {
    const auto kind = static_cast<Interpreter::AggregateKind>(aggregate);
    AggregateNodes nodes;
    if (!nodes.Pop(in)) return 0;
    const TokenRecord& path = nodes.Path();
    const int32_t type = path.DeclaredType;
    const bool distinct = (path.Flags & TF_AGG_DISTINCT) != 0;
    const bool byValue = CountsOnlyValues(path.Flags);
    SeenSetHolder seen;

    uint64_t n = 0;
    double sum = 0;
    const bool integerExtreme = ExtremeIsInteger(type);
    int64_t bestInt = kind == Interpreter::AGG_MAX ? INT64_MIN : INT64_MAX;
    double bestDouble = kind == Interpreter::AGG_MAX ? -1e257 : 1e257;
    for (const StoredRow* node; (node = nodes.Next()) != nullptr;) {
        switch (kind) {
            case Interpreter::AGG_COUNT:
                if (!distinct) {
                    if (!byValue || nodes.IsLet() || !NodeValueIsNull(node)) ++n;
                } else if (byValue) {
                    if (!NodeValueIsNull(node) && seen.NewText(node)) ++n;
                } else if (!SeenSetAddWord(static_cast<uint64_t>(NodeToken(node)), &seen.Set)) {
                    ++n;
                }
                break;
            case Interpreter::AGG_SUM: case Interpreter::AGG_AVG:
                if (NodeValueIsNull(node) || (distinct && !seen.NewText(node))) break;
                sum += GetNodeValueDouble(node);
                ++n;
                break;
            default: {
                if (type != XV_NAME && type != XV_POSITION && NodeValueIsNull(node)) break;
                if (!integerExtreme) {
                    const double value = GetNodeValueDouble(node);
                    if (kind == Interpreter::AGG_MAX ? value > bestDouble : value < bestDouble) bestDouble = value;
                    break;
                }
                int64_t value;
                uint32_t length;
                switch (type) {
                    case XV_TEXT: GetNodeValueString(node, &length); value = length; break;
                    case XV_NAME: value = NodeToken(node); break;
                    case XV_POSITION: value = NodePosition(node); break;
                    case XV_DATE: value = GetNodeValueDate(in, node); break;
                    case XV_TIME: value = GetNodeValueTime(in, node); break;
                    default: value = GetNodeValueDateTime(in, node); break;
                }
                if (in.RunError != 0) return 0;
                if (kind == Interpreter::AGG_MAX ? value > bestInt : value < bestInt) bestInt = value;
                break;
            }
        }
    }
    // A step predicate that failed ends the walk early.
    if (in.RunError != 0) return 0;

    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    switch (kind) {
        case Interpreter::AGG_COUNT: SetInteger(out, static_cast<int64_t>(n)); break;
        case Interpreter::AGG_SUM: SetNumber(out, TypeSumsAsInteger(type), sum); break;
        case Interpreter::AGG_AVG:
            SetNumber(out, TypeSumsAsInteger(type), n > 0 ? sum / static_cast<double>(n) : 0.0);
            // The integer average divides the cut sum: a sum of 4.25 over 2 nodes gives 2.
            out->IntValue = n > 0 ? TruncateToInt64(sum) / static_cast<int64_t>(n) : 0;
            break;
        default:
            if (integerExtreme) SetInteger(out, bestInt);
            else SetDouble(out, bestDouble);
            break;
    }
    out->Column = path.Column;
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpPathValue(Interpreter& in) {
    AggregateNodes nodes;
    if (!nodes.Pop(in)) return 0;
    const TokenRecord& path = nodes.Path();
    // The matching nodes stay in the current node list for the handlers that follow.
    in.Xml.ResetNodeLists();
    for (const StoredRow* node; (node = nodes.Next()) != nullptr;)
        if (!AppendNodeList(in, in.Xml.NodeListPair, const_cast<StoredRow*>(node))) return 0;
    if (in.RunError != 0) return 0;
    const NodeListState& list = in.Xml.NodeLists[in.Xml.NodeListPair];
    const StoredRow* first = list.Count > 0 ? list.Data[0] : nullptr;

    const int32_t type = path.DeclaredType;
    TokenRecord* out = in.TakeTemporary();
    if (out == nullptr) return 0;
    out->Column = path.Column;
    if (first == nullptr || (PathValueReadsValue(type) && NodeValueIsNull(first))) {
        out->Type = TK_NULL;
        out->DeclaredType = NullKindOf(type);
        return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
    }
    switch (type) {
        case XV_INTEGER: SetInteger(out, GetNodeValueInt64(first)); break;
        case XV_BOOLEAN: SetInteger(out, GetNodeValueBool(first) ? 1 : 0); break;
        case XV_NAME: SetInteger(out, NodeToken(first)); break;
        case XV_POSITION: SetInteger(out, NodePosition(first)); break;
        case XV_NODE_ID: SetInteger(out, NodeId(first)); break;
        case TK_INTEGER_LITERAL: SetInteger(out, path.IntValue); break;
        case XV_DATE: case XV_TIME: case XV_DATETIME: {
            const int64_t ticks = type == XV_DATE   ? GetNodeValueDate(in, first)
                                  : type == XV_TIME ? GetNodeValueTime(in, first)
                                                    : GetNodeValueDateTime(in, first);
            if (in.RunError != 0) return 0;
            SetInteger(out, ticks);
            break;
        }
        case XV_TEXT: {
            uint32_t length;
            const char* text = GetNodeValueString(first, &length);
            // The copy belongs to the temporary: the row may change before the value is read.
            char* copy = in.TemporaryText(out, text, length);
            if (copy == nullptr) return 0;
            out->Type = TK_STRING_LITERAL;
            out->Text = copy;
            out->Length = length;
            break;
        }
        default: SetDouble(out, GetNodeValueDouble(first)); break;
    }
    return in.PushValue(reinterpret_cast<uintptr_t>(out)) ? 1 : 0;
}

int32_t OpValueIn(Interpreter& in, int32_t negation) {
    const bool negated = negation != 0;
    // The list lies above the aggregate's path operand, and the number below it.
    const TokenRecord* values[kValueStackEntries];
    uint32_t count = 0;
    for (;;) {
        auto* entry = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (entry == nullptr || count == kValueStackEntries) return in.FailRun(ERR_INTERPRETER_OPERAND);
        if (entry->Type == TK_IDENTIFIER) break;
        values[count++] = entry;
    }
    auto* number = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (number == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const bool integer = number->Type == TK_INTEGER_LITERAL;
    if (!integer && number->Type != TK_FLOAT_LITERAL) return in.PushBoolean(false) ? 1 : 0;

    SubselectListHolder held;
    if (count > 0 && IsSubselectRecord(values[0])) {
        if (!FetchSubselectList(in, *values[0], integer ? SC_INT64 : SC_DOUBLE, &held.List)) return 0;
        // No row: nothing is in the list, so NOT IN holds.
        if (held.List.NoRows) return in.PushBoolean(negated) ? 1 : 0;
        count = held.List.Count;
        for (uint32_t i = 0; i < count; ++i) values[i] = &held.List.Values[i];
    }
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        const TokenRecord& v = *values[i];
        // Only numbers equal a number; a NULL or a text in the list equals nothing.
        if (v.Type != TK_INTEGER_LITERAL && v.Type != TK_FLOAT_LITERAL) continue;
        found = integer ? v.IntValue == number->IntValue : v.DoubleValue == number->DoubleValue;
    }
    return in.PushBoolean(found != negated) ? 1 : 0;
}

int32_t OpValueBetween(Interpreter& in, int32_t negation) {
    const bool negated = negation != 0;
    auto* high = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* low = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* number = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (number == nullptr || low == nullptr || high == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    bool result = false;
    // A NULL bound admits no number.
    if (low->Type != TK_NULL && high->Type != TK_NULL) {
        if (number->Type == TK_FLOAT_LITERAL) {
            double lo = low->DoubleValue, hi = high->DoubleValue;
            if (lo > hi) std::swap(lo, hi);
            const bool inside = lo <= number->DoubleValue && number->DoubleValue <= hi;
            result = inside != negated;
        } else if (number->Type == TK_INTEGER_LITERAL) {
            int64_t lo = low->IntValue, hi = high->IntValue;
            if (lo > hi) std::swap(lo, hi);
            const bool inside = lo <= number->IntValue && number->IntValue <= hi;
            result = inside != negated;
        }
    }
    return in.PushBoolean(result) ? 1 : 0;
}

int32_t OpPushFalse(Interpreter& in) { return in.PushBoolean(false) ? 1 : 0; }

}  // namespace qarn
