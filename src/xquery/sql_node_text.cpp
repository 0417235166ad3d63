// The text an SQL value becomes as the VALUE of an XML node: by the type of its column, read
// from a row of a subselect's result or straight from a stored row.
// Numbers and dates are written by the engine's own code, so both builds give the same bytes.
#include "xquery/sql_node_text.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/row_values.h"
#include "util/date_format.h"
#include "util/number_text.h"

namespace qarn {

namespace {

enum TextKind { KIND_NONE, KIND_TEXT, KIND_BINARY, KIND_BOOL, KIND_INT, KIND_DOUBLE, KIND_DATE, KIND_TIME, KIND_DATETIME };

TextKind KindOfType(int32_t type) {
    switch (type) {
        case TK_DATE: return KIND_DATE;
        case TK_TIME: return KIND_TIME;
        case TK_DATETIME: return KIND_DATETIME;
        case TK_XML_TEXT: return KIND_TEXT;
        case TK_BOOLEAN_LITERAL: return KIND_BOOL;
        default: break;
    }
    // Computed values carry their literal type, which maps like a declared one; an XML node
    // column holds node addresses and gives no text.
    if (type == TK_XML_NODE) return KIND_NONE;
    switch (StorageClassOfType(type)) {
        case SC_STRING: return KIND_TEXT;
        case SC_BLOB: return KIND_BINARY;
        case SC_BOOL: return KIND_BOOL;
        case SC_INT64: return KIND_INT;
        case SC_DOUBLE: return KIND_DOUBLE;
        default: return KIND_NONE;
    }
}

bool SetBuffered(SqlNodeText* out, int32_t length) {
    out->Data = out->Buffer;
    out->Length = static_cast<uint32_t>(length);
    return true;
}

bool SetBoolean(SqlNodeText* out, bool value) {
    const char* text = value ? "true" : "false";
    std::memcpy(out->Buffer, text, std::strlen(text) + 1);
    return SetBuffered(out, static_cast<int32_t>(std::strlen(text)));
}

bool SetDate(const StatementSettings& settings, TextKind kind, int64_t ticks, SqlNodeText* out) {
    const char* pattern = kind == KIND_DATE   ? settings.OutputDateFormat
                          : kind == KIND_TIME ? settings.OutputTimeFormat
                                              : settings.OutputDateTimeFormat;
    DateTimeText scratch;
    return SetBuffered(out, FormatDateTime(&scratch, out->Buffer, static_cast<int32_t>(sizeof out->Buffer), pattern, ticks));
}

// A text of no bytes makes no VALUE, as a NULL does.
bool SetBytes(const char* data, uint32_t length, SqlNodeText* out) {
    out->Data = data;
    out->Length = data != nullptr ? length : 0;
    return out->Length != 0;
}

}  // namespace

bool ResultColumnText(Interpreter& in, const RowSet* rows, RowNode* node, int32_t column, SqlNodeText* out) {
    out->Data = nullptr;
    out->Length = 0;
    if (rows == nullptr || column < 0 || column >= rows->ColumnCount || RowValueIsNull(rows, node, column))
        return false;
    const TextKind kind = KindOfType(rows->ColumnTypes[column]);
    uint32_t length = 0;
    switch (kind) {
        case KIND_TEXT: {
            const char* text = RowValueText(rows, node, column, &length);
            return SetBytes(text, length, out);
        }
        case KIND_BINARY: {
            const void* bytes = RowValueBlob(rows, node, column, &length);
            return SetBytes(static_cast<const char*>(bytes), length, out);
        }
        case KIND_BOOL: return SetBoolean(out, RowValueBool(rows, node, column) != 0);
        case KIND_INT: return SetBuffered(out, Int64ToDecimal(RowValueInt64(rows, node, column), out->Buffer));
        case KIND_DOUBLE: return SetBuffered(out, DoubleToFixedText(RowValueDouble(rows, node, column), out->Buffer));
        case KIND_DATE: case KIND_TIME: case KIND_DATETIME: {
            int64_t ticks = 0;
            return RowValueTicks(rows, node, column, &ticks) && SetDate(in.Context.Settings, kind, ticks, out);
        }
        default: return false;
    }
}

bool StoredColumnText(Interpreter& in, const TableDescriptor* table, const StoredRow* row, uint32_t column,
                      SqlNodeText* out) {
    out->Data = nullptr;
    out->Length = 0;
    if (column >= table->ColumnCount || RowIsNull(row, column)) return false;
    const uint32_t field = table->FieldOffsets[column];
    const uint32_t storageClass = table->StorageClasses[column];
    TextKind kind = KindOfType(table->TypeKeywords[column]);
    // The class the row was written in decides how its field reads.
    if (storageClass == SC_COUNTER) kind = KIND_INT;
    uint32_t length = 0;
    switch (kind) {
        case KIND_TEXT: case KIND_BINARY: {
            if (storageClass != SC_STRING && storageClass != SC_BLOB) return false;
            const char* bytes = RowGetVarData(row, field, &length);
            return SetBytes(bytes, length, out);
        }
        case KIND_BOOL: return SetBoolean(out, RowGetBool(row, column));
        case KIND_INT: return SetBuffered(out, Int64ToDecimal(RowGetInt64(row, field), out->Buffer));
        case KIND_DOUBLE: return SetBuffered(out, DoubleToFixedText(RowGetDouble(row, field), out->Buffer));
        case KIND_DATE: case KIND_TIME:
        case KIND_DATETIME: return SetDate(in.Context.Settings, kind, RowGetInt64(row, field), out);
        default: return false;
    }
}

}  // namespace qarn
