// last(): the POSITION of the last element that shares the context node's name and parent,
// found by walking the rest of the parent's subtree: two elements with the same PATH under one
// parent have the same name.
#include "xquery/last_position.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "xquery/node_access.h"

namespace qarn {

int32_t OpLastPosition(Interpreter& in) {
    auto* operand = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (operand == nullptr || operand->Slot < 0 || operand->Slot >= static_cast<int32_t>(kMaxTableSlots) ||
        operand->Descriptor == nullptr)
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    const StoredRow* context = PathContextRow(in, *operand);
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return 0;
    result->Slot = operand->Slot;
    result->Descriptor = operand->Descriptor;
    // A predicate whose step stands on no node for this candidate (a "//" step with no
    // enclosing node of the rank tried) has no last position: the test of it holds for none.
    if (context == nullptr) {
        result->Type = TK_NULL;
        return in.PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
    }
    const TableDescriptor* table = operand->Descriptor;
    const int64_t level = NodeLevel(context);
    uint32_t pathLength = 0;
    const char* path = NodePath(context, &pathLength);
    int64_t position = NodePosition(context);
    for (const StoredRow* row = NextRow(table, context); row != nullptr && NodeLevel(row) >= level;
         row = NextRow(table, row)) {
        if (NodeLevel(row) != level || NodeIsAttribute(row)) continue;
        uint32_t length = 0;
        const char* text = NodePath(row, &length);
        if (length == pathLength && std::memcmp(text, path, length) == 0) position = NodePosition(row);
    }
    SetInteger(result, position);
    result->DeclaredType = TK_INTEGER_LITERAL;
    return in.PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
}

}  // namespace qarn
