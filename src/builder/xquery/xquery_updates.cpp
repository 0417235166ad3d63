// The code of XQuery's update statements: INSERT ... INTO and DELETE FROM a table, and the node
// updates that end a FLWOR statement (DELETE, RENAME, REPLACE, INSERT). Each compiler takes its
// section's operands from the operand stack, refuses the forms no handler can carry out,
// reports the table it changes and writes its operands in the order the handler pops them.
//
// What each update handler pops is its opcode's stack picture in parser/opcodes.h (the top
// last; OP_DELETE_NODES takes one target per operand, down to the empty stack). What the
// pictures leave out:
//   - a target (and REPLACE's or INSERT's source path) is a path list: one PUSH of the operand,
//     or with alternatives (TF_PATH_ALTERNATIVES) one PUSH per path record, each record's
//     IntValue counting them and its SubTokens naming the operand;
//   - a table is the statement's TokenRecord of the table (TF_TABLE, Descriptor the table);
//   - a text is a TK_STRING_LITERAL, under 1 MiB for OP_INSERT_XML_TEXT; RENAME's new name is
//     one too, zero-terminated;
//   - the subselect of OP_INSERT_XML_SUBSELECT carries TX_XQUERY_SUBSELECT, that of
//     OP_INSERT_SQL_SUBSELECT TX_SQL_SUBSELECT_IN_XQUERY;
//   - the value of OP_REPLACE_WITH_VALUE and OP_INSERT_VALUE_NODE names the attribute in its
//     PathText; a variable is a LET operand (below).
// The program words are the picture's operands in its order, PUSH by PUSH, then the opcode:
// the three table inserts and OP_TRUNCATE_XML_TABLE end with OP_END, OP_END;
// OP_UPDATE_NODE_VALUES with its block's OP_END and then OP_END; the other node updates with
// OP_END (the end of the statement's first section).
//
// Modes the handlers read from the target operand: TX_PATH_CHILDREN (children()) asks REPLACE
// for the target's content instead of the target; IntValue holds INSERT's place (TK_INTO,
// TK_BEFORE, TK_AFTER), read through SubTokens when the target has alternatives. For
// OP_UPDATE_NODE_VALUES the target's DeclaredType is XV_NAME when it ends in name() (the nodes
// are renamed) and XV_IS_NULL when the value is the literal NULL (VALUE becomes NULL; the value
// is then an empty string); any other type leaves the conversion to the value's own kind. A
// value that is TK_NULL at run time leaves its nodes as they were.
//
// A LET operand is the use of a LET variable of nodes (TF_LET_VARIABLE, LetTable). A subselect
// of the four subselect node forms has a node table of its own in NodeTable, made here; it is in the
// instance's list of the statement's temporary tables from the moment it is made, so whatever
// ends the statement drops it, and no handler drops it.
#include <cstring>

#include "builder/code_builder.h"
#include "builder/conditions.h"
#include "builder/operands.h"
#include "builder/statement_tables.h"
#include "builder/term_types.h"
#include "builder/xml_operands.h"
#include "builder/xquery/node_table_schema.h"
#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_paths.h"
#include "builder/xquery/xquery_updates.h"
#include "builder/xquery/xquery_values.h"
#include "parser/query_parser.h"
#include "util/error_list.h"

namespace qarn {

// The opcodes and errors of REPLACE's or INSERT's forms that take nodes from elsewhere.
struct NodeSourceForm {
    uintptr_t SqlSubselect, XmlSubselect, PathNodes, LetNodes;
    int32_t SameTable;    // the nodes of the target's own table
    int32_t LetValues;    // a LET variable of values
    int32_t Unusable;     // a number, a correlated subselect
};

static int32_t CompileXqlUpdateValue(CodeBuilder& b, TokenRecord* target, WhereTerm& value, bool computed);
static int32_t EmitNodeSource(CodeBuilder& b, TokenRecord* target, TokenRecord* source, const NodeSourceForm& form);
// The section's operands on the operand stack; ReadPos is left on closing.
static int32_t ReadUpdateOperands(CodeBuilder& b, uintptr_t closing);
// The target popped, marked and reported; letError refuses a LET variable.
static int32_t TakeUpdateTarget(CodeBuilder& b, TableDescriptor** tables, int32_t letError, TokenRecord*& target);
// A target marked and reported; letError refuses a LET variable.
static int32_t CheckUpdateTarget(CodeBuilder& b, TableDescriptor** tables, int32_t letError, TokenRecord* target);
// A path operand, or the records of its alternatives.
static int32_t EmitPathList(CodeBuilder& b, TokenRecord* path);
static int32_t EmitUpdateValue(CodeBuilder& b, TokenRecord* value);
static TableDescriptor* MakeSubselectNodeTable(CodeBuilder& b, TokenRecord* subselect);
// OP_END and an uncounted zero word.
static int32_t EmitSectionEnd(CodeBuilder& b);

namespace {

constexpr uint32_t kMaxInsertTextBytes = 0x100000;
constexpr int32_t kUseValue = 1;   // EmitPathOperand: the handler reads one value

bool IsAttributeTarget(const TokenRecord* t) { return (t->ExtraFlags & TX_PATH_ATTRIBUTE) != 0; }

char kEmptyText[1] = "";

}  // namespace

static int32_t ReadUpdateOperands(CodeBuilder& b, uintptr_t closing) {
    b.StackTop = 0;
    int32_t p = b.ReadPos + 1;
    while (p < kProgramBufferWords && b.Copy[p] != closing) {
        if (b.Copy[p] == 0) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (b.Copy[p] == OP_PUSH) {
            if (!b.OptStackPush(b.TokenAt(p + 1), &b.Copy[p + 1])) return 0;
            p += 2;
        } else {
            ++p;
        }
    }
    if (p >= kProgramBufferWords) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    b.ReadPos = p;
    return 1;
}

static int32_t TakeUpdateTarget(CodeBuilder& b, TableDescriptor** tables, int32_t letError, TokenRecord*& target) {
    target = b.OptStackPop();
    return target != nullptr && CheckUpdateTarget(b, tables, letError, target);
}

static int32_t CheckUpdateTarget(CodeBuilder& b, TableDescriptor** tables, int32_t letError, TokenRecord* target) {
    if (!IsColumn(target)) return b.Fail(ERR_NO_VARIABLE_ON_STACK);
    MarkXmlColumnOperand(b, target);
    if (target->Flags & TF_LET_VARIABLE) return b.Fail(letError);
    return ListTableOnce(b, tables, target->Descriptor);
}

static int32_t EmitPathList(CodeBuilder& b, TokenRecord* path) {
    return (path->Flags & TF_PATH_ALTERNATIVES) ? CompileXPathSteps(b, path) : b.EmitPush(path);
}

static int32_t EmitSectionEnd(CodeBuilder& b) {
    if (!b.EmitOp(OP_END) || !b.Emit(0, WK_NONE)) return 0;
    --b.WritePos;
    return 1;
}

static TableDescriptor* MakeSubselectNodeTable(CodeBuilder& b, TokenRecord* subselect) {
    // The table is listed for dropping before anything else can fail, so no end of the
    // statement leaves it behind.
    if (b.Context.Owner == nullptr) {
        b.Fail(ERR_BUILDER_INTERNAL);
        return nullptr;
    }
    char name[kStatementTableName];
    QueryParser::NextStatementTableName(name);
    TableDescriptor* table = CreateXmlNodeTableSchema(b, name, static_cast<int32_t>(std::strlen(name)), 0);
    if (table == nullptr) return nullptr;
    int error = 0;
    if (!b.Context.Services->RegisterTempTable(b.Context.Owner, table, &error)) {
        b.Context.Services->DropStatementTable(b.Context.Owner, table);
        b.Fail(error);
        return nullptr;
    }
    subselect->NodeTable = table;
    return table;
}

int32_t CompileXqlInsertArgs(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_INSERT_INTO_END)) return 0;
    TokenRecord* table = b.OptStackPop();
    TokenRecord* argument = table != nullptr ? b.OptStackPop() : nullptr;
    if (argument == nullptr) return 0;
    if (!(table->Flags & TF_TABLE) || table->Descriptor == nullptr) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    if (!ListTableOnce(b, tables, table->Descriptor)) return 0;
    uintptr_t op;
    if (IsSubselect(argument)) {
        b.RegisterSubselect(argument);
        op = (argument->ExtraFlags & TX_XQUERY_SUBSELECT) ? OP_INSERT_XML_SUBSELECT : OP_INSERT_SQL_SUBSELECT;
    } else if (argument->Type == TK_STRING_LITERAL) {
        if (argument->Length >= kMaxInsertTextBytes) return b.Fail(ERR_INSERT_TEXT_TOO_LONG);
        op = OP_INSERT_XML_TEXT;
    } else {
        return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    }
    return b.EmitPush(argument) && b.EmitPush(table) && b.EmitOp(op) && b.EmitTail();
}

int32_t BuildXqlDeleteFrom(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_DELETE_FROM_END)) return 0;
    int32_t count = b.StackTop;
    b.StackTop = 0;
    for (int32_t i = 0; i < count; ++i) {
        TokenRecord* table = b.OperandStack[i];
        if (!(table->Flags & TF_TABLE) || table->Descriptor == nullptr) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (!ListTableOnce(b, tables, table->Descriptor) || !b.EmitPush(table) || !b.EmitOp(OP_TRUNCATE_XML_TABLE))
            return 0;
    }
    return b.EmitTail();
}

int32_t CompileXqlDelete(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_DELETE_NODE_END)) return 0;
    // Every operand's targets go; the handler pops their path lists down to the empty stack.
    const int32_t count = b.StackTop;
    b.StackTop = 0;
    if (count > static_cast<int32_t>(kMaxDeleteTargets)) return b.Fail(ERR_DELETE_TARGETS);
    for (int32_t i = 0; i < count; ++i) {
        TokenRecord* target = b.OperandStack[i];
        if (!CheckUpdateTarget(b, tables, ERR_DELETE_ON_LET, target) || !EmitPathList(b, target)) return 0;
    }
    return b.EmitOp(OP_DELETE_NODES) && b.EmitOp(OP_END);
}

int32_t CompileXqlRename(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_RENAME_END)) return 0;
    TokenRecord* name = b.OptStackPop();
    if (name == nullptr) return 0;
    if (name->Type != TK_STRING_LITERAL) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    TokenRecord* target;
    if (!TakeUpdateTarget(b, tables, ERR_RENAME_ON_LET, target)) return 0;
    return EmitPathList(b, target) && b.EmitPush(name) && b.EmitOp(OP_RENAME_NODES) && b.EmitOp(OP_END);
}

int32_t CompileXqlReplace(CodeBuilder& b, TableDescriptor** tables) {
    int32_t start = b.ReadPos + 1;
    int32_t end = FindSectionEnd(b, MK_XQL_REPLACE_VALUE_END);
    if (end < 0) return 0;
    b.ReadPos = end;
    // PUSH target, the value's words, OP_EQ.
    int32_t last = end - 2;
    if (b.Copy[start] != OP_PUSH || last < start + 3 || b.Copy[end - 1] != OP_EQ)
        return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    TokenRecord* target = b.TokenAt(start + 1);
    // A LET variable holds no stored nodes to change, whatever path follows it.
    if (TokenRecord* bound = b.SlotToken(target->Slot); bound != nullptr && (bound->Flags & TF_LET_VARIABLE))
        return b.Fail(ERR_REPLACE_ON_LET);
    bool computed = false;
    for (int32_t p = start + 2; p <= last; ++p) {
        uintptr_t w = b.Copy[p];
        if (w == OP_PUSH) {
            ++p;
            continue;
        }
        // A value is made of functions and arithmetic; a condition is no value to store.
        if (!((w >= OP_LTRIM && w <= OP_REGINDEX) || (w >= OP_ADD && w <= OP_MOD)))
            return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        computed = true;
    }
    WhereTerm value{};
    value.FirstWord = &b.Copy[start + 2];
    value.OperatorWord = &b.Copy[last];
    value.Kind = TERM_SINGLE;
    // The value is typed on its own: it is stored by its own kind, whatever the target held.
    if (!CheckTermTypes(b, value, 1)) return 0;
    WhereTerm whole{};
    whole.FirstWord = &b.Copy[start];
    whole.OperatorWord = &b.Copy[end - 1];
    whole.Kind = TERM_SINGLE;
    if (!ClassifyWhereTerm(b, whole)) return 0;
    if (!IsColumn(target)) return b.Fail(ERR_NO_VARIABLE_ON_STACK);
    if (target->Flags & TF_LET_VARIABLE) return b.Fail(ERR_REPLACE_ON_LET);
    if (!ListTableOnce(b, tables, target->Descriptor)) return 0;
    return CompileXqlUpdateValue(b, target, value, computed);
}

static int32_t CompileXqlUpdateValue(CodeBuilder& b, TokenRecord* target, WhereTerm& value, bool computed) {
    uint32_t f = target->Flags;
    if (f & TF_PATH_POSITION) return b.Fail(ERR_UPDATE_OF_POSITION);
    if (f & TF_PATH_NODE) return b.Fail(ERR_UPDATE_OF_NODE);
    ApplyFinalFunction(target);
    int32_t type = FinalFunctionValueType(f);
    target->DeclaredType = type != 0 ? type : XV_TEXT;
    TokenRecord* lone = computed ? nullptr : reinterpret_cast<TokenRecord*>(value.FirstWord[1]);
    if (lone != nullptr && lone->Type == TK_NULL) {
        // The literal NULL clears the nodes' values; a NULL the value's code computes at run
        // time leaves them as they were.
        target->DeclaredType = XV_IS_NULL;
        lone->Type = TK_STRING_LITERAL;
        lone->Text = kEmptyText;
        lone->Length = 0;
    }
    if (!EmitPathList(b, target) || !b.EmitOp(OP_UPDATE_NODE_VALUES)) return 0;
    int32_t ok = computed ? CompileExpression(b, value) : EmitUpdateValue(b, lone);
    return ok && b.EmitTail();
}

static int32_t EmitUpdateValue(CodeBuilder& b, TokenRecord* v) {
    if (IsSubselect(v)) {
        b.RegisterSubselect(v);
        return b.EmitPush(v) && b.EmitOp(OP_SUBSELECT_VALUE);
    }
    if (!IsColumn(v) || !IsXmlTable(v->Descriptor)) return b.EmitPush(v);
    ApplyFinalFunction(v);
    uint32_t f = v->Flags;
    if (f & TF_LET_VARIABLE) return EmitPathOperand(b, v, kUseValue);
    if (!EmitPathList(b, v)) return 0;
    if ((f & TF_LAST_IN_PREDICATE) && !b.EmitOp(OP_LAST_POSITION)) return 0;
    if (uintptr_t aggregate = PathAggregateOpcode(f)) {
        v->DeclaredType = AggregateValueType(f, XV_REAL);
        return b.EmitOp(aggregate);
    }
    if (f & TF_PATH_NAME) return b.EmitOp(OP_PATH_NODE_NAME);
    int32_t type = FinalFunctionValueType(f);
    if (type == 0 || type == XV_TEXT) {
        v->DeclaredType = XV_TEXT;
        return b.EmitOp(OP_PATH_STRING_VALUE);
    }
    v->DeclaredType = type;
    return b.EmitOp(OP_PATH_VALUE);
}

static int32_t EmitNodeSource(CodeBuilder& b, TokenRecord* target, TokenRecord* source, const NodeSourceForm& form) {
    if (source->Type == TK_SUBSELECT) {
        if (!EmitPathList(b, target)) return 0;
        b.RegisterSubselect(source);
        if (!b.EmitPush(source) || MakeSubselectNodeTable(b, source) == nullptr) return 0;
        return b.EmitOp((source->ExtraFlags & TX_SQL_SUBSELECT_IN_XQUERY) ? form.SqlSubselect : form.XmlSubselect);
    }
    if (!IsColumn(source)) return b.Fail(form.Unusable);
    MarkXmlColumnOperand(b, source);
    // The handlers copy nodes while they edit the target's table: the two must differ.
    if (source->Descriptor == target->Descriptor) return b.Fail(form.SameTable);
    uintptr_t op = form.PathNodes;
    if (source->Flags & TF_LET_VARIABLE) {
        // A LET variable's nodes are its value: no path goes below them.
        if (source->PathLength > 0) return b.Fail(ERR_PATH_BELOW_LET);
        if (!HoldsLetNodes(*source)) return b.Fail(form.LetValues);
        op = form.LetNodes;
    }
    return EmitPathList(b, target) && EmitPathList(b, source) && b.EmitOp(op);
}

int32_t BuildXqlReplace(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_REPLACE_WITH_END)) return 0;
    TokenRecord* target;
    if (!TakeUpdateTarget(b, tables, ERR_REPLACE_ON_LET, target)) return 0;
    TokenRecord* with = b.OptStackPop();
    if (with == nullptr) return 0;
    bool attribute = IsAttributeTarget(target);
    int32_t ok;
    if (with->Type == TK_ATTRIBUTE) {
        if (!attribute) return b.Fail(ERR_ARGUMENT_NOT_ATTRIBUTE);
        TokenRecord* value = b.OptStackPop();
        if (value == nullptr) return 0;
        ok = EmitPathList(b, target) && b.EmitPush(value) && b.EmitOp(OP_REPLACE_WITH_VALUE);
    } else if (with->Type == TK_STRING_LITERAL) {
        if (attribute) return b.Fail(ERR_REPLACEMENT_NOT_ATTRIBUTE);
        ok = EmitPathList(b, target) && b.EmitPush(with) && b.EmitOp(OP_REPLACE_WITH_XML_TEXT);
    } else {
        if (attribute && (with->Type == TK_SUBSELECT || !IsColumn(with) || !IsAttributeTarget(with)))
            return b.Fail(with->Type == TK_SUBSELECT || IsColumn(with) ? ERR_REPLACEMENT_NOT_ATTRIBUTE
                                                                     : ERR_BAD_REPLACE_VALUE);
        static constexpr NodeSourceForm kReplace = {OP_REPLACE_WITH_SQL_SUBSELECT, OP_REPLACE_WITH_XML_SUBSELECT,
                                                    OP_REPLACE_WITH_PATH_NODES,    OP_REPLACE_WITH_LET_NODES,
                                                    ERR_REPLACE_FROM_SAME_TABLE,   ERR_REPLACEMENT_NOT_SEQUENCE,
                                                    ERR_BAD_REPLACE_VALUE};
        ok = EmitNodeSource(b, target, with, kReplace);
    }
    return ok && EmitSectionEnd(b);
}

int32_t BuildXqlInsert(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadUpdateOperands(b, MK_XQL_INSERT_NODE_END)) return 0;
    TokenRecord* target;
    if (!TakeUpdateTarget(b, tables, ERR_INSERT_ON_LET, target)) return 0;
    if (IsAttributeTarget(target)) return b.Fail(ERR_INSERT_ON_ATTRIBUTE);
    TokenRecord* item = b.OptStackPop();
    if (item == nullptr) return 0;
    int32_t ok;
    if (item->Type == TK_ATTRIBUTE) {
        TokenRecord* value = b.OptStackPop();
        if (value == nullptr) return 0;
        ok = EmitPathList(b, target) && b.EmitPush(value) && b.EmitOp(OP_INSERT_VALUE_NODE);
    } else if (item->Type == TK_STRING_LITERAL) {
        ok = EmitPathList(b, target) && b.EmitPush(item) && b.EmitOp(OP_INSERT_XML_TEXT_NODES);
    } else {
        static constexpr NodeSourceForm kInsert = {
            OP_INSERT_SQL_SUBSELECT_NODES, OP_INSERT_XML_SUBSELECT_NODES, OP_INSERT_PATH_NODES, OP_INSERT_LET_NODES,
            ERR_INSERT_FROM_SAME_TABLE,    ERR_INSERT_VALUE_NOT_SEQUENCE, ERR_BAD_INSERT_VALUE};
        ok = EmitNodeSource(b, target, item, kInsert);
    }
    return ok && EmitSectionEnd(b);
}

}  // namespace qarn
