// The code of terms: a term's words written as pushes and handlers, and the terms of a section
// collected from the working copy.
#include "builder/term_code.h"

#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/xquery/xquery_paths.h"
#include "util/error_list.h"

namespace qarn {

int32_t EmitOperandValue(CodeBuilder& b, TokenRecord* operand) {
    // An operand that reads a variable's nodes leaves the value its path selects.
    bool nodes = (operand->ExtraFlags & TX_XML_OPERAND) && b.SlotToken(operand->Slot) != nullptr &&
                 IsXmlTable(operand->Descriptor);
    return nodes ? EmitXmlColumnAccess(b, operand) : b.EmitPush(operand);
}

int32_t EmitTermCode(CodeBuilder& b, const WhereTerm& term) {
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        if (*w == OP_PUSH) {
            if (!EmitOperandValue(b, reinterpret_cast<TokenRecord*>(w[1]))) return 0;
            ++w;
        } else if (!b.EmitOp(*w)) {
            return 0;
        }
    }
    return 1;
}

int32_t CollectTerms(CodeBuilder& b, uintptr_t sectionEnd, uintptr_t termEnd, bool endInTerm, int32_t& count) {
    count = 0;
    int32_t p = b.ReadPos + 1;
    while (b.Copy[p] != sectionEnd && b.Copy[p] != 0) {
        if (b.Copy[p] != OP_PUSH) {
            ++p;
            continue;
        }
        int32_t q = p;
        while (b.Copy[q] != termEnd && b.Copy[q] != sectionEnd && b.Copy[q] != 0)
            q += b.Copy[q] == OP_PUSH ? 2 : 1;
        if (b.Copy[q] != termEnd) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (count >= kTermEntries - 1) return b.Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
        WhereTerm& t = b.Terms[count++];
        t = WhereTerm{};
        t.FirstWord = &b.Copy[p];
        t.OperatorWord = &b.Copy[endInTerm ? q : q - 1];
        t.Kind = TERM_SINGLE;
        p = q + 1;
    }
    b.ReadPos = p;
    return 1;
}

}  // namespace qarn
