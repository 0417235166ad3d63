// XML node tables for the handler tests, made by hand in the local or the shared store: the
// seven node columns, the name rows at the head (newest first), then the node rows of a
// document given as (level, name, attribute flag, value) in document order, with TOKEN, PATH,
// POSITION and NODEID worked out as a loader gives them. Also the one-column LET tables and
// the path records that the handlers read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "interp/node_access.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "storage/table_model.h"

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
    const uint32_t classes[7] = {SC_INT64, SC_INT64, SC_INT64, SC_STRING, SC_STRING, SC_BOOL, SC_INT64};
    const int32_t types[7] = {TK_INT, TK_INT, TK_INT, TK_VARCHAR, TK_VARCHAR, TK_BOOL, TK_INT};
    const char* names[7] = {"LEVEL", "TOKEN", "POSITION", "PATH", "VALUE", "ATTRIB", "NODEID"};
    table->ColumnCount = 7;
    for (uint32_t c = 0; c < 7; ++c) {
        table->StorageClasses[c] = classes[c];
        table->TypeKeywords[c] = types[c];
        table->DeclaredSizes[c] = kUnsizedText;
        std::strcpy(table->ColumnNames[c], names[c]);
    }
    AssignFieldOffsets(table);
    table->Shared = shared ? 1 : 0;
    table->KindFlags = TABLE_KIND_XML;
    std::strcpy(table->Name, name);
    SetTableIdText(table, shared ? SharedStoreSpace() : LocalStoreSpace());
    return table;
}

inline StoredRow* InsertNodeRow(Instance* in, TableDescriptor* table, int64_t level, int64_t token, int64_t position,
                                const std::string& path, const std::optional<std::string>& value, bool attribute,
                                int64_t nodeId) {
    ColumnValue values[kMaxColumns] = {};
    values[0] = ColumnValue{&level, 8, 0};
    values[1] = ColumnValue{&token, 8, 0};
    values[2] = ColumnValue{&position, 8, 0};
    values[3] = ColumnValue{path.data(), static_cast<uint32_t>(path.size()), 0};
    values[4] = value ? ColumnValue{value->data(), static_cast<uint32_t>(value->size()), kValueEmpty}
                      : ColumnValue{nullptr, 1, 1};
    values[5] = ColumnValue{attribute ? &level : nullptr, 1, 0};
    values[6] = ColumnValue{&nodeId, 8, 0};
    int error = 0;
    StoredRow* row = in->InsertRow(table, values, &error);
    EXPECT_NE(row, nullptr) << error;
    return row;
}

// The document's names get ids in the order they first appear.
inline XmlFixtureTable MakeXmlDocument(Instance* in, bool shared, const char* name, const std::vector<XmlNode>& nodes) {
    XmlFixtureTable out;
    out.Table = NewXmlTable(shared, name);
    if (out.Table == nullptr) return out;
    std::vector<std::string> order;
    for (const XmlNode& n : nodes)
        if (out.Ids.emplace(n.Name, static_cast<int64_t>(order.size() + 1)).second) order.push_back(n.Name);
    for (size_t i = order.size(); i-- > 0;)
        InsertNodeRow(in, out.Table, 0, static_cast<int64_t>(i + 1), 0, "0", order[i], false, 0);
    out.Table->NameCounter = static_cast<uint32_t>(order.size());
    std::vector<std::string> paths(1);                       // PATH of the open element per level
    std::vector<std::map<int64_t, int64_t>> positions(1);     // per level: name -> count
    int64_t nodeId = 0;
    for (const XmlNode& n : nodes) {
        const int64_t token = out.Ids[n.Name];
        std::string path;
        int64_t position = 0;
        const std::string parent = n.Level > 1 ? paths[static_cast<size_t>(n.Level - 1)] + "." : "";
        if (n.Attribute) {
            path = paths[static_cast<size_t>(n.Level)] + ".@" + std::to_string(token);
        } else {
            path = parent + std::to_string(token);
            if (paths.size() <= static_cast<size_t>(n.Level)) paths.resize(static_cast<size_t>(n.Level) + 1);
            if (positions.size() <= static_cast<size_t>(n.Level) + 1) positions.resize(static_cast<size_t>(n.Level) + 2);
            paths[static_cast<size_t>(n.Level)] = path;
            position = ++positions[static_cast<size_t>(n.Level)][token];
            positions[static_cast<size_t>(n.Level) + 1].clear();
        }
        out.Nodes.push_back(InsertNodeRow(in, out.Table, n.Level, token, position, path, n.Value, n.Attribute, ++nodeId));
    }
    out.Table->Counter = static_cast<uint32_t>(nodeId);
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

}  // namespace qarn::test
