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
        for (; s->Type != TK_END && s->Type != ']'; ++s)
            if (s->Type == TK_IDENTIFIER && s->Text == open->PathText) s->Slot = slot;
        open = s->Type == TK_END ? s - 1 : s;
    }
}

constexpr uint32_t kFinalFunctionFlags = TF_PATH_TEXT | TF_PATH_BOOL | TF_PATH_NUMBER | TF_PATH_DATE |
                                         TF_PATH_TIME | TF_PATH_DATETIME | TF_PATH_NODE |
                                         TF_PATH_POSITION | TF_PATH_NAME | TF_PATH_REAL;
// What a variable takes over from the variable whose path it ranges over.
constexpr uint32_t kTakenFromSource = kFinalFunctionFlags | TF_PATH_WILDCARD | TF_NODE_LIST |
                                      TF_PATH_ALTERNATIVES;

bool IsBoundVariable(const TokenRecord& t) {
    return t.Type == TK_IDENTIFIER && t.Column == 4 && t.DeclaredType == TK_XML_NODE && t.Descriptor != nullptr &&
           !(t.Flags & TF_TABLE);
}

// The nodes of a variable's path, or of a LET variable, copied by a REPLACE or INSERT.
bool IsNodeSource(const TokenRecord& t) { return IsBoundVariable(t) && !(t.Flags & TF_AGGREGATES); }

bool HasFinalFunction(const TokenRecord& t) {
    return (t.Flags & kFinalFunctionFlags) != 0 || (t.ExtraFlags & TX_PATH_CHILDREN) != 0;
}

bool IsClauseKeyword(int32_t t) {
    return t == TK_RENAME || t == TK_REPLACE || t == TK_RETURN || t == TK_DELETE || t == TK_WHERE ||
           t == TK_INSERT;
}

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
int32_t EmitPush(QueryParser& p, TokenRecord* r) { return EmitOperand(p, r) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0); }

}  // namespace

int32_t QueryParser::EmitDescriptor(const TableDescriptor* table) {
    if (!EmitCode(*this, OP_PUSH) || !EmitCode(*this, reinterpret_cast<uintptr_t>(table))) return Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

int32_t QueryParser::CreateLetValueTable(TokenRecord& variable) {
    const int32_t at = static_cast<int32_t>(&variable - TokenArray);
    const uint32_t aggregates = variable.Flags & TF_AGGREGATES;
    if ((aggregates & (aggregates - 1)) != 0) return Fail(ERR_MULTIPLE_AGGREGATES, at);
    uint32_t storageClass = SC_INT64;
    int32_t typeKeyword = TK_INT;
    if (aggregates == 0) {
        typeKeyword = TK_XML_NODE;
    } else if (aggregates != TF_AGG_COUNT) {
        if (variable.Flags & TF_PATH_TEXT) return Fail(ERR_TEXT_ON_LET_DEFINITION, at);
        constexpr uint32_t kIntegral = TF_PATH_POSITION | TF_PATH_NAME | TF_PATH_DATETIME | TF_PATH_TIME |
                                       TF_PATH_DATE | TF_PATH_NUMBER;
        if (!(variable.Flags & kIntegral)) {
            storageClass = SC_DOUBLE;
            typeKeyword = TK_DOUBLE;
        }
    }
    char name[kStatementTableName];
    NextStatementTableName(name);
    int error = 0;
    TableDescriptor* table = CreateTableByName(0, name, static_cast<uint32_t>(std::strlen(name)), &error);
    if (table == nullptr) return Fail(static_cast<uint32_t>(error), at);
    if (!RecordStatementTable(table)) {
        Context.Services->DropStatementTable(Context.Owner, table);
        return Fail(ErrorCode, at);
    }
    table->KindFlags = TABLE_KIND_SQL;
    table->ColumnCount = 1;
    std::memcpy(table->ColumnNames[0], "VALUE", 6);
    table->StorageClasses[0] = storageClass;
    table->TypeKeywords[0] = typeKeyword;
    table->DeclaredSizes[0] = 0;
    AssignFieldOffsets(table);
    variable.LetTable = table;
    return 1;
}

int32_t QueryParser::ParseFlwor(int32_t first, int32_t end) {
    TokenRecord* tk = TokenArray;
    const bool nested = first != 0;
    auto type = [&](int32_t i) { return i >= first && i < end ? tk[i].Type : 0; };

    TokenRecord* vars[kMaxBinderEntries];
    int varCount = 0;
    int32_t definitionsEnd = first;
    if (!ParseFlworDefinitions(first, end, vars, varCount, definitionsEnd)) return 0;
    if (!EmitFlworSources(vars, varCount)) return 0;
    int32_t clause = definitionsEnd;
    if (type(definitionsEnd) == TK_WHERE && !ParseFlworWhere(definitionsEnd, end, clause)) return 0;

    // Bindings, in definition order.
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        TokenRecord* saved = v->SubTokens;
        if (v->Flags & TF_SOURCE_SUBSELECT) v->SubTokens = nullptr;   // not yet linked to a list
        const bool ok = EmitPathSection(*v, MK_BINDING, MK_BINDING_END, OP_FILTER_NODES_BY_SUBTREE, true,
                                        varCount - 1 - k, !(v->ExtraFlags & TX_SOURCE_NODE_LIST));
        v->SubTokens = saved;
        if (!ok) return 0;
    }
    if (!EmitWord(*this, MK_XQL_WHERE_EMIT)) return 0;

    int32_t clauseEnd = end;
    if (!PrepareFlworClause(clause, end, clauseEnd)) return 0;
    int32_t ok = 0;
    switch (type(clause)) {
        case TK_INSERT_CLAUSE: ok = ParseXqlInsertClause(clause, clauseEnd, nested); break;
        case TK_DELETE_CLAUSE: ok = ParseXqlDeleteClause(clause, clauseEnd, nested); break;
        case TK_RENAME: ok = ParseXqlRenameClause(clause, clauseEnd, nested); break;
        case TK_REPLACE: ok = ParseXqlReplaceClause(clause, clauseEnd, nested); break;
        case TK_RETURN: ok = ParseReturn(clause, clauseEnd); break;
        default: return Fail(ERR_MISSING_RETURN, clause < end ? clause : end);
    }
    if (!ok) return 0;
    if (clauseEnd < end) {
        if (tk[clauseEnd].Type != TK_ORDER) return Fail(ERR_UNEXPECTED_TOKEN, clauseEnd);
        if (type(clauseEnd + 1) != TK_BY) return Fail(ERR_MISSING_BY_AFTER_ORDER, clauseEnd + 1);
        if (!ParseOrderBy(*this, clauseEnd + 2, end)) return 0;
    }

    if (!EmitFlworTableSections(vars, varCount)) return 0;
    if (!EmitFlworNodeFilters(vars, varCount, definitionsEnd, clause, clauseEnd, end)) return 0;
    if (!EmitWord(*this, OP_END)) return 0;
    ErrorCode = 0;
    NestedFlwor = 1;
    return 1;
}

// Definitions: the FOR and LET clauses up to the clause keyword, each variable with its
// source; definitionsEnd is the index of the token that ends them.
int32_t QueryParser::ParseFlworDefinitions(int32_t first, int32_t end, TokenRecord** vars, int& varCount,
                                           int32_t& definitionsEnd) {
    TokenRecord* tk = TokenArray;
    auto prevType = [&](int32_t i) {
        for (--i; i >= 0; --i)
            if (tk[i].Type != TK_CONSUMED) return tk[i].Type;
        return 0;
    };
    int mode = 0;   // 1 FOR, 2 LET
    TokenRecord* current = nullptr;
    bool sourced = true, expectVariable = false;
    int32_t i = first;
    for (; i < end; ++i) {
        TokenRecord& t = tk[i];
        const int32_t ty = t.Type;
        if (IsClauseKeyword(ty)) break;
        switch (ty) {
            case TK_FOR: case TK_LET: case TK_SELECT:
                if (i > first && prevType(i) == '(') {
                    if (current == nullptr) return Fail(ERR_MISSING_SUBSELECT_PARENTHESIS, i);
                    for (int32_t k = i - 1; k >= first; --k)
                        if (tk[k].Type == '(') {
                            tk[k].Type = TK_CONSUMED;
                            break;
                        }
                    t.SubTokens = current;
                    current->Flags |= TF_SOURCE_SUBSELECT;
                    if (!RegisterSubselect(*this, i)) return 0;
                    sourced = true;
                    if (int32_t close = SubselectClose(*this, i); close > i) i = close;
                    continue;
                }
                if (ty == TK_SELECT) return Fail(ERR_MISSING_SUBSELECT_PARENTHESIS, i);
                if (expectVariable || !sourced)
                    return Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
                mode = ty == TK_FOR ? 1 : 2;
                current = nullptr;
                expectVariable = true;
                continue;
            case TK_VARIABLE:
                if (mode == 0) return Fail(ERR_MISSING_FOR_OR_LET, i);
                if (!sourced) return Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
                if (varCount >= kMaxBinderEntries) return Fail(ERR_TOO_MANY_VARIABLES, i);
                current = &t;
                vars[varCount++] = &t;
                if (mode == 2) t.Flags |= TF_LET_VARIABLE;
                t.DeclaredType = TK_NODE_LIST;
                sourced = false;
                expectVariable = false;
                continue;
            case TK_IN:
                if (current == nullptr) return Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                continue;
            case TK_DOCUMENT: case TK_TABLE:
                if (current == nullptr) return Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                t.Type = TK_CONSUMED;
                current->Flags |= TF_SOURCE_DOCUMENT;
                sourced = true;
                continue;
            case TK_IDENTIFIER:
                if (current == nullptr) return Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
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
                if (current == nullptr) return Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                if (mode != 2) return Fail(ERR_NUMBER_FOR_VARIABLE, i);
                current->DeclaredType = ty == TK_COUNT ? TK_INT : TK_DOUBLE;
                current->Flags |= AggregateFlagOf(ty);
                continue;
            case TK_DISTINCT:
                if (current == nullptr) return Fail(ERR_MISSING_VARIABLE_DEFINITION, i);
                current->Flags |= TF_AGG_DISTINCT;
                continue;
            case '(': case ')': case ',': case TK_CONSUMED:
                continue;
            default: return Fail(ERR_UNKNOWN_TOKEN_AFTER_BINDINGS, i);
        }
    }
    if (expectVariable || !sourced) return Fail(mode == 2 ? ERR_LET_WITHOUT_VARIABLE : ERR_FOR_WITHOUT_VARIABLE, i);
    definitionsEnd = i;
    return 1;
}

// Header, load sources, SQL sources, the variables' tables.
int32_t QueryParser::EmitFlworSources(TokenRecord** vars, int varCount) {
    if (!EmitWord(*this, 4u * static_cast<uintptr_t>(varCount))) return 0;
    if (NestedFlwor == 0) {
        for (uint32_t k = 0; k < LoadSourceCount; ++k) {
            // A record of its own: the document token may have been retired as a source. The
            // file name goes as written, and the load filter beside it, never joined to it:
            // the paths of the file lost their leading steps to that filter.
            TokenRecord* source = TakeSyntheticRecord(*this);
            if (source == nullptr) return Fail(ERR_QUERY_TOO_COMPLEX, 0);
            *source = *LoadSources[k];
            source->Type = TK_DOCUMENT;
            source->SubTokens = nullptr;
            source->PathText = nullptr;
            source->PathLength = 0;
            source->ContextName = 0;
            source->Text = ArenaCopy(LoadSources[k]->Text, LoadSources[k]->Length);
            if (source->Text == nullptr) return 0;
            const char* filter = source->Descriptor != nullptr ? source->Descriptor->ColumnNames[10] : "";
            if (const uint32_t length = static_cast<uint32_t>(strnlen(filter, kMaxNameLength)); length != 0) {
                source->PathText = ArenaCopy(filter, length);
                if (source->PathText == nullptr) return 0;
                source->PathLength = length;
            }
            if (!EmitWord(*this, MK_XQL_LOAD_SOURCE) || !EmitPush(*this, source) ||
                !EmitWord(*this, OP_LOAD_XML_FILES) || !EmitWord(*this, MK_XQL_LOAD_SOURCE_END))
                return 0;
        }
    }
    if (!EmitWord(*this, MK_XQL_SQL_SOURCE)) return 0;
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        if (!(v->ExtraFlags & TX_OVER_SQL_TABLE)) continue;
        if (!EmitDescriptor(v->SqlSource) || !EmitDescriptor(v->Descriptor)) return 0;
        v->SqlSource = nullptr;
    }
    if (!EmitWord(*this, OP_SQL_TABLE_TO_XML) || !EmitWord(*this, MK_XQL_SQL_SOURCE_END) ||
        !EmitWord(*this, MK_FOR_TABLES))
        return 0;
    for (int k = varCount - 1; k >= 0; --k) {
        if ((vars[k]->Flags & TF_LET_VARIABLE) && !CreateLetValueTable(*vars[k])) return 0;
        if (!EmitPush(*this, vars[k])) return 0;
    }
    return EmitWord(*this, MK_FOR_TABLES_END);
}

// The clause keyword after the WHERE at definitionsEnd, passing over subselects, and the
// WHERE's condition.
int32_t QueryParser::ParseFlworWhere(int32_t definitionsEnd, int32_t end, int32_t& clause) {
    TokenRecord* tk = TokenArray;
    for (clause = definitionsEnd + 1; clause < end; ++clause) {
        if (int32_t close = SubselectClose(*this, clause); close > clause) {
            clause = close;
            continue;
        }
        const int32_t ty = tk[clause].Type;
        if (ty == TK_RETURN || ty == TK_DELETE || ty == TK_INSERT || ty == TK_RENAME || ty == TK_REPLACE) break;
        if (ty == TK_FOR || ty == TK_LET || ty == TK_SELECT)
            return Fail(ERR_EXPECTED_SUBSELECT_PARENTHESIS, clause);
    }
    if (!FoldAggregates(*this, definitionsEnd + 1, clause)) return 0;
    if (!EmitWord(*this, MK_XQL_WHERE)) return 0;
    int32_t j = definitionsEnd + 1;
    if (!CompileCondition(*this, j)) return 0;
    j = SkipRetired(j, end);
    if (j < clause) return Fail(ERR_EXPRESSION_SYNTAX, j);
    return EmitWord(*this, MK_XQL_WHERE_END);
}

// The clause's keywords: SQL function names become the functions, aggregates fold into
// the operand after them, and subselects register. clauseEnd becomes the ORDER or GROUP
// that ends the clause, when one does.
int32_t QueryParser::PrepareFlworClause(int32_t clause, int32_t end, int32_t& clauseEnd) {
    TokenRecord* tk = TokenArray;
    uint32_t pending = 0;
    for (int32_t j = clause; j < end; ++j) {
        if (int32_t close = SubselectClose(*this, j); close > j) {
            if (!RegisterSubselect(*this, j)) return 0;
            j = close;
            continue;
        }
        TokenRecord& t = tk[j];
        const int32_t ty = t.Type;
        if (ty == TK_ORDER || ty == TK_GROUP) {
            clauseEnd = j;
            break;
        }
        if (ty == TK_FOR || ty == TK_LET || ty == TK_SELECT || ty == TK_UPDATE)
            return Fail(ERR_EXPECTED_SUBSELECT_PARENTHESIS, j);
        if (ty == TK_DELETE) t.Type = TK_DELETE_CLAUSE;
        else if (ty == TK_INSERT) t.Type = TK_INSERT_CLAUSE;
        else if (int32_t f = SqlFunctionKeyword(ty)) t.Type = f;
        else if (uint32_t flag = AggregateFlagOf(ty)) {
            if ((pending & TF_AGGREGATES) && (flag & TF_AGGREGATES)) return Fail(ERR_MULTIPLE_AGGREGATES, j);
            pending |= flag;
            t.Type = TK_CONSUMED;
            StripCallParens(*this, j + 1, end);
        } else if (ty == TK_IDENTIFIER && pending != 0) {
            const uint32_t both = (pending | t.Flags) & TF_AGGREGATES;
            if ((both & (both - 1)) != 0) return Fail(ERR_MULTIPLE_AGGREGATES, j);
            t.Flags |= pending;
            pending = 0;
        }
    }
    return 1;
}

// The statement's own tables: dropped at its end, and the LET tables registered.
int32_t QueryParser::EmitFlworTableSections(TokenRecord** vars, int varCount) {
    if (NestedFlwor == 0) {
        if (!EmitWord(*this, MK_DROP_TABLES)) return 0;
        for (uint32_t k = 0; k < TempTableCount; ++k)
            if (!EmitDescriptor(TempTables[k])) return 0;
        if (!EmitWord(*this, MK_DROP_TABLES_END) || !EmitWord(*this, MK_DROP_NAME_KEYS)) return 0;
        for (uint32_t k = 0; k < DocumentTableCount; ++k)
            if ((DocumentTables[k]->KindFlags & TABLE_KIND_PERSISTENT_XML) && !EmitDescriptor(DocumentTables[k]))
                return 0;
        if (!EmitWord(*this, MK_DROP_NAME_KEYS_END)) return 0;
    }
    if (!EmitWord(*this, MK_REGISTER_TABLES)) return 0;
    for (int k = 0; k < varCount; ++k)
        if (vars[k]->LetTable != nullptr && !EmitDescriptor(vars[k]->LetTable)) return 0;
    return EmitWord(*this, MK_REGISTER_TABLES_END);
}

// Node filters: of the path operands after the definitions, then of the variables whose
// source path had predicates, each followed by those of the paths inside its predicates.
int32_t QueryParser::EmitFlworNodeFilters(TokenRecord** vars, int varCount, int32_t definitionsEnd, int32_t clause,
                                          int32_t clauseEnd, int32_t end) {
    TokenRecord* tk = TokenArray;
    bool clauseReadsVariable = false;
    for (int32_t j = definitionsEnd; j < end; ++j) {
        if (int32_t close = SubselectClose(*this, j); close > j) {
            j = close;
            continue;
        }
        TokenRecord& t = tk[j];
        if (t.Type == TK_IDENTIFIER && t.SubTokens != nullptr && (t.Flags & TF_NODE_LIST)) {
            if (!EmitPathFilter(t, t.Slot)) return 0;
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
            if (int32_t close = SubselectClose(*this, j); close > j) {
                j = close;
                continue;
            }
            if (tk[j].Type == TK_IDENTIFIER) tk[j].ExtraFlags |= TX_UPDATE_PER_TUPLE;
        }
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        if (v->Flags & TF_SOURCE_SUBSELECT) continue;
        if ((v->Flags & TF_NODE_LIST) && (v->ExtraFlags & TX_SOURCE_NODE_LIST)) {
            const int32_t own = varCount - 1 - k;
            TakeOwnPredicateSlots(*v, own);
            if (!EmitPathFilter(*v, own)) return 0;
        } else if (!EmitInnerPathFilters(*v)) {
            return 0;
        }
    }
    // At run time a path's link is its node filter's code: a variable without a filter of its
    // own keeps no link to its sub-tokens, which the node handlers would run as code.
    for (int k = 0; k < varCount; ++k) {
        TokenRecord* v = vars[k];
        if (!(v->Flags & TF_SOURCE_SUBSELECT) && !((v->Flags & TF_NODE_LIST) && (v->ExtraFlags & TX_SOURCE_NODE_LIST)))
            v->SubTokens = nullptr;
    }
    return 1;
}

int32_t QueryParser::EmitPathFilter(TokenRecord& path, int32_t slot) {
    return EmitPathSection(path, MK_NODE_FILTER, MK_NODE_FILTER_END, OP_SELECT_RELATIVE_NODES, true, slot, true) &&
           EmitInnerPathFilters(path);
}

int32_t QueryParser::EmitInnerPathFilters(TokenRecord& path) {
    for (TokenRecord* s = path.SubTokens; s != nullptr && s->Type != TK_END; ++s) {
        if (s->Type != TK_IDENTIFIER || s->SubTokens == nullptr) continue;
        if (!(s->Flags & TF_NODE_LIST)) {
            // A variable's path inside the predicate ($a/title) links the tokens its path was
            // read from, which the node handlers would run as its step's code.
            s->SubTokens = nullptr;
        } else if (!EmitPathFilter(*s, s->Slot)) {
            return 0;
        }
    }
    return 1;
}

int32_t QueryParser::ParseReturn(int32_t clause, int32_t end) {
    TokenRecord* tk = TokenArray;
    if (!EmitCode(*this, MK_RETURN)) return Fail(ERR_BUILDER_INTERNAL, 0);
    bool firstPart = true;
    for (int32_t i = clause + 1; i < end;) {
        const int32_t ty = tk[i].Type;
        if (ty == TK_DISTINCT && (i + 1 >= end || tk[i + 1].Type != '(')) {
            if (!EmitCode(*this, OP_DISTINCT)) return Fail(ERR_BUILDER_INTERNAL, 0);
            ++i;
            continue;
        }
        if (ty == '{' || ty == '}' || ty == '(' || ty == ')' || ty == TK_CONSUMED) {
            ++i;
            continue;
        }
        if (ty == ',') {
            if (!EmitCode(*this, OP_RETURN_ROWS)) return Fail(ERR_BUILDER_INTERNAL, 0);
            firstPart = true;
            ++i;
            continue;
        }
        if (int32_t close = SubselectClose(*this, i); close > i) {
            if (!EmitOperand(*this, &tk[i]) || (!firstPart && !EmitCode(*this, OP_CONCAT))) return Fail(ERR_BUILDER_INTERNAL, 0);
            firstPart = false;
            i = close + 1;
            continue;
        }
        const uint32_t before = ProgramLength;
        CurrentToken = static_cast<uint32_t>(i);
        if (!CompileAdditive(*this) || static_cast<int32_t>(CurrentToken) <= i) return Fail(ERR_BAD_RETURN_EXPRESSION, i);
        if (firstPart && ty == TK_XML_TEXT && ProgramLength == before + 2 && Program[before] == OP_PUSH) {
            Program[before] = MK_LITERAL_OPERAND;
        } else if (!firstPart && !EmitCode(*this, OP_CONCAT)) {
            return Fail(ERR_BUILDER_INTERNAL, 0);
        }
        firstPart = false;
        i = static_cast<int32_t>(CurrentToken);
    }
    if (!EmitCode(*this, OP_RETURN_ROWS) || !EmitCode(*this, MK_RETURN_END)) return Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

int32_t QueryParser::ParseXqlDeleteClause(int32_t clause, int32_t end, bool nested) {
    if (nested) return Fail(ERR_DELETE_IN_SUBSELECT, clause);
    if (!EmitCode(*this, MK_XQL_DELETE_NODE)) return Fail(ERR_BUILDER_INTERNAL, 0);
    bool any = false;
    for (int32_t i = clause + 1; i < end; ++i) {
        const TokenRecord& t = TokenArray[i];
        if (t.Type == TK_CONSUMED || t.Type == ',') continue;
        if (!IsBoundVariable(t)) return Fail(ERR_MISSING_DELETE_VARIABLE, i);
        if (t.Flags & TF_AGGREGATES) return Fail(ERR_AGGREGATE_ON_DELETE, i);
        if (HasFinalFunction(t)) return Fail(ERR_TYPE_FUNCTION_ON_DELETE, i);
        if (!EmitOperand(*this, &TokenArray[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
        any = true;
    }
    if (!any) return Fail(ERR_MISSING_DELETE_VARIABLE, end);
    return EmitCode(*this, MK_XQL_DELETE_NODE_END) ? 1 : Fail(ERR_BUILDER_INTERNAL, 0);
}

// ATTRIBUTE ( 'name' , value ): the value carries the name and is pushed, then the ATTRIBUTE
// token; i is left after the ")".
int32_t QueryParser::ParseAttributeItem(int32_t& i, int32_t end) {
    TokenRecord* tk = TokenArray;
    const int32_t open = SkipRetired(i + 1, end);
    if (open >= end || tk[open].Type != '(') return Fail(ERR_ATTRIBUTE_PARENTHESIS, open);
    const int32_t name = SkipRetired(open + 1, end);
    if (name >= end || tk[name].Type != TK_STRING_LITERAL) return Fail(ERR_ATTRIBUTE_NAME, name);
    const int32_t comma = SkipRetired(name + 1, end);
    if (comma >= end || tk[comma].Type != ',') return Fail(ERR_ATTRIBUTE_COMMA, comma);
    const int32_t value = SkipRetired(comma + 1, end);
    if (value >= end || (tk[value].Type != TK_STRING_LITERAL && tk[value].Type != TK_INTEGER_LITERAL))
        return Fail(ERR_ATTRIBUTE_VALUE, value);
    const int32_t close = SkipRetired(value + 1, end);
    if (close >= end || tk[close].Type != ')') return Fail(ERR_ATTRIBUTE_PARENTHESIS, close);
    tk[value].PathText = tk[name].Text;
    tk[value].PathLength = tk[name].Length;
    if (!EmitOperand(*this, &tk[value]) || !EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
    i = close + 1;
    return 1;
}

// A SELECT, LET or FOR subselect after the "(" at i, pushed by its first token (else error);
// i is left after its ")".
int32_t QueryParser::PushSubselectItem(int32_t& i, int32_t end, uint32_t error) {
    TokenRecord* tk = TokenArray;
    const int32_t k = SkipRetired(i + 1, end);
    const int32_t close = k < end ? SubselectClose(*this, k) : -1;
    if (close <= k || (tk[k].Type != TK_SELECT && tk[k].Type != TK_LET && tk[k].Type != TK_FOR))
        return Fail(error, k);
    if (!EmitOperand(*this, &tk[k])) return Fail(ERR_BUILDER_INTERNAL, 0);
    i = close + 1;
    return 1;
}

int32_t QueryParser::ParseXqlInsertClause(int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = TokenArray;
    if (nested) return Fail(ERR_INSERT_IN_SUBSELECT, clause);
    if (!EmitCode(*this, MK_XQL_INSERT_NODE)) return Fail(ERR_BUILDER_INTERNAL, 0);
    int32_t i = SkipRetired(clause + 1, end);
    const int32_t ty = i < end ? tk[i].Type : 0;
    if (ty == TK_ATTRIBUTE) {
        if (!ParseAttributeItem(i, end)) return 0;
    } else if (ty == TK_STRING_LITERAL || ty == TK_INTEGER_LITERAL) {
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else if (ty == '(') {
        if (!PushSubselectItem(i, end, ERR_EXPECTED_SUBSELECT_FOR_INSERT)) return 0;
    } else if (IsNodeSource(tk[i])) {
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else {
        return Fail(ERR_BAD_INSERT_XML, i);
    }
    i = SkipRetired(i, end);
    const int32_t where = i < end ? tk[i].Type : 0;
    if (where != TK_INTO && where != TK_BEFORE && where != TK_AFTER) return Fail(ERR_EXPECTED_INSERT_POSITION, i);
    const int32_t v = SkipRetired(i + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return Fail(ERR_MISSING_INSERT_TARGET, v);
    if (tk[v].Flags & TF_AGGREGATES) return Fail(ERR_AGGREGATE_ON_INSERT, v);
    tk[v].IntValue = where;
    if (!EmitOperand(*this, &tk[v])) return Fail(ERR_BUILDER_INTERNAL, 0);
    if (int32_t rest = SkipRetired(v + 1, end); rest < end) return Fail(ERR_UNEXPECTED_TOKEN, rest);
    return EmitCode(*this, MK_XQL_INSERT_NODE_END) ? 1 : Fail(ERR_BUILDER_INTERNAL, 0);
}

int32_t QueryParser::ParseXqlRenameClause(int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = TokenArray;
    if (nested) return Fail(ERR_RENAME_IN_SUBSELECT, clause);
    if (!EmitCode(*this, MK_XQL_RENAME)) return Fail(ERR_BUILDER_INTERNAL, 0);
    const int32_t v = SkipRetired(clause + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return Fail(ERR_MISSING_RENAME_VARIABLE, v);
    if (tk[v].Flags & TF_AGGREGATES) return Fail(ERR_AGGREGATE_ON_RENAME, v);
    if (HasFinalFunction(tk[v])) return Fail(ERR_TYPE_FUNCTION_ON_RENAME, v);
    if (!EmitOperand(*this, &tk[v])) return Fail(ERR_BUILDER_INTERNAL, 0);
    const int32_t to = SkipRetired(v + 1, end);
    if (to >= end || tk[to].Type != TK_TO) return Fail(ERR_MISSING_TO_ON_RENAME, to);
    const int32_t n = SkipRetired(to + 1, end);
    if (n >= end || (tk[n].Type != TK_IDENTIFIER && tk[n].Type != TK_STRING_LITERAL))
        return Fail(ERR_MISSING_NAME_AFTER_TO, n);
    if (tk[n].Type == TK_IDENTIFIER) {
        // The new name is handed on as a zero-terminated string.
        char* copy = ArenaCopy(tk[n].Text, tk[n].Length);
        if (copy == nullptr) return Fail(ErrorCode, n);
        tk[n].Text = copy;
        tk[n].Type = TK_STRING_LITERAL;
    }
    if (!EmitOperand(*this, &tk[n])) return Fail(ERR_BUILDER_INTERNAL, 0);
    if (int32_t rest = SkipRetired(n + 1, end); rest < end) return Fail(ERR_UNEXPECTED_TOKEN, rest);
    return EmitCode(*this, MK_XQL_RENAME_END) ? 1 : Fail(ERR_BUILDER_INTERNAL, 0);
}

int32_t QueryParser::ParseXqlReplaceClause(int32_t clause, int32_t end, bool nested) {
    TokenRecord* tk = TokenArray;
    if (nested) return Fail(ERR_REPLACE_IN_SUBSELECT, clause);
    const int32_t v = SkipRetired(clause + 1, end);
    if (v >= end || !IsBoundVariable(tk[v])) return Fail(ERR_MISSING_REPLACE_VARIABLE, v);
    if (tk[v].Flags & TF_AGGREGATES) return Fail(ERR_AGGREGATE_ON_REPLACE, v);
    const int32_t with = SkipRetired(v + 1, end);
    if (with >= end || tk[with].Type != TK_WITH) return Fail(ERR_MISSING_WITH_ON_REPLACE, with);

    // children() replaces the target's content with nodes, so it takes the node forms; the
    // other final functions name a value to compute.
    if ((tk[v].Flags & kFinalFunctionFlags) != 0) {
        if (!EmitCode(*this, MK_XQL_REPLACE_VALUE) || !EmitOperand(*this, &tk[v])) return Fail(ERR_BUILDER_INTERNAL, 0);
        CurrentToken = static_cast<uint32_t>(with + 1);
        if (!CompileAdditive(*this) || static_cast<int32_t>(CurrentToken) <= with + 1)
            return Fail(ERR_BAD_REPLACE_ARGUMENT, with + 1);
        if (int32_t rest = SkipRetired(static_cast<int32_t>(CurrentToken), end); rest < end)
            return Fail(ERR_UNEXPECTED_TOKEN, rest);
        if (!EmitCode(*this, OP_EQ) || !EmitCode(*this, MK_XQL_REPLACE_VALUE_END)) return Fail(ERR_BUILDER_INTERNAL, 0);
        return 1;
    }
    if (!EmitCode(*this, MK_XQL_REPLACE_WITH)) return Fail(ERR_BUILDER_INTERNAL, 0);
    int32_t i = SkipRetired(with + 1, end);
    const int32_t ty = i < end ? tk[i].Type : 0;
    if (ty == TK_ATTRIBUTE) {
        if (!ParseAttributeItem(i, end)) return 0;
    } else if (ty == TK_NULL) {
        return Fail(ERR_USE_DELETE, i);
    } else if (ty == TK_STRING_LITERAL || ty == TK_INTEGER_LITERAL) {
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else if (ty == '(') {
        if (!PushSubselectItem(i, end, ERR_EXPECTED_REPLACE_SUBSELECT)) return 0;
    } else if (IsNodeSource(tk[i])) {
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, 0);
        ++i;
    } else {
        return Fail(ERR_BAD_REPLACE_ARGUMENT, i);
    }
    if (int32_t rest = SkipRetired(i, end); rest < end) return Fail(ERR_UNEXPECTED_TOKEN, rest);
    if (!EmitOperand(*this, &tk[v]) || !EmitCode(*this, MK_XQL_REPLACE_WITH_END)) return Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

}  // namespace qarn
