// Subselects and SQL tables as XML nodes on hand-built programs, in the local and the shared
// store: row elements of one table and of a join, the values form, XML text fragments, the
// numbering that a second run of the same subselect goes on with, what each run binds, the
// refusals (815, 814 with the table as it was), the update statements' loaders filling node
// list 1, SQL tables by column type, and last().
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/slot_rows.h"
#include "parser/opcodes.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "xquery/last_position.h"
#include "xquery/subselect_nodes.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// The node rows of an XML table, one line each: LEVEL, name, POSITION, PATH by names, VALUE
// ("~" for NULL).
Lines Nodes(const TableDescriptor* table) {
    std::map<int64_t, std::string> names;
    Lines lines;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        uint32_t length = 0;
        const char* value = NodeValue(row, &length);
        std::string text = value != nullptr ? std::string(value, length) : "~";
        if (NodeLevel(row) == 0) {
            names[NodeToken(row)] = text;
            continue;
        }
        uint32_t pathLength = 0;
        const char* path = NodePath(row, &pathLength);
        std::string byName;
        for (uint32_t i = 0; i < pathLength;) {
            uint32_t j = i;
            while (j < pathLength && path[j] != '.') ++j;
            std::string part(path + i, j - i);
            bool attribute = !part.empty() && part[0] == '@';
            if (attribute) part.erase(0, 1);
            if (!byName.empty()) byName += ".";
            byName += (attribute ? "@" : "") + names[std::stoll(part)];
            i = j + 1;
        }
        lines.push_back(std::to_string(NodeLevel(row)) + " " + names[NodeToken(row)] + " " +
                        std::to_string(NodePosition(row)) + " " + byName + " " + text);
    }
    return lines;
}

class SubselectNodesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        InsertAll(t_, {Row{1, 5, "<a>1</a>", "x", 2.5, true, "ab"}, Row{2, std::nullopt, "<a>2</a>"}});
        u_ = MakeTable("U");
        InsertAll(u_, {Row{7, 1, "u7"}});
        tmp_ = NewXmlTable(false, "TMP");
    }

    // A subselect operand over a hand-built program, filling tmp_ and binding slot 0.
    TokenRecord Subselect(const Program& program) {
        programs_.push_back(program);  // its records live as long as the test
        codes_.push_back(program.Terminated());
        TokenRecord s{};
        s.Type = TK_SUBSELECT;
        s.Slot = 0;
        s.SubselectCode = codes_.back().data();
        s.SqlSource = tmp_;
        return s;
    }
    // SELECT of the given columns of T (or of T and U when u is set).
    TokenRecord Select(std::vector<uint32_t> columns, bool join = false) {
        Program p(join ? 2 : 1);
        if (join) p.From({t_, u_});
        else p.From({t_});
        p.Op(OP_BUILD_TUPLE_SET);
        // Items are popped last first.
        for (auto c = columns.rbegin(); c != columns.rend(); ++c) p.Push(ColumnRef(*c == 100 ? u_ : t_, *c == 100 ? kS : *c, *c == 100 ? 1 : 0));
        p.Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        return Subselect(p);
    }
    // Runs the handler on the operand as a program's handler would; the run error, and the
    // nodes slot 0 was bound to.
    uint32_t Bind(uintptr_t opcode, const TokenRecord& operand, Lines* bound = nullptr) {
        Interpreter& in = *interp_;
        in.RunError = 0;
        in.StackTop = in.ValueStack;
        in.CurrentRows = in.RowPointers + kMaxTableSlots;
        Interpreter* saved = CurrentInterpreter;
        CurrentInterpreter = &in;
        EXPECT_TRUE(in.PushValue(reinterpret_cast<uintptr_t>(&operand)));
        const int32_t result = opcode == OP_BIND_XML_SUBSELECT        ? OpBindXmlSubselect(in)
                               : opcode == OP_BIND_SQL_SUBSELECT_ROWS ? OpBindSqlSubselectRows(in)
                                                                      : OpBindSqlSubselectValues(in);
        CurrentInterpreter = saved;
        EXPECT_EQ(result == 0, in.RunError != 0);
        if (bound != nullptr) {
            bound->clear();
            const SlotRowList& list = in.SlotRows[operand.Slot];
            for (uint32_t i = 0; i < list.Count; ++i)
                bound->push_back(std::to_string(NodePosition(list.Rows[i])) + " " +
                                 std::to_string(NodeToken(list.Rows[i])));
        }
        return in.RunError;
    }
    void TearDown() override {
        for (SlotRowList& list : interp_->SlotRows) ReleaseSlotRowList(list);
        StoreTest::TearDown();
    }

    TableDescriptor* t_ = nullptr;
    TableDescriptor* u_ = nullptr;
    TableDescriptor* tmp_ = nullptr;
    std::deque<Program> programs_;
    std::deque<std::vector<uintptr_t>> codes_;
};

TEST_P(SubselectNodesTest, SqlRowsBecomeRowElementsNumberedOnAcrossRuns) {
    TokenRecord select = Select({kId, kM});
    Lines bound;
    ASSERT_EQ(Bind(OP_BIND_SQL_SUBSELECT_ROWS, select, &bound), 0u);
    const Lines first = {"1 T 1 T ~", "2 ID 1 T.ID 1", "2 M 1 T.M x", "1 T 2 T ~", "2 ID 1 T.ID 2"};
    EXPECT_EQ(Nodes(tmp_), first);
    const std::string row = std::to_string(LookupNodeName(tmp_, "T"));
    EXPECT_EQ(bound, (Lines{"1 " + row, "2 " + row}));
    // The row name is the first name the table got.
    EXPECT_EQ(row, "1");

    // The same subselect again: only its own nodes are bound, numbered on from the first run's.
    ASSERT_EQ(Bind(OP_BIND_SQL_SUBSELECT_ROWS, select, &bound), 0u);
    EXPECT_EQ(bound, (Lines{"3 " + row, "4 " + row}));
    EXPECT_EQ(Nodes(tmp_).size(), 10u);
}

TEST_P(SubselectNodesTest, AJoinsRowsAreNamedRowAndValuesAreElementsOfTheirOwn) {
    ASSERT_EQ(Bind(OP_BIND_SQL_SUBSELECT_ROWS, Select({kId, 100}, true)), 0u);
    EXPECT_EQ(Nodes(tmp_), (Lines{"1 row 1 row ~", "2 ID 1 row.ID 1", "2 S 1 row.S u7", "1 row 2 row ~",
                                  "2 ID 1 row.ID 2", "2 S 1 row.S u7"}));

    TableDescriptor* values = NewXmlTable(false, "VALS");
    TokenRecord select = Select({kId, kK});
    select.SqlSource = values;
    ASSERT_EQ(Bind(OP_BIND_SQL_SUBSELECT_VALUES, select), 0u);
    // A NULL value still makes its element.
    EXPECT_EQ(Nodes(values), (Lines{"1 ID 1 ID 1", "1 K 1 K 5", "1 ID 2 ID 2", "1 K 2 K ~"}));
    EXPECT_EQ(interp_->SlotRows[0].Count, 4u);
}

TEST_P(SubselectNodesTest, XmlTextsLoadAsFragmentsAndBadOnesChangeNothing) {
    TokenRecord select = Select({kS});
    Lines bound;
    ASSERT_EQ(Bind(OP_BIND_XML_SUBSELECT, select, &bound), 0u);
    EXPECT_EQ(Nodes(tmp_), (Lines{"1 a 1 a 1", "1 a 2 a 2"}));
    const std::string a = std::to_string(LookupNodeName(tmp_, "a"));
    EXPECT_EQ(bound, (Lines{"1 " + a, "2 " + a}));
    ASSERT_EQ(Bind(OP_BIND_XML_SUBSELECT, select, &bound), 0u);
    EXPECT_EQ(bound, (Lines{"3 " + a, "4 " + a}));

    const Lines before = Nodes(tmp_);
    EXPECT_EQ(Bind(OP_BIND_XML_SUBSELECT, Select({kId})), 815u);
    Insert(t_, Row{3, 1, "<a>3</b>"});
    EXPECT_EQ(Bind(OP_BIND_XML_SUBSELECT, select), 814u);
    EXPECT_EQ(Nodes(tmp_), before);
}

TEST_P(SubselectNodesTest, EmptyResultsBindNoNodes) {
    TableDescriptor* empty = MakeTable("E");
    Program p(1);
    p.From({empty}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(empty, kS, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    TokenRecord select = Subselect(p);
    for (uintptr_t op : {OP_BIND_XML_SUBSELECT, OP_BIND_SQL_SUBSELECT_ROWS, OP_BIND_SQL_SUBSELECT_VALUES}) {
        Lines bound = {"stale"};
        EXPECT_EQ(Bind(op, select, &bound), 0u) << op;
        EXPECT_TRUE(bound.empty()) << op;
        EXPECT_EQ(interp_->SlotRows[0].Table, tmp_) << op;
    }
    EXPECT_TRUE(Nodes(tmp_).empty());
}

TEST_P(SubselectNodesTest, TheUpdateLoadersFillNodeListOne) {
    TokenRecord xml = Select({kS});
    TokenRecord sql = Select({kId});
    interp_->Xml.ResetNodeLists();
    // The loaders run inside a run, whose interpreter Expat's callbacks reach.
    CurrentInterpreter = interp_;
    ASSERT_EQ(LoadXmlSubselectNodes(*interp_, &xml), 1) << interp_->RunError;
    ASSERT_EQ(LoadSqlSubselectNodes(*interp_, &sql), 1) << interp_->RunError;
    const NodeListState& list = interp_->Xml.NodeListAt(interp_->Xml.NodeListPair + 1);
    ASSERT_EQ(list.Count, 4u);
    Lines tops;
    for (uint32_t i = 0; i < list.Count; ++i) tops.push_back(std::to_string(NodePosition(list.Data[i])));
    // Top-level elements are numbered among those of their own name.
    EXPECT_EQ(tops, (Lines{"1", "2", "1", "2"}));
    EXPECT_EQ(Nodes(tmp_), (Lines{"1 a 1 a 1", "1 a 2 a 2", "1 T 1 T ~", "2 ID 1 T.ID 1", "1 T 2 T ~",
                                  "2 ID 1 T.ID 2"}));

    EXPECT_EQ(LoadXmlSubselectNodes(*interp_, &sql), 0);
    EXPECT_EQ(interp_->RunError, 815u);
    EXPECT_EQ(list.Count, 4u);
    interp_->RunError = 0;
    interp_->Xml.ResetNodeLists();
    CurrentInterpreter = nullptr;
}

TEST_P(SubselectNodesTest, SqlTablesBecomeRowElementsWithTextsByColumnType) {
    TableDescriptor* target = NewXmlTable(false, "TT");
    Program p(0);
    p.PushWord(reinterpret_cast<uintptr_t>(u_)).PushWord(reinterpret_cast<uintptr_t>(tmp_));
    p.PushWord(reinterpret_cast<uintptr_t>(t_)).PushWord(reinterpret_cast<uintptr_t>(target));
    p.Op(OP_SQL_TABLE_TO_XML).Op(OP_END);
    uint32_t error = 0;
    if (RowSet* set = Run(p, &error)) FreeRowSet(set);
    ASSERT_EQ(error, 0u);
    // Integers and counters in decimal, doubles with six decimals, booleans by name, texts and
    // blobs as their bytes; NULL columns make no child.
    EXPECT_EQ(Nodes(target), (Lines{"1 T 1 T ~", "2 ID 1 T.ID 1", "2 K 1 T.K 5", "2 S 1 T.S <a>1</a>",
                                    "2 M 1 T.M x", "2 D 1 T.D 2.500000", "2 B 1 T.B true", "2 L 1 T.L ab",
                                    "2 C 1 T.C 1", "1 T 2 T ~", "2 ID 1 T.ID 2", "2 S 1 T.S <a>2</a>",
                                    "2 C 1 T.C 2"}));
    EXPECT_EQ(Nodes(tmp_), (Lines{"1 U 1 U ~", "2 ID 1 U.ID 7", "2 K 1 U.K 1", "2 S 1 U.S u7", "2 C 1 U.C 1"}));
}

TEST_P(SubselectNodesTest, LastGivesTheLastSameNamedSibling) {
    // <r><b/><c/><b><b/></b><b/></r><b/>
    XmlFixtureTable doc = MakeXmlDocument(instance_.get(), Shared(), "DOC",
                                          {{1, "r"}, {2, "b"}, {2, "c"}, {2, "b"}, {3, "b"}, {2, "b"}, {1, "b"}});
    ASSERT_NE(doc.Table, nullptr);
    const struct {
        size_t Node;
        int64_t Last;
    } cases[] = {{1, 3}, {2, 1}, {3, 3}, {4, 1}, {5, 3}, {0, 1}, {6, 1}};
    for (const auto& c : cases) {
        TokenRecord operand{};
        operand.Type = TK_IDENTIFIER;
        operand.Slot = 0;
        operand.Descriptor = doc.Table;
        interp_->CurrentRows = interp_->RowPointers + kMaxTableSlots;
        interp_->StackTop = interp_->ValueStack;
        interp_->TemporaryCount = 0;
        interp_->SetCurrentRow(0, doc.Nodes[c.Node]);
        ASSERT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(&operand)));
        ASSERT_EQ(OpLastPosition(*interp_), 1) << c.Node;
        auto* result = reinterpret_cast<const TokenRecord*>(interp_->PopValue());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Type, TK_INTEGER_LITERAL);
        EXPECT_EQ(result->IntValue, c.Last) << c.Node;
        EXPECT_EQ(result->DoubleValue, static_cast<double>(c.Last));
        EXPECT_EQ(result->Descriptor, doc.Table);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SubselectNodesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
