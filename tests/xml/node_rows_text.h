// An XML table's rows as text, one line per row from the head: LEVEL TOKEN POSITION PATH
// VALUE ATTRIB NODEID, "~" for a NULL VALUE; for the tests and the fuzz target. Also the node
// rows by name, one line per row ("2 book[1]", "2 @id=1", "3 price[1]=10"), and a check of
// the rules every node row keeps (PATH of the parent's PATH and the own NameId, TOKEN, LEVEL
// steps, POSITION as the rank among same-named siblings), and the rows that each TOKEN and
// PATH key of the node rows reaches.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "storage/local_store.h"
#include "storage/node_key_places.h"
#include "storage/shared_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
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

using Lines = std::vector<std::string>;

inline std::map<int64_t, std::string> NodeNames(const TableDescriptor* table) {
    std::map<int64_t, std::string> names;
    for (StoredRow* row = FirstRow(table); row != nullptr && NodeLevel(row) == 0; row = NextRow(table, row)) {
        uint32_t length = 0;
        const char* text = NodeValue(row, &length);
        names[NodeToken(row)] = std::string(text, length);
    }
    return names;
}

inline Lines NodeLines(const TableDescriptor* table) {
    const auto names = NodeNames(table);
    Lines lines;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        if (NodeLevel(row) == 0) continue;
        uint32_t length = 0;
        const char* value = NodeValue(row, &length);
        const auto name = names.find(NodeToken(row));
        std::string line = std::to_string(NodeLevel(row)) + (NodeIsAttribute(row) ? " @" : " ") +
                           (name != names.end() ? name->second : "?" + std::to_string(NodeToken(row)));
        if (!NodeIsAttribute(row)) line += "[" + std::to_string(NodePosition(row)) + "]";
        if (value != nullptr) line += "=" + std::string(value, length);
        lines.push_back(line);
    }
    return lines;
}

// The first row that breaks a rule of node rows, or "" when none does.
inline std::string NodeRuleBreak(const TableDescriptor* table) {
    std::vector<std::string> paths(1);                    // PATH of the open element per level
    std::vector<std::map<int64_t, int64_t>> counts(1);    // per level: NameId -> siblings so far
    int64_t previous = 0;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        const int64_t level = NodeLevel(row);
        if (level == 0) continue;
        uint32_t length = 0;
        const char* text = NodePath(row, &length);
        const std::string path(text, length), token = std::to_string(NodeToken(row));
        const size_t l = static_cast<size_t>(level);
        std::string expected;
        if (NodeIsAttribute(row)) {
            if (paths.size() <= l || NodePosition(row) != 0) return "attribute " + path;
            expected = paths[l] + ".@" + token;
        } else {
            if (level > previous + 1) return "level jump at " + path;
            expected = (level > 1 ? paths[l - 1] + "." : std::string()) + token;
            if (paths.size() <= l) paths.resize(l + 1);
            if (counts.size() <= l + 1) counts.resize(l + 2);
            paths[l] = expected;
            paths.resize(l + 1);
            counts[l + 1].clear();
            const int64_t rank = ++counts[l][NodeToken(row)];
            if (NodePosition(row) != rank)
                return "position " + std::to_string(NodePosition(row)) + " for " + std::to_string(rank) + " at " + path;
            previous = level;
        }
        if (path != expected) return "path " + path + " for " + expected;
    }
    return "";
}

// The rows of every TOKEN ("T" and the NameId) and PATH ("P" and the PATH) value of the node
// rows, as their node ids in the order the key's chain gives them.
inline std::map<std::string, std::string> NodeKeyChains(const TableDescriptor* table) {
    std::map<std::string, std::string> keys;
    for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
        if (NodeLevel(row) == 0) continue;
        uint32_t length = 0;
        const char* path = NodePath(row, &length);
        const KeyProbe token{NodeToken(row), 0, nullptr, 0}, pathValue{0, 0, path, length};
        const std::string tokenKey = "T" + std::to_string(token.IntValue), pathKey = "P" + std::string(path, length);
        for (const auto& [column, value, key] :
             {std::tuple{XML_TOKEN, &token, tokenKey}, std::tuple{XML_PATH, &pathValue, pathKey}}) {
            if (keys.count(key) != 0) continue;
            uint32_t count = 0;
            int error = 0;
            StoredRow** rows = LookupIndexRows(table, column, *value, &count, &error);
            std::string chain = rows == nullptr && error != 0 ? "error " + std::to_string(error) : "";
            for (uint32_t i = 0; i < count; ++i) chain += " " + std::to_string(NodeId(rows[i]));
            LocalStoreFree(rows);
            keys[key] = chain;
        }
    }
    return keys;
}

// NodeKeyChains as adding every row's keys one by one from the head of the table gives them:
// the table's keys are built again from its rows.
inline std::map<std::string, std::string> NodeKeyChainsRebuilt(TableDescriptor* table) {
    ClearIndexKeys(table);
    int error = 0;
    if (!ReindexNodeRows(table, &error)) return {{"reindex error", std::to_string(error)}};
    return NodeKeyChains(table);
}

// The first TOKEN or PATH key of the node rows that a rebuild from the rows would not give as
// it is, or "": each key's chain holds the rows of its value in table order (newest first),
// its head counts them, no key is left without a row, and in a table that keeps the places of
// its keys (storage/node_key_places.h) each row's place is its node.
inline std::string NodeKeysBreak(const TableDescriptor* table) {
    TableStore store = StoreOf(table);
    std::map<std::string, std::vector<const StoredRow*>> expected;
    std::map<std::string, uint32_t> columns;
    std::map<uint32_t, uint32_t> distinct;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        if (NodeLevel(row) == 0) continue;
        for (const uint32_t column : {uint32_t{XML_TOKEN}, uint32_t{XML_PATH}}) {
            IndexKey key;
            if (!key.BeginIndex(table, ".M", column) || !key.AppendRowValue(table, row, column)) continue;
            auto& rows = expected[key.Text()];
            if (rows.empty()) ++distinct[column];
            columns[key.Text()] = column;
            rows.insert(rows.begin(), row);
        }
    }
    for (const auto& [text, rows] : expected) {
        int error = 0;
        const DictNode* terminal = store.Keys().LookupNode(text.c_str(), &error);
        if (terminal == nullptr) return "no key " + text;
        const auto* head = store.Space().At<DupNode>(terminal->Eq);
        if (head == nullptr || head->Count != rows.size()) return "count of " + text;
        const uint32_t slot = columns[text] == XML_TOKEN ? kNodeTokenPlace : kNodePathPlace;
        size_t i = 0;
        for (const DupNode* node = head; node != nullptr; node = store.Space().At<DupNode>(node->Next), ++i) {
            if (i == rows.size() || store.Space().At<StoredRow>(node->Row) != rows[i]) return "order of " + text;
            if (NodeKeyPlacesKept(table) && NodeAtPlace(store.Space(), table, rows[i], slot) != node)
                return "place in " + text;
        }
        if (i != rows.size()) return "length of " + text;
    }
    for (const uint32_t column : {uint32_t{XML_TOKEN}, uint32_t{XML_PATH}}) {
        uint32_t count = 0;
        uint8_t* base = nullptr;
        int error = 0;
        void** heads = ScanIndexGroups(table, column, &count, &base, &error);
        if (table->Shared != 0) SharedStoreFree(heads);
        else LocalStoreFree(heads);
        if (count != distinct[column]) return "keys left of column " + std::to_string(column);
    }
    return "";
}

}  // namespace qarn::test
