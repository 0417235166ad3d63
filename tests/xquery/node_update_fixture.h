// Hand-built FOR statements over a node table for the node update handlers: the tuple list
// bound by paths from the document element (a variable expanded from another takes a lower
// slot: an expansion makes current the rows of its own slot and those above it), and the
// table read back (xml/node_rows_text.h).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "parser/opcode_table.h"
#include "storage/node_rows.h"
#include "xml/node_rows_text.h"
#include "xquery/xml_node_fixture.h"

namespace qarn::test {

// The statement's context node stands at an enclosing statement's row that no slot writes.
constexpr int32_t kUpdateRoot = -static_cast<int32_t>(kMaxTableSlots);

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
        // Whatever the statement did, its keys are as the rows would give them.
        if (doc_.Table != nullptr) {
            EXPECT_EQ(NodeKeysBreak(doc_.Table), "");
        }
        return error;
    }
    Lines Rows() const { return NodeLines(doc_.Table); }

    XmlFixtureTable doc_;
    StoredRow* outer_[kMaxTableSlots] = {};
    std::deque<std::string> texts_;
    int documents_ = 0;
};

}  // namespace qarn::test
