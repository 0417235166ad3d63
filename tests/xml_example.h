// The one-element XML document of the tests: an empty element a with one attribute x of value
// 1, built through the node-row operations as a loader builds it, and its rows as a cursor
// reads them back through the SQL road.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"

namespace qarn::test {

// One row as the cursor reads it; VALUE "~" for NULL.
struct CursorRow {
    int64_t Level, Token, Position;
    std::string Path, Value;
    bool Attribute;
    int64_t NodeId;
    bool operator==(const CursorRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CursorRow& row) {
    return out << row.Level << " " << row.Token << " " << row.Position << " " << row.Path << " " << row.Value
               << " " << row.Attribute << " " << row.NodeId;
}

// From the head: the name rows of x and a, the element row, its attribute row (built before
// the element's, so numbered first).
inline const std::vector<CursorRow> kXmlExampleRows = {
    {0, 2, 0, "0", "x", false, 0},
    {0, 1, 0, "0", "a", false, 0},
    {1, 1, 1, "1", "~", false, 2},
    {1, 2, 0, "1.@2", "1", true, 1},
};

// The names of the element first, the attribute's row built before its element's, both
// appended in document order, and the table's statement flag off while nodes are added.
inline void BuildXmlExample(Instance* in, TableDescriptor* table) {
    const uint32_t flags = table->KindFlags;
    table->KindFlags &= ~uint32_t{TABLE_KIND_PERSISTENT_XML};
    int error = 0;
    ASSERT_EQ(InternNodeName(table, "a", in->XmlNodesIgnoreCase != 0, &error), 1u) << error;
    ASSERT_EQ(InternNodeName(table, "x", in->XmlNodesIgnoreCase != 0, &error), 2u) << error;
    NodeRecord record{};
    record.SetLevel(1);
    record.SetToken(2);
    record.SetPosition(0);
    record.SetPath("1.@2", 4);
    record.SetValue("1", 1);
    record.SetAttribute(true);
    record.SetNodeId(0);
    StoredRow* attribute = BuildNodeRow(table, record, &error);
    ASSERT_NE(attribute, nullptr) << error;
    record.SetToken(1);
    record.SetPosition(1);
    record.SetPath("1", 1);
    record.SetValue(nullptr, 0);
    record.SetAttribute(false);
    StoredRow* element = BuildNodeRow(table, record, &error);
    ASSERT_NE(element, nullptr) << error;
    ASSERT_TRUE(AppendNodeRow(table, element, &error)) << error;
    ASSERT_TRUE(AppendNodeRow(table, attribute, &error)) << error;
    table->KindFlags = flags;
}

// The rows of a query over an XML table's seven columns, read by the cursor's getters.
inline std::vector<CursorRow> SelectXmlRows(Instance* in, const char* sql) {
    std::vector<CursorRow> rows;
    EXPECT_EQ(in->ExecSql(sql), 1) << in->ErrorNumber;
    for (QARN_ROW row = in->First(); row != 0; row = in->Next()) {
        uint32_t length = 0;
        const char* path = in->GetCharValByName("PATH", &length);
        std::string value = in->IsNullByName("VALUE") ? "~" : in->GetCharValByName("VALUE", &length);
        EXPECT_EQ(in->IsNullByName("ATTRIB"), 0);
        rows.push_back(CursorRow{in->GetIntVal64(1), in->GetIntVal64(2), in->GetIntVal64(3),
                                 path == nullptr ? "" : path, value, in->GetBoolVal(6) != 0,
                                 in->GetIntVal64(7)});
    }
    in->CloseCursor();
    return rows;
}

}  // namespace qarn::test
