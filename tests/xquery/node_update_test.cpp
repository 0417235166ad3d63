// The node update handlers DELETE, REPLACE of values and attributes and INSERT of an
// attribute on hand-built FOR statements, in the local and the shared store: which rows
// remain and how they are numbered, each node edited once however many tuples name it (cross
// products whose repeats are not next to each other), values written by their own kind, and
// refusals that leave the table as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>

#include "util/date_parse.h"
#include "util/error_messages.h"
#include "xquery/node_update_fixture.h"

namespace qarn {
namespace {

using namespace test;

// <lib>
//   <book id="1"><title>A</title><price>10</price></book>
//   <book id="2"><title>B</title><price>2.5</price></book>
//   <book><title>C</title><price/></book>
// </lib>
const std::vector<XmlNode> kLibrary = {
    {1, "lib"},
    {2, "book"}, {2, "id", true, "1"}, {3, "title", false, "A"}, {3, "price", false, "10"},
    {2, "book"}, {2, "id", true, "2"}, {3, "title", false, "B"}, {3, "price", false, "2.5"},
    {2, "book"}, {3, "title", false, "C"}, {3, "price"},
};

class NodeUpdateHandlerTest : public NodeUpdateTest {};

// The value operand of ATTRIBUTE(name, value): the name travels as its path text.
TokenRecord Attribute(const char* name, TokenRecord value) {
    value.PathText = const_cast<char*>(name);
    value.PathLength = static_cast<uint32_t>(std::strlen(name));
    return value;
}

int64_t DateTicks(const char* text) {
    DateTimeText scratch;
    int32_t error = 0;
    return ParseDate(&scratch, text, static_cast<int32_t>(std::strlen(text)), DATE_ORDER_YMD, &error);
}

TEST_P(NodeUpdateHandlerTest, DeleteRemovesEachTargetWithItsSubtreeAndRenumbersItsName) {
    struct Case {
        const char* name;
        std::vector<XmlNode> doc;
        // Builds the statement on the loaded document.
        std::function<void(NodeUpdateTest&, Program&)> statement;
        Lines rows;
        uint32_t affected;
    };
    const std::vector<XmlNode> threeA = {{1, "r"}, {2, "a", false, "1"}, {2, "a", false, "2"}, {3, "k"},
                                         {2, "a", false, "3"}, {2, "b"}};
    const std::vector<Case> cases = {
        {"every book's price", kLibrary,
         [](NodeUpdateTest& t, Program& p) {
             t.For(p, 0, {"book"});
             p.Op(OP_END).Push(t.Path(0, 0, {"price"})).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 lib[1]", "2 book[1]", "2 @id=1", "3 title[1]=A", "2 book[2]", "2 @id=2", "3 title[1]=B", "2 book[3]",
          "3 title[1]=C"},
         3},
        {"an attribute", kLibrary,
         [](NodeUpdateTest& t, Program& p) {
             t.For(p, 0, {"book"});
             p.Op(OP_END).Push(t.Path(0, 0, {"@id"}, kStepAttributesOnly)).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 lib[1]", "2 book[1]", "3 title[1]=A", "3 price[1]=10", "2 book[2]", "3 title[1]=B", "3 price[1]=2.5",
          "2 book[3]", "3 title[1]=C", "3 price[1]"},
         2},
        // for $a in r/a, $k in $a/k delete $a: the second of three a; the others become 1 and 2.
        {"the second of three siblings", threeA,
         [](NodeUpdateTest& t, Program& p) {
             t.For(p, 1, {"a"});
             t.Expand(p, 0, 1, {"k"});
             p.Op(OP_END).Push(PathOperand(t.doc_.Table, 1, 1, "")).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 r[1]", "2 a[1]=1", "2 a[2]=3", "2 b[1]"},
         1},
        // The leaf before the table's last row goes; the last row stays.
        {"the second-to-last row", {{1, "r"}, {2, "a"}, {3, "b"}, {2, "c"}},
         [](NodeUpdateTest& t, Program& p) {
             t.For(p, 0, {"a"});
             p.Op(OP_END).Push(t.Path(0, 0, {"b"})).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 r[1]", "2 a[1]", "2 c[1]"},
         1},
        // A node and, through the same path list, its descendant: the subtree goes once.
        {"a node and its descendant", {{1, "r"}, {2, "a", false, "1"}, {3, "a", false, "2"}, {4, "z"}, {2, "z"}},
         [](NodeUpdateTest& t, Program& p) {
             TokenRecord outer = t.Path(0, 0, {"a"});
             TokenRecord inner = t.Path(0, 0, {"a", "a"});
             outer.Flags |= TF_PATH_ALTERNATIVES;
             inner.Flags |= TF_PATH_ALTERNATIVES;
             outer.IntValue = inner.IntValue = 2;
             t.For(p, 0, {});
             p.Op(OP_END).Push(outer).Push(inner).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 r[1]", "2 z[1]"},
         2},
        // for $a in r/a, $b in r/b delete $b: each b is named by tuples that are not next to
        // each other, and is deleted once.
        {"a cross product", {{1, "r"}, {2, "a"}, {2, "b", false, "1"}, {3, "c"}, {2, "a"}, {2, "b", false, "2"}},
         [](NodeUpdateTest& t, Program& p) {
             t.For(p, 1, {"a"});
             t.Expand(p, 0, kUpdateRoot, {"b"});
             p.Op(OP_END).Push(PathOperand(t.doc_.Table, 0, 0, "")).Op(OP_DELETE_NODES).Op(OP_END);
         },
         {"1 r[1]", "2 a[1]", "2 a[2]"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.doc);
        Program p(2);
        p.From({doc_.Table, doc_.Table});
        c.statement(*this, p);
        uint32_t affected = 0;
        EXPECT_EQ(RunUpdate(p, &affected), 0u);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(affected, c.affected);
        EXPECT_EQ(NodeRuleBreak(doc_.Table), "");
    }
}

TEST_P(NodeUpdateHandlerTest, ReplaceWritesTheValueByItsOwnKindOncePerNode) {
    struct Case {
        const char* name;
        TokenRecord value;
        int32_t targetType;
        const char* first;   // the first book's price afterwards
    };
    const std::vector<Case> cases = {
        {"integer", IntValue(-42), XV_INTEGER, "3 price[1]=-42"},
        {"integer into a text target", IntValue(7), XV_TEXT, "3 price[1]=7"},
        {"double", FloatValue(2.5), XV_INTEGER, "3 price[1]=2.500000"},
        {"text into a number target", TextValue("cheap"), XV_DOUBLE, "3 price[1]=cheap"},
        {"boolean", BoolValue(false), XV_BOOLEAN, "3 price[1]=false"},
        {"NULL leaves the node", NullValue(0), XV_TEXT, "3 price[1]=10"},
        {"type 8 sets NULL", TextValue("x"), XV_IS_NULL, "3 price[1]"},
        {"a position target stays", IntValue(1), XV_POSITION, "3 price[1]=10"},
        {"ticks into a date target", IntValue(DateTicks("2024-01-02")), XV_DATE, "3 price[1]=02.01.2024"},
    };
    std::strcpy(instance_->Settings.OutputDateFormat, "DD.MM.YYYY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(kLibrary);
        // for $t in lib/book/title, $b in lib/book replace $b/price with <value>: every price
        // is named by three tuples, none next to another, and written once.
        Program p(2);
        p.From({doc_.Table, doc_.Table});
        For(p, 1, {"book", "title"});
        Expand(p, 0, kUpdateRoot, {"book"});
        p.Op(OP_END).Push(Path(0, 0, {"price"}, 0, c.targetType)).Op(OP_UPDATE_NODE_VALUES);
        p.Push(c.value).Op(OP_END).Op(OP_END);
        const Lines before = Rows();
        uint32_t affected = 0;
        EXPECT_EQ(RunUpdate(p, &affected), 0u);
        const Lines after = Rows();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after[4], c.first);
        EXPECT_EQ(affected, c.value.Type == TK_NULL ? 0u : 3u);
        EXPECT_EQ(NodeRuleBreak(doc_.Table), "");
    }
}

TEST_P(NodeUpdateHandlerTest, ReplaceValueReadsTheTupleItsNodeCameFrom) {
    Load(kLibrary);
    // for $b in lib/book replace $b/price/text() with $b/title/text(): each book's own title.
    Program p(1);
    p.From({doc_.Table});
    For(p, 0, {"book"});
    p.Op(OP_END).Push(Path(0, 0, {"price"})).Op(OP_UPDATE_NODE_VALUES);
    p.Push(Path(0, 0, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END);
    const int64_t idBefore = NodeId(doc_.Nodes[4]);
    EXPECT_EQ(RunUpdate(p), 0u);
    EXPECT_EQ(Rows(), (Lines{"1 lib[1]", "2 book[1]", "2 @id=1", "3 title[1]=A", "3 price[1]=A", "2 book[2]", "2 @id=2",
                             "3 title[1]=B", "3 price[1]=B", "2 book[3]", "3 title[1]=C", "3 price[1]=C"}));
    StoredRow* price = FirstRow(doc_.Table);
    while (price != nullptr && !(NodeLevel(price) == 3 && NodeToken(price) == Id("price"))) price = NextRow(doc_.Table, price);
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(NodeId(price), idBefore);
}

TEST_P(NodeUpdateHandlerTest, AttributeEditsKeepOneAttributePerName) {
    Load(kLibrary);
    const TokenRecord key = Attribute("key", IntValue(5));
    const TokenRecord idName = Attribute("id", TextValue("x"));

    // insert attribute('key', 5) into $b: the new attribute comes first.
    Program insert(1);
    insert.From({doc_.Table});
    For(insert, 0, {"book"});
    insert.Op(OP_END).Push(PathOperand(doc_.Table, 0, 0, "")).Push(key).Op(OP_INSERT_VALUE_NODE).Op(OP_END);
    uint32_t affected = 0;
    EXPECT_EQ(RunUpdate(insert, &affected), 0u);
    EXPECT_EQ(affected, 3u);
    EXPECT_EQ(Rows(), (Lines{"1 lib[1]", "2 book[1]", "2 @key=5", "2 @id=1", "3 title[1]=A", "3 price[1]=10", "2 book[2]",
                             "2 @key=5", "2 @id=2", "3 title[1]=B", "3 price[1]=2.5", "2 book[3]", "2 @key=5",
                             "3 title[1]=C", "3 price[1]"}));
    EXPECT_EQ(NodeRuleBreak(doc_.Table), "");

    // Refusals: each book has key already; the id of a book that has key would become key.
    const Lines before = Rows();
    EXPECT_EQ(RunUpdate(insert), 942u);
    EXPECT_EQ(Rows(), before);
    Program toKey(1);
    toKey.From({doc_.Table});
    For(toKey, 0, {"book"});
    toKey.Op(OP_END).Push(Path(0, 0, {"@id"}, kStepAttributesOnly)).Push(key).Op(OP_REPLACE_WITH_VALUE).Op(OP_END);
    EXPECT_EQ(RunUpdate(toKey), 942u);
    EXPECT_EQ(Rows(), before);

    // replace $b/@key with attribute('id', 'x') where the book has no id: the third book
    // only would keep one id; the first two already have one, so the statement is refused.
    Program clash(1);
    clash.From({doc_.Table});
    For(clash, 0, {"book"});
    clash.Op(OP_END).Push(PathOperand(doc_.Table, 0, 0, Keep(".@" + std::to_string(LookupNodeName(doc_.Table, "key"))),
                                         kStepAttributesOnly)).Push(idName);
    clash.Op(OP_REPLACE_WITH_VALUE).Op(OP_END);
    EXPECT_EQ(RunUpdate(clash), 942u);
    EXPECT_EQ(Rows(), before);

    // replace $b/@id with attribute('ref', 5): the attribute takes the name and the value and
    // keeps its NODEID.
    const TokenRecord ref = Attribute("ref", IntValue(5));
    Program replace(1);
    replace.From({doc_.Table});
    For(replace, 0, {"book"});
    replace.Op(OP_END).Push(Path(0, 0, {"@id"}, kStepAttributesOnly)).Push(ref).Op(OP_REPLACE_WITH_VALUE).Op(OP_END);
    EXPECT_EQ(RunUpdate(replace, &affected), 0u);
    EXPECT_EQ(affected, 2u);
    EXPECT_EQ(Rows(), (Lines{"1 lib[1]", "2 book[1]", "2 @key=5", "2 @ref=5", "3 title[1]=A", "3 price[1]=10", "2 book[2]",
                             "2 @key=5", "2 @ref=5", "3 title[1]=B", "3 price[1]=2.5", "2 book[3]", "2 @key=5",
                             "3 title[1]=C", "3 price[1]"}));
    EXPECT_EQ(NodeRuleBreak(doc_.Table), "");
}

// The PATH of the first node row that its PATH or TOKEN key does not find, or "".
std::string RowWithoutKey(const TableDescriptor* table) {
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        if (NodeLevel(row) == 0) continue;
        uint32_t length = 0;
        const char* path = NodePath(row, &length);
        TokenRecord pathValue = TextValue(path);
        pathValue.Length = length;
        for (const auto& [column, value] : {std::pair{XML_PATH, pathValue}, std::pair{XML_TOKEN, IntValue(NodeToken(row))}}) {
            uint32_t count = 0;
            int error = 0;
            StoredRow** rows = LookupIndexRows(table, column, ProbeOf(value), &count, &error);
            bool found = false;
            for (uint32_t i = 0; i < count; ++i) found = found || rows[i] == row;
            LocalStoreFree(rows);
            if (!found) return std::string(path, length);
        }
    }
    return "";
}

TEST_P(NodeUpdateHandlerTest, KeysAndFlagAreBackAfterEveryStatementFailedOrNot) {
    Load(kLibrary);
    doc_.Table->KindFlags |= TABLE_KIND_PERSISTENT_XML;
    Program p(1);
    p.From({doc_.Table});
    For(p, 0, {"book"});
    p.Op(OP_END).Push(PathOperand(doc_.Table, 0, 0, "")).Push(Attribute("key", TextValue("v"))).Op(OP_INSERT_VALUE_NODE);
    p.Op(OP_END);
    EXPECT_EQ(RunUpdate(p), 0u);
    EXPECT_EQ(RowWithoutKey(doc_.Table), "");
    EXPECT_NE(doc_.Table->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);

    // replace $b/@key/name() with 'id': the last book takes it; the second has an id already,
    // so the statement stops there, with the edit before it made.
    const std::string key = ".@" + std::to_string(LookupNodeName(doc_.Table, "key"));
    Program rename(1);
    rename.From({doc_.Table});
    For(rename, 0, {"book"});
    rename.Op(OP_END).Push(PathOperand(doc_.Table, 0, 0, Keep(key), kStepAttributesOnly, XV_NAME));
    rename.Op(OP_UPDATE_NODE_VALUES).Push(TextValue("id")).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunUpdate(rename), 942u);
    EXPECT_EQ(Rows(), (Lines{"1 lib[1]", "2 book[1]", "2 @key=v", "2 @id=1", "3 title[1]=A", "3 price[1]=10", "2 book[2]",
                             "2 @key=v", "2 @id=2", "3 title[1]=B", "3 price[1]=2.5", "2 book[3]", "2 @id=v",
                             "3 title[1]=C", "3 price[1]"}));
    EXPECT_EQ(RowWithoutKey(doc_.Table), "");
    EXPECT_NE(doc_.Table->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
}

TEST_P(NodeUpdateHandlerTest, AnAttributeWhosePathWouldPassTheIndexLimitIsRefused) {
    // A chain of a elements whose deepest PATH ("1.1. ... .1") fits the index and leaves no
    // room for ".@2".
    std::vector<XmlNode> chain;
    Load({{1, "a"}});
    const uint32_t limit = NodePathLimit(doc_.Table);
    const int64_t depth = (limit + 1) / 2;
    for (int64_t level = 1; level <= depth; ++level) chain.push_back({level, "a"});
    Load(chain);
    ASSERT_EQ(NodePathLimit(doc_.Table), limit);
    // for $a in a (the document element) insert attribute('c', 2) into the a at the bottom
    std::string step;
    for (int64_t level = 2; level <= depth; ++level) step += ".1";
    Program p(1);
    p.From({doc_.Table});
    For(p, 0, {});
    p.Op(OP_END).Push(PathOperand(doc_.Table, 0, 0, Keep(step))).Push(Attribute("c", IntValue(2)));
    p.Op(OP_INSERT_VALUE_NODE).Op(OP_END);
    const Lines before = Rows();
    EXPECT_EQ(RunUpdate(p), 940u);
    EXPECT_EQ(Rows(), before);
}

TEST_P(NodeUpdateHandlerTest, DocumentInsertsAppendAndDeleteFromEmptiesTheTable) {
    Load({{1, "doc"}, {2, "x", false, "1"}});
    TokenRecord table{};
    table.Type = TK_IDENTIFIER;
    table.Descriptor = doc_.Table;
    auto insert = [&](const char* text) {
        Program p(0);
        p.Push(TextValue(text)).Push(table).Op(OP_INSERT_XML_TEXT).Op(OP_END);
        return RunUpdate(p);
    };
    // Numbering starts anew with each statement: each new doc is POSITION 1 as well.
    EXPECT_EQ(insert("<doc a='1'><x>2</x></doc>"), 0u);
    EXPECT_EQ(insert("<doc><y/></doc>"), 0u);
    const Lines loaded = {"1 doc[1]", "2 x[1]=1", "1 doc[1]", "1 @a=1", "2 x[1]=2", "1 doc[1]", "2 y[1]"};
    EXPECT_EQ(Rows(), loaded);
    // A text that does not parse takes back what it added: the error of the parser's
    // message band, and the table as it was.
    const uint32_t rows = doc_.Table->Committed.Count;
    EXPECT_EQ(insert("<doc><z>1</z><q></doc>"), 1011u);
    EXPECT_EQ(insert(""), 1007u);
    EXPECT_EQ(insert("<doc/><doc/>"), 1013u);
    EXPECT_EQ(Rows(), loaded);
    EXPECT_EQ(doc_.Table->Committed.Count, rows);

    // DELETE FROM counts every row it removes, the name rows included.
    Program truncate(0);
    truncate.Push(table).Op(OP_TRUNCATE_XML_TABLE).Op(OP_END);
    uint32_t affected = 0;
    EXPECT_EQ(RunUpdate(truncate, &affected), 0u);
    EXPECT_EQ(affected, rows);
    EXPECT_EQ(doc_.Table->Committed.Count, 0u);
    EXPECT_EQ(insert("<doc><x>3</x></doc>"), 0u);
    EXPECT_EQ(Rows(), (Lines{"1 doc[1]", "2 x[1]=3"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, NodeUpdateHandlerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
