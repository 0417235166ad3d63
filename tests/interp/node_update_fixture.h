// Hand-built FOR statements over a node table for the node update handlers: the tuple list
// bound by paths from the document element, and the table read back as one line per row
// ("2 book[1]", "2 @id=1", "3 price[1]=10") together with a check of the rules every node
// row keeps (PATH of the parent's PATH and the own NameId, TOKEN, LEVEL steps, POSITION as the
// rank among same-named siblings).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/opcode_table.h"
#include "interp/xml_node_fixture.h"
#include "storage/node_rows.h"

namespace qarn::test {

using Lines = std::vector<std::string>;

// The statement's context node stands at an enclosing statement's row that no slot writes.
constexpr int32_t kUpdateRoot = -static_cast<int32_t>(kMaxTableSlots);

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

class NodeUpdateTest : public StoreTest {
public:  // the cases of a table build their statements through these
    void Load(const std::vector<XmlNode>& nodes) {
        // Each document a table of its own name, so that a test can load several.
        const std::string name = "DOC" + std::to_string(++documents_);
        doc_ = MakeXmlDocument(instance_.get(), Shared(), name.c_str(), nodes);
        ASSERT_NE(doc_.Table, nullptr);
        outer_[0] = doc_.Nodes[0];
    }
    int64_t Id(const std::string& name) const { return doc_.Ids.at(name); }
    std::string Step(std::initializer_list<const char*> names) const {
        std::string s;
        for (const char* n : names) s += n[0] == '@' ? ".@" + std::to_string(Id(n + 1)) : "." + std::to_string(Id(n));
        return s;
    }
    const char* Keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }
    TokenRecord Path(int32_t slot, int32_t context, std::initializer_list<const char*> names, int32_t kind = 0,
                     int32_t valueType = XV_TEXT) {
        return PathOperand(doc_.Table, slot, context, Keep(Step(names)), kind, valueType);
    }
    TokenRecord Variable(int32_t slot) const {
        TokenRecord v{};
        v.Type = TK_IDENTIFIER;
        v.Slot = slot;
        v.Descriptor = doc_.Table;
        return v;
    }
    // "for $v in <names below the document element>" as the first binding, in slot s.
    void For(Program& p, int32_t s, std::initializer_list<const char*> names) {
        p.Push(Path(s, kUpdateRoot, names, kStepElementsOnly)).Op(OP_BIND_PATH_NODES);
        p.Push(Variable(s)).Op(OP_BEGIN_TUPLE_LIST);
    }
    // ", $v in $context/<names>" (or from the document element) as a further binding.
    void Expand(Program& p, int32_t s, int32_t context, std::initializer_list<const char*> names) {
        p.Push(Variable(s)).Op(OP_FOR_EXPAND).Push(Path(s, context, names, kStepElementsOnly)).Op(OP_BIND_PATH_NODES);
        p.Op(OP_END);
    }
    // Runs the statement; the run error, and the affected rows through *affected.
    uint32_t RunUpdate(const Program& p, uint32_t* affected = nullptr) {
        uint32_t error = 0;
        RowSet* set = Run(p, &error, outer_);
        EXPECT_EQ(set, nullptr) << "an update leaves no result";
        FreeRowSet(set);
        if (affected != nullptr) *affected = interp_->GetAffectedRowCount();
        return error;
    }
    Lines Rows() const { return NodeLines(doc_.Table); }

    XmlFixtureTable doc_;
    StoredRow* outer_[kMaxTableSlots] = {};
    std::deque<std::string> texts_;
    int documents_ = 0;
};

}  // namespace qarn::test
