// XQuery expressions: the code of a term's operators over path operands, each computed operand
// standing in for its code as a marker.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

constexpr int kExpressionMarkers = 256;
constexpr int32_t TK_COMPUTED_MARKER = -147;  // an operand whose code is written already

struct ExpressionState {
    TokenRecord Markers[kExpressionMarkers];
    int32_t MarkersUsed;
    bool Quantified;  // an ALL, ANY or SOME stands before the expression's comparisons
};

int32_t CompileExpression(CodeBuilder& b, WhereTerm& term);
int32_t EmitPathOperand(CodeBuilder& b, TokenRecord* operand, int32_t use);
// The value type a compared path reads by its final function, a string compared with its
// name() turned into the name's number, a NULL into the IS NULL test; path may be null.
int32_t PrepareNodeComparison(CodeBuilder& b, TokenRecord* path, TokenRecord* other);

}  // namespace qarn
