// The rows below a variable's current node that a path operand selects: the one walk of every
// handler that tests, compares, counts or sums a path below the node a variable stands on
// for the tuple (or the step candidate) being evaluated.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"
#include "interp/node_access.h"
#include "interp/node_selection.h"
#include "storage/node_rows.h"

namespace qarn {

// The node a path operand's variable stands on: its slot's current row; null when the
// variable has none.
inline StoredRow* CurrentNodeOf(const Interpreter& in, const TokenRecord& path) {
    if (path.Slot < 0 || path.Slot >= static_cast<int32_t>(kMaxTableSlots)) return nullptr;
    return in.CurrentRows[path.Slot];
}

// The rows of a context node's subtree that match a path or one of its alternatives, with the
// step predicate holding, each once and in document order; an empty path gives the context
// node itself. Next gives null at the end, and after a step predicate failed (RunError set).
class PathRows {
public:
    PathRows(Interpreter& in, const TokenRecord* const* paths, uint32_t count, StoredRow* context)
        : in_(in), paths_(paths), count_(count), context_(context), row_(context) {
        if (context != nullptr) {
            NodePath(context, &prefix_);
            level_ = NodeLevel(context);
        }
    }
    PathRows(Interpreter& in, const PathOperands& paths, StoredRow* context)
        : PathRows(in, paths.Paths, paths.Count, context) {}

    StoredRow* Next() {
        if (row_ == nullptr) return nullptr;
        row_ = in_.FindNextMatchingDescendant(context_, row_, paths_, count_, &level_, prefix_);
        return row_;
    }

private:
    Interpreter& in_;
    const TokenRecord* const* paths_;
    uint32_t count_;
    const StoredRow* context_;
    StoredRow* row_;
    int64_t level_ = 0;
    uint32_t prefix_ = 0;
};

}  // namespace qarn
