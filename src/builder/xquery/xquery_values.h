// The value types of XQuery path operands, which the builder writes into an operand's
// DeclaredType and the node handlers read, and the opcodes that a path's final function and
// aggregate choose.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"
#include "parser/token_record.h"

namespace qarn {

enum XmlValueType : int32_t {
    XV_NUMBER = 1,
    XV_TEXT = 4,
    XV_REAL = 5,
    XV_BOOL = 6,
    XV_NAME = 7,          // the NameId in TOKEN
    XV_IS_NULL = 8,
    XV_IS_NOT_NULL = 9,
    XV_POSITION = 10,
    XV_DATE = 11,         // dates, times and date-times as ticks parsed from VALUE
    XV_TIME = 12,
    XV_DATETIME = 13,
    XV_NODE = 14,         // the node's identity (NODEID)
};

// The value type a path's final function asks for; 0 when it has none.
inline int32_t FinalFunctionValueType(uint32_t flags) {
    if (flags & TF_PATH_TEXT) return XV_TEXT;
    if (flags & TF_PATH_BOOL) return XV_BOOL;
    if (flags & TF_PATH_NUMBER) return XV_NUMBER;
    if (flags & TF_PATH_DATE) return XV_DATE;
    if (flags & TF_PATH_TIME) return XV_TIME;
    if (flags & TF_PATH_DATETIME) return XV_DATETIME;
    if (flags & TF_PATH_NODE) return XV_NODE;
    if (flags & TF_PATH_POSITION) return XV_POSITION;
    if (flags & TF_PATH_NAME) return XV_NAME;
    if (flags & TF_PATH_REAL) return XV_REAL;
    return 0;
}

// The value type and NULL-tested column (VALUE, TOKEN or POSITION) a path's final function
// gives it before the path is compared or read; the other functions keep what the type check
// chose.
inline void ApplyFinalFunction(TokenRecord* t) {
    uint32_t f = t->Flags;
    if (f & TF_PATH_NODE) {
        t->DeclaredType = XV_NODE;
        t->Column = 0;
    } else if (f & TF_PATH_POSITION) {
        t->DeclaredType = XV_POSITION;
        t->Column = 2;
    } else if (f & TF_PATH_NAME) {
        t->DeclaredType = XV_NAME;
        t->Column = 1;
    } else if (f & TF_PATH_DATE) {
        t->DeclaredType = XV_DATE;
    } else if (f & TF_PATH_TIME) {
        t->DeclaredType = XV_TIME;
    } else if (f & TF_PATH_DATETIME) {
        t->DeclaredType = XV_DATETIME;
    }
}

// The value type an aggregate reads its nodes as: the final function's, where it names one an
// aggregate can take (boolean and node identity cannot), else fallback.
inline int32_t AggregateValueType(uint32_t flags, int32_t fallback) {
    int32_t t = FinalFunctionValueType(flags);
    return t == 0 || t == XV_BOOL || t == XV_NODE ? fallback : t;
}

// The opcode of a path's aggregate; 0 without one.
inline uintptr_t PathAggregateOpcode(uint32_t flags) {
    if (flags & TF_AGG_SUM) return OP_PATH_SUM;
    if (flags & TF_AGG_COUNT) return OP_PATH_COUNT;
    if (flags & TF_AGG_AVG) return OP_PATH_AVG;
    if (flags & TF_AGG_MIN) return OP_PATH_MIN;
    if (flags & TF_AGG_MAX) return OP_PATH_MAX;
    return 0;
}

// The opcode that binds a LET variable's value by its aggregate.
inline uintptr_t LetOpcode(uint32_t flags) {
    if (flags & TF_AGG_SUM) return OP_LET_SUM;
    if (flags & TF_AGG_COUNT) return OP_LET_COUNT;
    if (flags & TF_AGG_AVG) return OP_LET_AVG;
    if (flags & TF_AGG_MIN) return OP_LET_MIN;
    if (flags & TF_AGG_MAX) return OP_LET_MAX;
    return OP_LET_NODES;
}

}  // namespace qarn
