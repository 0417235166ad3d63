// FLWOR tuples and RETURN results on hand-built programs over a node table in the local and the
// shared store: the tuple list and its expansion (cross products in order, a variable without
// nodes, a LET per tuple, a LET node sequence as a context), duplicate nodes, the LET
// aggregates, and the RETURN items and finishing functions (string values, XML texts with and
// without escapes, names, concatenation, subselect values, distinct rows with NULLs, group
// functions on number and text columns in one- and two-item returns).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "builder/code_builder.h"
#include "interp/interp_fixture.h"
#include "parser/opcode_table.h"
#include "util/error_messages.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;
using Rows = std::vector<std::string>;

// <lib>
//   <book id="1"><title>A</title><price>10</price><when>2024-01-02</when></book>
//   <book id="2"><title>B &amp; C</title><price>2.5</price><when>soon</when></book>
//   <book><title>A</title><price/></book>
// </lib>
const std::vector<XmlNode> kLibrary = {
    {1, "lib"},
    {2, "book"}, {2, "id", true, "1"}, {3, "title", false, "A"}, {3, "price", false, "10"}, {3, "when", false, "2024-01-02"},
    {2, "book"}, {2, "id", true, "2"}, {3, "title", false, "B & C"}, {3, "price", false, "2.5"}, {3, "when", false, "soon"},
    {2, "book"}, {3, "title", false, "A"}, {3, "price"},
};

// The statement's context node (the document element) stands at an enclosing statement's row
// that no slot of the hand-built programs writes.
constexpr int32_t kRoot = -static_cast<int32_t>(kMaxTableSlots);

class FlworReturnTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        doc_ = MakeXmlDocument(instance_.get(), Shared(), "LIB", kLibrary);
        ASSERT_NE(doc_.Table, nullptr);
        outer_[0] = doc_.Nodes[0];
    }
    std::string Step(std::initializer_list<const char*> names) const {
        std::string s;
        for (const char* n : names) s += n[0] == '@' ? ".@" + std::to_string(doc_.Ids.at(n + 1)) : "." + std::to_string(doc_.Ids.at(n));
        return s;
    }
    // Texts kept for path records, which point at them.
    const char* Keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }
    TokenRecord Path(int32_t slot, int32_t context, std::initializer_list<const char*> names, int32_t kind = 0) {
        return PathOperand(doc_.Table, slot, context, Keep(Step(names)), kind);
    }
    TokenRecord Variable(int32_t slot, TableDescriptor* let = nullptr) const {
        TokenRecord v{};
        v.Type = TK_IDENTIFIER;
        v.Slot = slot;
        v.Descriptor = doc_.Table;
        v.LetTable = let;
        if (let != nullptr) v.Flags |= TF_LET_VARIABLE;
        return v;
    }
    // "for $b in lib/book" as the statement's first binding, in slot s.
    void ForBooks(Program& p, int32_t s) {
        p.Push(Path(s, kRoot, {"book"}, kStepElementsOnly)).Op(OP_BIND_PATH_NODES);
        p.Push(Variable(s)).Op(OP_BEGIN_TUPLE_LIST);
    }
    // The cells of every row, "|" between columns, NULL as "-", each number by its column's type.
    Rows Cells(RowSet* set) {
        Rows rows;
        if (set == nullptr) return {"no result"};
        CursorPlace previous = AttachCursor(instance_.get(), set);
        for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
            instance_->Results.Row = node;
            std::string row;
            for (int32_t c = 0; c < set->ColumnCount; ++c) {
                if (c > 0) row += "|";
                if (ReadIsNull(instance_.get(), c)) {
                    row += "-";
                } else if (set->ColumnTypes[c] == TK_INTEGER_LITERAL) {
                    row += std::to_string(ReadInt64(instance_.get(), c));
                } else if (set->ColumnTypes[c] == TK_FLOAT_LITERAL) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%g", ReadDouble(instance_.get(), c));
                    row += text;
                } else {
                    uint32_t length = 0;
                    const char* text = ReadText(instance_.get(), c, &length);
                    row += std::string(text, length);
                }
            }
            rows.push_back(row);
        }
        DetachCursor(instance_.get(), previous);
        return rows;
    }
    Rows RunRows(const Program& p, uint32_t* error) {
        RowSet* set = Run(p, error, outer_);
        Rows rows = Cells(set);
        if (set != nullptr) {
            rows.insert(rows.begin(), Types(set));
            FreeRowSet(set);
        }
        return rows;
    }
    static std::string Types(const RowSet* set) {
        std::string types;
        for (int32_t c = 0; c < set->ColumnCount; ++c)
            types += set->ColumnTypes[c] == TK_INTEGER_LITERAL ? "i" : set->ColumnTypes[c] == TK_FLOAT_LITERAL ? "f" : "s";
        return types;
    }

    XmlFixtureTable doc_;
    StoredRow* outer_[kMaxTableSlots] = {};
    std::deque<std::string> texts_;
};

TEST_P(FlworReturnTest, TuplesExpandInOrderAndDropWhatBindsNothing) {
    uint32_t error = 0;
    // for $b in lib/book return $b/title
    Program one(1);
    one.From({doc_.Table});
    ForBooks(one, 0);
    one.Op(OP_RETURN_ROWS).Push(Path(0, 0, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(one, &error), (Rows{"s", "A", "B & C", "A"}));
    EXPECT_EQ(error, 0u);

    // for $b in lib/book, $p in lib/book/price return ($b/title, $p): each book with each price,
    // the books in order and each one's prices in order; a price without text is NULL.
    Program cross(2);
    cross.From({doc_.Table, doc_.Table});
    ForBooks(cross, 1);
    cross.Push(Variable(0)).Op(OP_FOR_EXPAND).Push(Path(0, kRoot, {"book", "price"})).Op(OP_BIND_PATH_NODES).Op(OP_END);
    cross.Op(OP_RETURN_ROWS).Push(PathOperand(doc_.Table, 0, 0, "")).Op(OP_PATH_STRING_VALUE);
    cross.Push(Path(1, 1, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(cross, &error), (Rows{"ss", "A|10", "A|2.5", "A|-", "B & C|10", "B & C|2.5", "B & C|-",
                                            "A|10", "A|2.5", "A|-"}));
    EXPECT_EQ(error, 0u);

    // for $b in lib/book, $w in $b/when: the third book has no when, so no tuple.
    Program dependent(2);
    dependent.From({doc_.Table, doc_.Table});
    ForBooks(dependent, 1);
    dependent.Push(Variable(0)).Op(OP_FOR_EXPAND).Push(Path(0, 1, {"when"})).Op(OP_BIND_PATH_NODES).Op(OP_END);
    dependent.Op(OP_RETURN_ROWS).Push(PathOperand(doc_.Table, 0, 0, "")).Op(OP_PATH_STRING_VALUE);
    dependent.Push(Path(1, 1, {"@id"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(dependent, &error), (Rows{"ss", "1|2024-01-02", "2|soon"}));

    // A first variable without nodes: no tuple, an empty result with no columns.
    Program none(2);
    none.From({doc_.Table, doc_.Table});
    none.Push(Path(1, kRoot, {"when"})).Op(OP_BIND_PATH_NODES).Push(Variable(1)).Op(OP_BEGIN_TUPLE_LIST);
    none.Push(Variable(0)).Op(OP_FOR_EXPAND).Push(Path(0, 1, {"title"})).Op(OP_BIND_PATH_NODES).Op(OP_END);
    none.Op(OP_RETURN_ROWS).Push(Path(1, 1, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(none, &error), (Rows{""}));
    EXPECT_EQ(error, 0u);

    // An expansion without a tuple list fails with 816, leaving nothing behind.
    const uint32_t before = LocalInUse();
    Program orphan(1);
    orphan.From({doc_.Table}).Push(Variable(0)).Op(OP_FOR_EXPAND).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(orphan, &error), (Rows{"no result"}));
    EXPECT_EQ(error, 816u);
    EXPECT_EQ(LocalInUse(), before);
}

TEST_P(FlworReturnTest, DuplicateNodesGoByValueNameOrSubtree) {
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "DUPS",
                                        {{1, "r"},
                                         {2, "v", false, "x"}, {2, "v"}, {2, "w", false, "x"}, {2, "v"},
                                         {2, "w", false, "y"}, {3, "u", false, "1"},
                                         {2, "w", false, "y"}, {3, "u", false, "1"}});
    outer_[0] = t.Nodes[0];
    uint32_t error = 0;
    struct Case {
        const char* what;
        uint32_t flags;
        Rows expected;
    } cases[] = {
        {"by VALUE: one x, one NULL, one y", 0, {"s", "x", "-", "y"}},
        {"by name: one v, one w", TF_PATH_NAME, {"s", "x", "x"}},
        {"by subtree: the second w with its u goes", TF_PATH_NODE, {"s", "x", "-", "x", "y"}},
    };
    for (const Case& c : cases) {
        // r/(v|w): two alternatives, the path operand pushed last.
        TokenRecord v = PathOperand(t.Table, 0, kRoot, Keep("." + std::to_string(t.Ids.at("v"))));
        TokenRecord w = PathOperand(t.Table, 0, kRoot, Keep("." + std::to_string(t.Ids.at("w"))));
        for (TokenRecord* r : {&v, &w}) {
            r->Flags |= TF_PATH_ALTERNATIVES;
            r->IntValue = 2;
        }
        TokenRecord var = Variable(0);
        var.Descriptor = t.Table;
        var.Flags = c.flags;
        Program p(1);
        p.From({t.Table}).Push(v).Push(w).Op(OP_BIND_PATH_NODES).Push(var).Op(OP_DISTINCT_SLOT_NODES);
        p.Push(var).Op(OP_BEGIN_TUPLE_LIST);
        p.Op(OP_RETURN_ROWS).Push(PathOperand(t.Table, 0, 0, "")).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
        EXPECT_EQ(RunRows(p, &error), c.expected) << c.what;
    }
}

TEST_P(FlworReturnTest, LetAggregatesStoreOneValueOfTheirKind) {
    uint32_t error = 0;
    struct Case {
        const char* what;
        uintptr_t opcode;
        int32_t type;
        uint32_t flags;
        bool doubles;
        std::initializer_list<const char*> path;
        const char* expected;
    } cases[] = {
        {"count of three prices", OP_LET_COUNT, XV_TEXT, 0, false, {"book", "price"}, "i|3"},
        {"count of text(): those with a value", OP_LET_COUNT, XV_TEXT, TF_PATH_TEXT, false, {"book", "price"}, "i|2"},
        {"count of nothing", OP_LET_COUNT, XV_TEXT, 0, false, {"when", "price"}, "i|0"},
        {"sum as doubles", OP_LET_SUM, XV_DOUBLE, 0, true, {"book", "price"}, "f|12.5"},
        {"sum as integers", OP_LET_SUM, XV_INTEGER, TF_PATH_NUMBER, false, {"book", "price"}, "i|12"},
        {"sum of positions", OP_LET_SUM, XV_POSITION, TF_PATH_POSITION, false, {"book"}, "i|6"},
        {"avg over the two values", OP_LET_AVG, XV_DOUBLE, 0, true, {"book", "price"}, "f|6.25"},
        {"avg of nothing is 0", OP_LET_AVG, XV_DOUBLE, 0, true, {"when", "price"}, "f|0"},
        {"min", OP_LET_MIN, XV_DOUBLE, 0, true, {"book", "price"}, "f|2.5"},
        {"max", OP_LET_MAX, XV_DOUBLE, 0, true, {"book", "price"}, "f|10"},
        {"max of integers", OP_LET_MAX, XV_INTEGER, TF_PATH_NUMBER, false, {"book", "@id"}, "i|2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "LET" + std::to_string(n++);
        TableDescriptor* let = MakeLetTable(name.c_str(), c.doubles);
        TokenRecord v = Variable(0, let);
        v.DeclaredType = c.type;
        v.Flags |= c.flags;
        TokenRecord value = v;
        value.Descriptor = let;
        Program p(1);
        p.From({let}).Push(Path(0, kRoot, c.path)).Op(OP_BIND_PATH_NODES).Push(v).Op(c.opcode);
        p.Push(v).Op(OP_BEGIN_TUPLE_LIST);
        p.Op(OP_RETURN_ROWS).Push(value).Op(OP_LET_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
        Rows rows = RunRows(p, &error);
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_EQ(rows[0] + "|" + rows[1], c.expected) << c.what;
        EXPECT_EQ(error, 0u) << c.what;
    }

    // Integer sums wrap as the engine's 64-bit sums do, without overflowing.
    XmlFixtureTable big = MakeXmlDocument(instance_.get(), Shared(), "BIG",
                                          {{1, "r"}, {2, "v", false, "9223372036854775807"}, {2, "v", false, "1"}});
    outer_[0] = big.Nodes[0];
    TableDescriptor* sums = MakeLetTable("LETWRAP", false);
    TokenRecord wrap = Variable(0, sums);
    wrap.DeclaredType = XV_INTEGER;
    Program sum(1);
    sum.From({sums}).Push(PathOperand(big.Table, 0, kRoot, Keep("." + std::to_string(big.Ids.at("v")))));
    sum.Op(OP_BIND_PATH_NODES).Push(wrap).Op(OP_LET_SUM).Push(wrap).Op(OP_BEGIN_TUPLE_LIST);
    sum.Op(OP_RETURN_ROWS).Push(wrap).Op(OP_LET_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    EXPECT_EQ(RunRows(sum, &error), (Rows{"i", "-9223372036854775808"}));
    outer_[0] = doc_.Nodes[0];

    // A date that does not convert stops the run with its parse error.
    TableDescriptor* let = MakeLetTable("LETDATE", false);
    TokenRecord v = Variable(0, let);
    v.DeclaredType = XV_DATE;
    Program p(1);
    p.From({let}).Push(Path(0, kRoot, {"book", "when"})).Op(OP_BIND_PATH_NODES).Push(v).Op(OP_LET_MAX);
    p.Push(v).Op(OP_BEGIN_TUPLE_LIST).Op(OP_END);
    EXPECT_EQ(RunRows(p, &error), (Rows{"no result"}));
    EXPECT_GE(error, 170u);
    EXPECT_LE(error, 180u);
}

TEST_P(FlworReturnTest, LetPerTupleAndGroupFunctionsOnTheFirstRow) {
    // for $b in lib/book let $n := count($b/*) return ($n) or ($b/title, $n): the elements
    // under each book are 3, 3 and 2.
    uint32_t error = 0;
    struct Case {
        const char* what;
        uintptr_t opcode;  // 0: none
        bool twoItems;
        Rows expected;
    } cases[] = {
        {"plain", 0, false, {"i", "3", "3", "2"}},
        {"count", OP_RESULT_COUNT, false, {"i", "3", "3", "2"}},
        {"sum", OP_RESULT_SUM, false, {"i", "8", "3", "2"}},
        {"avg, truncated in an integer column", OP_RESULT_AVG, false, {"i", "2", "3", "2"}},
        {"min", OP_RESULT_MIN, false, {"i", "2", "3", "2"}},
        {"max", OP_RESULT_MAX, false, {"i", "3", "3", "2"}},
        // Two items: the group function names the item counted from the last, so count() of
        // the first item (a text column) writes the count there, as text.
        {"count of the first of two items", OP_RESULT_COUNT, true, {"si", "3|3", "B & C|3", "A|2"}},
        {"sum of a text column leaves it", OP_RESULT_SUM, true, {"si", "A|3", "B & C|3", "A|2"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "PER" + std::to_string(n++);
        TableDescriptor* let = MakeLetTable(name.c_str(), false);
        TokenRecord v = Variable(0, let);
        v.DeclaredType = XV_INTEGER;
        TokenRecord children = PathOperand(doc_.Table, 0, 1, Keep(".*"), kStepElementsOnly);
        children.Flags |= TF_PATH_WILDCARD;
        Program p(2);
        p.From({let, doc_.Table});
        ForBooks(p, 1);
        p.Push(v).Op(OP_FOR_EXPAND).Push(children).Op(OP_BIND_PATH_NODES).Push(v).Op(OP_LET_COUNT).Op(OP_END);
        p.Op(OP_RETURN_ROWS).Push(v).Op(OP_LET_VALUE);
        if (c.twoItems) p.Push(Path(1, 1, {"title"})).Op(OP_PATH_STRING_VALUE);
        p.Op(OP_END);
        if (c.opcode != 0) p.PushWord(c.twoItems ? 1 : 0).Op(c.opcode);
        p.Op(OP_END).Op(OP_END);
        EXPECT_EQ(RunRows(p, &error), c.expected) << c.what;
        EXPECT_EQ(error, 0u) << c.what;
    }
}

TEST_P(FlworReturnTest, DistinctResultRowsKeepOneRowPerKeyNullsIncluded) {
    // for $b in lib/book, $p in lib/book/price return ($b/title, $p)
    auto program = [&](uintptr_t distinctWord, bool distinct) {
        Program p(2);
        p.From({doc_.Table, doc_.Table});
        ForBooks(p, 1);
        p.Push(Variable(0)).Op(OP_FOR_EXPAND).Push(Path(0, kRoot, {"book", "price"})).Op(OP_BIND_PATH_NODES).Op(OP_END);
        p.Op(OP_RETURN_ROWS).Push(PathOperand(doc_.Table, 0, 0, "")).Op(OP_PATH_STRING_VALUE);
        p.Push(Path(1, 1, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END);
        if (distinct) {
            if (distinctWord != 0) p.PushWord(distinctWord);
            p.Op(OP_DISTINCT_RESULT_ROWS);
        }
        p.Op(OP_END).Op(OP_END);
        return p;
    };
    auto sorted = [](Rows rows) {
        std::sort(rows.begin() + 1, rows.end());
        return rows;
    };
    uint32_t error = 0;
    // Whole rows: the two books titled A give the same three rows.
    EXPECT_EQ(sorted(RunRows(program(0, true), &error)),
              (Rows{"ss", "A|-", "A|10", "A|2.5", "B & C|-", "B & C|10", "B & C|2.5"}));
    // The item's distinct names it from the last, from 1: 2 is the title, 1 the price (with
    // its NULL kept once).
    Rows titles = sorted(RunRows(program(2, true), &error));
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[1].substr(0, 2), "A|");
    EXPECT_EQ(titles[2].substr(0, 6), "B & C|");
    Rows prices = RunRows(program(1, true), &error);
    ASSERT_EQ(prices.size(), 4u);
    for (const std::string& row : Rows(prices.begin() + 1, prices.end())) {
        const std::string price = row.substr(row.find('|') + 1);
        EXPECT_TRUE(price == "10" || price == "2.5" || price == "-") << row;
    }
    EXPECT_EQ(error, 0u);
    // A column number past the columns is refused.
    EXPECT_EQ(RunRows(program(3, true), &error), (Rows{"no result"}));
    EXPECT_EQ(error, ERR_INTERPRETER_OPERAND);
}

// Columns the RETURN makes for its ORDER BY alone, counted before OP_RETURN_ROWS: the rows are
// sorted by them, no DISTINCT over all columns compares them, and the result ends without them.
TEST_P(FlworReturnTest, SortColumnsAreReadByTheSortAlone) {
    // for $b in lib/book return $b/title order by $b/price/real(), with or without DISTINCT.
    auto program = [&](bool distinct) {
        Program p(1);
        p.From({doc_.Table});
        ForBooks(p, 0);
        TokenRecord price = Path(0, 0, {"price"});
        price.DeclaredType = XV_DOUBLE;
        TokenRecord key{};
        key.Type = TK_INTEGER_LITERAL;
        key.IntValue = 2;
        key.Flags = TF_ASCENDING;
        p.PushWord(1).Op(OP_RETURN_ROWS).Push(price).Op(OP_PATH_VALUE);
        p.Push(Path(0, 0, {"title"})).Op(OP_PATH_STRING_VALUE).Op(OP_END);
        if (distinct) p.Op(OP_DISTINCT_RESULT_ROWS);
        p.Push(key).Op(OP_ORDER_BY).Op(OP_END).Op(OP_END);
        return p;
    };
    uint32_t error = 0;
    // The price without text sorts as 0.
    EXPECT_EQ(RunRows(program(false), &error), (Rows{"s", "A", "B & C", "A"}));
    EXPECT_EQ(error, 0u);
    // The two books titled A are one row, whatever their prices.
    EXPECT_EQ(RunRows(program(true), &error), (Rows{"s", "B & C", "A"}));
    EXPECT_EQ(error, 0u);
}

TEST_P(FlworReturnTest, ReturnColumnsHaveEmptyNames) {
    // Sets of an earlier statement left their column names in the memory this run's sets take.
    std::vector<RowSet*> earlier;
    for (int i = 0; i < 8; ++i) {
        RowSet* set = NewRowSet();
        ASSERT_NE(set, nullptr);
        std::memset(set->ColumnNames, 'x', sizeof set->ColumnNames);
        earlier.push_back(set);
    }
    for (RowSet* set : earlier) FreeRowSet(set);
    // for $b in lib/book return ($b/title, $b/price)
    Program p(1);
    p.From({doc_.Table});
    ForBooks(p, 0);
    p.Op(OP_RETURN_ROWS).Push(Path(0, 0, {"title"})).Op(OP_PATH_STRING_VALUE);
    p.Push(Path(0, 0, {"price"})).Op(OP_PATH_STRING_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
    uint32_t error = 0;
    RowSet* set = Run(p, &error, outer_);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(set->ColumnCount, 2);
    for (int32_t c = 0; c < set->ColumnCount; ++c) EXPECT_EQ(set->ColumnNames[c][0], 0) << c;
    FreeRowSet(set);
}

TEST_P(FlworReturnTest, ItemTextsNamesAndConcatenation) {
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "NEST",
                                        {{1, "r"}, {2, "a", false, "t<"}, {2, "k", true, "\"q\""}, {3, "b", false, "u"},
                                         {3, "c"}, {2, "a", false, "t<"}, {2, "k", true, "\"q\""}, {3, "b", false, "u"},
                                         {3, "c"}});
    outer_[0] = t.Nodes[0];
    auto itemOf = [&](TokenRecord item, uintptr_t opcode) {
        Program p(1);
        TokenRecord bind = PathOperand(t.Table, 0, kRoot, Keep("." + std::to_string(t.Ids.at("a"))));
        p.From({t.Table}).Push(bind).Op(OP_BIND_PATH_NODES).Push(Variable(0)).Op(OP_BEGIN_TUPLE_LIST);
        p.Op(OP_RETURN_ROWS).Push(item).Op(opcode).Op(OP_END).Op(OP_END).Op(OP_END);
        return p;
    };
    TokenRecord self = PathOperand(t.Table, 0, 0, "");
    uint32_t error = 0;
    // The XML text of a node: start tag with its attributes, its text, children, no short form.
    instance_->SetXmlFormat(0);
    EXPECT_EQ(RunRows(itemOf(self, OP_PATH_TO_XML_TEXT), &error),
              (Rows{"s", "<a k=\"\"q\"\">t<<b>u</b><c></c></a>", "<a k=\"\"q\"\">t<<b>u</b><c></c></a>"}));
    instance_->SetXmlFormat(2);
    EXPECT_EQ(RunRows(itemOf(self, OP_PATH_TO_XML_TEXT), &error),
              (Rows{"s", "<a k=\"&quot;q&quot;\">t&lt;<b>u</b><c></c></a>", "<a k=\"&quot;q&quot;\">t&lt;<b>u</b><c></c></a>"}));
    // The string value stays unescaped.
    EXPECT_EQ(RunRows(itemOf(self, OP_PATH_STRING_VALUE), &error), (Rows{"s", "t<", "t<"}));
    // Attributes are written as name="value"; several nodes follow each other, and the
    // distinct flag takes a repeated text out again.
    TokenRecord attribute = PathOperand(t.Table, 0, 0, Keep(".@" + std::to_string(t.Ids.at("k"))));
    EXPECT_EQ(RunRows(itemOf(attribute, OP_PATH_TO_XML_TEXT), &error), (Rows{"s", "k=\"&quot;q&quot;\"", "k=\"&quot;q&quot;\""}));
    instance_->SetXmlFormat(0);
    TokenRecord children = PathOperand(t.Table, 0, 0, Keep(".*"), kStepElementsOnly);
    children.Flags |= TF_PATH_WILDCARD;
    EXPECT_EQ(RunRows(itemOf(children, OP_PATH_TO_XML_TEXT), &error), (Rows{"s", "<b>u</b><c></c>", "<b>u</b><c></c>"}));
    EXPECT_EQ(RunRows(itemOf(children, OP_PATH_NODE_NAME), &error), (Rows{"s", "b", "b"}));
    EXPECT_EQ(RunRows(itemOf(children, OP_PATH_STRING_VALUE), &error), (Rows{"s", "u", "u"}));
    TokenRecord missing = PathOperand(t.Table, 0, 0, Keep(".99"));
    EXPECT_EQ(RunRows(itemOf(missing, OP_PATH_TO_XML_TEXT), &error), (Rows{"s", "-", "-"}));
    EXPECT_EQ(RunRows(itemOf(missing, OP_PATH_NODE_NAME), &error), (Rows{"s", "-", "-"}));
    EXPECT_EQ(error, 0u);

    // The LET node sequence of every a, written whole, and with distinct once.
    TableDescriptor* let = MakeLetTable("SEQ", false);
    for (bool distinct : {false, true}) {
        TokenRecord v = Variable(0, let);
        v.Descriptor = t.Table;
        if (distinct) v.Flags |= TF_AGG_DISTINCT;
        Program p(1);
        TokenRecord bind = PathOperand(t.Table, 0, kRoot, Keep("." + std::to_string(t.Ids.at("a"))));
        p.From({let}).Push(bind).Op(OP_BIND_PATH_NODES).Push(v).Op(OP_LET_NODES).Push(v).Op(OP_BEGIN_TUPLE_LIST);
        p.Op(OP_RETURN_ROWS).Push(v).Op(OP_SLOT_TO_XML_TEXT).Op(OP_END).Op(OP_END).Op(OP_END);
        const std::string a = "<a k=\"\"q\"\">t<<b>u</b><c></c></a>";
        EXPECT_EQ(RunRows(p, &error), (Rows{"s", distinct ? a : a + a})) << distinct;
    }

    // Concatenation: numbers as text, NULL as nothing, nothing at all as NULL.
    struct Concat {
        TokenRecord left, right;
        const char* expected;
    } concats[] = {
        {IntValue(1), FloatValue(2.5), "12.500000"},
        {TextValue("x"), NullValue(0), "x"},
        {NullValue(0), TextValue(""), "-"},
        {IntValue(-7), TextValue("y"), "-7y"},
    };
    for (const Concat& c : concats) {
        Program p(1);
        p.From({t.Table}).Push(PathOperand(t.Table, 0, kRoot, Keep(".2"))).Op(OP_BIND_PATH_NODES);
        p.Push(Variable(0)).Op(OP_BEGIN_TUPLE_LIST);
        p.Op(OP_RETURN_ROWS).Push(c.left).Push(c.right).Op(OP_CONCAT).Op(OP_END).Op(OP_END).Op(OP_END);
        Rows rows = RunRows(p, &error);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1], c.expected);
    }
}

TEST_P(FlworReturnTest, SubselectValuesJoinTextsOrTakeTheLastNumber) {
    TableDescriptor* u = MakeTable("U");
    TableDescriptor* e = MakeTable("E");
    InsertAll(u, {Row{1, 4, "x"}, Row{2, std::nullopt, "y"}, Row{3, 6, "z", std::nullopt, 1.5}});
    std::vector<Program> programs;
    auto subselect = [&](TableDescriptor* table, uint32_t column) {
        Program sub(1);
        sub.From({table}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(table, column, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        programs.push_back(sub);
    };
    subselect(u, kS);
    subselect(u, kK);
    subselect(u, kD);
    subselect(e, kS);
    subselect(u, kM);
    const char* expected[] = {"s|xyz", "i|6", "f|1.5", "s|-", "s|-"};
    std::vector<std::vector<uintptr_t>> codes;
    for (const Program& sub : programs) codes.push_back(sub.Terminated());
    uint32_t error = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        TokenRecord record{};
        record.Type = TK_SUBSELECT;
        record.Slot = static_cast<int32_t>(i + 1);
        record.SubselectCode = codes[i].data();
        Program p(1);
        p.From({doc_.Table});
        ForBooks(p, 0);
        p.Op(OP_RETURN_ROWS).Push(record).Op(OP_SUBSELECT_VALUE).Op(OP_END).Op(OP_END).Op(OP_END);
        Rows rows = RunRows(p, &error);
        ASSERT_EQ(rows.size(), 4u) << i;
        EXPECT_EQ(rows[0] + "|" + rows[3], expected[i]) << i;
        EXPECT_EQ(error, 0u) << i;
    }
}

TEST_P(FlworReturnTest, AFailedRunGivesBackWhatItsTuplesAndRowsTook) {
    // for $b in lib/book, $p in lib/book/price return ($b/title, <a path value that fails>)
    // and the same failing in the trailing block: no result, and the heap as it was. The
    // failing path names a slot outside the run's.
    const uint32_t before = LocalInUse();
    for (bool inTrailingBlock : {false, true}) {
        TokenRecord broken = Path(1, 1, {"title"});
        broken.Slot = static_cast<int32_t>(kMaxTableSlots);
        Program p(2);
        p.From({doc_.Table, doc_.Table});
        ForBooks(p, 1);
        p.Push(Variable(0)).Op(OP_FOR_EXPAND).Push(Path(0, kRoot, {"book", "price"})).Op(OP_BIND_PATH_NODES).Op(OP_END);
        p.Op(OP_RETURN_ROWS).Push(Path(1, 1, {"title"})).Op(OP_PATH_TO_XML_TEXT);
        if (!inTrailingBlock) p.Push(broken).Op(OP_PATH_VALUE);
        p.Op(OP_END);
        if (inTrailingBlock) p.Push(broken).Op(OP_PATH_VALUE);
        p.Op(OP_END).Op(OP_END);
        uint32_t error = 0;
        EXPECT_EQ(RunRows(p, &error), (Rows{"no result"})) << inTrailingBlock;
        EXPECT_EQ(error, ERR_INTERPRETER_OPERAND) << inTrailingBlock;
        EXPECT_EQ(LocalInUse(), before) << inTrailingBlock;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, FlworReturnTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
