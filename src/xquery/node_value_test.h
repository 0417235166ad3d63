// The test of a node row's value against the constants of a comparison, IN, LIKE or BETWEEN:
// one set of value rules for the node-set predicates and the per-node path predicates. It
// owns the value type a path's result function gives, the constants as the rows are read
// (names as NameIds, folded as the table interns them; a scalar subselect as its value; an IN
// subselect as its rows; under name() the names a LIKE pattern or BETWEEN bounds admit), the
// test of one row, and the test of one node by the rows at a path below it.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"
#include "interp/subselects.h"
#include "interp/value_view.h"
#include "parser/token_record.h"
#include "xquery/node_access.h"

namespace qarn {

// The forms in the order of their opcodes (OP_NODE_LT ..., OP_PATH_LT ...).
enum NodeTestForm : int32_t {
    NT_LT, NT_LE, NT_EQ, NT_GE, NT_GT, NT_NE, NT_IN, NT_NOT_IN, NT_LIKE, NT_NOT_LIKE, NT_BETWEEN, NT_NOT_BETWEEN
};
inline bool IsComparisonForm(NodeTestForm f) { return f <= NT_NE; }

constexpr uint32_t kMaxNodeTestValues = kValueStackEntries;

// What one row is tested against.
struct NodeTest {
    NodeTestForm Kind;
    int32_t Type;        // the value type, after the path's result function
    uint32_t Tested;     // the column a NULL test reads
    bool ByName;         // under name(): names, as NameIds
    bool KeepsWithoutRows;  // NOT IN and IS NULL on name() hold for a node without rows
    ValueView Constant;  // comparisons; Kind VIEW_NONE when nothing compares with it
    ValueView Low, High;
    ValueView Values[kMaxNodeTestValues];
    uint32_t ValueCount;
    const char* Pattern;
    int32_t IgnoreCase;
    uint8_t* Names;      // LIKE and BETWEEN under name(): 1 for each NameId that satisfies
    uint64_t NameLimit;
};

// What a test holds until it is done with: its name list and its IN subselect's values.
struct NodeTestLists {
    uint8_t* Names = nullptr;
    SubselectList List{};
    NodeTestLists() = default;
    NodeTestLists(const NodeTestLists&) = delete;
    NodeTestLists& operator=(const NodeTestLists&) = delete;
    ~NodeTestLists();
};

// The constants as popped: one for the comparisons and LIKE, the two bounds of BETWEEN, the
// values of IN with the topmost first (a subselect there stands for its rows).
struct NodeTestOperands {
    const TokenRecord* Constant = nullptr;
    const TokenRecord* Low = nullptr;
    const TokenRecord* High = nullptr;
    const TokenRecord* const* Values = nullptr;
    uint32_t ValueCount = 0;
};

enum class NodeTestSetUp {
    Ready,
    NoneHolds,       // a NULL constant, a scalar subselect without a value, IN over no rows
    EveryNodeHolds,  // NOT IN over a subselect without rows
    NoNames,         // a name list of a table without rows
    Failed,          // the run error is set
};

// The value type a path's nodes are read by before its result function applies.
int32_t DeclaredValueType(const TokenRecord& path);
// The value type and the NULL-tested column of a path, by its result function.
void ResolvePathValueType(const TokenRecord& path, int32_t* type, uint32_t* tested, bool* byName);

// Makes the test of a form between a path's rows and the constants.
NodeTestSetUp PrepareNodeTest(Interpreter& in, NodeTestForm form, const TokenRecord& path,
                              const NodeTestOperands& operands, NodeTest* test, NodeTestLists* lists);

// 1 when the row satisfies the test, 0 when not (or when it has no value), -1 when its value
// could not be read (a date that does not convert; the error is the run's). NOT IN answers as
// IN does: the negation is of the node as a whole.
int32_t RowHolds(Interpreter& in, const NodeTest& t, const StoredRow* row);

// Whether a node passes the test by the rows at the path below it: some row satisfies it; for
// NOT IN no row is in the list; IS NULL on name() also passes a node without rows (and so a
// variable without a node). 1 or 0, -1 after an error.
int32_t NodeHolds(Interpreter& in, const NodeTest& t, CurrentNodeWalk& rows);

// Pushes a test's boolean. After an error it pushes false and answers 0 with the error kept,
// so that the run stops with the stack as every handler leaves it.
int32_t PushTestResult(Interpreter& in, bool result);

}  // namespace qarn
