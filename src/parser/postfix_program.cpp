// Names of program words and the program listing that tests and debugging read.
#include "parser/postfix_program.h"

#include "parser/keyword_table.h"
#include "parser/opcodes.h"
#include "parser/token_record.h"
#include "storage/table_model.h"
#include "util/bounded_text.h"

#include <charconv>

namespace qarn {
namespace {

// Pairs a program word with the name printed for it. Lookups compare the whole word, so only exact
// values match.
struct WordName {
    uintptr_t Word;
    const char* Name;
};

// The names of the marker words, searched linearly by FindName, so order does not matter. A word
// not found here falls through to the later branches of DumpProgram.
constexpr WordName kMarkerNames[] = {
    {499, "MK_LITERAL_OPERAND"}, {500, "MK_WHERE"}, {501, "MK_WHERE_END"}, {502, "MK_FROM"},
    {503, "MK_FROM_END"}, {504, "MK_GROUP_BY"}, {505, "MK_GROUP_BY_END"}, {506, "MK_HAVING"},
    {507, "MK_HAVING_END"}, {508, "MK_SELECT_LIST"}, {509, "MK_SELECT_LIST_END"},
    {510, "MK_ORDER_BY"}, {511, "MK_ORDER_BY_END"}, {512, "MK_DELETE"}, {513, "MK_DELETE_END"},
    {514, "MK_UPDATE_SET"}, {515, "MK_UPDATE_SET_END"}, {516, "MK_INSERT"},
    {517, "MK_INSERT_END"}, {518, "MK_ASC"}, {519, "MK_DESC"}, {520, "MK_INSERT_SELECT"},
    {522, "MK_VALUES_END"}, {523, "MK_SELECT_LIST_FOR_UPDATE"}, {524, "MK_SQL_LOAD"},
    {525, "MK_SQL_SAVE"}, {526, "MK_XML_LOAD"}, {527, "MK_XML_SAVE"}, {528, "MK_FILE_OP_END"},
    {529, "MK_XQL_LOAD_SOURCE"}, {530, "MK_XQL_LOAD_SOURCE_END"}, {531, "MK_FOR_TABLES"},
    {532, "MK_FOR_TABLES_END"}, {533, "MK_BINDING"}, {534, "MK_BINDING_END"},
    {535, "MK_XQL_WHERE"}, {536, "MK_XQL_WHERE_END"}, {537, "MK_XQL_WHERE_EMIT"},
    {538, "MK_RETURN"}, {539, "MK_RETURN_END"}, {542, "MK_XQL_SQL_SOURCE"},
    {543, "MK_XQL_SQL_SOURCE_END"}, {544, "MK_NODE_FILTER"}, {545, "MK_NODE_FILTER_END"},
    {546, "MK_REGISTER_TABLES"}, {547, "MK_REGISTER_TABLES_END"}, {548, "MK_DROP_TABLES"},
    {549, "MK_DROP_TABLES_END"}, {550, "MK_DROP_NAME_KEYS"}, {551, "MK_DROP_NAME_KEYS_END"},
    {552, "MK_XQL_INSERT_INTO"}, {553, "MK_XQL_INSERT_INTO_END"}, {554, "MK_XQL_DELETE_NODE"},
    {555, "MK_XQL_DELETE_NODE_END"}, {556, "MK_XQL_RENAME"}, {557, "MK_XQL_RENAME_END"},
    {558, "MK_XQL_REPLACE_VALUE"}, {559, "MK_XQL_REPLACE_VALUE_END"},
    {560, "MK_XQL_REPLACE_WITH"}, {561, "MK_XQL_REPLACE_WITH_END"}, {562, "MK_XQL_INSERT_NODE"},
    {563, "MK_XQL_INSERT_NODE_END"}, {564, "MK_XQL_DELETE_FROM"}, {565, "MK_XQL_DELETE_FROM_END"},
    {566, "MK_JOIN_ON"}, {567, "MK_JOIN_ON_END"}, {568, "MK_GRAB_LIST"}, {569, "MK_GRAB_LIST_END"},
};


// Scans the entries in order and returns the first name whose Word equals word, or nullptr. If two
// entries share a word, the earlier one wins.
template <size_t N>
const char* FindName(const WordName (&table)[N], uintptr_t word) {
    for (const WordName& w : table)
        if (w.Word == word) return w.Name;
    return nullptr;
}

using Listing = BoundedText;

// The parser's XQuery bits; SQL operands carry none of them (its existence tests set only
// TF_PATH_NAME), so SQL listings stay as they are.
constexpr uint32_t kXqueryFlags = TF_SOURCE_DOCUMENT | TF_SOURCE_SUBSELECT | TF_SOURCE_SAME_LEVEL |
                                  TF_SOURCE_OUTER_LEVEL | TF_LET_VARIABLE | TF_PATH_WILDCARD | TF_NODE_LIST |
                                  TF_PATH_ALTERNATIVES | TF_PATH_TEXT | TF_PATH_BOOL | TF_PATH_NUMBER | TF_PATH_DATE |
                                  TF_PATH_TIME | TF_PATH_DATETIME | TF_PATH_NODE | TF_PATH_POSITION | TF_PATH_REAL |
                                  TF_LAST_IN_PREDICATE;

// The names of a flag word's bits joined by '|', "none" for no bit: a listing then reads the
// same whatever value a bit is given. Bits without a name follow in hex.
template <size_t N>
void PutFlagNames(Listing& l, uint32_t word, const FlagName (&names)[N]) {
    // A zero word finds no named bit and leaves nothing for the hex part, so "none" is the whole
    // output.
    if (word == 0) l.Put("none");
    const char* separator = "";
    for (const FlagName& n : names) {
        if ((word & n.Bit) == 0) continue;
        l.Put(separator);
        l.Put(n.Name);
        separator = "|";
        // Clearing each named bit leaves only unnamed bits for the hex tail. For example, word 0x5
        // with only 0x1 named prints "NAME|0x4". A bit named twice prints once.
        word &= ~static_cast<uint32_t>(n.Bit);
    }
    if (word != 0) {
        // Twelve bytes hold the eight hex digits of a 32-bit word. to_chars writes no terminator,
        // so the length comes from r.ptr.
        char hex[12];
        auto r = std::to_chars(hex, hex + sizeof hex, word, 16);
        l.Put(separator);
        l.Put("0x");
        l.Put(hex, static_cast<size_t>(r.ptr - hex));
    }
}

// What an XQuery operand adds (the builder's own ExtraFlags bits alone do not make one): its
// flags, ExtraFlags, context name, integer value and encoded path.
void DescribeXqueryPart(Listing& l, const TokenRecord* t) {
    // An operand counts as a path if either the text or the length is set.
    const bool path = t->PathText != nullptr || t->PathLength != 0;
    // Prints nothing unless there is a path, a context name or a kXqueryFlags bit. ExtraFlags
    // alone never starts the output.
    if (!path && t->ContextName == 0 && (t->Flags & kXqueryFlags) == 0) return;
    l.Put(" flags ");
    PutFlagNames(l, t->Flags, kTokenFlagNames);
    if (t->ExtraFlags != 0) {
        l.Put(" extra ");
        PutFlagNames(l, t->ExtraFlags, kTokenExtraFlagNames);
    }
    if (t->ContextName != 0) {
        l.Put(" context ");
        l.Int(t->ContextName);
    }
    if (path) {
        l.Put(" int ");
        l.Int(t->IntValue);
        l.Put(" path \"");
        // A length with a null text prints empty quotes.
        if (t->PathText != nullptr) l.Put(t->PathText, t->PathLength);
        l.Put("\"");
    }
}

// Appends one description: a head chosen by token type, the folded flag names, the bound
// descriptor and slot, then any XQuery part. A null record prints "null".
void DescribeOperand(Listing& l, const TokenRecord* t) {
    if (t == nullptr) {
        l.Put("null");
        return;
    }
    switch (t->Type) {
        case TK_IDENTIFIER:
            l.Put(t->Flags & TF_TABLE ? "table " : "ident ");
            // A null Text prints as empty, with length 0, whatever Length holds.
            l.Put(t->Text ? t->Text : "", t->Text ? t->Length : 0);
            break;
        case TK_ALL_COLUMNS: l.Put("*"); break;
        case TK_INTEGER_LITERAL: l.Put("int "); l.Int(t->IntValue); break;
        case TK_FLOAT_LITERAL: l.Put("float "); l.Real(t->DoubleValue); break;
        case TK_STRING_LITERAL:
            l.Put("string '");
            l.Put(t->Text ? t->Text : "", t->Text ? t->Length : 0);
            l.Put("'");
            break;
        case TK_BOOLEAN_LITERAL: l.Put("bool "); l.Int(t->IntValue); break;
        // A nonzero IntValue marks the NOT NULL form.
        case TK_NULL: l.Put(t->IntValue ? "null not" : "null"); break;
        case TK_PLACEHOLDER: l.Put("?"); break;
        case TK_XML_TEXT:
            l.Put("xml \"");
            l.Put(t->Text ? t->Text : "", t->Text ? t->Length : 0);
            l.Put("\"");
            break;
        case TK_VARIABLE:
            l.Put("variable ");
            l.Put(t->Text ? t->Text : "", t->Text ? t->Length : 0);
            break;
        case TK_DOCUMENT:
            l.Put("document '");
            l.Put(t->Text ? t->Text : "", t->Text ? t->Length : 0);
            l.Put("'");
            break;
        case '[':
            l.Put("context");
            break;
        // TK_SELECT shares the plain "subselect" label. Only the correlated type gets its prefix,
        // and Slot follows as the number.
        case TK_SUBSELECT: case TK_CORRELATED_SUBSELECT: case TK_SELECT:
            l.Put(t->Type == TK_CORRELATED_SUBSELECT ? "correlated subselect " : "subselect ");
            l.Int(t->Slot);
            break;
        // Any other type prints its keyword text when KeywordOfCode knows it, else its numeric
        // code.
        default: {
            const char* k = KeywordOfCode(t->Type);
            l.Put("type ");
            if (k) l.Put(k);
            else l.Int(t->Type);
        }
    }
    // Each flag set on the operand appends its name in table order. For example, MIN with DISTINCT
    // prints " MIN DISTINCT".
    static constexpr struct { uint32_t Bit; const char* Name; } kFolded[] = {
        {TF_AGG_MIN, " MIN"}, {TF_AGG_MAX, " MAX"}, {TF_AGG_AVG, " AVG"}, {TF_AGG_SUM, " SUM"},
        {TF_AGG_COUNT, " COUNT"}, {TF_AGG_DISTINCT, " DISTINCT"},
        {TF_NEGATED_EXISTENCE, " NOT"},
    };
    for (const auto& f : kFolded)
        if (t->Flags & f.Bit) l.Put(f.Name);
    // Subselects already printed their slot, so they skip this block. Every other operand with a
    // descriptor ends with " slot N".
    if (t->Descriptor != nullptr && t->Type != TK_SUBSELECT && t->Type != TK_CORRELATED_SUBSELECT) {
        // A bound column shows its table and column number.
        if ((t->Type == TK_IDENTIFIER && !(t->Flags & TF_TABLE)) || t->Type == TK_ALL_COLUMNS) {
            // A column identifier shows "Table.column". "*" shows only the table name, and a table
            // identifier neither.
            l.Put(" ");
            l.Put(t->Descriptor->Name);
            if (t->Type == TK_IDENTIFIER) {
                l.Put(".");
                l.Int(t->Column);
            }
        }
        if (t->Type == TK_DOCUMENT || t->Type == TK_VARIABLE) {
            l.Put(" ");
            l.Put(t->Descriptor->Name);
        }
        l.Put(" slot ");
        l.Int(t->Slot);
    }
    DescribeXqueryPart(l, t);
}

}  // namespace

// Returns nullptr for any word not in kMarkerNames. That includes MK_ON_TERM_END, which
// DumpProgram names in its own branch.
const char* MarkerName(uintptr_t word) { return FindName(kMarkerNames, word); }

// Gives callers the same operand text the program listing uses.
void DescribeOperandRecord(BoundedText& out, const TokenRecord* operand) { DescribeOperand(out, operand); }

// Writes one line per program word into out, bounded by capacity, and returns l.Used after Finish.
// The first word, and each word after OP_END, is printed as a plain "header N" number, not
// decoded.
size_t DumpProgram(const uintptr_t* program, int length, char* out, size_t capacity) {
    Listing l{out, capacity};
    bool header = true;
    // Set by the opening marker of an SQL-source, register, drop-tables or drop-name-keys section
    // and cleared by its end marker.
    bool tables = false;   // sections whose pairs hold table descriptors
    for (int i = 0; i < length; ++i) {
        uintptr_t w = program[i];
        if (header) {
            l.Put("header ");
            l.Int(static_cast<long long>(w));
            header = false;
        } else if (w == OP_PUSH && i + 1 < length) {
            l.Put("OP_PUSH ");
            if (tables) {
                // Inside table sections the pushed word is a TableDescriptor pointer, not a token
                // record.
                const auto* table = reinterpret_cast<const TableDescriptor*>(program[i + 1]);
                l.Put("descriptor ");
                l.Put(table != nullptr ? table->Name : "null");
            } else {
                DescribeOperand(l, reinterpret_cast<const TokenRecord*>(program[i + 1]));
            }
            // Skips the operand word so it is not listed again as a word of its own.
            ++i;
        } else if (w == MK_LITERAL_OPERAND && i + 1 < length) {
            l.Put("MK_LITERAL_OPERAND ");
            DescribeOperand(l, reinterpret_cast<const TokenRecord*>(program[i + 1]));
            ++i;
        } else if (const char* name = FindName(kMarkerNames, w)) {
            l.Put(name);
            if (w == MK_XQL_SQL_SOURCE || w == MK_REGISTER_TABLES || w == MK_DROP_TABLES ||
                w == MK_DROP_NAME_KEYS)
                tables = true;
            if (w == MK_XQL_SQL_SOURCE_END || w == MK_REGISTER_TABLES_END || w == MK_DROP_TABLES_END ||
                w == MK_DROP_NAME_KEYS_END)
                tables = false;
        } else if (w == MK_ON_TERM_END) {
            l.Put("MK_ON_TERM_END");
        } else if (const char* op = OpcodeName(w)) {
            l.Put(op);
            // After OP_END, the next word is again printed as a header.
            if (w == OP_END) header = true;
        } else {
            l.Put("word ");
            l.Int(static_cast<long long>(w));
        }
        l.Put("\n");
    }
    l.Finish();
    return l.Used;
}

}  // namespace qarn
