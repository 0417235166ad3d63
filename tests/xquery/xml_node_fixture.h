// XML node tables for the handler tests in the local or the shared store, built through the
// stores' node-row operations from a document given as (level, name, attribute flag, value)
// in document order, with TOKEN, PATH and POSITION worked out as a loader gives them. Also the
// one-column LET tables and the path records that the handlers read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "storage/table_model.h"
#include "xml/xml_table.h"
#include "xquery/node_access.h"

namespace qarn::test {

struct XmlNode {
    int64_t Level;
    std::string Name;
    bool Attribute = false;
    std::optional<std::string> Value;
};

struct XmlFixtureTable {
    TableDescriptor* Table = nullptr;
    std::map<std::string, int64_t> Ids;  // NameId of each name
    std::vector<StoredRow*> Nodes;       // the node rows, in document order
};

inline TableDescriptor* NewXmlTable(bool shared, const char* name) {
    int error = 0;
    TableDescriptor* table = shared ? SharedCreateTable(name, &error) : LocalCreateTable(name, &error);
    EXPECT_NE(table, nullptr) << error;
    if (table == nullptr) return nullptr;
    table->Shared = shared ? 1 : 0;
    std::strcpy(table->Name, name);
    SetXmlTableSchema(table, 0);
    return table;
}

// The document's names get ids in the order they first appear; the rows are built and
// appended as a loader does.
inline XmlFixtureTable MakeXmlDocument(Instance* in, bool shared, const char* name, const std::vector<XmlNode>& nodes) {
    XmlFixtureTable out;
    out.Table = NewXmlTable(shared, name);
    if (out.Table == nullptr) return out;
    int error = 0;
    for (const XmlNode& n : nodes) {
        uint32_t id = InternNodeName(out.Table, n.Name.c_str(), in->Settings.XmlNodesIgnoreCase != 0, &error);
        EXPECT_NE(id, 0u) << error;
        out.Ids.emplace(n.Name, id);
    }
    std::vector<std::string> paths(1);                    // PATH of the open element per level
    std::vector<std::map<int64_t, int64_t>> positions(1);  // per level: name -> count
    for (const XmlNode& n : nodes) {
        const int64_t token = out.Ids[n.Name];
        const size_t level = static_cast<size_t>(n.Level);
        std::string path;
        int64_t position = 0;
        if (n.Attribute) {
            path = paths[level] + ".@" + std::to_string(token);
        } else {
            path = (level > 1 ? paths[level - 1] + "." : std::string()) + std::to_string(token);
            if (paths.size() <= level) paths.resize(level + 1);
            if (positions.size() <= level + 1) positions.resize(level + 2);
            paths[level] = path;
            position = ++positions[level][token];
            positions[level + 1].clear();
        }
        NodeRecord record{};
        record.SetLevel(n.Level);
        record.SetToken(token);
        record.SetPosition(position);
        record.SetPath(path.data(), static_cast<uint32_t>(path.size()));
        record.SetValue(n.Value ? n.Value->data() : nullptr, n.Value ? static_cast<uint32_t>(n.Value->size()) : 0);
        record.SetAttribute(n.Attribute);
        record.SetNodeId(0);
        StoredRow* row = BuildNodeRow(out.Table, record, &error);
        EXPECT_NE(row, nullptr) << error;
        EXPECT_TRUE(row != nullptr && AppendNodeRow(out.Table, row, &error)) << error;
        out.Nodes.push_back(row);
    }
    return out;
}

// A LET value table: one 8-byte column VALUE, integer or double.
inline TableDescriptor* MakeLetTable(const char* name, bool doubles) {
    int error = 0;
    TableDescriptor* table = LocalCreateTable(name, &error);
    EXPECT_NE(table, nullptr) << error;
    if (table == nullptr) return nullptr;
    table->ColumnCount = 1;
    table->StorageClasses[0] = doubles ? SC_DOUBLE : SC_INT64;
    table->TypeKeywords[0] = doubles ? TK_DOUBLE : TK_INT;
    std::strcpy(table->ColumnNames[0], "VALUE");
    AssignFieldOffsets(table);
    table->KindFlags = TABLE_KIND_SQL;
    std::strcpy(table->Name, name);
    SetTableIdText(table, LocalStoreSpace());
    return table;
}

// A path operand of a variable's slot: the step text relative to the context node's PATH,
// the slot whose current node is the context (negative: an enclosing statement's row).
inline TokenRecord PathOperand(TableDescriptor* table, int32_t slot, int32_t contextSlot, const char* step,
                               int32_t nodeKind = 0, int32_t valueType = XV_TEXT) {
    TokenRecord t{};
    t.Type = TK_IDENTIFIER;
    t.Slot = slot;
    t.Column = static_cast<uint32_t>(contextSlot);
    t.Descriptor = table;
    t.DeclaredType = valueType;
    t.ContextName = nodeKind;
    t.PathText = const_cast<char*>(step);
    t.PathLength = static_cast<uint32_t>(std::strlen(step));
    return t;
}

// The library document of the node handler tests:
// <lib>
//   <book id="1"><title>A</title><price>10</price><when>2024-01-02</when></book>
//   <book id="2"><title>B</title><price>25</price><when>2024-03-04</when></book>
//   <book id="3"><title>C</title><price/><when>2024-05-06</when></book>
//   <book id="4"><title>D</title><when>2024-07-01</when><when>soon</when></book>
//   <book id="5"><title>E</title><price>40</price><price>5</price></book>
// </lib>
// <shop/>
inline const std::vector<XmlNode> kLibrary = {
    {1, "lib"},
    {2, "book"}, {2, "id", true, "1"}, {3, "title", false, "A"}, {3, "price", false, "10"}, {3, "when", false, "2024-01-02"},
    {2, "book"}, {2, "id", true, "2"}, {3, "title", false, "B"}, {3, "price", false, "25"}, {3, "when", false, "2024-03-04"},
    {2, "book"}, {2, "id", true, "3"}, {3, "title", false, "C"}, {3, "price"}, {3, "when", false, "2024-05-06"},
    {2, "book"}, {2, "id", true, "4"}, {3, "title", false, "D"}, {3, "when", false, "2024-07-01"}, {3, "when", false, "soon"},
    {2, "book"}, {2, "id", true, "5"}, {3, "title", false, "E"}, {3, "price", false, "40"}, {3, "price", false, "5"},
    {1, "shop"},
};
enum : size_t {
    kLib,
    kB1, kId1, kTitle1, kPrice1, kWhen1,
    kB2, kId2, kTitle2, kPrice2, kWhen2,
    kB3, kId3, kTitle3, kPrice3, kWhen3,
    kB4, kId4, kTitle4, kWhen4, kSoon4,
    kB5, kId5, kTitle5, kPrice5, kPrice5b,
    kShop,
};

}  // namespace qarn::test
