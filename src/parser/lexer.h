// The lexer's state: the statement text being read and the modes one token leaves for the
// next. The lexer (lexer.cpp) turns that text into the parser's token records, and the path
// texts of XQuery variables and documents into sub-token lists.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;

constexpr int kBracketStackSize = 16;

struct LexerState {
    char* InputText;
    uint32_t InputLength;
    uint32_t ReadPosition;              // the held character is the byte at this index
    uint32_t OperandExpected;
    uint32_t LexMode;                   // 1 normal; 2 raw XML text comes next
    uint32_t BracketStack[kBracketStackSize];
    uint32_t BracketDepth;
};

// Every lexer state back to the start of a text: no statement inherits another's modes.
void ResetLexer(QueryParser& p, char* text, TokenRecord* array, int32_t capacity);
int32_t NextToken(QueryParser& p, int32_t& index);
int32_t NextPathToken(QueryParser& p, int32_t& index, int32_t base);
int32_t TokenizePathText(QueryParser& p, char* text, int32_t length, TokenRecord* array, int32_t& count);
int32_t MeasurePathText(QueryParser& p, int32_t& length);
// A prepared value list of plain literals only (strings without quotes inside, short numbers,
// NULL, TRUE, FALSE, with blanks and commas between), read in one pass into the records the
// token reader makes, at most `limit` of them: 1 with their count, or 0 with the text as it was
// for a list that holds anything else, which the token reader then reads and judges.
int32_t LexPlainValues(QueryParser& p, TokenRecord* buffer, int32_t limit, int32_t* count);
// Whether every bracket the text opened so far was closed.
bool BracketsBalanced(const QueryParser& p);

}  // namespace qarn
