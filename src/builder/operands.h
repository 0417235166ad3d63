// What the builder asks of an operand record: whether it is a column, a subselect, a table of
// XML nodes.
#pragma once

#include "parser/token_record.h"
#include "storage/table_model.h"

namespace qarn {

inline bool IsColumn(const TokenRecord* t) {
    return t != nullptr && t->Type == TK_IDENTIFIER && !(t->Flags & TF_TABLE);
}

inline bool IsSubselect(const TokenRecord* t) {
    return t != nullptr && (t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT);
}

inline bool IsXmlTable(const TableDescriptor* table) {
    return table != nullptr && (table->KindFlags & TABLE_KIND_XML) != 0;
}

// An operand of an XML table that stands for nodes: anything but a column an SQL statement
// names in its own table list, which is read as the stored column it is.
inline bool IsNodeOperand(const TokenRecord* t) {
    return IsXmlTable(t->Descriptor) && !(t->ExtraFlags & TX_STORED_COLUMN);
}

}  // namespace qarn
