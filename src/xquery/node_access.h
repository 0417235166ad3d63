// How the XQuery handlers read node rows of an XML table: the typed readers of its VALUE text, the XML value types that path operands carry, and the
// parts of a path record (a path operand or one alternative of it) that the matchers read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/row_access.h"
#include "parser/token_record.h"
#include "storage/node_rows.h"
#include "util/number_text.h"
#include "xquery/let_nodes.h"

namespace qarn {

class Interpreter;
struct TableDescriptor;
struct ValueView;

// XML value types of path operands and variables.
enum XmlValueType : int32_t {
    XV_INTEGER = 1,
    XV_TEXT = 4,
    XV_DOUBLE = 5,
    XV_BOOLEAN = 6,
    XV_NAME = 7,
    XV_IS_NULL = 8,
    XV_IS_NOT_NULL = 9,
    XV_POSITION = 10,
    XV_DATE = 11,
    XV_TIME = 12,
    XV_DATETIME = 13,
    XV_NODE_ID = 14,
};

// Node kinds a path record's step admits (its ContextName).
constexpr int32_t kStepElementsOnly = -1;
constexpr int32_t kStepAttributesOnly = -2;

inline bool NodeValueIsNull(const StoredRow* node) { return RowIsNull(node, XML_VALUE); }
// The VALUE text (zero-terminated in the row); test NodeValueIsNull first.
inline const char* GetNodeValueString(const StoredRow* node, uint32_t* length) {
    return RowGetVarData(node, offsetof(NodeRow, ValueBlock), length);
}
inline int64_t GetNodeValueInt64(const StoredRow* node) {
    uint32_t length;
    return ParseInt64(GetNodeValueString(node, &length));
}
inline double GetNodeValueDouble(const StoredRow* node) {
    uint32_t length;
    const char* text = GetNodeValueString(node, &length);
    return ParseDouble(text, static_cast<int32_t>(length));
}
inline bool GetNodeValueBool(const StoredRow* node) {
    uint32_t length;
    const char* text = GetNodeValueString(node, &length);
    if (length == 0) return false;
    if (text[0] == '0' || text[0] == 'F' || text[0] == 'f') return false;
    return true;
}

// Value types read from VALUE, which a node whose VALUE is NULL does not have.
inline bool ValueTypeReadsValue(int32_t type) {
    switch (type) {
        case XV_NAME: case XV_IS_NULL: case XV_IS_NOT_NULL: case XV_POSITION: case XV_NODE_ID: return false;
        default: return true;
    }
}
// Value types whose values compare as signed 64-bit numbers.
inline bool ValueTypeIsNumberLike(int32_t type) {
    return type == XV_INTEGER || type == XV_BOOLEAN || type == XV_NAME || (type >= XV_IS_NULL && type <= XV_NODE_ID);
}

// The result functions under which count() counts only the nodes that have a VALUE: text(),
// bool(), number(), date(), time(), datetime() and real() read it; the others do not.
inline bool CountsOnlyValues(uint32_t flags) {
    switch (flags & 0xfff000) {
        case TF_PATH_TEXT: case TF_PATH_BOOL: case TF_PATH_NUMBER: case TF_PATH_DATE: case TF_PATH_TIME:
        case TF_PATH_DATETIME: case TF_PATH_REAL: return true;
        default: return false;
    }
}
// Value types whose sums and averages are integers.
inline bool TypeSumsAsInteger(int32_t type) {
    return type == XV_INTEGER || type == XV_NAME || type == XV_POSITION || type == XV_DATE || type == XV_TIME ||
           type == XV_DATETIME;
}

// The code of a path record's step predicate, null for none. An alternative's record reaches
// it through the operand it was made from.
inline const uintptr_t* StepPredicateCode(const TokenRecord& path) {
    const TokenRecord* source = (path.Flags & TF_PATH_ALTERNATIVES) != 0 ? path.SubTokens : &path;
    if (source == nullptr || source->SubTokens == nullptr) return nullptr;
    return reinterpret_cast<const uintptr_t*>(source->SubTokens);
}

// Path texts are matched from the last byte back, where paths of one table differ first.
bool PathTextEquals(const char* path, uint32_t length, const TokenRecord& record);
// The exact test, or with the pattern bit the node-name pattern test, of a PATH text or suffix
// (zero-terminated) against a record.
bool PathTextMatches(const char* path, uint32_t length, const TokenRecord& record, bool pattern);

// Appends a row to one of the run's node lists; false with the run error (18 for a list
// beyond the last, 7 when the list cannot grow).
bool AppendNodeList(Interpreter& in, uint32_t list, StoredRow* row);

// Typed node values (the plain readers are above). A date, time or date-time that does not
// convert leaves its parse error in the run error and gives INVALID_TICKS.
int64_t GetNodeValueDate(Interpreter& in, const StoredRow* node);
int64_t GetNodeValueTime(Interpreter& in, const StoredRow* node);
int64_t GetNodeValueDateTime(Interpreter& in, const StoredRow* node);
// The value of a node read by an XML value type into a view; false when the node has no value
// (a NULL VALUE, or a date that does not convert, with the run error set).
bool NodeValueOf(Interpreter& in, const StoredRow* node, int32_t valueType, uint32_t testedColumn, ValueView* out);

// Path matching over a path list (an array of path records; the first names the table, the
// flags and the step predicate of all).
StoredRow* FindPrecedingNodeByPath(const TableDescriptor* table, StoredRow* row, const TokenRecord& path);
StoredRow* FindPrecedingNodeByPaths(StoredRow* row, const TokenRecord* const* paths, uint32_t count);
// Marks the subtree of the node that encloses start, which Steps.SubtreeAnchor and
// Steps.SubtreeEnd then bound.
void MarkEnclosingSubtree(Interpreter& in, StoredRow* start, const TokenRecord* const* paths, uint32_t count);
StoredRow* FindNextMatchingDescendant(Interpreter& in, const StoredRow* context, StoredRow* row,
                                      const TokenRecord* const* paths, uint32_t count, int64_t* level,
                                      uint32_t prefixLength);
bool CollectMatchingDescendants(Interpreter& in, uint32_t list, const StoredRow* context, StoredRow* start,
                                const TokenRecord* const* paths, uint32_t count, int64_t level, uint32_t prefixLength);
int32_t EvalStepPredicate(Interpreter& in, const StoredRow* context, StoredRow* candidate, const TokenRecord& path);

// The node a path operand's walk starts from: its slot's current row, or for a variable named
// inside a step predicate on its own slot, the node it stands on outside it.
StoredRow* PathContextRow(const Interpreter& in, const TokenRecord& path);
// A slot's current row, for a slot of this statement or of an enclosing one (negative).
void SetStepRow(Interpreter& in, int32_t slot, StoredRow* row);

// The builder's bound on the alternatives of one path.
constexpr uint32_t kMaxPathAlternatives = 16;
// Pops a path operand and the further records of its list (as many as the operand's IntValue
// says), first record first: it stands deepest and speaks for all of them. False with 18 for
// a missing operand, a count out of range or a slot outside the run's slots.
bool PopPathList(Interpreter& in, const TokenRecord** paths, uint32_t* count);

// The rows at a path below the current node of the path's variable (the current row of the
// first record's slot), one at a time in table order; an empty step gives the current node
// itself. The per-node handlers test or reduce them as they come, so no list is built. A
// variable without a current node gives no row. A LET variable bound to nodes stands for the
// nodes it holds in the current tuple, so each test over them is existential as over a path.
class CurrentNodeWalk {
public:
    CurrentNodeWalk(Interpreter& in, const TokenRecord* const* paths, uint32_t count);
    // The same walk below a given node (a node of a variable's set being narrowed).
    CurrentNodeWalk(Interpreter& in, const TokenRecord* const* paths, uint32_t count, StoredRow* context);
    // The next matching row; null at the end, and when a step predicate failed (RunError set).
    StoredRow* Next();
    const StoredRow* Context() const { return Context_; }

private:
    bool Let_ = false;
    LetNodeWalk LetNodes_;
    Interpreter& In_;
    const TokenRecord* const* Paths_;
    uint32_t Count_;
    const StoredRow* Context_;
    StoredRow* Row_;
    int64_t Level_;
    uint32_t PrefixLength_;
};

}  // namespace qarn
