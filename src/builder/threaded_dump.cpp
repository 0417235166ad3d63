// Threaded-program listings: instructions named by the first opcode their handler word runs,
// with its stack picture, and the marks the builder leaves on its operands.
#include "builder/threaded_dump.h"

#include "builder/code_builder.h"
#include "parser/opcode_table.h"
#include "parser/stack_effect.h"
#include "storage/table_model.h"
#include "util/bounded_text.h"

namespace qarn {
namespace {

// A LET variable whose descriptor is its own value table is treated as having no table, so it
// counts as XML, just as an operand with no descriptor does.
bool IsXmlOperandTable(const TokenRecord* t) {
    const TableDescriptor* table = (t->Flags & TF_LET_VARIABLE) && t->LetTable != nullptr &&
                                           t->Descriptor == t->LetTable
                                       ? nullptr : t->Descriptor;
    return table == nullptr || (table->KindFlags & TABLE_KIND_XML) != 0;
}

// A null path text prints as nothing. The alternatives count (from IntValue) and the context name
// are printed only when present, and the declared type is always printed.
void DescribePathRecord(BoundedText& l, const TokenRecord* r) {
    l.Put("path '");
    l.Put(r->PathText != nullptr ? r->PathText : "", r->PathLength);
    l.Put("'");
    if (r->Flags & TF_PATH_ALTERNATIVES) {
        l.Put(" of ");
        l.Int(r->IntValue);
    }
    if (r->ContextName != 0) {
        l.Put(" context ");
        l.Int(r->ContextName);
    }
    l.Put(" type ");
    l.Int(r->DeclaredType);
}

// A subselect shows where its code starts as a word index counted from the program's start, so the
// listing stays the same from run to run. Any other non-identifier can get only the "by value"
// mark.
void DescribeMarks(BoundedText& l, const TokenRecord* t, const uintptr_t* program) {
    if (t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT) {
        if (t->SubselectCode != nullptr) {
            l.Put(" code @");
            l.Int(static_cast<long long>(t->SubselectCode - program));
        }
        return;
    }
    if (t->Type != TK_IDENTIFIER) {
        if (t->Flags & TF_COMPUTED) l.Put(" by value");
        return;
    }
    // On a table token the flag bits mean "select first". On a column token the same test reads
    // the ascending mark instead.
    if (t->Flags & TF_TABLE) {
        if (t->Flags & TF_SELECT_FIRST) l.Put(" select first");
    } else if (t->Flags & TF_ASCENDING) {
        l.Put(" asc");
    }
    if (t->Flags & TF_COMPUTED) l.Put(" computed");
    if (t->ExtraFlags & TX_MULTI_KEY) {
        l.Put(" key ");
        l.Int(t->IntValue);
    }
    // The mark needs both the node-operand flag and a table that is XML, or no table at all.
    bool xml = (t->ExtraFlags & TX_XML_OPERAND) && IsXmlOperandTable(t);
    if (xml) {
        // An operand that reads a variable's nodes, and the value type it reads them as.
        l.Put(" xml type ");
        l.Int(t->DeclaredType);
    }
    // Only the three outer-join values are named. Any other combination of these bits prints
    // nothing.
    uint32_t outer = t->ExtraFlags & TX_OUTER_BITS;
    if (outer == TX_OUTER_FULL) l.Put(" outer full");
    else if (outer == TX_OUTER_LEFT) l.Put(" outer left");
    else if (outer == TX_OUTER_RIGHT) l.Put(" outer right");
    if (t->IndexKind != 0) {
        l.Put(" index ");
        l.Int(t->IndexKind);
    }
}

}  // namespace

size_t DumpThreadedProgram(const uintptr_t* program, const uint8_t* kinds, int32_t length,
                           char* out, size_t capacity) {
    BoundedText l{out, capacity};
    // Each word in kinds describes the program word at the same index. A PUSH also uses up the
    // word after it, so every line ends with a newline whether it shows one word or two.
    for (int32_t i = 0; i < length; ++i) {
        uintptr_t w = program[i];
        switch (kinds[i]) {
            case WK_HEADER:
                l.Put("header ");
                l.Int(static_cast<long long>(w));
                break;
            case WK_INSTRUCTION: {
                const int32_t opcode = OpcodeOfHandler(w);
                const char* name = OpcodeName(static_cast<uintptr_t>(opcode));
                l.Put(name != nullptr ? name : "?");
                // Only PUSH carries an inline operand. Every other instruction ends its line after
                // its stack picture.
                if (w != HandlerWord(OP_PUSH)) {
                    // What the instruction takes and leaves, for reading a listing by its stack.
                    const char* picture = OpcodeStackPicture(static_cast<uintptr_t>(opcode));
                    if (picture != nullptr) {
                        l.Put(" ( ");
                        l.Put(picture);
                        l.Put(" )");
                    }
                    break;
                }
                // A PUSH in the last word has no operand left to show, so its line holds only the
                // name.
                if (i + 1 >= length) break;
                ++i;
                l.Put(" ");
                uintptr_t operand = program[i];
                // The operand is shown according to the kind the builder recorded for it. A
                // WK_NUMBER, or any unknown kind, prints as a signed integer.
                if (kinds[i] == WK_TOKEN) {
                    const auto* t = reinterpret_cast<const TokenRecord*>(operand);
                    DescribeOperandRecord(l, t);
                    DescribeMarks(l, t, program);
                } else if (kinds[i] == WK_PATH_RECORD) {
                    DescribePathRecord(l, reinterpret_cast<const TokenRecord*>(operand));
                } else if (kinds[i] == WK_TABLE) {
                    l.Put("table ");
                    l.Put(reinterpret_cast<const TableDescriptor*>(operand)->Name);
                } else {
                    l.Int(static_cast<long long>(static_cast<intptr_t>(operand)));
                }
                break;
            }
            // This covers words that do not follow a PUSH but are not headers or instructions, for
            // example a WK_TOKEN word standing alone. They print as raw signed values.
            default:
                l.Put("word ");
                l.Int(static_cast<long long>(static_cast<intptr_t>(w)));
                break;
        }
        l.Put("\n");
    }
    l.Finish();
    return l.Used;
}

}  // namespace qarn
