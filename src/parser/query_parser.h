// The QueryParser: one per instance, reused for every statement. It holds a statement's token
// records, the lexer's state, the registered subselects and the output program. Its methods are
// spread over the files of this folder: the lexer, the program writer, the SQL entry with the
// SELECT and GRAB parsers, the name binder, the condition compiler, and the table statements
// (DDL, LOAD and SAVE). Errors stay in the
// object (ErrorCode, ErrorPosition); the statement functions copy them into their instance.
#pragma once

#include <cstdint>

#include "parser/lexer.h"
#include "parser/name_binder.h"
#include "parser/postfix_program.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"

namespace qarn {

struct TableDescriptor;

constexpr int kTokenArraySize = 1024;
constexpr int kPreloadListSize = 64;
constexpr int kParserTableListSize = 64;
constexpr int kDefiningSlotCount = 32;
constexpr int kSubselectListSize = 16;
constexpr int kPathVariableListSize = 17;
constexpr int kMaxWordLength = 64;
constexpr int kMaxNumberLength = 30;
constexpr int kMaxStringLength = 4096;
// A prepared run binds one value to each "?" a statement may hold (256); its buffer has one
// record more, the zero record after the last value.
constexpr int kPreparedValueLimit = 256;
constexpr int kPreparedValueCount = kPreparedValueLimit + 1;   // records of a prepared value buffer

// Looks a table up by name (folded to upper case; the local store first, then the shared one).
// The instance gives the parser this lookup, so the parser reaches no store by itself.
using TableFinder = TableDescriptor* (*)(void* context, const char* name, uint32_t length);

constexpr int kStatementTableName = 12;        // "#" and 8 hexadecimal digits, zero-terminated
constexpr int kMaxStatementTables = 96;        // temporary and LET tables of one statement

class QueryParser {
public:
    // Stores the table lookup, with a detached context until a statement brings its own; every
    // entry point resets the state it uses.
    void InitQueryParser(TableFinder finder, void* finderContext);

    // The SQL entry: tokenizes text (changed in place), binds names, and writes the statement's
    // program and its subselects' programs into program (kProgramBufferWords words, zeroed by
    // the caller). tokens is a caller's array of kTokenArraySize records or null for the own one.
    int32_t ParseSql(uintptr_t* program, char* text, TokenRecord* tokens, const StatementContext& context);

    // XQuery (the parsers of XQuery statements, FLWOR and paths) -------------------------------
    // The XQuery entry: as ParseSql, with arena (arenaSize bytes) receiving the encoded path
    // texts and the document names. Tables the statement makes for itself are listed in
    // StatementTables whether or not the parse succeeds; DropStatementTables removes them.
    int32_t ParseXql(uintptr_t* program, char* text, char* arena, uint32_t arenaSize, TokenRecord* tokens,
                     const StatementContext& context);
    int32_t PreloadDocuments();
    int32_t LexPathTexts();
    TableDescriptor* CreateXmlTable(const char* name, uint32_t length, int shared, int persistent);
    int32_t ParseXqlCreateTable();
    int32_t ParseXqlLoad();
    int32_t ParseXqlSave();
    int32_t ParseXqlInsertInto();
    int32_t ParseXqlDrop();
    int32_t ParseXqlDeleteFrom(int32_t first, int32_t end);
    int32_t BindXqlVariables(int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                             int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance);
    int32_t ParseFlwor(int32_t first, int32_t end);
    int32_t ParseXPath(TokenRecord& token, TokenRecord* subTokens);
    int32_t BindPathVariables(TokenRecord* subTokens, int32_t depth, int32_t entryCount,
                              TableEntry* entries, int32_t& outerDistance);
    int32_t ParsePositionPredicate(TokenRecord* first, TokenRecord* closing);
    // Drops the statement's temporary and LET tables and the scoped names of its persistent
    // XML tables; every end of an XQuery statement calls it, so none outlives its statement.
    void DropStatementTables();
    // One of the tables the statement made for itself (listed in StatementTables).
    bool IsStatementTable(const TableDescriptor* table) const;
    // The name of the next table a statement makes for itself, from a process-wide counter, so
    // no statement finds the name of another's table in use.
    static void NextStatementTableName(char (&name)[kStatementTableName]);

    // The value list of a prepared statement: literals separated by commas, lexed into buffer
    // (kPreparedValueCount records) in text order with a zero record after the last; 1, or 0
    // with ErrorCode and ErrorPosition (the number of values taken). text is changed in place.
    int32_t TokenizePreparedValues(TokenRecord* buffer, char* text);

    // Whether a token after "(" opens a subselect. SQL has only SELECT; FOR and LET are the
    // subselects of XQuery, and in SQL a bracket beginning with one is a malformed subselect.
    static bool IsSubselectWord(int32_t type) {
        return type == TK_SELECT || type == TK_FOR || type == TK_LET;
    }
    bool OpensSubselect(int32_t type) const {
        return type == TK_SELECT || (XqueryMode != 0 && (type == TK_FOR || type == TK_LET));
    }

    // Stores an error and its token index; returns 0 so callers can `return Fail(n, i);`.
    int32_t Fail(uint32_t code, int32_t position) {
        ErrorCode = code;
        ErrorPosition = static_cast<uint32_t>(position);
        return 0;
    }

    // Fields.
    TokenRecord OwnTokens[kTokenArraySize];
    TokenRecord* TokenArray;
    int32_t TokenCapacity;              // records of TokenArray
    int32_t TokenCount;                 // statement tokens lexed into TokenArray
    TokenRecord* PreloadList[kPreloadListSize];
    LexerState Lex;
    char* PathArena;
    uint32_t PathArenaUsed;
    uint32_t XqueryMode;
    TableDescriptor* TempTables[kParserTableListSize];
    uint32_t TempTableCount;
    int32_t DefiningSlot[kDefiningSlotCount];
    TableDescriptor* DocumentTables[kParserTableListSize];
    uint32_t DocumentTableCount;
    uint32_t CurrentToken;
    uint32_t ErrorPosition;
    uint32_t ErrorCode;
    uint32_t ProgramLength;
    uint32_t SubselectList[kSubselectListSize];
    uint32_t PathVariableList[kPathVariableListSize];
    uint32_t SubselectCount;
    uint32_t PathVariableCount;
    uint32_t NestedFlwor;
    uint32_t SyntheticCount;
    // What the last statement parse may have written of its token array: the records below
    // WrittenTokens and the synthetic ones at its top (SyntheticCount tells how many). Only
    // those are cleared when the next statement parses into the same array; any other use of
    // the lexer forgets them (null).
    TokenRecord* WrittenArray = nullptr;
    int32_t WrittenTokens = 0;
    uintptr_t* Program;
    // The running statement's; DropStatementTables, called after it, uses it too.
    StatementContext Context;
    TableFinder FindTable;
    void* FindTableContext;

    // XQuery state.
    uint32_t PathArenaSize;
    uint32_t SubTokenEnd;               // first record after the path sub-token lists
    uint32_t PreloadCount;
    TokenRecord* LoadSources[kPreloadListSize];   // one document token per temporary table
    uint32_t LoadSourceCount;
    uint32_t StatementTableCount;
    char StatementTables[kMaxStatementTables][kStatementTableName];

    bool IsRetired(int32_t i) const { return TokenArray[i].Type == TK_CONSUMED; }

    // XQuery pieces.
    int32_t ParseXqlStatement();
    TableDescriptor* CreateStatementXmlTable(uint32_t error);
    int32_t ListTable(TableDescriptor** list, uint32_t& count, TableDescriptor* table);
    int32_t RecordStatementTable(const TableDescriptor* table);
    int32_t ArenaPut(const char* text, uint32_t length);
    int32_t ArenaNumber(int64_t value);
    int32_t ArenaTerminate();
    char* ArenaCopy(const char* text, uint32_t length);
    uint32_t InternStep(TableDescriptor* table, const char* name, uint32_t length);
    int32_t EncodeRelativePaths(TokenRecord& token, TokenRecord* open, TokenRecord* close);
    int32_t EncodePredicateWord(TokenRecord& token, const TokenRecord* open, TokenRecord*& s, TokenRecord*& rel,
                                uint32_t& relStart);
    int32_t CloseRelativePath(TokenRecord*& rel, uint32_t relStart);
    int32_t BindVariableUse(TokenRecord& use, int32_t position, int32_t depth, int32_t entryCount,
                            TableEntry* entries, int32_t& outerDistance);
    int32_t EmitPathSection(TokenRecord& owner, uintptr_t open, uintptr_t close, uintptr_t select,
                            bool takeSlot, int32_t slot, bool notePairs);
    // The node filter of a path with predicates, its predicates' context and relative paths
    // on slot, then the filters of the paths inside its predicates; the links of those without
    // predicates of their own are cleared.
    int32_t EmitPathFilter(TokenRecord& path, int32_t slot);
    int32_t EmitInnerPathFilters(TokenRecord& path);
    static bool NegatesOneOperand(const TokenRecord* notRecord);
    static bool NegatesPredicateNumber(TokenRecord* notRecord);
    int32_t EmitDescriptor(const TableDescriptor* table);
    int32_t CreateLetValueTable(TokenRecord& variable);
    // The parts of ParseFlwor, in the order it runs them.
    int32_t ParseFlworDefinitions(int32_t first, int32_t end, TokenRecord** vars, int& varCount,
                                  int32_t& definitionsEnd);
    int32_t EmitFlworSources(TokenRecord** vars, int varCount);
    int32_t ParseFlworWhere(int32_t definitionsEnd, int32_t end, int32_t& clause);
    int32_t PrepareFlworClause(int32_t clause, int32_t end, int32_t& clauseEnd);
    int32_t EmitFlworTableSections(TokenRecord** vars, int varCount);
    int32_t EmitFlworNodeFilters(TokenRecord** vars, int varCount, int32_t definitionsEnd, int32_t clause,
                                 int32_t clauseEnd, int32_t end);
    int32_t ParseReturn(int32_t clause, int32_t end);
    int32_t ParseXqlDeleteClause(int32_t clause, int32_t end, bool nested);
    int32_t ParseXqlInsertClause(int32_t clause, int32_t end, bool nested);
    int32_t ParseXqlRenameClause(int32_t clause, int32_t end, bool nested);
    int32_t ParseXqlReplaceClause(int32_t clause, int32_t end, bool nested);
    int32_t ParseAttributeItem(int32_t& i, int32_t end);
    int32_t PushSubselectItem(int32_t& i, int32_t end, uint32_t error);
    int32_t SkipRetired(int32_t i, int32_t end) const {
        while (i < end && IsRetired(i)) ++i;
        return i;
    }
};

}  // namespace qarn
