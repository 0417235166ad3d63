// XQuery path operands: marking the operands that read a variable's nodes, the code that reads
// one value from the nodes a path selects, and the expansion of a path with alternatives into
// one path record per alternative, whose text lies in the builder's pool.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

constexpr int kPathRecords = 64;  // 63 in use at most
constexpr int kPathPoolBytes = 4096;
constexpr int kPathAlternatives = 16;
constexpr int kPathAlternativeBytes = 64;  // 63 characters and the zero

// The path records of a statement and the pool of their texts.
struct PathState {
    TokenRecord Records[kPathRecords];
    int32_t RecordCount;
    char Pool[kPathPoolBytes];
    int32_t PoolUsed;
};

int32_t EmitXmlColumnAccess(CodeBuilder& b, TokenRecord* operand);
int32_t CompileXPathList(CodeBuilder& b, TokenRecord* operand);
int32_t CompileXPathSteps(CodeBuilder& b, TokenRecord* operand);

}  // namespace qarn
