// The code of terms: a term's words written as pushes and handlers, and the terms of a section
// collected from the working copy.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

// One operand: the value a variable's path reads when it is marked as one, else its push.
int32_t EmitOperandValue(CodeBuilder& b, TokenRecord* operand);
// A term's words: operands as pushes, every other word as its handler.
int32_t EmitTermCode(CodeBuilder& b, const WhereTerm& term);
// The terms of the section after ReadPos up to sectionEnd, each from an OP_PUSH to the
// word termEnd (included when endInTerm), into Terms; ReadPos is left on sectionEnd.
int32_t CollectTerms(CodeBuilder& b, uintptr_t sectionEnd, uintptr_t termEnd, bool endInTerm, int32_t& count);

}  // namespace qarn
