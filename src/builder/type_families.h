// The families of column type keywords: which literal a column's values compare with, and
// which storage class holds them. Every type check reads a column's type through these.
#pragma once

#include <cstdint>

#include "parser/token_record.h"
#include "storage/table_model.h"

namespace qarn {

enum TypeFamily {
    FAMILY_UNKNOWN,
    FAMILY_TEXT,
    FAMILY_BOOLEAN,
    FAMILY_INTEGER,      // integers and counters
    FAMILY_DATE_TIME,    // dates, times and date-times: integer ticks
    FAMILY_FLOAT,
    FAMILY_BINARY,
    FAMILY_XML_NODE,
    FAMILY_NODE_LIST,
};

inline TypeFamily FamilyOf(int32_t type) {
    switch (type) {
        case TK_GUID: case TK_VARCHAR: case TK_TEXT: case TK_CHARACTER: case TK_CHAR:
        case TK_STRING_LITERAL:
            return FAMILY_TEXT;
        case TK_YESNO: case TK_BOOL: case TK_BOOLEAN:
            return FAMILY_BOOLEAN;
        case TK_SMALLINT: case TK_SHORT: case TK_LONG: case TK_INTEGER: case TK_INT: case TK_COUNTER:
            return FAMILY_INTEGER;
        case TK_TIME: case TK_DATETIME: case TK_DATE:
            return FAMILY_DATE_TIME;
        case TK_SINGLE: case TK_FLOAT: case TK_DOUBLE: case TK_CURRENCY: case TK_REAL:
        case TK_NUMBER:
            return FAMILY_FLOAT;
        case TK_LONGBINARY: case TK_BLOB:
            return FAMILY_BINARY;
        case TK_XML_NODE:
            return FAMILY_XML_NODE;
        case TK_NODE_LIST:
            return FAMILY_NODE_LIST;
        default:
            return FAMILY_UNKNOWN;
    }
}

// The literal type a builtin's argument of this family must have; 0 for none.
inline int32_t LiteralTypeOfFamily(TypeFamily f) {
    switch (f) {
        case FAMILY_TEXT: return TK_STRING_LITERAL;
        case FAMILY_BOOLEAN: return TK_BOOLEAN_LITERAL;
        case FAMILY_INTEGER: case FAMILY_DATE_TIME: return TK_INTEGER_LITERAL;
        case FAMILY_FLOAT: return TK_FLOAT_LITERAL;
        default: return 0;
    }
}

inline int32_t StorageClassOfFamily(TypeFamily f) {
    switch (f) {
        case FAMILY_TEXT: return SC_STRING;
        case FAMILY_BOOLEAN: return SC_BOOL;
        case FAMILY_INTEGER: case FAMILY_DATE_TIME: return SC_INT64;
        case FAMILY_FLOAT: return SC_DOUBLE;
        case FAMILY_BINARY: return SC_BLOB;
        default: return 0;
    }
}

}  // namespace qarn
