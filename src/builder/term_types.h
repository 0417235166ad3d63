// The types of a term's operands: a literal converted to its column's type, a placeholder typed
// and registered, a node operand read as the value type its path asks; a mismatch fails with
// its number. The type check puts a column operand on the left.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

int32_t CheckTermTypes(CodeBuilder& b, WhereTerm& term, int32_t inWhere);
int32_t CheckCompareTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other, WhereTerm& term, bool store);
int32_t CheckComparison(CodeBuilder& b, uintptr_t* opWord, WhereTerm& term, bool store);
int32_t AreSqlTypesCompatible(int32_t a, int32_t b);
int32_t GetOperandValueKind(const TokenRecord* operand);
int32_t ColumnTypeKeyword(const TokenRecord* column);
// The type keyword a column of an XML table stands for by the conversion its path asks.
int32_t GetXmlColumnSqlType(const TokenRecord* operand);

}  // namespace qarn
