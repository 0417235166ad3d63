// Path predicates on the current node: a comparison, IN, LIKE or BETWEEN between the rows at a
// path below the node a variable stands on and constants, answered as a boolean for the tuple
// or the step candidate being evaluated. The answer is existential (some row at the path
// satisfies the test; NOT IN: no row is in the list) under the value rules the node-set
// predicates use, so a term means the same whether it narrows a node set or is tested node
// by node. Every form pops all its operands, alternatives included, and leaves its boolean on
// the stack, also when an error stops the run.
#include "xquery/path_predicates.h"

#include "interp/interpreter.h"
#include "parser/opcodes.h"
#include "util/error_list.h"
#include "xml/xml_table.h"
#include "xquery/node_selection.h"
#include "xquery/node_value_test.h"

namespace qarn {
namespace {

// A comparison written with the constant first (10 < path) asks of the row's value the
// mirrored question (value > 10).
NodeTestForm MirroredForm(NodeTestForm form) {
    switch (form) {
        case NT_LT: return NT_GT;
        case NT_LE: return NT_GE;
        case NT_GE: return NT_LE;
        case NT_GT: return NT_LT;
        default: return form;
    }
}

}  // namespace

int32_t OpPathPredicate(Interpreter& in, int32_t opcode) {
    NodeTestForm form;
    bool constantFirst = false;
    if (opcode >= static_cast<int32_t>(OP_PATH_LT) && opcode <= static_cast<int32_t>(OP_PATH_NOT_BETWEEN)) {
        form = static_cast<NodeTestForm>(opcode - static_cast<int32_t>(OP_PATH_LT));
    } else if (opcode >= static_cast<int32_t>(OP_VALUE_PATH_LT) && opcode <= static_cast<int32_t>(OP_VALUE_PATH_NE)) {
        form = MirroredForm(static_cast<NodeTestForm>(opcode - static_cast<int32_t>(OP_VALUE_PATH_LT)));
        constantFirst = true;
    } else {
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    }

    // The operands: the constants above the path operand and its alternatives, or below them
    // when the constant was written first.
    const TokenRecord* values[kMaxNodeTestValues];
    NodeTestOperands operands;
    PathOperands paths;
    bool popped = true;
    if (constantFirst) {
        popped = PopPathOperands(in, &paths, true, PathSlots::OwnOrOuter);
        operands.Constant = reinterpret_cast<const TokenRecord*>(in.PopValue());
    } else if (form == NT_IN || form == NT_NOT_IN) {
        while (in.StackTop != in.ValueStack && in.StackTop[-1] != 0 &&
               !IsPathOperand(reinterpret_cast<const TokenRecord*>(in.StackTop[-1]), PathSlots::OwnOrOuter))
            values[operands.ValueCount++] = reinterpret_cast<const TokenRecord*>(in.PopValue());
        operands.Values = values;
        popped = PopPathOperands(in, &paths, true, PathSlots::OwnOrOuter);
    } else if (form == NT_BETWEEN || form == NT_NOT_BETWEEN) {
        operands.High = reinterpret_cast<const TokenRecord*>(in.PopValue());
        operands.Low = reinterpret_cast<const TokenRecord*>(in.PopValue());
        popped = PopPathOperands(in, &paths, true, PathSlots::OwnOrOuter);
    } else {
        operands.Constant = reinterpret_cast<const TokenRecord*>(in.PopValue());
        popped = PopPathOperands(in, &paths, true, PathSlots::OwnOrOuter);
    }
    if (!popped) return PushTestResult(in, false);
    const bool between = form == NT_BETWEEN || form == NT_NOT_BETWEEN;
    const bool listed = form == NT_IN || form == NT_NOT_IN;
    if ((between && (operands.Low == nullptr || operands.High == nullptr)) ||
        (!between && !listed && operands.Constant == nullptr)) {
        in.RunError = ERR_INTERPRETER_OPERAND;
        return PushTestResult(in, false);
    }

    const TokenRecord& path = paths.First();
    if (!IsXmlTable(path.Descriptor)) {
        in.RunError = ERR_INTERPRETER_OPERAND;
        return PushTestResult(in, false);
    }
    NodeTest test;
    NodeTestLists lists;
    bool result = false;
    switch (PrepareNodeTest(in, form, path, operands, &test, &lists)) {
        case NodeTestSetUp::Ready: {
            CurrentNodeWalk rows(in, paths.Paths, paths.Count);
            result = NodeHolds(in, test, rows) > 0;
            break;
        }
        case NodeTestSetUp::EveryNodeHolds: result = true; break;
        case NodeTestSetUp::NoneHolds: case NodeTestSetUp::NoNames: case NodeTestSetUp::Failed: break;
    }
    return PushTestResult(in, result);
}

}  // namespace qarn
