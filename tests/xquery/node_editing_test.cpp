// Node editing on tables loaded from text: each form (children, node, into, before, after)
// over each source (row copies, another table's nodes, LET nodes), checked through the
// exported text and through the rows' LEVEL, PATH and POSITION, which must describe the tree
// the rows stand for; renames; and the refusals, which leave the table as it was.
#include <map>
#include <string>
#include <vector>

#include "instance/statement_context.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "xml/xml_fixture.h"
#include "xquery/node_access.h"
#include "xquery/node_copy_list.h"
#include "xquery/node_editing.h"
#include "xquery/xml_node_fixture.h"

namespace qarn::test {
namespace {

constexpr char kDocument[] = "<r><a x=\"1\" y=\"2\"><b>t1</b><c/></a><a><b>t2</b></a><d/></r>";

enum Source { ROW_COPIES, TABLE_NODES, LET_NODES };
enum Form { CHILDREN, NODE, INTO, BEFORE, AFTER };

class NodeEditing : public XmlFixture {
protected:
    void SetUp() override {
        XmlFixture::SetUp();
        table_ = MakeTable("T");
        ASSERT_GT(Load("T", kDocument), 0);
        source_ = MakeTable("S");
        ASSERT_GT(Load("S", "<s><b>n1</b><e k=\"v\"><f>z</f></e></s>"), 0);
        run_ = Interpreter::Create(ContextOf(in_));
        ASSERT_NE(run_, nullptr);
        let_ = nullptr;
        copies_ = NodeCopyList{};
    }
    void TearDown() override {
        FreeNodeCopyList(&copies_);
        run_->Xml.ResetNodeLists();
        run_->Xml.TokenArrays.Clear();
        Interpreter::Free(run_);
        XmlFixture::TearDown();
    }

    // The n-th node row (from 0) whose PATH is path.
    StoredRow* Node(TableDescriptor* table, const std::string& path, int n = 0) {
        for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
            uint32_t length = 0;
            const char* text = NodePath(row, &length);
            if (NodeLevel(row) > 0 && std::string(text, length) == path && n-- == 0) return row;
        }
        ADD_FAILURE() << "no node " << path;
        return nullptr;
    }

    // Feeds a fragment into T and takes its rows off the table's end into the copy list, as
    // the handlers of XML-text sources do.
    void MakeCopies(const std::string& text) {
        StoredRow* oldLast = nullptr;
        for (StoredRow* row = FirstCommittedRow(table_); row != nullptr; row = NextCommittedRow(table_, row)) oldLast = row;
        ASSERT_GT(Load("T", text), 0);
        std::vector<StoredRow*> added;
        for (StoredRow* row = NextCommittedRow(table_, oldLast); row != nullptr; row = NextCommittedRow(table_, row))
            added.push_back(row);
        for (size_t i = added.size(); i-- > 0;) {
            ASSERT_NE(CopyNodeRowToList(*run_, &copies_, added[i]), nullptr);
            DeleteRow(table_, in_->TransactionActive != 0, added[i]);
        }
    }

    // The nodes of S a source hands over: b and e.
    void ListSourceNodes(const std::vector<StoredRow*>& nodes) {
        run_->Xml.ResetNodeLists();
        for (StoredRow* node : nodes) ASSERT_TRUE(AppendNodeList(*run_, 1, node));
    }
    LetNodeSource LetSource(const std::vector<StoredRow*>& nodes) {
        if (let_ == nullptr) let_ = MakeLetTable("L", false);
        LetNodeSource source{let_, nullptr, source_};
        std::vector<StoredRow*> all = nodes;
        all.push_back(nullptr);
        for (StoredRow* node : all) {
            uint64_t word = reinterpret_cast<uintptr_t>(node);
            ColumnValue column{&word, 8, 0};
            int error = 0;
            StoredRow* row = InsertRow(let_, in_->TransactionActive != 0, &column, &error);
            EXPECT_NE(row, nullptr) << error;
            if (source.First == nullptr) source.First = row;
        }
        return source;
    }

    // One edit as a handler makes it: keys cleared before, rebuilt after. The run error, 0
    // after success.
    uint32_t Edit(Form form, Source source, StoredRow* target, const std::vector<StoredRow*>& nodes = {}) {
        ClearIndexKeys(table_);
        run_->RunError = 0;
        int32_t done = 0;
        uint32_t last = 0;
        if (source == ROW_COPIES) {
            switch (form) {
                case CHILDREN: done = ReplaceChildrenWithRowCopies(*run_, &copies_, table_, target); break;
                case NODE: done = ReplaceNodeWithRowCopies(*run_, &copies_, table_, target); break;
                case INTO: done = InsertRowCopiesInto(*run_, &copies_, table_, target); break;
                case BEFORE: done = InsertRowCopiesBefore(*run_, &copies_, table_, target); break;
                case AFTER: done = InsertRowCopiesAfter(*run_, &copies_, table_, target); break;
            }
        } else if (source == TABLE_NODES) {
            ListSourceNodes(nodes);
            switch (form) {
                case CHILDREN: done = ReplaceChildrenWithTableNodes(*run_, table_, source_, target); break;
                case NODE: done = ReplaceNodeWithTableNodes(*run_, table_, source_, target, &last); break;
                case INTO: done = InsertTableNodesInto(*run_, table_, source_, target); break;
                case BEFORE: done = InsertTableNodesBefore(*run_, table_, source_, target, &last); break;
                case AFTER: done = InsertTableNodesAfter(*run_, table_, source_, target, &last); break;
            }
        } else {
            const LetNodeSource let = LetSource(nodes);
            switch (form) {
                case CHILDREN: done = ReplaceChildrenWithLetNodes(*run_, table_, let, target); break;
                case NODE: done = ReplaceNodeWithLetNodes(*run_, table_, let, target, &last); break;
                case INTO: done = InsertLetNodesInto(*run_, table_, let, target); break;
                case BEFORE: done = InsertLetNodesBefore(*run_, table_, let, target, &last); break;
                case AFTER: done = InsertLetNodesAfter(*run_, table_, let, target, &last); break;
            }
        }
        lastName_ = last;
        int error = 0;
        EXPECT_TRUE(ReindexNodeRows(table_, &error)) << error;
        EXPECT_EQ(done != 0, run_->RunError == 0);
        return run_->RunError;
    }

    uint32_t Id(const char* name) { return LookupNodeName(table_, name); }

    // What the rows say about the tree, checked against what they must say: LEVEL grows by
    // at most one, attribute rows follow their element, each PATH is the parent's PATH and
    // the node's NameId, and each element's POSITION is its rank among the children of its
    // parent with its name. Empty when all holds.
    static std::string TreeFaults(const TableDescriptor* table, bool positions = true) {
        std::string faults;
        std::vector<std::string> paths;                 // PATH of the open element per LEVEL
        std::vector<std::map<int64_t, int64_t>> ranks;  // per LEVEL: name -> elements so far
        int64_t previous = 0;  // LEVEL of the last element row
        for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
            const int64_t level = NodeLevel(row);
            if (level == 0) continue;
            uint32_t length = 0;
            const char* text = NodePath(row, &length);
            const std::string path(text, length);
            const std::string token = std::to_string(NodeToken(row));
            std::string expected;
            if (NodeIsAttribute(row)) {
                // An attribute follows its element or another attribute of it.
                if (level != previous) faults += "stray attribute " + path + "; ";
                expected = (level < static_cast<int64_t>(paths.size()) ? paths[level] : "?") + ".@" + token;
                if (NodePosition(row) != 0) faults += "attribute position " + path + "; ";
            } else {
                if (level > previous + 1) faults += "level jump at " + path + "; ";
                paths.resize(level + 1);
                ranks.resize(level + 2);
                expected = (level > 1 ? paths[level - 1] + "." : std::string()) + token;
                paths[level] = expected;
                const int64_t rank = ++ranks[level][NodeToken(row)];
                ranks[level + 1].clear();
                if (positions && NodePosition(row) != rank)
                    faults += "position " + std::to_string(NodePosition(row)) + " of " + path + "; ";
                previous = level;
            }
            if (path != expected) faults += "path " + path + " for " + expected + "; ";
        }
        return faults;
    }

    // The node rows as text, without the name rows, which refused edits may still add.
    static std::string NodeRows(const TableDescriptor* table) {
        std::string rows;
        std::string all = Rows(table);
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find('\n', at);
            const std::string line = all.substr(at, end - at + 1);
            if (line.rfind("0 ", 0) != 0) rows += line;
            at = end + 1;
        }
        return rows;
    }

    TableDescriptor* table_ = nullptr;
    TableDescriptor* source_ = nullptr;
    TableDescriptor* let_ = nullptr;
    Interpreter* run_ = nullptr;
    NodeCopyList copies_{};
    uint32_t lastName_ = 0;
};

std::string With(const std::string& pattern, const std::string& inserted) {
    std::string text = pattern;
    const size_t at = text.find('#');
    return at == std::string::npos ? text : text.replace(at, 1, inserted);
}

// Each form at the first a, whose attributes and children tell where new nodes went.
const struct {
    Form Where;
    const char* Text;  // # stands for the inserted nodes
} kFormCases[] = {
    {CHILDREN, "<r><a y=\"2\" x=\"1\">#</a><a><b>t2</b></a><d></d></r>"},
    {NODE, "<r>#<a><b>t2</b></a><d></d></r>"},
    {INTO, "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c>#</a><a><b>t2</b></a><d></d></r>"},
    {BEFORE, "<r>#<a y=\"2\" x=\"1\"><b>t1</b><c></c></a><a><b>t2</b></a><d></d></r>"},
    {AFTER, "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c></a>#<a><b>t2</b></a><d></d></r>"},
};

TEST_F(NodeEditing, EachFormOfRowCopiesPlacesTheCopiesAndKeepsTheTree) {
    for (const auto& c : kFormCases) {
        SCOPED_TRACE(c.Text);
        TearDown();
        SetUp();
        MakeCopies("<n v=\"9\"><m>q</m></n>");
        StoredRow* target = Node(table_, "1.2");
        const int64_t targetId = NodeId(target);
        ASSERT_EQ(Edit(c.Where, ROW_COPIES, target), 0u);
        EXPECT_EQ(Text("T"), With(c.Text, "<n v=\"9\"><m>q</m></n>"));
        EXPECT_EQ(TreeFaults(table_), "");
        // The copy that replaces a node stands for it; other copies are new nodes.
        const std::string top = (c.Where == CHILDREN || c.Where == INTO ? "1.2." : "1.") + std::to_string(Id("n"));
        EXPECT_EQ(NodeId(Node(table_, top)) == targetId, c.Where == NODE);
    }
}

TEST_F(NodeEditing, EachFormOfTableAndLetNodesInternsTheSourceNamesInTheTarget) {
    for (Source source : {TABLE_NODES, LET_NODES}) {
        for (const auto& c : kFormCases) {
            SCOPED_TRACE(std::string(c.Text) + (source == LET_NODES ? " LET" : " table"));
            TearDown();
            SetUp();
            const uint32_t names = table_->NameCounter;
            ASSERT_EQ(Edit(c.Where, source, Node(table_, "1.2"), {Node(source_, "1.2"), Node(source_, "1.3")}), 0u);
            EXPECT_EQ(Text("T"), With(c.Text, "<b>n1</b><e k=\"v\"><f>z</f></e>"));
            EXPECT_EQ(TreeFaults(table_), "");
            // b is T's own name; e, k and f are new to T and get its next NameIds.
            EXPECT_EQ(Id("e"), names + 1);
            EXPECT_EQ(Id("f"), names + 3);
            if (c.Where == NODE || c.Where == BEFORE || c.Where == AFTER) {
                EXPECT_EQ(lastName_, Id("e"));
            }
        }
    }
}

TEST_F(NodeEditing, IntoNumbersNewChildrenOnAfterTheirSameNamedSiblings) {
    // The first a has one b already: the two new b's are the second and third.
    ASSERT_GT(Load("S", "<s><b>n2</b></s>"), 0);
    ASSERT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.2"), {Node(source_, "1.2"), Node(source_, "1.2", 1)}), 0u);
    const std::string b = "1.2." + std::to_string(Id("b"));
    EXPECT_EQ(NodePosition(Node(table_, b, 1)), 2);
    EXPECT_EQ(NodePosition(Node(table_, b, 2)), 3);
    EXPECT_EQ(TreeFaults(table_), "");
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c><b>n1</b><b>n2</b></a><a><b>t2</b></a><d></d></r>");
}

TEST_F(NodeEditing, EveryInsertedNameIsNumberedAmongItsNewSiblings) {
    // Before the second a come an a and a d: each name is numbered again, not only the last.
    ASSERT_GT(Load("S", "<s><a>n</a><d>m</d></s>"), 0);
    const std::vector<StoredRow*> nodes{Node(source_, "1.6"), Node(source_, "1.7")};
    ASSERT_EQ(Edit(BEFORE, TABLE_NODES, Node(table_, "1.2", 1), nodes), 0u);
    EXPECT_EQ(TreeFaults(table_), "");
    EXPECT_EQ(NodePosition(Node(table_, "1.2", 2)), 3);
    EXPECT_EQ(NodePosition(Node(table_, "1.7", 1)), 2);
    // Into the first a: a new b after its own and a new d, each numbered on by its own name.
    ASSERT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.2"), {Node(source_, "1.7"), Node(source_, "1.2")}), 0u);
    EXPECT_EQ(TreeFaults(table_), "");
    EXPECT_EQ(Text("T"),
              "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c><d>m</d><b>n1</b></a><a>n</a><d>m</d><a><b>t2</b></a><d></d></r>");
}

TEST_F(NodeEditing, ALetSourceIsTheVariablesCurrentRowOfItsTable) {
    TableDescriptor* let = MakeLetTable("V", false);
    TokenRecord variable{};
    variable.Slot = 3;
    variable.LetTable = let;
    variable.Descriptor = source_;
    StoredRow* row = reinterpret_cast<StoredRow*>(&variable);  // any address stands for the row
    // Outside a run the slots' rows are where a run puts them.
    run_->CurrentRows = run_->RowPointers + kMaxTableSlots;
    run_->CurrentRows[3] = row;
    LetNodeSource source = LetSourceOf(*run_, variable);
    EXPECT_EQ(source.LetTable, let);
    EXPECT_EQ(source.First, row);
    EXPECT_EQ(source.NodeTable, source_);
    // The nodes of a variable whose table is no XmlTable cannot be copied.
    variable.Descriptor = let;
    source = LetSourceOf(*run_, variable);
    EXPECT_EQ(source.NodeTable, nullptr);
    EXPECT_EQ(InsertLetNodesInto(*run_, table_, source, Node(table_, "1")), 0);
    EXPECT_EQ(run_->RunError, ERR_INTERPRETER_OPERAND);
    run_->CurrentRows[3] = nullptr;
}

TEST_F(NodeEditing, TopLevelTargetsGivePathsWithoutALeadingDot) {
    for (Form form : {NODE, BEFORE, AFTER}) {
        TearDown();
        SetUp();
        ASSERT_EQ(Edit(form, TABLE_NODES, Node(table_, "1"), {Node(source_, "1.3")}), 0u);
        const std::string e = std::to_string(Id("e"));
        ASSERT_NE(Node(table_, e), nullptr);
        EXPECT_EQ(NodeLevel(Node(table_, e)), 1);
        EXPECT_NE(Node(table_, e + ".@" + std::to_string(Id("k"))), nullptr);
        EXPECT_EQ(TreeFaults(table_), "");
    }
    // After the last form the table holds r and then e.
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c></a><a><b>t2</b></a><d></d></r><e k=\"v\"><f>z</f></e>");
}

TEST_F(NodeEditing, AttributeSourcesBecomeAttributesOfTheNewParentOnce) {
    ASSERT_GT(Load("S", "<t x=\"5\"/>"), 0);
    StoredRow* x = Node(source_, std::to_string(LookupNodeName(source_, "t")) + ".@" +
                                     std::to_string(LookupNodeName(source_, "x")));
    ASSERT_NE(x, nullptr);
    const std::string before = NodeRows(table_);
    // The first a has an x already; a top-level target has no element to take it; an
    // attribute has no children.
    EXPECT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.2"), {x}), ERR_EDIT_DUPLICATE_ATTRIBUTE);
    EXPECT_EQ(Edit(BEFORE, TABLE_NODES, Node(table_, "1"), {x}), ERR_EDIT_NODE_KIND);
    EXPECT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.2.@3"), {x}), ERR_EDIT_NODE_KIND);
    EXPECT_EQ(Edit(NODE, TABLE_NODES, Node(table_, "1.2.@4"), {x}), ERR_EDIT_DUPLICATE_ATTRIBUTE);
    EXPECT_EQ(Edit(NODE, TABLE_NODES, Node(table_, "1.2.@3"), {Node(source_, "1.3")}), ERR_EDIT_NODE_KIND);
    EXPECT_EQ(NodeRows(table_), before);
    // The second a takes it; an attribute replaced by one of the same name keeps its place.
    ASSERT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.2", 1), {x}), 0u);
    ASSERT_EQ(Edit(NODE, TABLE_NODES, Node(table_, "1.2.@3"), {x}), 0u);
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"5\"><b>t1</b><c></c></a><a x=\"5\"><b>t2</b></a><d></d></r>");
    EXPECT_EQ(TreeFaults(table_), "");
}

TEST_F(NodeEditing, SharedTablesTakeNodesOfLocalOnesAndTheOtherWayRound) {
    // Rows and names of a shared target are in the shared store; its source may be local.
    table_ = MakeTable("TS", true);
    ASSERT_GT(Load("TS", kDocument), 0);
    ASSERT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.7"), {Node(source_, "1.3")}), 0u);
    ASSERT_EQ(Edit(NODE, LET_NODES, Node(table_, "1.2", 1), {Node(source_, "1.2")}), 0u);
    EXPECT_EQ(Text("TS"), "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c></a><b>n1</b><d><e k=\"v\"><f>z</f></e></d></r>");
    EXPECT_EQ(TreeFaults(table_), "");
    TableDescriptor* local = MakeTable("TL");
    ASSERT_GT(Load("TL", "<top/>"), 0);
    source_ = table_;
    table_ = local;
    ASSERT_EQ(Edit(CHILDREN, TABLE_NODES, Node(local, "1"), {Node(source_, "1.2")}), 0u);
    EXPECT_EQ(Text("TL"), "<top><a y=\"2\" x=\"1\"><b>t1</b><c></c></a></top>");
    EXPECT_EQ(TreeFaults(local), "");
}

TEST_F(NodeEditing, ChildrenFormKeepsAttributesAndAnEmptySourceOnlyRemoves) {
    ASSERT_EQ(Edit(CHILDREN, TABLE_NODES, Node(table_, "1.2"), {}), 0u);
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"1\"></a><a><b>t2</b></a><d></d></r>");
    EXPECT_EQ(TreeFaults(table_), "");
}

TEST_F(NodeEditing, RemovedAndRebuiltRowsAreFollowedInTheNodeLists) {
    // Node list 0 holds targets as a handler collected them: the first a and its b.
    StoredRow* a = Node(table_, "1.2");
    StoredRow* b = Node(table_, "1.2.5");
    run_->Xml.ResetNodeLists();
    ASSERT_TRUE(AppendNodeList(*run_, 0, a));
    ASSERT_TRUE(AppendNodeList(*run_, 0, b));
    MakeCopies("<n/>");
    ASSERT_EQ(Edit(NODE, ROW_COPIES, a), 0u);
    EXPECT_EQ(run_->Xml.NodeListAt(0).Data[0], nullptr);
    EXPECT_EQ(run_->Xml.NodeListAt(0).Data[1], nullptr);
}

TEST_F(NodeEditing, RenameRewritesTheTokenAndThePathsOfTheSubtree) {
    int error = 0;
    // An attribute: only its row changes, "1.2.@3" to "1.2.@<d>".
    const uint32_t d = Id("d");
    ASSERT_EQ(RenameNode(*run_, table_, Node(table_, "1.2.@3"), d), 1);
    EXPECT_EQ(NodeToken(Node(table_, "1.2.@" + std::to_string(d))), d);
    // Two attributes of one name on an element are refused.
    const std::string before = State(table_);
    EXPECT_EQ(RenameNode(*run_, table_, Node(table_, "1.2.@4"), d), 0);
    EXPECT_EQ(run_->RunError, ERR_EDIT_DUPLICATE_ATTRIBUTE);
    EXPECT_EQ(State(table_), before);
    // An element with attributes and a subtree, to a NameId of more digits: the first a's rows
    // go under "1.<id>", the second a's stay; POSITIONs stay.
    for (const char* name : {"p", "q", "s", "u", "w"})
        ASSERT_NE(InternNodeName(table_, name, in_->Settings.XmlNodesIgnoreCase != 0, &error), 0u);
    const uint32_t w = Id("w");
    ASSERT_GE(w, 10u);
    run_->Xml.ResetNodeLists();
    ASSERT_TRUE(AppendNodeList(*run_, 0, Node(table_, "1.2.5")));
    ASSERT_EQ(RenameNode(*run_, table_, Node(table_, "1.2"), w), 1);
    const std::string wa = "1." + std::to_string(w);
    EXPECT_EQ(NodePosition(Node(table_, wa)), 1);
    EXPECT_EQ(NodePosition(Node(table_, "1.2")), 2);
    EXPECT_NE(Node(table_, wa + ".@" + std::to_string(d)), nullptr);
    EXPECT_EQ(run_->Xml.NodeListAt(0).Data[0], Node(table_, wa + ".5"));
    EXPECT_EQ(TreeFaults(table_, false), "");
    EXPECT_EQ(Text("T"), "<r><w y=\"2\" d=\"1\"><b>t1</b><c></c></w><a><b>t2</b></a><d></d></r>");
}

TEST_F(NodeEditing, RepeatedRenamesToLongerNameIdsRebuildTheRowsTheyOutgrow) {
    int error = 0;
    for (int i = 0; i < 120; ++i)
        ASSERT_NE(
            InternNodeName(table_, ("n" + std::to_string(i)).c_str(), in_->Settings.XmlNodesIgnoreCase != 0, &error),
            0u);
    run_->Xml.ResetNodeLists();
    for (StoredRow* row = FirstCommittedRow(table_); row != nullptr; row = NextCommittedRow(table_, row))
        if (NodeLevel(row) > 0) {
            ASSERT_TRUE(AppendNodeList(*run_, 0, row));
        }
    // r takes the names n9 (2 digits), then n99 (3 digits) and n5, and back to r.
    std::string root = "1";
    for (const char* name : {"n9", "n99", "n5", "r"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RenameNode(*run_, table_, Node(table_, root), Id(name)), 1);
        root = std::to_string(Id(name));
        EXPECT_EQ(TreeFaults(table_), "");
        // Every node of the list is a row of the table again.
        for (uint32_t i = 0; i < run_->Xml.NodeListAt(0).Count; ++i) {
            uint32_t length = 0;
            const char* text = NodePath(run_->Xml.NodeListAt(0).Data[i], &length);
            EXPECT_EQ(std::string(text, length).rfind(root, 0), 0u) << text;
        }
    }
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c></a><a><b>t2</b></a><d></d></r>");
}

TEST_F(NodeEditing, APathPastTheLimitIsRefusedBeforeAnythingChanges) {
    // A chain of nested elements whose deepest PATH is exactly at the table's limit.
    TableDescriptor* deep = MakeTable("D");
    const uint32_t limit = NodePathLimit(deep);
    const uint32_t depth = (limit + 1) / 2;
    std::string text;
    for (uint32_t i = 0; i < depth; ++i) text += "<e" + std::to_string(i % 9) + ">";
    for (uint32_t i = depth; i-- > 0;) text += "</e" + std::to_string(i % 9) + ">";
    ASSERT_GT(Load("D", text), 0);
    int error = 0;
    uint32_t hundred = 0;
    while (hundred < 100)
        hundred = InternNodeName(deep, ("z" + std::to_string(hundred)).c_str(), in_->Settings.XmlNodesIgnoreCase != 0,
                                 &error);
    table_ = deep;
    const std::string before = NodeRows(deep);
    const uint32_t nodes = deep->Counter;
    StoredRow* top = FirstCommittedRow(deep);
    while (NodeLevel(top) == 0) top = NextCommittedRow(deep, top);
    EXPECT_EQ(RenameNode(*run_, deep, top, hundred), 0);
    EXPECT_EQ(run_->RunError, ERR_EDITED_PATH_TOO_LONG);
    StoredRow* deepest = nullptr;
    for (StoredRow* row = top; row != nullptr; row = NextCommittedRow(deep, row)) deepest = row;
    for (Form form : {CHILDREN, INTO})
        EXPECT_EQ(Edit(form, TABLE_NODES, deepest, {Node(source_, "1.2")}), ERR_EDITED_PATH_TOO_LONG);
    EXPECT_EQ(NodeRows(deep), before);
    EXPECT_EQ(deep->Counter, nodes);
}

TEST_F(NodeEditing, NamesTheEditsGiveStoredNodesOutliveTheStatement) {
    // e is a name a statement's path interned (scoped); f is new to T.
    int error = 0;
    ASSERT_NE(table_->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
    ASSERT_NE(InternNodeName(table_, "e", in_->Settings.XmlNodesIgnoreCase != 0, &error), 0u);
    ASSERT_EQ(Edit(INTO, TABLE_NODES, Node(table_, "1.7"), {Node(source_, "1.3")}), 0u);
    run_->Xml.TokenArrays.Forget(table_);
    DropNodeNameRows(table_);
    EXPECT_NE(Id("e"), 0u);
    EXPECT_NE(Id("f"), 0u);
    EXPECT_NE(Id("k"), 0u);
    EXPECT_EQ(Text("T"), "<r><a y=\"2\" x=\"1\"><b>t1</b><c></c></a><a><b>t2</b></a><d><e k=\"v\"><f>z</f></e></d></r>");
}

}  // namespace
}  // namespace qarn::test
