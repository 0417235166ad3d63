// An XML table's rows as text, one line per row from the head: LEVEL TOKEN POSITION PATH
// VALUE ATTRIB NODEID, "~" for a NULL VALUE; for the tests and the fuzz target.
#pragma once

#include <string>

#include "storage/node_rows.h"
#include "xml/xml_writer.h"

namespace qarn::test {

inline std::string NodeRowsText(const TableDescriptor* table) {
    std::string text;
    for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
        uint32_t pathLength = 0, valueLength = 0;
        const char* path = NodePath(row, &pathLength);
        const char* value = NodeValue(row, &valueLength);
        text += std::to_string(NodeLevel(row)) + " " + std::to_string(NodeToken(row)) + " " +
                std::to_string(NodePosition(row)) + " " + std::string(path, pathLength) + " " +
                (value == nullptr ? std::string("~") : std::string(value, valueLength)) + " " +
                (NodeIsAttribute(row) ? "1" : "0") + " " + std::to_string(NodeId(row)) + "\n";
    }
    return text;
}

}  // namespace qarn::test
