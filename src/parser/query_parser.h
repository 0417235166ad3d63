// The QueryParser: one per instance, reused for every statement. It holds a statement's token
// records, the lexer's state, the registered subselects and the output program. Its methods are
// spread over the files of this folder: the lexer, the program writer, the SQL entry with the
// SELECT and GRAB parsers, the name binder, the condition compiler, and the table statements
// (DDL, LOAD and SAVE). Errors stay in the
// object (ErrorCode, ErrorPosition); the statement functions copy them into their instance.
#pragma once

#include <cstdint>

#include "parser/postfix_program.h"
#include "parser/token_record.h"

namespace qarn {

class Instance;
struct TableDescriptor;

constexpr int kTokenArraySize = 1024;
constexpr int kPreloadListSize = 64;
constexpr int kParserTableListSize = 64;
constexpr int kDefiningSlotCount = 32;
constexpr int kBracketStackSize = 16;
constexpr int kSubselectListSize = 16;
constexpr int kPathVariableListSize = 17;
constexpr int kMaxWordLength = 64;
constexpr int kMaxNumberLength = 30;
constexpr int kMaxStringLength = 4096;
constexpr int kMaxBinderEntries = 32;
constexpr int kPreparedValueCount = 256;       // records of a prepared value buffer

// Looks a table up by name (folded to upper case; the local store first, then the shared one).
// The instance gives the parser this lookup, so the parser reaches no store by itself.
using TableFinder = TableDescriptor* (*)(void* context, const char* name, uint32_t length);

// The first of a table's first `columns` columns whose name is the token's text without regard
// to case; -1 when none is. Binding and the table statements look columns up through it.
int32_t FindColumnNamed(const TableDescriptor* table, uint32_t columns, const TokenRecord& name);

// One table or variable in scope while names are bound.
struct TableEntry {
    const char* Name;
    const char* PathText;
    uint32_t NameLength;
    uint32_t PathLength;
    TableDescriptor* Table;
    int32_t Depth;
    int32_t TableSlot;
};

class QueryParser {
public:
    // Stores the owner and its table lookup; every entry point resets the state it uses.
    void InitQueryParser(Instance* owner, TableFinder finder, void* finderContext);

    // The SQL entry: tokenizes text (changed in place), binds names, and writes the statement's
    // program and its subselects' programs into program (kProgramBufferWords words, zeroed by
    // the caller). tokens is a caller's array of kTokenArraySize records or null for the own one.
    int32_t ParseSql(uintptr_t* program, char* text, TokenRecord* tokens);

    // Lexer.
    int32_t NextToken(int32_t& index);
    int32_t NextPathToken(int32_t& index, int32_t base);
    int32_t TokenizePathText(char* text, int32_t length, TokenRecord* array, int32_t& count);
    int32_t MeasurePathText(int32_t& length);
    // Every lexer state back to the start of a text: no statement inherits another's modes.
    void ResetLexer(char* text, TokenRecord* array, int32_t capacity);

    // Program writer.
    int32_t EmitCode(uintptr_t word);
    int32_t EmitOperand(TokenRecord* token);

    // SELECT and GRAB.
    int32_t ParseSelect(int32_t first, int32_t end);
    int32_t ParseGrab(int32_t first, int32_t end);
    int32_t ParseSelectList(int32_t start, int32_t forUpdate);
    int32_t ParseGrabList(int32_t start);
    int32_t ParseFromClause(int32_t start, int32_t end, uintptr_t& header);
    int32_t ParseGroupBy(int32_t& index, int32_t end);
    int32_t ParseOrderBy(int32_t start, int32_t end);
    int32_t FoldAggregates(int32_t start, int32_t end);
    int32_t EmitNodeListSections(int32_t start, int32_t end);

    // DELETE, UPDATE and INSERT.
    int32_t ParseDelete(int32_t first, int32_t end);
    int32_t ParseDeleteTarget(int32_t start, int32_t end);
    int32_t ParseUpdate(int32_t first, int32_t end);
    int32_t ParseSetList(int32_t start, int32_t end);
    int32_t ParseInsert(int32_t first, int32_t end);
    // reached: the index of the token that ends the target (VALUES, SELECT or the ")").
    int32_t ParseInsertTarget(int32_t start, int32_t end, int32_t& reached);
    int32_t ParseInsertValues(int32_t start, int32_t end);

    // The value list of a prepared statement: literals separated by commas, lexed into buffer
    // (kPreparedValueCount records) in text order with a zero record after the last; 1, or 0
    // with ErrorCode and ErrorPosition (the number of values taken). text is changed in place.
    int32_t TokenizePreparedValues(TokenRecord* buffer, char* text);

    // Name binder (names of tables, aliases, columns and variables).
    int32_t BindNames(int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                      int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance);

    // Condition compiler.
    int32_t CompileCondition(int32_t& index);
    int32_t CompileAdditive();

    // Table statements. CREATE TABLE, CREATE INDEX, DROP TABLE and RENAME TABLE change the
    // stores while they are parsed and write no program; LOAD and SAVE write the program of
    // their file operation. Each works on the statement's tokens from index 0.
    int32_t ParseCreateTable();
    int32_t ParseCreateIndex();
    int32_t ParseDropTable();
    int32_t ParseRenameTable();
    int32_t ParseLoad();
    int32_t ParseSave();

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
    char* InputText;
    uint32_t InputLength;
    char* PathArena;
    uint32_t PathArenaUsed;
    uint32_t ReadPosition;              // the held character is the byte at this index
    uint32_t OperandExpected;
    uint32_t LexMode;                   // 1 normal; 2 raw XML text comes next
    uint32_t XqueryMode;
    TableDescriptor* TempTables[kParserTableListSize];
    uint32_t TempTableCount;
    int32_t DefiningSlot[kDefiningSlotCount];
    TableDescriptor* DocumentTables[kParserTableListSize];
    uint32_t DocumentTableCount;
    uint32_t BracketStack[kBracketStackSize];
    uint32_t BracketDepth;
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
    Instance* OwnerInstance;
    TableFinder FindTable;
    void* FindTableContext;

private:
    // Lexer pieces.
    int GetChar();
    int PeekChar(uint32_t ahead = 0) const;
    int PeekNonBlank();
    int32_t PushBracket(uint32_t c);
    uint32_t PopBracket();
    uint32_t TopBracket() const;
    bool BracketsBalanced() const { return BracketDepth == 0; }
    TokenRecord* StartToken(int32_t index);
    int32_t LexOperatorOrCharacter(TokenRecord& t, int32_t index);
    int32_t LexWord(TokenRecord& t, int32_t index);
    int32_t LexBracketedName(TokenRecord& t);
    int32_t LexNumber(TokenRecord& t, bool sign, uint32_t maxError);
    int32_t LexString(TokenRecord& t);
    int32_t LexOperator(TokenRecord& t, bool& made);
    int32_t LexVariable(TokenRecord& t);
    int32_t LexDocument(TokenRecord& t);
    int32_t LexRawXmlText(int32_t& index);
    int32_t LexCharacter(TokenRecord& t, int c);
    int32_t LexPath(TokenRecord& t, uint32_t failCode);

    // Clause pieces.
    int32_t ParseSelectOrGrab(int32_t first, int32_t end, bool grab);
    int32_t ParseProjection(int32_t start, uintptr_t open, uintptr_t close);
    int32_t CompileOnTerms(int32_t start, int32_t stop);
    void StripCallParens(int32_t open, int32_t end);
    int32_t FindClosing(int32_t open, int32_t end) const;
    // The first token of the type from `from` on, passing over subselects; -1 when none.
    int32_t FindToken(int32_t type, int32_t from, int32_t end) const;
    // MK_WHERE, the condition after the WHERE at `where`, which must run to end, MK_WHERE_END.
    int32_t CompileWhereSection(int32_t where, int32_t end);

    // Table statement pieces.
    int32_t MayChangeTables(uint32_t transactionError);
    TableDescriptor* LookupTable(const TokenRecord& name) const;
    int32_t CheckNameLiteral(int32_t index);
    int32_t AtStatementEnd(int32_t index);
    int32_t ParseTableElements(TableDescriptor* table, int32_t& index);
    int32_t ParseColumnDefinition(TableDescriptor* table, uint32_t& columns, bool& counter,
                                  int32_t& index);
    int32_t ParseCompositeKey(TableDescriptor* table, uint32_t columns, int32_t& index);
    int32_t ParseKeyColumns(const TableDescriptor* table, uint32_t columns, uint32_t notNameError,
                            bool maskFromFirst, int32_t& index, uint32_t& first, uint32_t& entries,
                            uint64_t& mask);
    int32_t PushFileTable(int32_t index);
    bool IsRetired(int32_t i) const { return TokenArray[i].Type == TK_CONSUMED; }
};

}  // namespace qarn
