// FLWOR statements and FLWOR subselects: the definitions walk over FOR and LET clauses, then the
// program: load sources, SQL sources, the variables' tables, WHERE, the bindings with their
// position predicates, one clause (RETURN or a node update), ORDER BY, the sections that drop
// and register the statement's own tables, and the node filters.
#include <cstring>

#include "parser/clause_parsers.h"
#include "parser/condition_compiler.h"
#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/statement_entry.h"
#include "parser/xquery/xpath_parser.h"
#include "parser/xquery/xquery_state.h"
#include "parser/xquery_shared.h"
#include "storage/table_model.h"
#include "storage/table_names.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// The predicates of a variable bound over another variable's path test the variable's own
// nodes: its step's context and the relative paths read from its slot, where the node handlers
// put each candidate node, not from the slot of the variable the path was read from. Variables
// named inside the predicate keep their own slots.
void TakeOwnPredicateSlots(TokenRecord& v, int32_t slot) {
    for (TokenRecord* open = v.SubTokens; open != nullptr && open->Type != TK_END; ++open) {
        if (open->Type != '[') continue;
        open->Slot = slot;
        TokenRecord* s = open + 1;
        // Scans one predicate up to its "]". Only identifiers whose Text is the very pointer the
        // "[" holds as its PathText are moved to the variable's slot; every other identifier keeps
        // the slot it was bound with.
        for (; s->Type != TK_END && s->Type != ']'; ++s)
            if (s->Type == TK_IDENTIFIER && s->Text == open->PathText) s->Slot = slot;
        // Stopping on the END record steps back one, so the loop's increment lands on END and ends
        // the walk instead of reading past the list; stopping on "]" resumes after it.
        open = s->Type == TK_END ? s - 1 : s;
    }
}

// The path type functions a path can end in. Together with TX_PATH_CHILDREN, which is kept in
// ExtraFlags, they are what HasFinalFunction tests and what the node update clauses refuse or
// treat as a value.
constexpr uint32_t kFinalFunctionFlags = TF_PATH_TEXT | TF_PATH_BOOL | TF_PATH_NUMBER | TF_PATH_DATE |
                                         TF_PATH_TIME | TF_PATH_DATETIME | TF_PATH_NODE |
                                         TF_PATH_POSITION | TF_PATH_NAME | TF_PATH_REAL;
// What a variable takes over from the variable whose path it ranges over.
constexpr uint32_t kTakenFromSource = kFinalFunctionFlags | TF_PATH_WILDCARD | TF_NODE_LIST |
                                      TF_PATH_ALTERNATIVES;

// A use of a FLWOR variable: an identifier bound to an XML node table (Column 4 is what the record
// keeps for an XQuery variable). The declaring token carries TF_TABLE and is excluded, so a clause
// cannot name the declaration itself.
bool IsBoundVariable(const TokenRecord& t) {
    return t.Type == TK_IDENTIFIER && t.Column == 4 && t.DeclaredType == TK_XML_NODE && t.Descriptor != nullptr &&
           !(t.Flags & TF_TABLE);
}

// The nodes of a variable's path, or of a LET variable, copied by a REPLACE or INSERT.
bool IsNodeSource(const TokenRecord& t) { return IsBoundVariable(t) && !(t.Flags & TF_AGGREGATES); }

// children() is kept in ExtraFlags rather than among the TF_PATH_ bits, so both words are tested
// here.
bool HasFinalFunction(const TokenRecord& t) {
    return (t.Flags & kFinalFunctionFlags) != 0 || (t.ExtraFlags & TX_PATH_CHILDREN) != 0;
}

// WHERE is among these words, so the definitions walk stops at a WHERE just as at a clause word.
bool IsClauseKeyword(int32_t t) {
    return t == TK_RENAME || t == TK_REPLACE || t == TK_RETURN || t == TK_DELETE || t == TK_WHERE ||
           t == TK_INSERT;
}

// Gives 0 for any other code, so a caller can test and take the mapped code in one if-initializer,
// as PrepareFlworClause does.
int32_t SqlFunctionKeyword(int32_t t) {
    switch (t) {
        case TK_SQLSUM: return TK_SUM;
        case TK_SQLMIN: return TK_MIN;
        case TK_SQLMAX: return TK_MAX;
        case TK_SQLDISTINCT: return TK_DISTINCT;
        case TK_SQLCOUNT: return TK_COUNT;
        case TK_SQLAVG: return TK_AVG;
        default: return 0;
    }
}

// A word or an operand of the program; a program without room is the builder's fault.
int32_t EmitWord(QueryParser& p, uintptr_t word) { return EmitCode(p, word) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0); }
// Both helpers turn a full program into ERR_BUILDER_INTERNAL at position 0, so callers only need
// to pass the 0 on.
int32_t EmitPush(QueryParser& p, TokenRecord* r) { return EmitOperand(p, r) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0); }

}  // namespace

// These helpers have internal linkage; EmitPathFilter and EmitInnerPathFilters, defined below, are
// not among them.
static int32_t EmitDescriptor(QueryParser& p, const TableDescriptor* table);
static int32_t CreateLetValueTable(QueryParser& p, TokenRecord& variable);
// The parts of ParseFlwor, in the order it runs them.
static int32_t ParseFlworDefinitions(QueryParser& p, int32_t first, int32_t end, TokenRecord** vars, int& varCount,
                                     int32_t& definitionsEnd);
static int32_t EmitFlworSources(QueryParser& p, TokenRecord** vars, int varCount);
static int32_t ParseFlworWhere(QueryParser& p, int32_t definitionsEnd, int32_t end, int32_t& clause);
static int32_t PrepareFlworClause(QueryParser& p, int32_t clause, int32_t end, int32_t& clauseEnd);
static int32_t EmitFlworTableSections(QueryParser& p, TokenRecord** vars, int varCount);
static int32_t EmitFlworNodeFilters(QueryParser& p, TokenRecord** vars, int varCount, int32_t definitionsEnd,
                                    int32_t clause, int32_t clauseEnd, int32_t end);
static int32_t ParseReturn(QueryParser& p, int32_t clause, int32_t end);
static int32_t ParseXqlDeleteClause(QueryParser& p, int32_t clause, int32_t end, bool nested);
static int32_t ParseXqlInsertClause(QueryParser& p, int32_t clause, int32_t end, bool nested);
static int32_t ParseXqlRenameClause(QueryParser& p, int32_t clause, int32_t end, bool nested);
static int32_t ParseXqlReplaceClause(QueryParser& p, int32_t clause, int32_t end, bool nested);
static int32_t ParseAttributeItem(QueryParser& p, int32_t& i, int32_t end);
static int32_t PushSubselectItem(QueryParser& p, int32_t& i, int32_t end, uint32_t error);

// A table goes into the program as OP_PUSH followed by the descriptor's address as a raw word;
// either write failing is a builder error.
int32_t EmitDescriptor(QueryParser& p, const TableDescriptor* table) {
    if (!EmitCode(p, OP_PUSH) || !EmitCode(p, reinterpret_cast<uintptr_t>(table)))
        return p.Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

int32_t CreateLetValueTable(QueryParser& p, TokenRecord& variable) {
    // The variable's index in the token array, used only as the position of any error reported
    // here.
    const int32_t at = static_cast<int32_t>(&variable - p.TokenArray);
    const uint32_t aggregates = variable.Flags & TF_AGGREGATES;
    // The test x & (x - 1) clears the lowest set bit, so it is nonzero only when two aggregates
    // are set: MIN|SUM fails, SUM alone passes. DISTINCT is not in TF_AGGREGATES and never counts.
    if ((aggregates & (aggregates - 1)) != 0) return p.Fail(ERR_MULTIPLE_AGGREGATES, at);
    uint32_t storageClass = SC_INT64;
    int32_t typeKeyword = TK_INT;
    // With no aggregate the table holds the variable's nodes, marked TK_XML_NODE in 64-bit rows;
    // HoldsLetNodes tests that keyword. COUNT keeps the 64-bit integer column.
    if (aggregates == 0) {
        typeKeyword = TK_XML_NODE;
    } else if (aggregates != TF_AGG_COUNT) {
        // A text value cannot be summed or compared as a number, so MIN, MAX, SUM and AVG over
        // text() fail here.
        if (variable.Flags & TF_PATH_TEXT) return p.Fail(ERR_TEXT_ON_LET_DEFINITION, at);
        constexpr uint32_t kIntegral = TF_PATH_POSITION | TF_PATH_NAME | TF_PATH_DATETIME | TF_PATH_TIME |
                                       TF_PATH_DATE | TF_PATH_NUMBER;
        // Only when none of these type functions is present does the value column become a double,
        // so sum() over a path with number() stays an integer while one over real() or a plain
        // path is a double.
        if (!(variable.Flags & kIntegral)) {
            storageClass = SC_DOUBLE;
            typeKeyword = TK_DOUBLE;
        }
    }
    char name[kStatementTableName];
    QueryParser::NextStatementTableName(name);
    int error = 0;
    // The table is found or made by a name fresh for each call, and the error code from a failed
    // creation becomes the parse error.
    TableDescriptor* table = CreateTableByName(0, name, static_cast<uint32_t>(std::strlen(name)), &error);
    if (table == nullptr) return p.Fail(static_cast<uint32_t>(error), at);
    // A table the statement cannot record would never be dropped by the statement's drop section,
    // so it is dropped here before the failure is reported.
    if (!RecordStatementTable(p, table)) {
        p.Context.Services->DropStatementTable(p.Context.Owner, table);
        return p.Fail(p.ErrorCode, at);
    }
    table->KindFlags = TABLE_KIND_SQL;
    table->ColumnCount = 1;
    // Six bytes copy the five letters and the terminating zero.
    std::memcpy(table->ColumnNames[0], "VALUE", 6);
    table->StorageClasses[0] = storageClass;
    table->TypeKeywords[0] = typeKeyword;
    table->DeclaredSizes[0] = 0;
    // Field offsets follow from the column settings above, so they must be computed after them.
    AssignFieldOffsets(table);
    // EmitFlworTableSections registers every non-null LetTable, and HoldsLetNodes reads its column
    // type.
    variable.LetTable = table;
    return 1;
}

int32_t ParseFlwor(QueryParser& p, int32_t first, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    // Only a FLWOR starting at token 0 is the statement itself; one starting later is a registered
    // subselect, where the node update clauses refuse to run.
    const bool nested = first != 0;
    // Indices outside the FLWOR's own range read as type 0, so a lookup past a clause never sees a
    // token of the enclosing statement.
    auto type = [&](int32_t i) { return i >= first && i < end ? tk[i].Type : 0; };

    TokenRecord* vars[kMaxBinderEntries];
    int varCount = 0;
    int32_t definitionsEnd = first;
    if (!ParseFlworDefinitions(p, first, end, vars, varCount, definitionsEnd)) return 0;
    if (!EmitFlworSources(p, vars, varCount)) return 0;
    int32_t clause = definitionsEnd;
    // Without a WHERE the clause word is the token that ended the definitions.
    if (type(definitionsEnd) == TK_WHERE && !ParseFlworWhere(p, definitionsEnd, end, clause)) return 0;

    // Bindings, in definition order.
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        TokenRecord* saved = v->SubTokens;
        // A variable filled from a subselect is bound without its sub-token link. The link is put
        // back after the call whether or not it succeeded, since ParseSubselects and the node
        // filters still read it.
        if (v->Flags & TF_SOURCE_SUBSELECT) v->SubTokens = nullptr;   // not yet linked to a list
        const bool ok = EmitPathSection(p, *v, MK_BINDING, MK_BINDING_END, OP_FILTER_NODES_BY_SUBTREE, true,
                                        varCount - 1 - k, !(v->ExtraFlags & TX_SOURCE_NODE_LIST));
        v->SubTokens = saved;
        if (!ok) return 0;
    }
    if (!EmitWord(p, MK_XQL_WHERE_EMIT)) return 0;

    int32_t clauseEnd = end;
    // This must run before the switch: it retypes the clause's DELETE and INSERT as
    // TK_DELETE_CLAUSE and TK_INSERT_CLAUSE. Without it a delete clause would fall to the
    // missing-RETURN error.
    if (!PrepareFlworClause(p, clause, end, clauseEnd)) return 0;
    int32_t ok = 0;
    switch (type(clause)) {
        case TK_INSERT_CLAUSE: ok = ParseXqlInsertClause(p, clause, clauseEnd, nested); break;
        case TK_DELETE_CLAUSE: ok = ParseXqlDeleteClause(p, clause, clauseEnd, nested); break;
        case TK_RENAME: ok = ParseXqlRenameClause(p, clause, clauseEnd, nested); break;
        case TK_REPLACE: ok = ParseXqlReplaceClause(p, clause, clauseEnd, nested); break;
        case TK_RETURN: ok = ParseReturn(p, clause, clauseEnd); break;
        // A FLWOR with no clause word has clause equal to end, and the error is reported there.
        default: return p.Fail(ERR_MISSING_RETURN, clause < end ? clause : end);
    }
    if (!ok) return 0;
    // The clause stopped at an ORDER or a GROUP. Only ORDER BY is accepted after it, so a GROUP
    // fails as an unexpected token.
    if (clauseEnd < end) {
        if (tk[clauseEnd].Type != TK_ORDER) return p.Fail(ERR_UNEXPECTED_TOKEN, clauseEnd);
        if (type(clauseEnd + 1) != TK_BY) return p.Fail(ERR_MISSING_BY_AFTER_ORDER, clauseEnd + 1);
        if (!ParseOrderBy(p, clauseEnd + 2, end)) return 0;
    }

    if (!EmitFlworTableSections(p, vars, varCount)) return 0;
    if (!EmitFlworNodeFilters(p, vars, varCount, definitionsEnd, clause, clauseEnd, end)) return 0;
    if (!EmitWord(p, OP_END)) return 0;
    p.ErrorCode = 0;
    // ResetStatement clears this flag, so the first FLWOR of a statement emits the load sources
    // and drop sections. Setting it here makes every FLWOR parsed later in the same statement,
    // such as a registered subselect, leave them out.
    p.NestedFlwor = 1;
    return 1;
}

// Definitions: the FOR and LET clauses up to the clause keyword, each variable with its
// source; definitionsEnd is the index of the token that ends them.
int32_t ParseFlworDefinitions(QueryParser& p, int32_t first, int32_t end, TokenRecord** vars, int& varCount,
                                           int32_t& definitionsEnd) {
    TokenRecord* tk = p.TokenArray;
    // The type of the nearest earlier token that is not retired, or 0 when there is none. It lets
    // a subselect whose "(" has been retired or preceded by retired tokens still be recognised.
    auto prevType = [&](int32_t i) {
        for (--i; i >= 0; --i)
            if (tk[i].Type != TK_CONSUMED) return tk[i].Type;
        return 0;
    };
    int mode = 0;   // 1 FOR, 2 LET
    TokenRecord* current = nullptr;
    // sourced starts true so that the first FOR or LET is accepted; each variable clears it until
    // a source is seen.
    bool sourced = true, expectVariable = false;
    int32_t i = first;
    for (; i < end; ++i) {
        TokenRecord& t = tk[i];
        const int32_t ty = t.Type;
        if (IsClauseKeyword(ty)) break;
        switch (ty) {
            case TK_FOR: case TK_LET: case TK_SELECT:
                // A FOR, LET or SELECT after "(" is a subselect that is the current variable's
                // source. Its bracket is retired, and its first token links back to the variable,
                // which ParseSubselects later gives the subselect's type and number.
                if (i > first && prevType(i) == '(') {
                    if (current == nullptr) return p.Fail(ERR_MISSING_SUBSELECT_PARENTHESIS, i);
                    for (int32_t k = i - 1; k >= first; --k)
                        if (tk[k].Type == '(') {
                            tk[k].Type = TK_CONSUMED;
                            break;
                        }
                    t.SubTokens = current;
                    current->Flags |= TF_SOURCE_SUBSELECT;
                    if (!RegisterSubselect(p, i)) return 0;
                    sourced = true;
                    // The binder stored the closing index in the first token's IntValue, so the
                    // walk jumps past the subselect's body.
                    if (int32_t close = SubselectClose(p, i); close > i) i = close;
                    continue;
                }
                if (ty == TK_SELECT) return p.Fail(ERR_MISSING_SUBSELECT_PARENTHESIS, i);
                // A new FOR or LET is refused while a variable is still awaited or has no source:
                // in "for $a for $b" the second FOR fails with ERR_FOR_WITHOUT_VARIABLE.
                if (expectVariable || !sourced)
                    return p.Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
                mode = ty == TK_FOR ? 1 : 2;
                current = nullptr;
                expectVariable = true;
                continue;
            case TK_VARIABLE:
                if (mode == 0) return p.Fail(ERR_MISSING_FOR_OR_LET, i);
                // A variable may follow a sourced one without its own keyword, so "for $a in x, $b
                // in y" declares two FOR variables; the comma itself is passed over below.
                if (!sourced) return p.Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
                if (varCount >= kMaxBinderEntries) return p.Fail(ERR_TOO_MANY_VARIABLES, i);
                current = &t;
                vars[varCount++] = &t;
                if (mode == 2) t.Flags |= TF_LET_VARIABLE;
                // Every variable starts as a node list; an aggregate in a LET narrows this to
                // TK_INT or TK_DOUBLE below.
                t.DeclaredType = TK_NODE_LIST;
                sourced = false;
                expectVariable = false;
                continue;
            case TK_IN:
                if (current == nullptr) return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                continue;
            case TK_DOCUMENT: case TK_TABLE:
                if (current == nullptr) return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                // The binder has already given the variable this token's table and path, so the
                // token is retired and only the kind of source is kept.
                t.Type = TK_CONSUMED;
                current->Flags |= TF_SOURCE_DOCUMENT;
                sourced = true;
                continue;
            case TK_IDENTIFIER:
                if (current == nullptr) return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                // A source read from another variable's path passes its path type flags, context
                // name and path text to the new variable. Its slot goes to IntValue, and a
                // negative slot marks the source as an outer level's.
                current->Flags |= t.Flags & kTakenFromSource;
                current->ExtraFlags |= t.ExtraFlags & TX_PATH_CHILDREN;
                if (t.Flags & TF_NODE_LIST) current->ExtraFlags |= TX_SOURCE_NODE_LIST;
                current->ContextName = t.ContextName;
                current->PathText = t.PathText;
                current->PathLength = t.PathLength;
                current->IntValue = t.Slot;
                current->Flags |= t.Slot < 0 ? TF_SOURCE_OUTER_LEVEL : TF_SOURCE_SAME_LEVEL;
                t.Type = TK_CONSUMED;
                sourced = true;
                continue;
            case TK_COUNT: case TK_SUM: case TK_AVG: case TK_MIN: case TK_MAX:
                if (current == nullptr) return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                // Aggregates are allowed only on LET. Two of them are caught by
                // CreateLetValueTable, which also decides the value column from the flags.
                if (mode != 2) return p.Fail(ERR_NUMBER_FOR_VARIABLE, i);
                current->DeclaredType = ty == TK_COUNT ? TK_INT : TK_DOUBLE;
                current->Flags |= AggregateFlagOf(ty);
                continue;
            case TK_DISTINCT:
                if (current == nullptr) return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                current->Flags |= TF_AGG_DISTINCT;
                continue;
            case '(': case ')': case ',': case TK_CONSUMED:
                continue;
            default: return p.Fail(ERR_UNKNOWN_TOKEN_AFTER_BINDINGS, i);
        }
    }
    // i is here the clause word or end, so a definition list ending in a bare FOR or in a variable
    // without a source is reported at that position.
    if (expectVariable || !sourced) return p.Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
    definitionsEnd = i;
    return 1;
}

// Header, load sources, SQL sources, the variables' tables.
int32_t EmitFlworSources(QueryParser& p, TokenRecord** vars, int varCount) {
    if (!EmitWord(p, 4u * static_cast<uintptr_t>(varCount))) return 0;
    // Load sources belong to the outermost FLWOR only; NestedFlwor is 0 until the first FLWOR of
    // the statement completes.
    if (p.NestedFlwor == 0) {
        for (uint32_t k = 0; k < p.Xquery.LoadSourceCount; ++k) {
            // A record of its own: the document token may have been retired as a source. The
            // file name goes as written, and the load filter beside it, never joined to it:
            // the paths of the file lost their leading steps to that filter.
            TokenRecord* source = TakeSyntheticRecord(p);
            // Synthetic records are taken from the top of the token array; running out means the
            // statement is too complex.
            if (source == nullptr) return p.Fail(ERR_QUERY_TOO_COMPLEX, 0);
            *source = *p.Xquery.LoadSources[k];
            source->Type = TK_DOCUMENT;
            source->SubTokens = nullptr;
            source->PathText = nullptr;
            source->PathLength = 0;
            source->ContextName = 0;
            source->Text = ArenaCopy(p, p.Xquery.LoadSources[k]->Text, p.Xquery.LoadSources[k]->Length);
            if (source->Text == nullptr) return 0;
            // A document with no table has no load filter, and an empty name leaves the source
            // without path text; strnlen keeps the scan within kMaxNameLength.
            const char* filter = source->Descriptor != nullptr ? source->Descriptor->ColumnNames[10] : "";
            if (const uint32_t length = static_cast<uint32_t>(strnlen(filter, kMaxNameLength)); length != 0) {
                source->PathText = ArenaCopy(p, filter, length);
                if (source->PathText == nullptr) return 0;
                source->PathLength = length;
            }
            // Each load source is its own section: the marker, the document operand, the load
            // opcode and the end marker.
            if (!EmitWord(p, MK_XQL_LOAD_SOURCE) || !EmitPush(p, source) ||
                !EmitWord(p, OP_LOAD_XML_FILES) || !EmitWord(p, MK_XQL_LOAD_SOURCE_END))
                return 0;
        }
    }
    if (!EmitWord(p, MK_XQL_SQL_SOURCE)) return 0;
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        if (!(v->ExtraFlags & TX_OVER_SQL_TABLE)) continue;
        // Each variable over an SQL table adds a pair, the SQL table and then the temporary XML
        // table, and one OP_SQL_TABLE_TO_XML after all the pairs serves them all.
        if (!EmitDescriptor(p, v->SqlSource) || !EmitDescriptor(p, v->Descriptor)) return 0;
        // SqlSource shares its storage with SubTokens, so clearing it also leaves the variable
        // with no sub-token link once the pair is written.
        v->SqlSource = nullptr;
    }
    if (!EmitWord(p, OP_SQL_TABLE_TO_XML) || !EmitWord(p, MK_XQL_SQL_SOURCE_END) ||
        !EmitWord(p, MK_FOR_TABLES))
        return 0;
    // Variables are pushed from the last to the first, which fixes the numbers the bindings and
    // node filters use. A LET's value table is made just before its push.
    for (int k = varCount - 1; k >= 0; --k) {
        if ((vars[k]->Flags & TF_LET_VARIABLE) && !CreateLetValueTable(p, *vars[k])) return 0;
        if (!EmitPush(p, vars[k])) return 0;
    }
    return EmitWord(p, MK_FOR_TABLES_END);
}

// The clause keyword after the WHERE at definitionsEnd, passing over subselects, and the
// WHERE's condition.
int32_t ParseFlworWhere(QueryParser& p, int32_t definitionsEnd, int32_t end, int32_t& clause) {
    TokenRecord* tk = p.TokenArray;
    // Subselects inside the condition are jumped over, so their own clause words cannot end the
    // WHERE early.
    for (clause = definitionsEnd + 1; clause < end; ++clause) {
        if (int32_t close = SubselectClose(p, clause); close > clause) {
            clause = close;
            continue;
        }
        const int32_t ty = tk[clause].Type;
        if (ty == TK_RETURN || ty == TK_DELETE || ty == TK_INSERT || ty == TK_RENAME || ty == TK_REPLACE) break;
        // A FOR, LET or SELECT found here outside parentheses cannot be a subselect, because every
        // parenthesised one was jumped over above.
        if (ty == TK_FOR || ty == TK_LET || ty == TK_SELECT)
            return p.Fail(ERR_EXPECTED_SUBSELECT_PARENTHESIS, clause);
    }
    // Aggregates are folded into their operands before the condition is compiled, over the same
    // range.
    if (!FoldAggregates(p, definitionsEnd + 1, clause)) return 0;
    if (!EmitWord(p, MK_XQL_WHERE)) return 0;
    int32_t j = definitionsEnd + 1;
    if (!CompileCondition(p, j)) return 0;
    j = p.SkipRetired(j, end);
    // The condition must reach the clause word: any unretired token left before it is a syntax
    // error.
    if (j < clause) return p.Fail(ERR_EXPRESSION_SYNTAX, j);
    return EmitWord(p, MK_XQL_WHERE_END);
}

// The clause's keywords: SQL function names become the functions, aggregates fold into
// the operand after them, and subselects register. clauseEnd becomes the ORDER or GROUP
// that ends the clause, when one does.
int32_t PrepareFlworClause(QueryParser& p, int32_t clause, int32_t end, int32_t& clauseEnd) {
    TokenRecord* tk = p.TokenArray;
    uint32_t pending = 0;
    for (int32_t j = clause; j < end; ++j) {
        // Subselects in the clause are registered here, so their programs follow the statement's
        // own, and their tokens are not retyped by this walk.
        if (int32_t close = SubselectClose(p, j); close > j) {
            if (!RegisterSubselect(p, j)) return 0;
            j = close;
            continue;
        }
        TokenRecord& t = tk[j];
        const int32_t ty = t.Type;
        if (ty == TK_ORDER || ty == TK_GROUP) {
            clauseEnd = j;
            break;
        }
        // Subselects were jumped over above, so any of these words here stands without its
        // parentheses.
        if (ty == TK_FOR || ty == TK_LET || ty == TK_SELECT || ty == TK_UPDATE)
            return p.Fail(ERR_EXPECTED_SUBSELECT_PARENTHESIS, j);
        if (ty == TK_DELETE) t.Type = TK_DELETE_CLAUSE;
        else if (ty == TK_INSERT) t.Type = TK_INSERT_CLAUSE;
        else if (int32_t f = SqlFunctionKeyword(ty)) t.Type = f;
        else if (uint32_t flag = AggregateFlagOf(ty)) {
            if ((pending & TF_AGGREGATES) && (flag & TF_AGGREGATES)) return p.Fail(ERR_MULTIPLE_AGGREGATES, j);
            pending |= flag;
            t.Type = TK_CONSUMED;
            StripCallParens(p, j + 1, end);
        } else if (ty == TK_IDENTIFIER && pending != 0) {
            // The identifier may already carry an aggregate; the same one again is allowed, but
            // MAX over a token already marked SUM fails.
            const uint32_t both = (pending | t.Flags) & TF_AGGREGATES;
            if ((both & (both - 1)) != 0) return p.Fail(ERR_MULTIPLE_AGGREGATES, j);
            t.Flags |= pending;
            pending = 0;
        }
    }
    return 1;
}

// The statement's own tables: dropped at its end, and the LET tables registered.
int32_t EmitFlworTableSections(QueryParser& p, TokenRecord** vars, int varCount) {
    // Only the outermost FLWOR drops the statement's temporary tables and the name keys of
    // persistent XML document tables, so these sections appear once per statement.
    if (p.NestedFlwor == 0) {
        if (!EmitWord(p, MK_DROP_TABLES)) return 0;
        for (uint32_t k = 0; k < p.Xquery.TempTableCount; ++k)
            if (!EmitDescriptor(p, p.Xquery.TempTables[k])) return 0;
        if (!EmitWord(p, MK_DROP_TABLES_END) || !EmitWord(p, MK_DROP_NAME_KEYS)) return 0;
        for (uint32_t k = 0; k < p.Xquery.DocumentTableCount; ++k)
            if ((p.Xquery.DocumentTables[k]->KindFlags & TABLE_KIND_PERSISTENT_XML) &&
                !EmitDescriptor(p, p.Xquery.DocumentTables[k]))
                return 0;
        if (!EmitWord(p, MK_DROP_NAME_KEYS_END)) return 0;
    }
    // Each FLWOR, nested or not, registers its own LET value tables.
    if (!EmitWord(p, MK_REGISTER_TABLES)) return 0;
    for (int k = 0; k < varCount; ++k)
        if (vars[k]->LetTable != nullptr && !EmitDescriptor(p, vars[k]->LetTable)) return 0;
    return EmitWord(p, MK_REGISTER_TABLES_END);
}

// Node filters: of the path operands after the definitions, then of the variables whose
// source path had predicates, each followed by those of the paths inside its predicates.
int32_t EmitFlworNodeFilters(QueryParser& p, TokenRecord** vars, int varCount, int32_t definitionsEnd, int32_t clause,
                                          int32_t clauseEnd, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    bool clauseReadsVariable = false;
    // Every token from the definitions on, outside subselects, either gets a node filter or loses
    // its link. At run time the link field holds filter code, so a sub-token list left there would
    // be run as code.
    for (int32_t j = definitionsEnd; j < end; ++j) {
        if (int32_t close = SubselectClose(p, j); close > j) {
            j = close;
            continue;
        }
        TokenRecord& t = tk[j];
        if (t.Type == TK_IDENTIFIER && t.SubTokens != nullptr && (t.Flags & TF_NODE_LIST)) {
            if (!EmitPathFilter(p, t, t.Slot)) return 0;
            // Only identifiers between the clause word and its end decide whether the update runs
            // per tuple.
            if (j >= clause && j < clauseEnd && (t.ExtraFlags & TX_FILTER_READS_VARIABLE)) clauseReadsVariable = true;
        } else {
            t.SubTokens = nullptr;
        }
    }
    // A node update finds its targets, values and new nodes once per node of its target's
    // variable, unless a step predicate of its clause reads a variable: then they differ from
    // tuple to tuple of one node, and each tuple finds its own.
    if (clauseReadsVariable && tk[clause].Type != TK_RETURN)
        for (int32_t j = clause; j < clauseEnd; ++j) {
            if (int32_t close = SubselectClose(p, j); close > j) {
                j = close;
                continue;
            }
            if (tk[j].Type == TK_IDENTIFIER) tk[j].ExtraFlags |= TX_UPDATE_PER_TUPLE;
        }
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        // A variable filled from a subselect keeps its link, which ParseSubselects reads.
        if (v->Flags & TF_SOURCE_SUBSELECT) continue;
        if ((v->Flags & TF_NODE_LIST) && (v->ExtraFlags & TX_SOURCE_NODE_LIST)) {
            // The same number the variable's binding used, so its own predicates read the slot its
            // candidate nodes are put in.
            const int32_t own = varCount - 1 - k;
            TakeOwnPredicateSlots(*v, own);
            if (!EmitPathFilter(p, *v, own)) return 0;
        } else if (!EmitInnerPathFilters(p, *v)) {
            return 0;
        }
    }
    // At run time a path's link is its node filter's code: a variable without a filter of its
    // own keeps no link to its sub-tokens, which the node handlers would run as code.
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        // The same test as the loop above: only node-list variables over a node-list source, and
        // subselect-sourced ones, keep their links.
        if (!(v->Flags & TF_SOURCE_SUBSELECT) && !((v->Flags & TF_NODE_LIST) && (v->ExtraFlags & TX_SOURCE_NODE_LIST)))
            v->SubTokens = nullptr;
    }
    return 1;
}

int32_t EmitPathFilter(QueryParser& p, TokenRecord& path, int32_t slot) {
    // A path's own filter comes first, then the filters of the node-list paths inside its
    // predicates. The two functions call each other, as deep as the predicates nest.
    return EmitPathSection(p, path, MK_NODE_FILTER, MK_NODE_FILTER_END, OP_SELECT_RELATIVE_NODES, true, slot, true) &&
           EmitInnerPathFilters(p, path);
}

int32_t EmitInnerPathFilters(QueryParser& p, TokenRecord& path) {
    // Only identifiers with a sub-token list are looked at; the walk stops at the END record.
    for (TokenRecord* s = path.SubTokens; s != nullptr && s->Type != TK_END; ++s) {
        if (s->Type != TK_IDENTIFIER || s->SubTokens == nullptr) continue;
        if (!(s->Flags & TF_NODE_LIST)) {
            // A variable's path inside the predicate ($a/title) links the tokens its path was
            // read from, which the node handlers would run as its step's code.
            s->SubTokens = nullptr;
        } else if (!EmitPathFilter(p, *s, s->Slot)) {
            return 0;
        }
    }
    return 1;
}

int32_t ParseReturn(QueryParser& p, int32_t clause, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, MK_RETURN)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    bool firstPart = true;
    for (int32_t i = clause + 1; i < end;) {
        const int32_t ty = tk[i].Type;
        // A DISTINCT without a "(" after it applies to the rows returned; one with parentheses is
        // left for CompileAdditive to compile as a function.
        if (ty == TK_DISTINCT && (i + 1 >= end || tk[i + 1].Type != '(')) {
            if (!EmitCode(p, OP_DISTINCT)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
            ++i;
            continue;
        }
        // Braces and brackets only group the returned parts, so they emit nothing.
        if (ty == '{' || ty == '}' || ty == '(' || ty == ')' || ty == TK_CONSUMED) {
            ++i;
            continue;
        }
        if (ty == ',') {
            // A comma ends a returned row, so "return $a, $b" emits $a, OP_RETURN_ROWS, $b and the
            // final OP_RETURN_ROWS.
            if (!EmitCode(p, OP_RETURN_ROWS)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
            firstPart = true;
            ++i;
            continue;
        }
        if (int32_t close = SubselectClose(p, i); close > i) {
            // A subselect is pushed by its first token, joined to any earlier part of the row by
            // OP_CONCAT, and the walk resumes after its ")".
            if (!EmitOperand(p, &tk[i]) || (!firstPart && !EmitCode(p, OP_CONCAT)))
                return p.Fail(ERR_BUILDER_INTERNAL, 0);
            firstPart = false;
            i = close + 1;
            continue;
        }
        const uint32_t before = p.ProgramLength;
        p.CurrentToken = static_cast<uint32_t>(i);
        // An expression that compiles but does not move CurrentToken past its first token would
        // loop forever, so it is refused.
        if (!CompileAdditive(p) || static_cast<int32_t>(p.CurrentToken) <= i)
            return p.Fail(ERR_BAD_RETURN_EXPRESSION, i);
        // A row starting with XML text that compiled to exactly OP_PUSH and its operand has its
        // push word rewritten to MK_LITERAL_OPERAND. Every later part of the row is followed by
        // OP_CONCAT.
        if (firstPart && ty == TK_XML_TEXT && p.ProgramLength == before + 2 && p.Program[before] == OP_PUSH) {
            p.Program[before] = MK_LITERAL_OPERAND;
        } else if (!firstPart && !EmitCode(p, OP_CONCAT)) {
            return p.Fail(ERR_BUILDER_INTERNAL, 0);
        }
        firstPart = false;
        i = static_cast<int32_t>(p.CurrentToken);
    }
    if (!EmitCode(p, OP_RETURN_ROWS) || !EmitCode(p, MK_RETURN_END)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

int32_t ParseXqlDeleteClause(QueryParser& p, int32_t clause, int32_t end, bool nested) {
    // Node updates are refused in subselects; nested is true for any FLWOR not starting at token
    // 0.
    if (nested) return p.Fail(ERR_DELETE_IN_SUBSELECT, clause);
    if (!EmitCode(p, MK_XQL_DELETE_NODE)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    bool any = false;
    // Each token except commas and retired ones must be a variable use with no aggregate and no
    // type function; one or more are required, and each is pushed in turn.
    for (int32_t i = clause + 1; i < end; ++i) {
        const TokenRecord& t = p.TokenArray[i];
        if (t.Type == TK_CONSUMED || t.Type == ',') continue;
        if (!IsBoundVariable(t)) return p.Fail(ERR_MISSING_DELETE_VARIABLE, i);
        if (t.Flags & TF_AGGREGATES) return p.Fail(ERR_AGGREGATE_ON_DELETE, i);
        if (HasFinalFunction(t)) return p.Fail(ERR_TYPE_FUNCTION_ON_DELETE, i);
        if (!EmitOperand(p, &p.TokenArray[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        any = true;
    }
    if (!any) return p.Fail(ERR_MISSING_DELETE_VARIABLE, end);
    return EmitCode(p, MK_XQL_DELETE_NODE_END) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0);
}

// ATTRIBUTE ( 'name' , value ): the value carries the name and is pushed, then the ATTRIBUTE
// token; i is left after the ")".
int32_t ParseAttributeItem(QueryParser& p, int32_t& i, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    // Each part of the item skips retired tokens, so tokens consumed earlier can sit between them.
    const int32_t open = p.SkipRetired(i + 1, end);
    if (open >= end || tk[open].Type != '(') return p.Fail(ERR_ATTRIBUTE_PARENTHESIS, open);
    const int32_t name = p.SkipRetired(open + 1, end);
    if (name >= end || tk[name].Type != TK_STRING_LITERAL) return p.Fail(ERR_ATTRIBUTE_NAME, name);
    const int32_t comma = p.SkipRetired(name + 1, end);
    if (comma >= end || tk[comma].Type != ',') return p.Fail(ERR_ATTRIBUTE_COMMA, comma);
    const int32_t value = p.SkipRetired(comma + 1, end);
    if (value >= end || (tk[value].Type != TK_STRING_LITERAL && tk[value].Type != TK_INTEGER_LITERAL))
        return p.Fail(ERR_ATTRIBUTE_VALUE, value);
    const int32_t close = p.SkipRetired(value + 1, end);
    if (close >= end || tk[close].Type != ')') return p.Fail(ERR_ATTRIBUTE_PARENTHESIS, close);
    // For ATTRIBUTE('id', 7) the value 7 takes id as its PathText and is pushed, then the
    // ATTRIBUTE token follows it.
    tk[value].PathText = tk[name].Text;
    tk[value].PathLength = tk[name].Length;
    if (!EmitOperand(p, &tk[value]) || !EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    i = close + 1;
    return 1;
}

// A SELECT, LET or FOR subselect after the "(" at i, pushed by its first token (else error);
// i is left after its ")".
int32_t PushSubselectItem(QueryParser& p, int32_t& i, int32_t end, uint32_t error) {
    TokenRecord* tk = p.TokenArray;
    const int32_t k = p.SkipRetired(i + 1, end);
    const int32_t close = k < end ? SubselectClose(p, k) : -1;
    // No subselect starts at k when SubselectClose gives -1. The UPDATE, INSERT and DELETE
    // subselects are refused with the caller's error as well.
    if (close <= k || (tk[k].Type != TK_SELECT && tk[k].Type != TK_LET && tk[k].Type != TK_FOR))
        return p.Fail(error, k);
    if (!EmitOperand(p, &tk[k])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    i = close + 1;
    return 1;
}

int32_t ParseXqlInsertClause(QueryParser& p, int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = p.TokenArray;
    if (nested) return p.Fail(ERR_INSERT_IN_SUBSELECT, clause);
    if (!EmitCode(p, MK_XQL_INSERT_NODE)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    // The item comes first: an attribute, a literal, a subselect or a variable's nodes.
    int32_t i = p.SkipRetired(clause + 1, end);
    const int32_t ty = i < end ? tk[i].Type : 0;
    if (ty == TK_ATTRIBUTE) {
        if (!ParseAttributeItem(p, i, end)) return 0;
    } else if (ty == TK_STRING_LITERAL || ty == TK_INTEGER_LITERAL) {
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else if (ty == '(') {
        if (!PushSubselectItem(p, i, end, ERR_EXPECTED_SUBSELECT_FOR_INSERT)) return 0;
    } else if (IsNodeSource(tk[i])) {
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else {
        return p.Fail(ERR_BAD_INSERT_XML, i);
    }
    i = p.SkipRetired(i, end);
    const int32_t where = i < end ? tk[i].Type : 0;
    if (where != TK_INTO && where != TK_BEFORE && where != TK_AFTER) return p.Fail(ERR_EXPECTED_INSERT_POSITION, i);
    const int32_t v = p.SkipRetired(i + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return p.Fail(ERR_MISSING_INSERT_TARGET, v);
    if (tk[v].Flags & TF_AGGREGATES) return p.Fail(ERR_AGGREGATE_ON_INSERT, v);
    // The target carries the position keyword's type code (INTO, BEFORE or AFTER) in IntValue,
    // replacing the value it held.
    tk[v].IntValue = where;
    if (!EmitOperand(p, &tk[v])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    // Nothing unretired may follow the target.
    if (int32_t rest = p.SkipRetired(v + 1, end); rest < end) return p.Fail(ERR_UNEXPECTED_TOKEN, rest);
    return EmitCode(p, MK_XQL_INSERT_NODE_END) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0);
}

int32_t ParseXqlRenameClause(QueryParser& p, int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = p.TokenArray;
    if (nested) return p.Fail(ERR_RENAME_IN_SUBSELECT, clause);
    if (!EmitCode(p, MK_XQL_RENAME)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    const int32_t v = p.SkipRetired(clause + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return p.Fail(ERR_MISSING_RENAME_VARIABLE, v);
    if (tk[v].Flags & TF_AGGREGATES) return p.Fail(ERR_AGGREGATE_ON_RENAME, v);
    if (HasFinalFunction(tk[v])) return p.Fail(ERR_TYPE_FUNCTION_ON_RENAME, v);
    if (!EmitOperand(p, &tk[v])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    const int32_t to = p.SkipRetired(v + 1, end);
    if (to >= end || tk[to].Type != TK_TO) return p.Fail(ERR_MISSING_TO_ON_RENAME, to);
    const int32_t n = p.SkipRetired(to + 1, end);
    if (n >= end || (tk[n].Type != TK_IDENTIFIER && tk[n].Type != TK_STRING_LITERAL))
        return p.Fail(ERR_MISSING_NAME_AFTER_TO, n);
    // An unquoted new name is copied into the path arena, which ends it with a zero, and is
    // retyped as a string literal, so both forms are pushed alike.
    if (tk[n].Type == TK_IDENTIFIER) {
        // The new name is handed on as a zero-terminated string.
        char* copy = ArenaCopy(p, tk[n].Text, tk[n].Length);
        if (copy == nullptr) return p.Fail(p.ErrorCode, n);
        tk[n].Text = copy;
        tk[n].Type = TK_STRING_LITERAL;
    }
    if (!EmitOperand(p, &tk[n])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    if (int32_t rest = p.SkipRetired(n + 1, end); rest < end) return p.Fail(ERR_UNEXPECTED_TOKEN, rest);
    return EmitCode(p, MK_XQL_RENAME_END) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0);
}

int32_t ParseXqlReplaceClause(QueryParser& p, int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = p.TokenArray;
    if (nested) return p.Fail(ERR_REPLACE_IN_SUBSELECT, clause);
    const int32_t v = p.SkipRetired(clause + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return p.Fail(ERR_MISSING_REPLACE_VARIABLE, v);
    if (tk[v].Flags & TF_AGGREGATES) return p.Fail(ERR_AGGREGATE_ON_REPLACE, v);
    const int32_t with = p.SkipRetired(v + 1, end);
    if (with >= end || tk[with].Type != TK_WITH) return p.Fail(ERR_MISSING_WITH_ON_REPLACE, with);

    // children() replaces the target's content with nodes, so it takes the node forms; the
    // other final functions name a value to compute.
    if ((tk[v].Flags & kFinalFunctionFlags) != 0) {
        if (!EmitCode(p, MK_XQL_REPLACE_VALUE) || !EmitOperand(p, &tk[v])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        p.CurrentToken = static_cast<uint32_t>(with + 1);
        // The expression must move CurrentToken past its first token, and only retired tokens may
        // follow it.
        if (!CompileAdditive(p) || static_cast<int32_t>(p.CurrentToken) <= with + 1)
            return p.Fail(ERR_BAD_REPLACE_ARGUMENT, with + 1);
        if (int32_t rest = p.SkipRetired(static_cast<int32_t>(p.CurrentToken), end); rest < end)
            return p.Fail(ERR_UNEXPECTED_TOKEN, rest);
        if (!EmitCode(p, OP_EQ) || !EmitCode(p, MK_XQL_REPLACE_VALUE_END)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        return 1;
    }
    if (!EmitCode(p, MK_XQL_REPLACE_WITH)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    int32_t i = p.SkipRetired(with + 1, end);
    const int32_t ty = i < end ? tk[i].Type : 0;
    if (ty == TK_ATTRIBUTE) {
        if (!ParseAttributeItem(p, i, end)) return 0;
    } else if (ty == TK_NULL) {
        // WITH NULL is refused; removing a node is DELETE's work.
        return p.Fail(ERR_USE_DELETE, i);
    } else if (ty == TK_STRING_LITERAL || ty == TK_INTEGER_LITERAL) {
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else if (ty == '(') {
        if (!PushSubselectItem(p, i, end, ERR_EXPECTED_REPLACE_SUBSELECT)) return 0;
    } else if (IsNodeSource(tk[i])) {
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else {
        return p.Fail(ERR_BAD_REPLACE_ARGUMENT, i);
    }
    if (int32_t rest = p.SkipRetired(i, end); rest < end) return p.Fail(ERR_UNEXPECTED_TOKEN, rest);
    // In the node form the new content is pushed first and the target after it, the reverse of the
    // value form's order.
    if (!EmitOperand(p, &tk[v]) || !EmitCode(p, MK_XQL_REPLACE_WITH_END)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

}  // namespace qarn
