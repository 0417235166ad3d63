// The QueryParser: one per instance, reused for every statement. It holds what every stage of
// a parse shares: the statement's token records, the output program, the registered subselects,
// the error, and the statement tables the callers see; each feature's own state is a struct of
// its header (the lexer's, the path texts', the XQuery parse state), held here by value. The
// features are free functions over the parser, declared in their headers beside this one (both
// languages), in sql/ and in xquery/; the entry points stay members. Errors stay in the object
// (ErrorCode, ErrorPosition); the statement functions copy them into their instance.
#pragma once

#include <cstdint>

#include "parser/lexer.h"
#include "parser/name_binder.h"
#include "parser/path_texts.h"
#include "parser/postfix_program.h"
#include "parser/statement_context.h"
#include "parser/statement_entry.h"
#include "parser/token_record.h"
#include "parser/xquery/xquery_state.h"

namespace qarn {

struct TableDescriptor;

constexpr int kTokenArraySize = 1024;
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

    // The XQuery entry: as ParseSql, with arena (arenaSize bytes) receiving the encoded path
    // texts and the document names. Tables the statement makes for itself are listed in
    // StatementTables whether or not the parse succeeds; DropStatementTables removes them.
    int32_t ParseXql(uintptr_t* program, char* text, char* arena, uint32_t arenaSize, TokenRecord* tokens,
                     const StatementContext& context);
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
    // The same, token by token through the lexer, for every list: the reading the one-pass
    // reader of plain lists must agree with.
    int32_t TokenizeValueTokens(TokenRecord* buffer, char* text);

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

    // Whether the token at i was retired by binding (TK_CONSUMED); the first from i on that was
    // not, or end.
    bool IsRetired(int32_t i) const { return TokenArray[i].Type == TK_CONSUMED; }
    int32_t SkipRetired(int32_t i, int32_t end) const {
        while (i < end && IsRetired(i)) ++i;
        return i;
    }

    // Fields.
    TokenRecord OwnTokens[kTokenArraySize];
    TokenRecord* TokenArray;
    int32_t TokenCapacity;              // records of TokenArray
    int32_t TokenCount;                 // statement tokens lexed into TokenArray
    LexerState Lex;
    PathTexts Paths;
    XqueryState Xquery;
    uint32_t XqueryMode;
    uint32_t CurrentToken;
    uint32_t ErrorPosition;
    uint32_t ErrorCode;
    uint32_t ProgramLength;
    SubselectRegistry Subselects;
    uint32_t NestedFlwor;
    uint32_t SyntheticCount;
    // What the last statement parse may have written of its token array: the records below
    // WrittenTokens and the synthetic ones at its top (SyntheticCount tells how many). Only
    // those are cleared when the next statement parses into the same array; any other use of
    // the lexer forgets them (null).
    TokenRecord* WrittenArray = nullptr;
    int32_t WrittenTokens = 0;
    // Records from 0 up that a reset left for the lexer's end to clear.
    int32_t StaleTokens = 0;
    uintptr_t* Program;
    // The running statement's; DropStatementTables, called after it, uses it too.
    StatementContext Context;
    TableFinder FindTable;
    void* FindTableContext;

    // The tables the statement made for itself, by name.
    uint32_t StatementTableCount;
    char StatementTables[kMaxStatementTables][kStatementTableName];
};

}  // namespace qarn
