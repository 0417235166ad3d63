// Node access of the XQuery handlers over a hand-made node table, in the local and the shared
// store: the subtree walks (an empty step once, alternatives that name one row, "*" without
// attributes, step predicates over the candidate), the typed comparisons of node values by
// every value type with NULL values and dates that do not convert, the quantified comparisons
// with subselect results (empty ones among them), and the duplicate sets of subtrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/subselects.h"
#include "parser/opcode_table.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "xquery/node_access.h"
#include "xquery/node_compare.h"
#include "xquery/seen_set.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;

// <lib>
//   <book id="1"><title>A</title><price>10</price><when>2024-01-02</when></book>
//   <book id="2"><title>B</title><price>2.5</price><when>soon</when></book>
//   <book><title>A</title><price/></book>
// </lib>
const std::vector<XmlNode> kLibrary = {
    {1, "lib"},
    {2, "book"}, {2, "id", true, "1"}, {3, "title", false, "A"}, {3, "price", false, "10"}, {3, "when", false, "2024-01-02"},
    {2, "book"}, {2, "id", true, "2"}, {3, "title", false, "B"}, {3, "price", false, "2.5"}, {3, "when", false, "soon"},
    {2, "book"}, {3, "title", false, "A"}, {3, "price"},
};
// Node indexes of kLibrary.
enum : size_t { kLib, kBook1, kId1, kTitle1, kPrice1, kWhen1, kBook2, kId2, kTitle2, kPrice2, kWhen2, kBook3, kTitle3, kPrice3 };

class NodeAccessTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        doc_ = MakeXmlDocument(instance_.get(), Shared(), "LIB", kLibrary);
        ASSERT_NE(doc_.Table, nullptr);
        EnterRun();
    }
    void TearDown() override {
        LeaveRun();
        StoreTest::TearDown();
    }
    StoredRow* Node(size_t i) const { return doc_.Nodes[i]; }
    std::string Step(std::initializer_list<const char*> names) const {
        std::string s;
        for (const char* n : names) s += n[0] == '@' ? ".@" + std::to_string(doc_.Ids.at(n + 1)) : "." + std::to_string(doc_.Ids.at(n));
        return s;
    }
    // The nodes CollectMatchingDescendants puts in list 0 from a context, as indexes.
    std::vector<size_t> Collect(size_t context, const std::vector<const TokenRecord*>& paths) {
        interp_->Xml.ResetNodeLists();
        uint32_t prefix;
        NodePath(Node(context), &prefix);
        EXPECT_TRUE(CollectMatchingDescendants(*interp_, 0, Node(context), Node(context), paths.data(),
                                                        static_cast<uint32_t>(paths.size()), NodeLevel(Node(context)),
                                                        prefix));
        return Indexes(interp_->Xml.NodeListAt(0));
    }
    std::vector<size_t> Find(size_t context, const std::vector<const TokenRecord*>& paths) {
        std::vector<size_t> found;
        uint32_t prefix;
        NodePath(Node(context), &prefix);
        int64_t level = NodeLevel(Node(context));
        StoredRow* row = Node(context);
        while ((row = FindNextMatchingDescendant(*interp_, Node(context), row, paths.data(),
                                                          static_cast<uint32_t>(paths.size()), &level, prefix)) != nullptr)
            found.push_back(IndexOf(row));
        return found;
    }
    size_t IndexOf(const StoredRow* row) const {
        for (size_t i = 0; i < doc_.Nodes.size(); ++i)
            if (doc_.Nodes[i] == row) return i;
        return SIZE_MAX;
    }
    std::vector<size_t> Indexes(const NodeListState& list) const {
        std::vector<size_t> out;
        for (uint32_t i = 0; i < list.Count; ++i) out.push_back(IndexOf(list.Data[i]));
        return out;
    }

    XmlFixtureTable doc_;
};

TEST_P(NodeAccessTest, SubtreeWalksMatchStepsOncePerRow) {
    using Nodes = std::vector<size_t>;
    const std::string book = Step({"book"}), title = Step({"book", "title"}), id = Step({"book", "@id"});
    TokenRecord books = PathOperand(doc_.Table, 0, 0, book.c_str());
    TokenRecord titles = PathOperand(doc_.Table, 0, 0, title.c_str());
    TokenRecord ids = PathOperand(doc_.Table, 0, 0, id.c_str());
    EXPECT_EQ(Collect(kLib, {&books}), (Nodes{kBook1, kBook2, kBook3}));
    EXPECT_EQ(Find(kLib, {&books}), (Nodes{kBook1, kBook2, kBook3}));
    EXPECT_EQ(Collect(kLib, {&ids}), (Nodes{kId1, kId2}));

    // Two alternatives naming the same step give each row once; two different ones give the
    // rows of both in document order.
    TokenRecord again = titles;
    titles.Flags |= TF_PATH_ALTERNATIVES;
    again.Flags |= TF_PATH_ALTERNATIVES;
    EXPECT_EQ(Collect(kLib, {&titles, &again}), (Nodes{kTitle1, kTitle2, kTitle3}));
    EXPECT_EQ(Find(kLib, {&titles, &again}), (Nodes{kTitle1, kTitle2, kTitle3}));
    TokenRecord either = ids;
    either.Flags |= TF_PATH_ALTERNATIVES;
    EXPECT_EQ(Collect(kLib, {&titles, &either}), (Nodes{kId1, kTitle1, kId2, kTitle2, kTitle3}));

    // A walk stays inside the context's subtree: from the first book, its attribute and
    // children only. A "*" step is one element step, "@*" one attribute, and "//*" every
    // element below.
    TokenRecord children = PathOperand(doc_.Table, 0, 0, ".*");
    TokenRecord attributes = PathOperand(doc_.Table, 0, 0, ".@*");
    TokenRecord grandAttributes = PathOperand(doc_.Table, 0, 0, ".*.@*");
    TokenRecord descendants = PathOperand(doc_.Table, 0, 0, ".**");
    for (TokenRecord* t : {&children, &attributes, &grandAttributes, &descendants}) t->Flags |= TF_PATH_WILDCARD;
    EXPECT_EQ(Collect(kBook1, {&children}), (Nodes{kTitle1, kPrice1, kWhen1}));
    EXPECT_EQ(Collect(kBook1, {&attributes}), (Nodes{kId1}));
    EXPECT_EQ(Collect(kBook1, {&descendants}), (Nodes{kTitle1, kPrice1, kWhen1}));
    EXPECT_EQ(Collect(kLib, {&children}), (Nodes{kBook1, kBook2, kBook3}));
    EXPECT_EQ(Collect(kLib, {&descendants}),
              (Nodes{kBook1, kTitle1, kPrice1, kWhen1, kBook2, kTitle2, kPrice2, kWhen2, kBook3, kTitle3, kPrice3}));
    // "*" of elements only takes no attribute row, in either walk.
    children.ContextName = kStepElementsOnly;
    EXPECT_EQ(Collect(kBook1, {&children}), (Nodes{kTitle1, kPrice1, kWhen1}));
    EXPECT_EQ(Find(kBook1, {&children}), (Nodes{kTitle1, kPrice1, kWhen1}));
    grandAttributes.ContextName = kStepAttributesOnly;
    EXPECT_EQ(Collect(kLib, {&grandAttributes}), (Nodes{kId1, kId2}));
    EXPECT_EQ(Find(kLib, {&grandAttributes}), (Nodes{kId1, kId2}));

    // An empty step is the context itself, once.
    TokenRecord self = PathOperand(doc_.Table, 0, 0, "");
    EXPECT_EQ(Find(kBook2, {&self}), (Nodes{kBook2}));
    EXPECT_EQ(Collect(kBook2, {&self}), (Nodes{kBook2}));
    EXPECT_EQ(interp_->RunError, 0u);
}

TEST_P(NodeAccessTest, CurrentNodeWalksStartAtTheCurrentRowOfThePathsSlot) {
    using Nodes = std::vector<size_t>;
    const std::string price = Step({"price"});
    TokenRecord prices = PathOperand(doc_.Table, 3, 0, price.c_str());
    TokenRecord self = PathOperand(doc_.Table, 3, 0, "");
    auto walk = [&](const TokenRecord& path) {
        const TokenRecord* paths[] = {&path};
        CurrentNodeWalk w(*interp_, paths, 1);
        Nodes out;
        while (StoredRow* row = w.Next()) out.push_back(IndexOf(row));
        return out;
    };
    interp_->CurrentRows[3] = Node(kBook2);
    EXPECT_EQ(walk(prices), (Nodes{kPrice2}));
    EXPECT_EQ(walk(self), (Nodes{kBook2}));
    // The last book's price is a row without a value: it is walked all the same.
    interp_->CurrentRows[3] = Node(kBook3);
    EXPECT_EQ(walk(prices), (Nodes{kPrice3}));
    interp_->CurrentRows[3] = nullptr;
    EXPECT_EQ(walk(prices), Nodes{});
    EXPECT_EQ(walk(self), Nodes{});
}

TEST_P(NodeAccessTest, StepPredicatesRunOverTheCandidateAndRestoreTheRun) {
    // book[position() = 2]: the predicate reads the candidate as the current row of the
    // record's slot.
    TokenRecord position = ColumnRef(doc_.Table, XML_POSITION, 0);
    TokenRecord two = IntValue(2);
    Program predicate(0);
    predicate.Push(position).Push(two).Op(OP_EQ).Op(OP_END);
    std::vector<uintptr_t> code = predicate.Terminated();
    const std::string book = Step({"book"});
    TokenRecord books = PathOperand(doc_.Table, 0, 0, book.c_str());
    books.SubTokens = reinterpret_cast<TokenRecord*>(code.data() + 1);

    StoredRow* before = reinterpret_cast<StoredRow*>(0x40);
    interp_->CurrentRows[0] = before;
    const uintptr_t* counter = reinterpret_cast<const uintptr_t*>(0x80);
    interp_->ProgramCounter = counter;
    EXPECT_EQ(Collect(kLib, {&books}), (std::vector<size_t>{kBook2}));
    EXPECT_EQ(Find(kLib, {&books}), (std::vector<size_t>{kBook2}));
    EXPECT_EQ(interp_->CurrentRows[0], before);
    EXPECT_EQ(interp_->ProgramCounter, counter);
    EXPECT_EQ(interp_->Xml.NodeListPair, 0u);
    EXPECT_EQ(interp_->TemporaryCount, 0u);
}

// book[*[. >= 'A'] = 'A']: the inner predicate runs once per child while the comparison around
// it collects the children, and must leave the children collected so far where they are. A
// predicate that asks itself of its candidate nests without end: the depth bound stops it
// with its error, the run restored.
TEST_P(NodeAccessTest, NestedStepPredicatesKeepTheirOwnNodeLists) {
    TokenRecord self = PathOperand(doc_.Table, 0, 0, "");
    Program inner(0);
    inner.Push(self).Push(TextValue("A")).Op(OP_XQL_GE).Op(OP_END);
    std::vector<uintptr_t> innerCode = inner.Terminated();
    TokenRecord children = PathOperand(doc_.Table, 0, 0, ".*", kStepElementsOnly);
    children.Flags = TF_PATH_WILDCARD;
    children.SubTokens = reinterpret_cast<TokenRecord*>(innerCode.data() + 1);
    Program outer(0);
    outer.Push(children).Push(TextValue("A")).Op(OP_XQL_EQ).Op(OP_END);
    std::vector<uintptr_t> outerCode = outer.Terminated();
    const std::string book = Step({"book"});
    TokenRecord books = PathOperand(doc_.Table, 0, 0, book.c_str());
    books.SubTokens = reinterpret_cast<TokenRecord*>(outerCode.data() + 1);
    // The first and the last book have the title A; the price and the date after it fail
    // the inner predicate.
    EXPECT_EQ(Collect(kLib, {&books}), (std::vector<size_t>{kBook1, kBook3}));
    EXPECT_EQ(Find(kLib, {&books}), (std::vector<size_t>{kBook1, kBook3}));
    EXPECT_EQ(interp_->Xml.NodeListPair, 0u);

    Program again(0);
    again.Push(self).Push(TextValue("A")).Op(OP_XQL_GE).Op(OP_END);
    std::vector<uintptr_t> againCode = again.Terminated();
    auto& looping = const_cast<TokenRecord&>(again.Record(0));
    looping.SubTokens = reinterpret_cast<TokenRecord*>(againCode.data() + 1);
    interp_->Xml.ResetNodeLists();
    uintptr_t* top = interp_->StackTop;
    const TokenRecord* paths[] = {&looping};
    uint32_t prefix;
    NodePath(Node(kBook1), &prefix);
    EXPECT_FALSE(CollectMatchingDescendants(*interp_, 0, Node(kBook1), Node(kBook1), paths, 1, NodeLevel(Node(kBook1)),
                                                     prefix));
    EXPECT_EQ(interp_->RunError, ERR_STEP_PREDICATES_TOO_DEEP);
    EXPECT_STREQ(ErrorMessageOf(static_cast<int>(interp_->RunError)), "Error: Step predicates nested too deep (max = 8)");
    EXPECT_EQ(interp_->Xml.NodeListPair, 0u);
    EXPECT_EQ(interp_->StackTop, top);
    EXPECT_EQ(interp_->TemporaryCount, 0u);
    EXPECT_EQ(interp_->Xml.NodeListAt(0).Count, 0u);
    interp_->RunError = 0;
}

TEST_P(NodeAccessTest, NodeValuesCompareByTheirValueTypes) {
    instance_->Settings.InputDateOrder = DATE_ORDER_YMD;
    TakeSettings();
    const std::string price = Step({"book", "price"}), title = Step({"book", "title"});
    const std::string book = Step({"book"}), id = Step({"book", "@id"});
    struct Case {
        const char* what;
        const std::string* step;
        int32_t type;
        TokenRecord value;
        int32_t op;
        int32_t expected;
    } cases[] = {
        {"integer price > 5", &price, XV_INTEGER, IntValue(5), TK_GT, 1},
        {"integer price > 10", &price, XV_INTEGER, IntValue(10), TK_GT, 0},
        {"double price = 2.5", &price, XV_DOUBLE, FloatValue(2.5), TK_EQ, 1},
        {"double price < 2", &price, XV_DOUBLE, FloatValue(2.0), TK_LT, 0},
        {"text title = B", &title, XV_TEXT, TextValue("B"), TK_EQ, 1},
        {"text title = AB (lengths differ)", &title, XV_TEXT, TextValue("AB"), TK_EQ, 0},
        {"text title >= B", &title, XV_TEXT, TextValue("B"), TK_GE, 1},
        {"boolean price = true", &price, XV_BOOLEAN, IntValue(1), TK_EQ, 1},
        {"name of title = its id", &title, XV_NAME, IntValue(doc_.Ids.at("title")), TK_EQ, 1},
        {"position of book = 3", &book, XV_POSITION, IntValue(3), TK_EQ, 1},
        {"position of book = 4", &book, XV_POSITION, IntValue(4), TK_EQ, 0},
        {"node id of a title = 4", &title, XV_NODE_ID, IntValue(4), TK_EQ, 1},
        {"id attribute <> 1", &id, XV_INTEGER, IntValue(1), TK_NE, 1},
        {"value type 2 compares nothing", &price, 2, IntValue(10), TK_EQ, 0},
        {"value type 15 compares nothing", &price, 15, IntValue(10), TK_EQ, 0},
        {"an unknown operator gives false", &price, XV_INTEGER, IntValue(10), TK_PLUS, 0},
        {"a NULL value satisfies nothing", &price, XV_INTEGER, NullValue(0), TK_EQ, 0},
    };
    for (const Case& c : cases) {
        TokenRecord path = PathOperand(doc_.Table, 0, 0, c.step->c_str());
        Collect(kLib, {&path});
        interp_->RunError = 0;
        EXPECT_EQ(CompareNodesWithValue(*interp_, c.value, c.type, c.op, XML_VALUE), c.expected) << c.what;
        EXPECT_EQ(interp_->RunError, 0u) << c.what;
    }
    // The value on the left turns the operator round: 5 < price.
    const std::string childPrice = Step({"price"}), childWhen = Step({"when"});
    TokenRecord path = PathOperand(doc_.Table, 0, 0, childPrice.c_str());
    Collect(kBook1, {&path});
    EXPECT_EQ(CompareValueWithNodes(*interp_, IntValue(5), XV_INTEGER, TK_LT, XML_VALUE), 1);
    EXPECT_EQ(CompareValueWithNodes(*interp_, IntValue(5), XV_INTEGER, TK_GT, XML_VALUE), 0);

    // A node whose VALUE is NULL meets neither = nor <>; the NULL tests see it.
    Collect(kBook3, {&path});
    for (int32_t op : {TK_EQ, TK_NE, TK_LT, TK_GT}) {
        EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(0), XV_INTEGER, op, XML_VALUE), 0) << op;
        EXPECT_EQ(CompareNodesWithValue(*interp_, TextValue(""), XV_TEXT, op, XML_VALUE), 0) << op;
    }
    EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(0), XV_IS_NULL, TK_EQ, XML_VALUE), 1);
    EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(0), XV_IS_NOT_NULL, TK_EQ, XML_VALUE), 0);

    // Dates compare as ticks; one that does not convert leaves its parse error and gives 0.
    TokenRecord whens = PathOperand(doc_.Table, 0, 0, childWhen.c_str());
    Collect(kBook1, {&whens});
    DateTimeText scratch;
    int32_t error = 0;
    const int64_t ticks = ParseDate(&scratch, "2024-01-02", 10, DATE_ORDER_YMD, &error);
    EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(ticks), XV_DATE, TK_EQ, XML_VALUE), 1);
    EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(ticks), XV_DATE, TK_LT, XML_VALUE), 0);
    Collect(kBook2, {&whens});
    EXPECT_EQ(CompareNodesWithValue(*interp_, IntValue(ticks), XV_DATE, TK_EQ, XML_VALUE), 0);
    EXPECT_NE(interp_->RunError, 0u);
    interp_->RunError = 0;

    // Two nodes: "10" and "2.5" as doubles, as texts and as integers.
    EXPECT_EQ(NodeValuesEqual(*interp_, Node(kPrice1), Node(kPrice2), XV_DOUBLE, XV_DOUBLE), 0);
    EXPECT_EQ(CompareNodeValues(*interp_, Node(kPrice1), Node(kPrice2), XV_DOUBLE, XV_DOUBLE, TK_GT), 1);
    EXPECT_EQ(CompareNodeValues(*interp_, Node(kPrice1), Node(kPrice2), XV_TEXT, XV_TEXT, TK_LT), 1);
    EXPECT_EQ(NodeValuesEqual(*interp_, Node(kTitle1), Node(kTitle3), XV_TEXT, XV_TEXT), 1);
    EXPECT_EQ(NodeValuesEqual(*interp_, Node(kPrice3), Node(kPrice3), XV_TEXT, XV_TEXT), 0);
    EXPECT_EQ(NodeValuesEqual(*interp_, Node(kPrice3), Node(kPrice3), XV_NODE_ID, XV_NODE_ID), 1);
}

TEST_P(NodeAccessTest, DoublesOfDifferentValuesAreNotEqual) {
    XmlFixtureTable pair = MakeXmlDocument(instance_.get(), Shared(), "PAIR",
                                           {{1, "r"}, {2, "v", false, "1.5"}, {2, "v", false, "2.5"}});
    EXPECT_EQ(NodeValuesEqual(*interp_, pair.Nodes[1], pair.Nodes[2], XV_DOUBLE, XV_DOUBLE), 0);
    EXPECT_EQ(CompareNodeValues(*interp_, pair.Nodes[1], pair.Nodes[2], XV_DOUBLE, XV_DOUBLE, TK_LT), 1);
}

TEST_P(NodeAccessTest, QuantifiedComparisonsWithSubselectRows) {
    // Subselects over the K column of SQL tables: {2, 10}, {} and {NULL, 2}.
    TableDescriptor* full = MakeTable("FULL");
    TableDescriptor* empty = MakeTable("EMPTY");
    TableDescriptor* nulls = MakeTable("NULLS");
    InsertAll(full, {Row{1, 2}, Row{2, 10}});
    InsertAll(nulls, {Row{1}, Row{2, 2}});
    // The programs keep the records their words point at.
    std::vector<Program> programs;
    auto subselectOf = [&programs](TableDescriptor* t) {
        Program p(1);
        p.From({t}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t, kK, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        programs.push_back(p);
        return p.Terminated();
    };
    std::vector<uintptr_t> fullCode = subselectOf(full), emptyCode = subselectOf(empty), nullCode = subselectOf(nulls);
    auto record = [](const std::vector<uintptr_t>& code, int32_t type) {
        TokenRecord t{};
        t.Type = type;
        t.SubselectCode = code.data();
        return t;
    };
    const std::string price = Step({"book", "price"});
    TokenRecord path = PathOperand(doc_.Table, 0, 0, price.c_str());
    Collect(kLib, {&path});  // the prices 10 and 2.5 (and a NULL one)

    struct Case {
        const char* what;
        const std::vector<uintptr_t>* code;
        uint32_t quantifier;
        int32_t op;
        int32_t expected;
    } cases[] = {
        // As integers the prices read 10 and 2 ("2.5" up to its first other byte).
        {"price = ALL {2, 10}", &fullCode, OP_ALL, TK_EQ, 1},
        {"price > ALL {2, 10}", &fullCode, OP_ALL, TK_GT, 0},
        {"price >= ALL {2, 10}", &fullCode, OP_ALL, TK_GE, 1},
        {"price > ANY {2, 10}", &fullCode, OP_ANY, TK_GT, 1},
        {"price < ANY {2, 10}", &fullCode, OP_ANY, TK_LT, 1},
        {"price = last row 10, no quantifier", &fullCode, 0, TK_EQ, 1},
        {"ALL over no rows", &emptyCode, OP_ALL, TK_EQ, 0},
        {"ANY over no rows", &emptyCode, OP_ANY, TK_EQ, 0},
        {"no quantifier over no rows", &emptyCode, 0, TK_EQ, 0},
        {"ALL meets a NULL row", &nullCode, OP_ALL, TK_GE, 0},
        {"ANY skips a NULL row", &nullCode, OP_ANY, TK_LT, 0},
        {"ANY skips a NULL row, then holds", &nullCode, OP_ANY, TK_GT, 1},
    };
    for (const Case& c : cases) {
        TokenRecord sub = record(*c.code, TK_CORRELATED_SUBSELECT);
        interp_->Subselects.PendingQuantifier = c.quantifier;
        EXPECT_EQ(CompareNodesWithSubselect(*interp_, XV_INTEGER, sub, c.op), c.expected) << c.what;
        EXPECT_EQ(interp_->RunError, 0u) << c.what;
        EXPECT_EQ(interp_->Subselects.PendingQuantifier, 0u) << c.what;
    }
    // The subselect on the left: ALL {2, 10} <= price holds for 10.
    TokenRecord sub = record(fullCode, TK_CORRELATED_SUBSELECT);
    interp_->Subselects.PendingQuantifier = OP_ALL;
    EXPECT_EQ(CompareSubselectWithNodes(*interp_, XV_INTEGER, sub, TK_LE), 1);
    // A failing subselect run (a count without its path operand) passes its error on.
    Program broken(1);
    broken.From({full}).Op(OP_PATH_COUNT).Op(OP_END);
    std::vector<uintptr_t> brokenCode = broken.Terminated();
    TokenRecord failing = record(brokenCode, TK_CORRELATED_SUBSELECT);
    EXPECT_EQ(CompareNodesWithSubselect(*interp_, XV_INTEGER, failing, TK_EQ), 0);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);
    ReleaseSubselectCaches(*interp_);
}

TEST_P(NodeAccessTest, SubtreesAreDuplicatesOnlyWhenTheirRowsAgree) {
    // Three forms of <a> and texts whose hashes collide ("Aa" and "BB").
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "TREES",
                                        {{1, "r"},
                                         {2, "a"}, {3, "b"}, {3, "c"},            // 1: <a><b/><c/></a>
                                         {2, "a"}, {3, "b"}, {4, "c"},            // 4: <a><b><c/></b></a>
                                         {2, "a"}, {3, "b"}, {3, "c"},            // 7: as 1
                                         {2, "a", false, "Aa"},                   // 10
                                         {2, "a", false, "BB"},                   // 11
                                         {2, "a", false, "Aa"},                   // 12
                                         {2, "a"}, {2, "x", true, "1"},           // 13: <a x="1"/>
                                         {2, "a"}, {3, "x", false, "1"}});        // 15: <a><x>1</x></a>
    struct Case {
        size_t node;
        bool duplicate;
    } cases[] = {{1, false}, {4, false}, {7, true}, {10, false}, {11, false}, {12, true}, {13, false}, {15, false}};
    SeenSet seen{};
    for (const Case& c : cases)
        EXPECT_EQ(SeenSetAddSubtree(t.Table, t.Nodes[c.node], &seen), c.duplicate) << c.node;
    FreeSeenSet(&seen);

    SeenSet words{}, texts{};
    EXPECT_FALSE(SeenSetAddWord(7, &words));
    EXPECT_TRUE(SeenSetAddWord(7, &words));
    EXPECT_FALSE(SeenSetAddWord(7 + (uint64_t{1} << 32), &words));
    EXPECT_FALSE(SeenSetAddString("ab", 2, &texts));
    EXPECT_FALSE(SeenSetAddString("abc", 2 + 1, &texts));
    EXPECT_TRUE(SeenSetAddString("abx", 2, &texts));
    FreeSeenSet(&words);
    FreeSeenSet(&texts);
}

INSTANTIATE_TEST_SUITE_P(Stores, NodeAccessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
