// Path aggregates and path values run as handlers over one shop document in the local and the
// shared store: count, sum, avg, max and min of the nodes below an item (with and without
// values, DISTINCT by name and by text, the value functions, no node at all, a LET variable's
// nodes, alternatives), the typed value of a path's first node, an aggregate's number IN a
// list or a subselect's rows and BETWEEN two bounds, and the constant false.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/subselects.h"
#include "parser/opcode_table.h"
#include "storage/table_access.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "xquery/node_access.h"
#include "xquery/path_aggregates.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;

// <shop>
//   <item kind="a"><price>1.5</price><price>2.75</price><price/>
//     <tag>x</tag><tag>yy</tag><tag>x</tag><when>2024-01-02</when><when>2023-05-06</when></item>
//   <item><price>2</price><price>2</price><price>-3</price><when>soon</when></item>
//   <item><price/></item>
//   <item/>
//   <item><price>-1e300</price><price>-2e300</price></item>
// </shop>
const std::vector<XmlNode> kShop = {
    {1, "shop"},
    {2, "item"}, {2, "kind", true, "a"}, {3, "price", false, "1.5"}, {3, "price", false, "2.75"}, {3, "price"},
    {3, "tag", false, "x"}, {3, "tag", false, "yy"}, {3, "tag", false, "x"},
    {3, "when", false, "2024-01-02"}, {3, "when", false, "2023-05-06"},
    {2, "item"}, {3, "price", false, "2"}, {3, "price", false, "2"}, {3, "price", false, "-3"}, {3, "when", false, "soon"},
    {2, "item"}, {3, "price"},
    {2, "item"},
    {2, "item"}, {3, "price", false, "-1e300"}, {3, "price", false, "-2e300"},
};
// Each enumerator is the index of its node in kShop, and so in doc_.Nodes, which holds the rows in
// the order kShop lists them. For example, kPrice1b is 4, the {3, "price", false, "2.75"} entry. A
// node added to or removed from kShop must be mirrored here at the same place, or every later name
// points at the wrong row.
enum : size_t {
    kShopNode,
    kItem1, kKind1, kPrice1a, kPrice1b, kPrice1c, kTag1a, kTag1b, kTag1c, kWhen1a, kWhen1b,
    kItem2, kPrice2a, kPrice2b, kPrice2c, kSoon2,
    kItem3, kPrice3,
    kItem4,
    kItem5, kPrice5a, kPrice5b,
};

// The table slot every path operand in these tests reads its context from. PathOf passes it as
// both slot and context, and Handle writes the context node into CurrentRows at this index.
constexpr int32_t kSlot = 2;

class PathAggregateTest : public StoreTest {
protected:
    // The YMD date order is set before TakeSettings and before the document is built. The when
    // texts such as 2024-01-02 are read year first, which the max and min date cases rely on: jan2
    // of 2024 is the max and may6 of 2023 is the min.
    void SetUp() override {
        StoreTest::SetUp();
        instance_->Settings.InputDateOrder = DATE_ORDER_YMD;
        TakeSettings();
        doc_ = MakeXmlDocument(instance_.get(), Shared(), "SHOP", kShop);
        ASSERT_NE(doc_.Table, nullptr);
        EnterRun();
    }
    // Gives back what a handler run can leave behind: subselect caches, node lists and the
    // temporary texts. Each temporary slot is freed and set to null, so the interpreter keeps no
    // pointer to freed memory. LeaveRun then pairs with the EnterRun of SetUp before the base
    // teardown.
    void TearDown() override {
        ReleaseSubselectCaches(*interp_);
        interp_->Xml.ResetNodeLists();
        for (uint32_t i = 0; i < kTemporaryCount; ++i) {
            LocalStoreFree(interp_->TemporaryTexts[i]);
            interp_->TemporaryTexts[i] = nullptr;
        }
        LeaveRun();
        StoreTest::TearDown();
    }
    // The row built from kShop[i].
    StoredRow* Node(size_t i) const { return doc_.Nodes[i]; }
    // Builds the one-step path text for a name: ".n" for an element or ".@n" for an attribute,
    // where n is the name's id in the document. The text lives in a deque because push_back on a
    // deque never moves existing elements, so pointers returned earlier stay valid.
    const char* Step(const char* name) {
        texts_.push_back(name[0] == '@' ? ".@" + std::to_string(doc_.Ids.at(name + 1))
                                        : "." + std::to_string(doc_.Ids.at(name)));
        return texts_.back().c_str();
    }
    // The flags given replace whatever PathOperand set. Column 3 is checked on every result, so it
    // shows that the handlers carry the operand's column into the record they push.
    TokenRecord PathOf(const char* step, int32_t type, uint32_t flags) const {
        TokenRecord t = PathOperand(doc_.Table, kSlot, kSlot, step, 0, type);
        t.Flags = flags;
        t.Column = 3;
        return t;
    }
    // Runs a handler over the operands with a context node; the record it pushed, which must
    // be the only entry left, or null when it failed.
    const TokenRecord* Handle(int32_t (*handler)(Interpreter&), std::vector<const TokenRecord*> operands,
                              StoredRow* context) {
        // Each call starts from an empty stack, no error and no temporaries, so cases do not see
        // each other's leftovers. The context row is placed in kSlot before the operands are
        // pushed.
        interp_->RunError = 0;
        interp_->StackTop = interp_->ValueStack;
        interp_->TemporaryCount = 0;
        interp_->CurrentRows[kSlot] = context;
        // Operands are pushed in vector order, so the last one given ends up on top of the stack.
        // The pointers travel as integer words on the value stack.
        for (const TokenRecord* t : operands) EXPECT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(t)));
        // A handler reports failure by returning 0; RunError then says why.
        if (handler(*interp_) == 0) return nullptr;
        EXPECT_EQ(interp_->StackTop, interp_->ValueStack + 1);
        return reinterpret_cast<const TokenRecord*>(interp_->PopValue());
    }

    XmlFixtureTable doc_;
    std::deque<std::string> texts_;
};

using Handler = int32_t (*)(Interpreter&);
// Captureless lambdas convert to plain function pointers, so each aggregate kind becomes a Handler
// that Handle can call.
const Handler kCount = [](Interpreter& in) { return OpPathAggregate(in, Interpreter::AGG_COUNT); },
              kSum = [](Interpreter& in) { return OpPathAggregate(in, Interpreter::AGG_SUM); },
              kAvg = [](Interpreter& in) { return OpPathAggregate(in, Interpreter::AGG_AVG); },
              kMax = [](Interpreter& in) { return OpPathAggregate(in, Interpreter::AGG_MAX); },
              kMin = [](Interpreter& in) { return OpPathAggregate(in, Interpreter::AGG_MIN); };
// The second argument selects the negated form: 0 for IN and BETWEEN, 1 for NOT IN and NOT
// BETWEEN.
const Handler kValueIn = [](Interpreter& in) { return OpValueIn(in, 0); },
              kValueNotIn = [](Interpreter& in) { return OpValueIn(in, 1); },
              kValueBetween = [](Interpreter& in) { return OpValueBetween(in, 0); },
              kValueNotBetween = [](Interpreter& in) { return OpValueBetween(in, 1); };

TEST_P(PathAggregateTest, AggregatesOfTheNodesBelowTheCurrentNode) {
    const char* price = Step("price");
    const char* tag = Step("tag");
    const char* when = Step("when");
    const char* any = ".*";
    const int64_t priceId = doc_.Ids.at("price"), whenId = doc_.Ids.at("when");
    // Expected dates come from the same reader the handlers use, so the cases do not depend on how
    // ticks encode a day.
    const int64_t may6 = GetNodeValueDate(*interp_, Node(kWhen1b)), jan2 = GetNodeValueDate(*interp_, Node(kWhen1a));
    // Guards against a date order that failed to read: with INVALID_TICKS the max and min date
    // cases would prove nothing.
    ASSERT_NE(may6, INVALID_TICKS);
    constexpr uint32_t D = TF_AGG_DISTINCT;
    constexpr int32_t I = TK_INTEGER_LITERAL, F = TK_FLOAT_LITERAL;
    struct Case {
        const char* what;
        Handler handler;
        size_t context;
        const char* step;
        int32_t type;
        uint32_t flags;
        // The record type of the result. An integer aggregate still carries its exact double next
        // to the cut integer.
        int32_t resultType;
        // Worked example from item 1, whose prices are 1.5, 2.75 and one without a value. Sum
        // declared integer gives IntValue 4 and DoubleValue 4.25. Avg gives 4/2 = 2 and 4.25/2 =
        // 2.125, dividing by the two values rather than the three nodes.
        int64_t intValue;
        // Worked example from item 2, whose prices are 2, 2 and -3. DISTINCT keeps 2 and -3, so
        // the sum is -1 and the avg is -0.5, cut toward zero to 0. The plain double avg is
        // (2+2-3)/3 = 1/3.
        double doubleValue;
    } cases[] = {
        {"count counts nodes without a value too", kCount, kItem1, price, XV_TEXT, 0, I, 3, 3},
        {"count of text() only those with one", kCount, kItem1, price, XV_TEXT, TF_PATH_TEXT, I, 2, 2},
        {"count of name() counts every node", kCount, kItem1, price, XV_NAME, TF_PATH_NAME, I, 3, 3},
        {"count DISTINCT of * counts names", kCount, kItem1, any, XV_TEXT, D, I, 3, 3},
        {"count of *", kCount, kItem1, any, XV_TEXT, 0, I, 8, 8},
        {"count DISTINCT of text() counts texts", kCount, kItem1, tag, XV_TEXT, D | TF_PATH_TEXT, I, 2, 2},
        {"count DISTINCT of text() passes NULL over", kCount, kItem1, price, XV_TEXT, D | TF_PATH_TEXT, I, 2, 2},
        {"count of no node", kCount, kItem4, price, XV_TEXT, 0, I, 0, 0},
        {"sum declared integer keeps the fraction", kSum, kItem1, price, XV_INTEGER, 0, I, 4, 4.25},
        {"sum declared double", kSum, kItem1, price, XV_DOUBLE, 0, F, 4, 4.25},
        {"sum of name() reads VALUE and is an integer", kSum, kItem2, price, XV_NAME, 0, I, 1, 1},
        {"sum DISTINCT", kSum, kItem2, price, XV_INTEGER, D, I, -1, -1},
        {"sum of only a NULL value", kSum, kItem3, price, XV_INTEGER, 0, I, 0, 0},
        {"sum past the 64-bit range", kSum, kItem5, price, XV_INTEGER, 0, I, INT64_MIN, -3e300},
        {"avg divides the cut sum", kAvg, kItem1, price, XV_INTEGER, 0, I, 2, 2.125},
        {"avg DISTINCT cuts toward zero", kAvg, kItem2, price, XV_INTEGER, D, I, 0, -0.5},
        {"avg double", kAvg, kItem2, price, XV_DOUBLE, 0, F, 0, 1.0 / 3},
        {"avg of no node, integer", kAvg, kItem4, price, XV_INTEGER, 0, I, 0, 0},
        {"avg of no node, double", kAvg, kItem4, price, XV_DOUBLE, 0, F, 0, 0},
        {"max of an integer path is a double", kMax, kItem1, price, XV_INTEGER, 0, F, 2, 2.75},
        {"min double", kMin, kItem2, price, XV_DOUBLE, 0, F, -3, -3},
        {"max of a text path is the longest length", kMax, kItem1, tag, XV_TEXT, 0, I, 2, 2},
        {"min of a text path passes NULL over", kMin, kItem1, price, XV_TEXT, 0, I, 3, 3},
        {"max of name()", kMax, kItem1, any, XV_NAME, 0, I, whenId, static_cast<double>(whenId)},
        {"min of name()", kMin, kItem1, any, XV_NAME, 0, I, priceId, static_cast<double>(priceId)},
        {"max of position()", kMax, kItem1, price, XV_POSITION, 0, I, 3, 3},
        {"max of dates", kMax, kItem1, when, XV_DATE, 0, I, jan2, static_cast<double>(jan2)},
        {"min of dates", kMin, kItem1, when, XV_DATE, 0, I, may6, static_cast<double>(may6)},
        {"max of no node, integer", kMax, kItem4, price, XV_INTEGER, 0, F, INT64_MIN, -1e257},
        {"min of no node, double", kMin, kItem4, price, XV_DOUBLE, 0, F, INT64_MAX, 1e257},
        {"max of no node, position", kMax, kItem4, price, XV_POSITION, 0, I, INT64_MIN, -9223372036854775808.0},
        {"min of no node, text", kMin, kItem4, price, XV_TEXT, 0, I, INT64_MAX, 9223372036854775807.0},
        {"max below the start value is the start value", kMax, kItem5, price, XV_DOUBLE, 0, F, INT64_MIN, -1e257},
        {"min of values below the start", kMin, kItem5, price, XV_DOUBLE, 0, F, INT64_MIN, -2e300},
        {"max of DISTINCT is max", kMax, kItem2, price, XV_INTEGER, D, F, 2, 2},
    };
    // For the wildcard, item 1 has 3 price, 3 tag and 2 when elements, so count is 8. DISTINCT
    // counts the 3 names. Under kStepElementsOnly the kind attribute is not counted.
    for (const Case& c : cases) {
        TokenRecord path = PathOf(c.step, c.type, c.flags);
        // The wildcard only matches elements when ContextName restricts the step to them.
        if (c.step == any) path.Flags |= TF_PATH_WILDCARD, path.ContextName = kStepElementsOnly;
        // Text max and min compare lengths. For tag the lengths are x=1, yy=2, x=1, so max is 2.
        // For price, min takes "1.5" (3) over "2.75" (4) and passes the NULL over. For no node,
        // max and min return their start values, and for item 5 (-1e300, -2e300) max never rises
        // above the -1e257 start.
        const TokenRecord* result = Handle(c.handler, {&path}, Node(c.context));
        ASSERT_NE(result, nullptr) << c.what << " " << interp_->RunError;
        EXPECT_EQ(result->Type, c.resultType) << c.what;
        EXPECT_EQ(result->IntValue, c.intValue) << c.what;
        EXPECT_DOUBLE_EQ(result->DoubleValue, c.doubleValue) << c.what;
        EXPECT_EQ(result->Column, 3u) << c.what;
    }

    // A date that does not parse stops max and min with the parser's error.
    TokenRecord dates = PathOf(when, XV_DATE, 0);
    // Item 2's when holds "soon", which does not read as a date.
    for (Handler h : {kMax, kMin}) {
        EXPECT_EQ(Handle(h, {&dates}, Node(kItem2)), nullptr);
        EXPECT_NE(interp_->RunError, 0u);
    }
    // No current node: no node at all.
    TokenRecord counted = PathOf(price, XV_TEXT, 0);
    // With no current node the path selects nothing, so count gives 0 rather than failing.
    const TokenRecord* none = Handle(kCount, {&counted}, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->IntValue, 0);
}

TEST_P(PathAggregateTest, AlternativesAndLetVariables) {
    // count(price | tag): every alternative is popped, the first speaks for all.
    TokenRecord prices = PathOf(Step("price"), XV_TEXT, TF_PATH_ALTERNATIVES);
    // Only the operand on top of the stack, tags, carries the number of alternatives, 2, which
    // tells the handler how many path operands to pop.
    TokenRecord tags = PathOf(Step("tag"), XV_TEXT, TF_PATH_ALTERNATIVES);
    tags.IntValue = 2;
    const TokenRecord* both = Handle(kCount, {&prices, &tags}, Node(kItem1));
    ASSERT_NE(both, nullptr);
    // Item 1 has 3 price and 3 tag nodes, so the count is 6.
    EXPECT_EQ(both->IntValue, 6);

    // A LET variable's nodes: the prices of the first item, then those of the second, each
    // run ended by a row holding 0.
    TableDescriptor* let = MakeLetTable("PRICES", false);
    ASSERT_NE(let, nullptr);
    let->TypeKeywords[0] = TK_XML_NODE;
    std::vector<StoredRow*> rows;
    // Each row stores a node pointer as an 8-byte word, and a row with a null pointer ends a run.
    // rows[0] starts item 1's prices, rows[4] starts item 2's, and rows[3] is a terminator, so a
    // run starting there is empty.
    for (StoredRow* node : {Node(kPrice1a), Node(kPrice1b), Node(kPrice1c), static_cast<StoredRow*>(nullptr),
                            Node(kPrice2a), Node(kPrice2b), Node(kPrice2c), static_cast<StoredRow*>(nullptr)}) {
        uint64_t word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
        ColumnValue column{&word, 8, 0};
        int error = 0;
        // The row is inserted under whichever transaction state the instance is in for this store.
        rows.push_back(InsertRow(let, instance_->TransactionActive != 0, &column, &error));
        ASSERT_NE(rows.back(), nullptr) << error;
    }
    // The step is empty: the LET variable names its nodes through LetTable, not through a path.
    TokenRecord v = PathOf("", XV_INTEGER, TF_LET_VARIABLE);
    v.LetTable = let;
    struct Case {
        Handler handler;
        uint32_t flags;
        StoredRow* run;
        int64_t expected;
        double expectedDouble;
    } cases[] = {
        {kCount, 0, rows[0], 3, 3},
        // The LET form counts every node, with a value function too.
        {kCount, TF_PATH_TEXT, rows[0], 3, 3},
        {kCount, TF_PATH_TEXT | TF_AGG_DISTINCT, rows[0], 2, 2},
        {kSum, 0, rows[0], 4, 4.25},
        {kSum, 0, rows[4], 1, 1},
        {kCount, 0, rows[4], 3, 3},
        {kCount, 0, rows[3], 0, 0},
        {kMax, 0, rows[4], 2, 2},
    };
    for (const Case& c : cases) {
        TokenRecord operand = v;
        operand.Flags |= c.flags;
        // For a LET operand the context slot holds the LET row where the run begins, not a
        // document node.
        const TokenRecord* result = Handle(c.handler, {&operand}, c.run);
        ASSERT_NE(result, nullptr) << interp_->RunError;
        EXPECT_EQ(result->IntValue, c.expected);
        // Run 1 sums 1.5+2.75 = 4.25, cut to 4. Run 2 sums 2+2-3 = 1 with max 2. DISTINCT text
        // over run 1 keeps 1.5 and 2.75 and passes the NULL over, giving 2.
        EXPECT_DOUBLE_EQ(result->DoubleValue, c.expectedDouble);
    }
    // A LET variable of numbers holds no node to read.
    TableDescriptor* numbers = MakeLetTable("COUNTS", false);
    TokenRecord counts = v;
    counts.LetTable = numbers;
    EXPECT_EQ(Handle(kSum, {&counts}, rows[0]), nullptr);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);
    // A missing operand.
    EXPECT_EQ(Handle(kCount, {}, nullptr), nullptr);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);
}

TEST_P(PathAggregateTest, PathValuesByValueType) {
    const char* price = Step("price");
    const char* tag = Step("tag");
    const char* when = Step("when");
    const char* kind = Step("@kind");
    const int64_t jan2 = GetNodeValueDate(*interp_, Node(kWhen1a));
    struct Case {
        const char* what;
        size_t context;
        const char* step;
        int32_t type;
        int32_t resultType;
        int64_t intValue;
        double doubleValue;
        const char* text;
    } cases[] = {
        {"integer", kItem2, price, XV_INTEGER, TK_INTEGER_LITERAL, 2, 2, nullptr},
        {"integer of a fraction", kItem1, price, XV_INTEGER, TK_INTEGER_LITERAL, 1, 1, nullptr},
        {"double", kItem1, price, XV_DOUBLE, TK_FLOAT_LITERAL, 1, 1.5, nullptr},
        {"double past the 64-bit range", kItem5, price, XV_DOUBLE, TK_FLOAT_LITERAL, INT64_MIN, -1e300, nullptr},
        {"text", kItem1, price, XV_TEXT, TK_STRING_LITERAL, 0, 0, "1.5"},
        {"attribute text", kItem1, kind, XV_TEXT, TK_STRING_LITERAL, 0, 0, "a"},
        {"boolean", kItem1, tag, XV_BOOLEAN, TK_INTEGER_LITERAL, 1, 1, nullptr},
        {"name", kItem1, tag, XV_NAME, TK_INTEGER_LITERAL, doc_.Ids.at("tag"), static_cast<double>(doc_.Ids.at("tag")), nullptr},
        {"position", kItem1, tag, XV_POSITION, TK_INTEGER_LITERAL, 1, 1, nullptr},
        {"node id", kItem1, tag, XV_NODE_ID, TK_INTEGER_LITERAL, NodeId(Node(kTag1a)),
         static_cast<double>(NodeId(Node(kTag1a))), nullptr},
        {"date", kItem1, when, XV_DATE, TK_INTEGER_LITERAL, jan2, static_cast<double>(jan2), nullptr},
        {"an integer kind takes the operand's own number", kItem1, tag, TK_INTEGER_LITERAL, TK_INTEGER_LITERAL, 7, 7,
         nullptr},
        // NULL, typed by the kind it stands for.
        {"a first node without a value, integer", kItem3, price, XV_INTEGER, TK_NULL, TK_INTEGER_LITERAL, 0, nullptr},
        {"a first node without a value, double", kItem3, price, XV_DOUBLE, TK_NULL, TK_FLOAT_LITERAL, 0, nullptr},
        {"a first node without a value, text", kItem3, price, XV_TEXT, TK_NULL, TK_STRING_LITERAL, 0, nullptr},
        {"a first node without a value, date", kItem3, price, XV_DATE, TK_NULL, TK_INTEGER_LITERAL, 0, nullptr},
        {"no node, integer", kItem4, price, XV_INTEGER, TK_NULL, TK_INTEGER_LITERAL, 0, nullptr},
        {"no node, position", kItem4, price, XV_POSITION, TK_NULL, TK_INTEGER_LITERAL, 0, nullptr},
        {"no node, text", kItem4, price, XV_TEXT, TK_NULL, TK_STRING_LITERAL, 0, nullptr},
        {"a position has no NULL", kItem3, price, XV_POSITION, TK_INTEGER_LITERAL, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        TokenRecord path = PathOf(c.step, c.type, 0);
        // Every case sets IntValue 7, but only the TK_INTEGER_LITERAL kind returns it; the other
        // kinds compute their value from the first node.
        path.IntValue = 7;
        const TokenRecord* result = Handle(&OpPathValue, {&path}, Node(c.context));
        ASSERT_NE(result, nullptr) << c.what << " " << interp_->RunError;
        EXPECT_EQ(result->Type, c.resultType) << c.what;
        EXPECT_EQ(result->Column, 3u) << c.what;
        // Item 1's first price is 1.5: integer gives 1, double 1.5 and text "1.5". Item 5's -1e300
        // fits only the double, so the integer part is INT64_MIN.
        if (c.resultType == TK_NULL) {
            // The NULL record tells its kind in DeclaredType.
            EXPECT_EQ(result->DeclaredType, c.intValue) << c.what;
        } else if (c.text != nullptr) {
            ASSERT_NE(result->Text, nullptr) << c.what;
            EXPECT_EQ(std::string(result->Text, result->Length), c.text) << c.what;
            // The text is NUL-terminated after its length, so C string readers can use it.
            EXPECT_EQ(result->Text[result->Length], 0) << c.what;
        } else {
            EXPECT_EQ(result->IntValue, c.intValue) << c.what;
            EXPECT_DOUBLE_EQ(result->DoubleValue, c.doubleValue) << c.what;
        }
    }

    // A text value is the temporary's own copy, and the node list keeps every matching node.
    TokenRecord tags = PathOf(tag, XV_TEXT, 0);
    const TokenRecord* text = Handle(&OpPathValue, {&tags}, Node(kItem1));
    ASSERT_NE(text, nullptr);
    uint32_t length;
    // The value is not the node's own storage but the copy in the first temporary slot.
    EXPECT_NE(text->Text, GetNodeValueString(Node(kTag1a), &length));
    EXPECT_EQ(text->Text, interp_->TemporaryTexts[0]);
    // Only the first tag's value is returned, yet the node list records all three matching tags.
    EXPECT_EQ(interp_->Xml.NodeListAt(0).Count, 3u);
    // A date that does not parse stops the run with the parser's error.
    TokenRecord dates = PathOf(when, XV_DATE, 0);
    // Item 2's when is "soon", so the date read fails.
    EXPECT_EQ(Handle(&OpPathValue, {&dates}, Node(kItem2)), nullptr);
    EXPECT_NE(interp_->RunError, 0u);
}

TEST_P(PathAggregateTest, NumbersInListsAndBetweenBounds) {
    // Any path record serves as the separator between the number and its list. The operand order
    // is number, separator, then the list items.
    TokenRecord separator = PathOf(Step("price"), XV_TEXT, 0);
    TokenRecord three = IntValue(3), two = IntValue(2), one = IntValue(1), five = IntValue(5);
    TokenRecord half = FloatValue(2.5), other = FloatValue(2.25), null = NullValue(0), text = TextValue("3");
    struct Case {
        const char* what;
        const TokenRecord* number;
        std::vector<const TokenRecord*> list;
        bool in, notIn;
    } cases[] = {
        {"3 in (1, 3)", &three, {&one, &three}, true, false},
        {"3 in (1, 2)", &three, {&one, &two}, false, true},
        {"an empty list", &three, {}, false, true},
        {"a NULL in the list equals nothing", &three, {&null}, false, true},
        {"a text in the list equals no number", &three, {&text}, false, true},
        {"2.5 in (2.25, 2.5)", &half, {&other, &half}, true, false},
        {"2.5 as a double is not 2", &half, {&two}, false, true},
        {"a NULL number is in nothing and out of nothing", &null, {&one}, false, false},
        {"a text number likewise", &text, {&text}, false, false},
    };
    for (const Case& c : cases) {
        // Each case runs both ways because NOT IN is not always the negation of IN. A NULL or text
        // number yields false in both forms.
        for (bool negated : {false, true}) {
            std::vector<const TokenRecord*> operands{c.number, &separator};
            operands.insert(operands.end(), c.list.begin(), c.list.end());
            const TokenRecord* result =
                Handle(negated ? kValueNotIn : kValueIn, operands, nullptr);
            ASSERT_NE(result, nullptr) << c.what;
            EXPECT_EQ(result->Type, TK_BOOLEAN_LITERAL) << c.what;
            EXPECT_EQ(result->IntValue, (negated ? c.notIn : c.in) ? 1 : 0) << c.what << " " << negated;
        }
    }
    // Without the separator the operands are not an IN list.
    EXPECT_EQ(Handle(kValueIn, {&three, &one}, nullptr), nullptr);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);

    // 2.5 lies between the integers 2 and 3 but not between 1 and 2. Bounds given high first still
    // enclose the number, and a NULL on either side makes both forms false.
    struct Range {
        const char* what;
        const TokenRecord *number, *low, *high;
        bool between, notBetween;
    } ranges[] = {
        {"1 <= 3 <= 5", &three, &one, &five, true, false},
        {"bounds the wrong way round", &three, &five, &one, true, false},
        {"on the low bound", &one, &one, &five, true, false},
        {"outside", &five, &one, &three, false, true},
        {"a double inside", &half, &two, &three, true, false},
        {"a double outside", &half, &one, &two, false, true},
        {"a NULL number", &null, &one, &five, false, false},
        {"a NULL bound", &three, &null, &five, false, false},
        {"a text number", &text, &one, &five, false, false},
    };
    for (const Range& r : ranges) {
        for (bool negated : {false, true}) {
            const TokenRecord* result = Handle(negated ? kValueNotBetween : kValueBetween,
                                               {r.number, r.low, r.high}, nullptr);
            ASSERT_NE(result, nullptr) << r.what;
            EXPECT_EQ(result->IntValue, (negated ? r.notBetween : r.between) ? 1 : 0) << r.what << " " << negated;
        }
    }
    // BETWEEN needs three operands; two are refused.
    EXPECT_EQ(Handle(kValueBetween, {&three, &one}, nullptr), nullptr);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);

    // OpPushFalse takes no operand and pushes a boolean 0.
    const TokenRecord* no = Handle(&OpPushFalse, {}, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->Type, TK_BOOLEAN_LITERAL);
    EXPECT_EQ(no->IntValue, 0);
}

TEST_P(PathAggregateTest, NumbersInTheRowsOfSubselects) {
    // Subselects over K: {2, 10, NULL}, none, 255 and 256 rows, and over the text column S.
    TableDescriptor* some = MakeTable("SOME");
    TableDescriptor* empty = MakeTable("EMPTY");
    TableDescriptor* nulls = MakeTable("NULLS");
    TableDescriptor* most = MakeTable("MOST");
    TableDescriptor* many = MakeTable("MANY");
    // Row{3} leaves K without a value, giving the NULL of {2, 10, NULL}. NULLS holds that one NULL
    // row only.
    InsertAll(some, {Row{1, 2}, Row{2, 10}, Row{3}});
    InsertAll(nulls, {Row{1}});
    // MOST gets rows 1..255 and MANY gets 1..256, one past what an IN subselect may return.
    for (int64_t i = 1; i <= 256; ++i) {
        if (i < 256) Insert(most, Row{i, i});
        Insert(many, Row{i, i});
    }
    // The Program each subselect was built from is kept for the whole test.
    std::deque<Program> programs;
    auto subselectOf = [&](TableDescriptor* t, uint32_t column) {
        Program p(1);
        p.From({t}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t, column, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        programs.push_back(p);
        return p.Terminated();
    };
    std::vector<uintptr_t> someCode = subselectOf(some, kK), emptyCode = subselectOf(empty, kK),
                           nullCode = subselectOf(nulls, kK), mostCode = subselectOf(most, kK),
                           manyCode = subselectOf(many, kK), textCode = subselectOf(some, kS);
    // SubselectCode points into the vector's storage, so each code vector must outlive the records
    // made from it. They are declared above and live to the end of the test.
    auto record = [](const std::vector<uintptr_t>& code) {
        TokenRecord t{};
        t.Type = TK_CORRELATED_SUBSELECT;
        t.SubselectCode = code.data();
        return t;
    };
    TokenRecord separator = PathOf(Step("price"), XV_TEXT, 0);
    // 255 is the last row of MOST, so it is found. MANY fails on its row count before any
    // comparison.
    TokenRecord ten = IntValue(10), three = IntValue(3), tenth = FloatValue(10.0), big = IntValue(255);
    struct Case {
        const char* what;
        const TokenRecord* number;
        const std::vector<uintptr_t>* code;
        bool in, notIn;
        uint32_t error;
    } cases[] = {
        {"10 in {2, 10, NULL}", &ten, &someCode, true, false, 0},
        {"3 in {2, 10, NULL}", &three, &someCode, false, true, 0},
        {"10.0 in {2, 10, NULL} as doubles", &tenth, &someCode, true, false, 0},
        {"no row: not in holds", &ten, &emptyCode, false, true, 0},
        {"only NULL rows", &ten, &nullCode, false, true, 0},
        {"255 rows", &big, &mostCode, true, false, 0},
        {"256 rows are too many", &big, &manyCode, false, false, ERR_IN_SUBSELECT_TOO_MANY_ROWS},
        {"texts are no numbers", &ten, &textCode, false, false, ERR_SUBSELECT_TYPE_MISMATCH},
    };
    // Both the results and the error exits must give back every local allocation, which the count
    // after the loop checks.
    const uint32_t before = LocalInUse();
    for (const Case& c : cases) {
        for (bool negated : {false, true}) {
            TokenRecord sub = record(*c.code);
            const TokenRecord* result = Handle(negated ? kValueNotIn : kValueIn,
                                               {c.number, &separator, &sub}, nullptr);
            // On an error the handler pushes nothing, so only the error code is checked and the
            // result test is skipped.
            if (c.error != 0) {
                EXPECT_EQ(result, nullptr) << c.what;
                EXPECT_EQ(interp_->RunError, c.error) << c.what;
                continue;
            }
            ASSERT_NE(result, nullptr) << c.what << " " << interp_->RunError;
            EXPECT_EQ(result->IntValue, (negated ? c.notIn : c.in) ? 1 : 0) << c.what << " " << negated;
        }
    }
    // Every result and list was given back.
    EXPECT_EQ(LocalInUse(), before);
}

// The parameter picks the store: false runs every test on the local store, true on the shared one,
// and the name suffix says which.
INSTANTIATE_TEST_SUITE_P(Stores, PathAggregateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
