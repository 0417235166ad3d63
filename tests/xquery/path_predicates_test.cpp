// Path predicates on the current node and the general path comparison, run as handlers over
// the library document in both stores: each case is answered once with every book as the
// variable's current node, and must give the books the same term would keep as a node-set
// predicate. Every call leaves exactly one boolean above what lay below its operands, also
// when an error stops the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/subselects.h"
#include "parser/opcodes.h"
#include "util/error_list.h"
#include "xquery/library_fixture.h"
#include "xquery/node_access.h"
#include "xquery/path_predicates.h"

namespace qarn {
namespace {

using namespace test;

using Nodes = std::vector<size_t>;
// The five books every Holds call visits, in this order; a result lists the matching books in the
// same order, so every expected list must keep it.
const Nodes kBooks = {kB1, kB2, kB3, kB4, kB5};

// Runs each case against the library document, once for each store parameter, with slot 0 of the
// current rows standing for the variable.
class PathPredicateTest : public LibraryTest {
protected:
    // Builds the path operands the cases share; each one reads relative to the book in slot 0.
    void SetUp() override {
        LibraryTest::SetUp();
        // The date order is changed before TakeSettings, so the YMD order applies when date_ reads
        // the "when" text.
        instance_->Settings.InputDateOrder = DATE_ORDER_YMD;
        TakeSettings();
        // The sentinel is pushed below every operand list, and RunFor checks that its address is
        // still at the bottom of the stack afterwards.
        sentinel_ = IntValue(-77);
        // Ids.at throws if the document has no "price" name. Only the price operands carry this
        // id; title_ passes none.
        const int32_t priceId = static_cast<int32_t>(doc_.Ids.at("price"));
        price_ = Relative(Path({"price"}, true), XV_INTEGER, 0, priceId);
        realPrice_ = Relative(Path({"price"}, true), XV_DOUBLE, 0, priceId);
        title_ = Relative(Path({"title"}, true), XV_TEXT);
        // Reads "when" as text and, through TF_PATH_DATE, compares it as a date against Ticks
        // values.
        date_ = Relative(Path({"when"}, true), XV_TEXT, TF_PATH_DATE);
        // A wildcard step over child elements that yields each child's name rather than its text,
        // so one book can answer with several names.
        childName_ = Relative(".*", XV_TEXT, TF_PATH_NAME | TF_PATH_WILDCARD, kStepElementsOnly);
    }

    // Pushes the operands bottom first above a sentinel and runs one handler for a current
    // node; the boolean it left, or -1 when it stopped the run (*error then holds why).
    int32_t RunFor(size_t node, int32_t (*handler)(Interpreter&, int32_t), int32_t argument,
                   const std::vector<const TokenRecord*>& operands, uint32_t* error, const char* what) {
        // Fresh gives each run a clean interpreter state, so a stack or error left by the previous
        // book or case cannot leak in.
        Fresh();
        interp_->CurrentRows[0] = doc_.Nodes[node];
        Push(&sentinel_);
        for (const TokenRecord* r : operands) Push(r);
        // The argument is the opcode for OpPathPredicate and the comparison token for
        // OpXqlCompare.
        const int32_t ok = handler(*interp_, argument);
        *error = interp_->RunError;
        // A handler returns nonzero exactly when it set no RunError.
        EXPECT_EQ(ok != 0, interp_->RunError == 0) << what;
        // Exactly two entries must remain, the sentinel and one boolean, so every operand was
        // consumed whether or not the run stopped.
        EXPECT_EQ(interp_->StackTop, interp_->ValueStack + 2) << what;
        // Returning here avoids reading a result slot the handler never wrote.
        if (interp_->StackTop != interp_->ValueStack + 2) return -1;
        EXPECT_EQ(interp_->ValueStack[0], reinterpret_cast<uintptr_t>(&sentinel_)) << what;
        const auto* result = reinterpret_cast<const TokenRecord*>(interp_->ValueStack[1]);
        EXPECT_EQ(result->Type, TK_BOOLEAN_LITERAL) << what;
        // The boolean must live in the interpreter's temporary pool, not in any operand record.
        EXPECT_TRUE(result >= interp_->Temporaries && result < interp_->Temporaries + kTemporaryCount) << what;
        // A stopped run must still leave a false boolean. The -1 keeps it apart from a genuine 0.
        if (ok == 0) {
            EXPECT_EQ(result->IntValue, 0) << what;
            return -1;
        }
        // Only 0 or 1 reach here. Holds counts a book only on 1, so both false and stopped runs
        // drop it.
        return static_cast<int32_t>(result->IntValue);
    }
    // The books for which a path predicate holds; *error the first error one of them met.
    Nodes Holds(uintptr_t opcode, const std::vector<const TokenRecord*>& operands, uint32_t* error = nullptr,
                const char* what = "") {
        Nodes out;
        // Holds keeps the first nonzero error only, so an error met on a later book never
        // overwrites an earlier one.
        uint32_t first = 0;
        for (size_t book : kBooks) {
            uint32_t e = 0;
            // Every book is tried even after one stops the run, because Fresh clears the error
            // before the next call.
            if (RunFor(book, &OpPathPredicate, static_cast<int32_t>(opcode), operands, &e, what) == 1)
                out.push_back(book);
            if (first == 0) first = e;
        }
        // A caller that passes no error pointer treats any error as a failure of the case.
        if (error != nullptr) *error = first;
        else EXPECT_EQ(first, 0u) << what;
        return out;
    }
    // The records of a path list: every alternative counts them all.
    std::vector<const TokenRecord*> Alternatives(std::vector<TokenRecord*> records) {
        std::vector<const TokenRecord*> out;
        for (TokenRecord* r : records) {
            r->Flags |= TF_PATH_ALTERNATIVES;
            // The count is stored on every record, not just the first, as the existing comment
            // says each alternative counts them all.
            r->IntValue = static_cast<int64_t>(records.size());
            out.push_back(r);
        }
        return out;
    }
    // Turns a value built on the stack into a record that can be pushed.
    const TokenRecord* Constant(const TokenRecord& c) { return Record(c); }

    TokenRecord sentinel_{};
    TokenRecord *price_ = nullptr, *realPrice_ = nullptr, *title_ = nullptr, *date_ = nullptr, *childName_ = nullptr;
};

TEST_P(PathPredicateTest, Comparisons) {
    // With TF_PATH_POSITION the operand compares the price's position rather than its text.
    TokenRecord* position = Relative(Path({"price"}, true), XV_INTEGER, TF_PATH_POSITION);
    // An empty path with TF_PATH_NODE compares the node's own id, which is why b2 below comes from
    // NodeId.
    TokenRecord* self = Relative("", XV_INTEGER, TF_PATH_NODE);
    TokenRecord* priceName = Relative(Path({"price"}, true), XV_TEXT, TF_PATH_NAME);
    TokenRecord* id = Relative(Path({"@id"}, true), XV_INTEGER);
    const std::vector<const TokenRecord*> either =
        Alternatives({Relative(Path({"price"}, true), XV_INTEGER), Relative(Path({"title"}, true), XV_INTEGER)});
    // The second book's node id. The "node() < anything" case adds 100 to it and still expects no
    // book, so only = and <> can hold for node().
    const int64_t b2 = NodeId(doc_.Nodes[kB2]);
    struct Case {
        const char* what;
        uintptr_t op;
        std::vector<const TokenRecord*> paths;
        std::vector<TokenRecord> constants;  // above the path, or below it for 179-184
        Nodes expected;
    } cases[] = {
        {"price < 10", OP_PATH_LT, {price_}, {IntValue(10)}, {kB5}},
        {"price <= 10", OP_PATH_LE, {price_}, {IntValue(10)}, {kB1, kB5}},
        {"price = 25", OP_PATH_EQ, {price_}, {IntValue(25)}, {kB2}},
        {"price >= 40", OP_PATH_GE, {price_}, {IntValue(40)}, {kB5}},
        {"price > 20", OP_PATH_GT, {price_}, {IntValue(20)}, {kB2, kB5}},
        {"price <> 10: some price differs", OP_PATH_NE, {price_}, {IntValue(10)}, {kB2, kB5}},
        {"price = 10.0 as a double", OP_PATH_EQ, {realPrice_}, {FloatValue(10.0)}, {kB1}},
        {"title = C", OP_PATH_EQ, {title_}, {TextValue("C")}, {kB3}},
        {"title = CC: lengths differ", OP_PATH_EQ, {title_}, {TextValue("CC")}, {}},
        {"title >= D", OP_PATH_GE, {title_}, {TextValue("D")}, {kB4, kB5}},
        {"price IS NULL: an empty price", OP_PATH_EQ, {price_}, {NullValue(0)}, {kB3}},
        {"price IS NOT NULL", OP_PATH_EQ, {price_}, {NullValue(1)}, {kB1, kB2, kB5}},
        {"price < NULL", OP_PATH_LT, {price_}, {NullValue(0)}, {}},
        {"price <> NULL", OP_PATH_NE, {price_}, {NullValue(1)}, {}},
        {"position() = 2", OP_PATH_EQ, {position}, {IntValue(2)}, {kB5}},
        {"node() = the second book", OP_PATH_EQ, {self}, {IntValue(b2)}, {kB2}},
        {"node() <> the second book", OP_PATH_NE, {self}, {IntValue(b2)}, {kB1, kB3, kB4, kB5}},
        {"node() < anything", OP_PATH_LT, {self}, {IntValue(b2 + 100)}, {}},
        {"name() of a child = price", OP_PATH_EQ, {childName_}, {TextValue("price")}, {kB1, kB2, kB3, kB5}},
        {"name() of a price IS NULL: the book without one", OP_PATH_EQ, {priceName}, {NullValue(0)}, {kB4}},
        {"name() of a price IS NOT NULL", OP_PATH_EQ, {priceName}, {NullValue(1)}, {kB1, kB2, kB3, kB5}},
        {"@id = 4", OP_PATH_EQ, {id}, {IntValue(4)}, {kB4}},
        {"price or title = 25", OP_PATH_EQ, either, {IntValue(25)}, {kB2}},
        {"date() > 2024-06-01: the later text is never read", OP_PATH_GT, {date_}, {IntValue(Ticks("2024-06-01"))},
         {kB4}},
        {"a scalar subselect", OP_PATH_EQ, {price_}, {Subselect({25})}, {kB2}},
        {"a subselect without a row, =", OP_PATH_EQ, {price_}, {Subselect({})}, {}},
        {"a subselect without a row, <>", OP_PATH_NE, {price_}, {Subselect({})}, {}},
        // The constant written first asks the mirrored question of the row.
        {"10 < price", OP_VALUE_PATH_LT, {price_}, {IntValue(10)}, {kB2, kB5}},
        {"10 <= price", OP_VALUE_PATH_LE, {price_}, {IntValue(10)}, {kB1, kB2, kB5}},
        {"25 = price", OP_VALUE_PATH_EQ, {price_}, {IntValue(25)}, {kB2}},
        {"10 >= price", OP_VALUE_PATH_GE, {price_}, {IntValue(10)}, {kB1, kB5}},
        {"10 > price", OP_VALUE_PATH_GT, {price_}, {IntValue(10)}, {kB5}},
        {"10 <> price", OP_VALUE_PATH_NE, {price_}, {IntValue(10)}, {kB2, kB5}},
        {"NULL = price", OP_VALUE_PATH_EQ, {price_}, {NullValue(0)}, {kB3}},
        {"a subselect = price", OP_VALUE_PATH_EQ, {price_}, {Subselect({40})}, {kB5}},
        {"10 < price or title", OP_VALUE_PATH_LT, either, {IntValue(24)}, {kB2, kB5}},
    };
    // Pushes a path-first case as paths then constants, and a constant-first case the other way
    // round.
    for (const Case& c : cases) {
        std::vector<const TokenRecord*> operands;
        // Relies on the opcode order, where every OP_VALUE_PATH_* value is at least
        // OP_VALUE_PATH_LT.
        const bool constantFirst = c.op >= OP_VALUE_PATH_LT;
        if (!constantFirst) operands = c.paths;
        for (const TokenRecord& v : c.constants) operands.push_back(Constant(v));
        // For example, "10 < price" pushes the constant 10 first and price_ above it.
        if (constantFirst) operands.insert(operands.end(), c.paths.begin(), c.paths.end());
        EXPECT_EQ(Holds(c.op, operands, nullptr, c.what), c.expected) << c.what;
    }

    // A date that does not parse stops the run, for the book whose other date did not match.
    uint32_t error = 0;
    // Holds still returns the books that matched, here only the first, while error carries the
    // date failure met on another book.
    EXPECT_EQ(Holds(OP_PATH_LT, {date_, Constant(IntValue(Ticks("2024-02-01")))}, &error), (Nodes{kB1}));
    EXPECT_NE(error, 0u);
    // A variable without a node has no rows.
    for (uintptr_t op : {OP_PATH_EQ, OP_PATH_NE}) {
        Fresh();
        // Slot 0 holds no node.
        interp_->CurrentRows[0] = nullptr;
        Push(price_);
        Push(Constant(IntValue(10)));
        // Both = and <> succeed without error and give false, so <> is not the negation of = here.
        ASSERT_EQ(OpPathPredicate(*interp_, static_cast<int32_t>(op)), 1);
        // With no sentinel pushed, the boolean is the only entry, so PopValue returns it.
        EXPECT_EQ(reinterpret_cast<const TokenRecord*>(interp_->PopValue())->IntValue, 0);
    }
    // With every temporary taken the run stops with 811, its operands popped.
    Fresh();
    interp_->CurrentRows[0] = doc_.Nodes[kB1];
    Push(price_);
    Push(Constant(IntValue(10)));
    // Marks the whole pool as used, so the handler cannot take a temporary for its boolean.
    interp_->TemporaryCount = kTemporaryCount;
    EXPECT_EQ(OpPathPredicate(*interp_, OP_PATH_EQ), 0);
    EXPECT_EQ(interp_->RunError, ERR_TEMPORARIES_EXHAUSTED);
    // Unlike the other stopped runs, this one leaves nothing on the stack, because no temporary
    // was free to hold a boolean.
    EXPECT_EQ(interp_->StackTop, interp_->ValueStack);
    // A missing operand still leaves the boolean.
    Fresh();
    // Only the path is pushed, with no constant above it.
    Push(price_);
    EXPECT_EQ(OpPathPredicate(*interp_, OP_PATH_EQ), 0);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);
    // The single entry left is the false boolean that replaced the lone operand.
    EXPECT_EQ(interp_->StackTop, interp_->ValueStack + 1);
}

TEST_P(PathPredicateTest, InLists) {
    std::vector<std::optional<int64_t>> many;
    // 254 values from 1000 through 1253 plus 40 make 255 rows, and only the fifth book's price of
    // 40 is among them.
    for (int64_t i = 0; i < 254; ++i) many.push_back(1000 + i);
    many.push_back(40);
    struct Case {
        const char* what;
        uintptr_t op;
        const TokenRecord* path;
        std::vector<TokenRecord> values;
        Nodes expected;
    } cases[] = {
        {"price IN (10, NULL, 40)", OP_PATH_IN, price_, {IntValue(10), NullValue(0), IntValue(40)}, {kB1, kB5}},
        {"price NOT IN (10, 40): a NULL price and no price", OP_PATH_NOT_IN, price_, {IntValue(10), IntValue(40)},
         {kB2, kB3, kB4}},
        {"price IN ()", OP_PATH_IN, price_, {}, {}},
        {"price NOT IN ()", OP_PATH_NOT_IN, price_, {}, kBooks},
        {"title IN (B, E)", OP_PATH_IN, title_, {TextValue("B"), TextValue("E")}, {kB2, kB5}},
        {"price IN a subselect", OP_PATH_IN, price_, {Subselect({10, std::nullopt, 5})}, {kB1, kB5}},
        {"price IN 255 rows", OP_PATH_IN, price_, {Subselect(many)}, {kB5}},
        {"price NOT IN 255 rows", OP_PATH_NOT_IN, price_, {Subselect(many)}, {kB1, kB2, kB3, kB4}},
        {"price IN no rows", OP_PATH_IN, price_, {Subselect({})}, {}},
        {"price NOT IN no rows", OP_PATH_NOT_IN, price_, {Subselect({})}, kBooks},
        {"price NOT IN only NULL rows", OP_PATH_NOT_IN, price_, {Subselect({std::nullopt})}, kBooks},
        {"number() IN a subselect of integers", OP_PATH_IN, Relative(Path({"price"}, true), TK_CHAR, TF_PATH_NUMBER),
         {Subselect({25})}, {kB2}},
        {"price IN a correlated subselect", OP_PATH_IN, price_, {Subselect({25}, TK_CORRELATED_SUBSELECT)}, {kB2}},
        {"name() of a child IN (when)", OP_PATH_IN, childName_, {TextValue("when")}, {kB1, kB2, kB3, kB4}},
        {"name() of a child NOT IN (price)", OP_PATH_NOT_IN, childName_, {TextValue("price")}, {kB4}},
    };
    // Each case pushes the path first, then each listed value as its own record, so an empty list
    // pushes the path alone.
    for (const Case& c : cases) {
        std::vector<const TokenRecord*> operands = {c.path};
        for (const TokenRecord& v : c.values) operands.push_back(Constant(v));
        EXPECT_EQ(Holds(c.op, operands, nullptr, c.what), c.expected) << c.what;
    }
    // 256 rows stop the run, IN and NOT IN alike.
    many.push_back(41);
    // Built once and shared by both opcodes.
    const TokenRecord* tooMany = Constant(Subselect(many));
    for (uintptr_t op : {OP_PATH_IN, OP_PATH_NOT_IN}) {
        uint32_t error = 0;
        EXPECT_EQ(Holds(op, {price_, tooMany}, &error), (Nodes{}));
        EXPECT_EQ(error, ERR_IN_SUBSELECT_TOO_MANY_ROWS);
    }
}

TEST_P(PathPredicateTest, NameListsFoldAsTheTableInternsNames) {
    // Case folding of XML names is switched on before the table is built, since the test name says
    // names fold as the table interns them.
    instance_->IgnoreCaseOnXMLNodes(1);
    TakeSettings();
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "FOLD",
                                        {{1, "Lib"}, {2, "Item", false, "1"}, {2, "other", false, "2"}});
    // A wildcard name operand over the FOLD table's first slot, overwritten below to yield child
    // element names.
    TokenRecord name = PathOperand(t.Table, 0, 0, ".*", kStepElementsOnly, XV_TEXT);
    name.Flags = TF_PATH_NAME | TF_PATH_WILDCARD;
    struct Case {
        uintptr_t op;
        std::vector<TokenRecord> constants;
        int32_t expected;
    } cases[] = {
        {OP_PATH_EQ, {TextValue("item")}, 1},
        {OP_PATH_IN, {TextValue("x"), TextValue("ITEM")}, 1},
        {OP_PATH_NOT_IN, {TextValue("iTeM"), TextValue("OTHER")}, 0},
        {OP_PATH_LIKE, {TextValue("it%")}, 1},
        {OP_PATH_BETWEEN, {TextValue("item"), TextValue("itez")}, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        // The current node is the first node of the table, whose children named Item and other are
        // compared.
        interp_->CurrentRows[0] = t.Nodes[0];
        Push(&name);
        for (const TokenRecord& v : c.constants) Push(Record(v));
        // Each case must succeed. Without a sentinel, exactly one entry, the boolean, may remain.
        ASSERT_EQ(OpPathPredicate(*interp_, static_cast<int32_t>(c.op)), 1) << c.op;
        ASSERT_EQ(interp_->StackTop, interp_->ValueStack + 1);
        // NOT IN gives 0 because, with folding, both child names appear in the list.
        EXPECT_EQ(reinterpret_cast<const TokenRecord*>(interp_->ValueStack[0])->IntValue, c.expected) << c.op;
    }
    // Turns folding off again and takes the settings, so the setting does not carry past this
    // test.
    instance_->IgnoreCaseOnXMLNodes(0);
    TakeSettings();
}

TEST_P(PathPredicateTest, Like) {
    // A plain alias of price_, used only for the price rows below.
    TokenRecord* price = price_;
    struct Case {
        const char* what;
        uintptr_t op;
        const TokenRecord* path;
        TokenRecord pattern;
        Nodes expected;
    } cases[] = {
        {"title LIKE B%", OP_PATH_LIKE, title_, TextValue("B%"), {kB2}},
        {"title LIKE b% by case", OP_PATH_LIKE, title_, TextValue("b%"), {}},
        {"title NOT LIKE A", OP_PATH_NOT_LIKE, title_, TextValue("A"), {kB2, kB3, kB4, kB5}},
        {"price NOT LIKE 1%: a NULL price is passed over", OP_PATH_NOT_LIKE, price, TextValue("1%"), {kB2, kB5}},
        {"price LIKE NULL", OP_PATH_LIKE, price, NullValue(0), {}},
        {"name() of a child LIKE pr%", OP_PATH_LIKE, childName_, TextValue("pr%"), {kB1, kB2, kB3, kB5}},
        {"name() of a child NOT LIKE t%", OP_PATH_NOT_LIKE, childName_, TextValue("t%"), kBooks},
    };
    // Each LIKE case pushes the path and then one pattern record.
    for (const Case& c : cases)
        EXPECT_EQ(Holds(c.op, {c.path, Constant(c.pattern)}, nullptr, c.what), c.expected) << c.what;
    // With case ignored in LIKE, "b%" now matches the same book that "B%" matched above.
    instance_->IgnoreCaseOnLIKESearch(1);
    TakeSettings();
    EXPECT_EQ(Holds(OP_PATH_LIKE, {title_, Constant(TextValue("b%"))}), (Nodes{kB2}));
    instance_->IgnoreCaseOnLIKESearch(0);
    TakeSettings();
}

TEST_P(PathPredicateTest, Between) {
    // Price read as a boolean; the case below expects BETWEEN never to hold for it, even with the
    // bounds 0 and 1.
    TokenRecord* boolPrice = Relative(Path({"price"}, true), XV_BOOLEAN);
    struct Case {
        const char* what;
        uintptr_t op;
        const TokenRecord* path;
        TokenRecord low, high;
        Nodes expected;
    } cases[] = {
        {"price BETWEEN 30 AND 5", OP_PATH_BETWEEN, price_, IntValue(30), IntValue(5), {kB1, kB2, kB5}},
        {"price BETWEEN 10 AND 10", OP_PATH_BETWEEN, price_, IntValue(10), IntValue(10), {kB1}},
        {"price NOT BETWEEN 5 AND 30", OP_PATH_NOT_BETWEEN, price_, IntValue(5), IntValue(30), {kB5}},
        {"title BETWEEN B AND D", OP_PATH_BETWEEN, title_, TextValue("B"), TextValue("D"), {kB2, kB3, kB4}},
        {"boolean BETWEEN never holds", OP_PATH_BETWEEN, boolPrice, IntValue(0), IntValue(1), {}},
        {"date() BETWEEN, bounds swapped", OP_PATH_BETWEEN, date_, IntValue(Ticks("2024-12-31")),
         IntValue(Ticks("2024-06-01")), {kB4}},
        {"price BETWEEN NULL AND 10", OP_PATH_BETWEEN, price_, NullValue(0), IntValue(10), {}},
        {"name() of a child BETWEEN when AND title", OP_PATH_BETWEEN, childName_, TextValue("when"),
         TextValue("title"), kBooks},
        {"name() of a child NOT BETWEEN title AND when", OP_PATH_NOT_BETWEEN, childName_, TextValue("title"),
         TextValue("when"), {kB1, kB2, kB3, kB5}},
    };
    // Pushes the path, then the low bound, then the high bound. The first case, BETWEEN 30 AND 5,
    // shows that swapped bounds still match.
    for (const Case& c : cases)
        EXPECT_EQ(Holds(c.op, {c.path, Constant(c.low), Constant(c.high)}, nullptr, c.what), c.expected) << c.what;
}

// The general comparison, with the left variable in slot 0 and the right one in slot 1.
TEST_P(PathPredicateTest, GeneralComparison) {
    const int32_t priceId = static_cast<int32_t>(doc_.Ids.at("price"));
    TokenRecord* a = price_;
    // The same price path bound to slot 1, so its values come from the book that each case puts
    // there.
    TokenRecord* b = Record(PathOperand(doc_.Table, 1, 0, Keep(Path({"price"}, true)).c_str(), priceId, XV_INTEGER));
    TokenRecord* bTitle = Record(PathOperand(doc_.Table, 1, 0, Keep(Path({"title"}, true)).c_str(), 0, XV_TEXT));
    TokenRecord* aName = Relative(Path({"price"}, true), XV_TEXT, TF_PATH_NAME);
    // number() over a path whose type is a column's type word: read as numbers, not as texts.
    TokenRecord* aNumber = Relative(Path({"price"}, true), TK_CHAR, TF_PATH_NUMBER);
    // A copy of b whose declared type is TK_CHAR with TF_PATH_NUMBER, so both sides are read as
    // numbers, as the comment above says of aNumber.
    TokenRecord* bNumber = Record(*b);
    bNumber->DeclaredType = TK_CHAR;
    bNumber->Flags = TF_PATH_NUMBER;
    const std::vector<const TokenRecord*> aEither =
        Alternatives({Relative(Path({"price"}, true), XV_TEXT), Relative(Path({"title"}, true), XV_TEXT)});
    struct Case {
        const char* what;
        int32_t op;
        size_t left, right;  // the current nodes of slots 0 and 1
        std::vector<const TokenRecord*> operands;
        int32_t expected;    // -1: the run stops
        // Defaults to no quantifier; only the ALL and ANY cases set it.
        uint32_t quantifier = 0;
    } cases[] = {
        {"5's prices < 1's price", TK_LT, kB5, kB1, {a, b}, 1},
        {"5's prices = 1's price", TK_EQ, kB5, kB1, {a, b}, 0},
        {"5's prices <> 1's price", TK_NE, kB5, kB1, {a, b}, 1},
        {"5's prices > 1's price", TK_GT, kB5, kB1, {a, b}, 1},
        {"1's price = 1's price", TK_EQ, kB1, kB1, {a, b}, 1},
        {"1's price >= 2's price", TK_GE, kB1, kB2, {a, b}, 0},
        {"a side without nodes: =", TK_EQ, kB4, kB1, {a, b}, 0},
        {"a side without nodes: <>", TK_NE, kB1, kB4, {a, b}, 0},
        {"number() 10 > number() 5", TK_GT, kB1, kB5, {aNumber, bNumber}, 1},
        {"number() = 10", TK_EQ, kB1, kB5, {aNumber, Constant(IntValue(10))}, 1},
        {"price or title = title", TK_EQ, kB1, kB1, {aEither[0], aEither[1], bTitle}, 1},
        {"price = 40", TK_EQ, kB5, kB1, {a, Constant(IntValue(40))}, 1},
        {"40 = price", TK_EQ, kB5, kB1, {Constant(IntValue(40)), a}, 1},
        {"10 < price", TK_LT, kB5, kB1, {Constant(IntValue(10)), a}, 1},
        {"50 < price", TK_LT, kB5, kB1, {Constant(IntValue(50)), a}, 0},
        {"price > a subselect", TK_GT, kB1, kB1, {a, Constant(Subselect({9}))}, 1},
        {"price < NULL", TK_LT, kB3, kB1, {a, Constant(NullValue(0))}, 0},
        {"NULL = price", TK_EQ, kB3, kB1, {Constant(NullValue(0)), a}, 0},
        {"price = NULL: an empty price", TK_EQ, kB3, kB1, {a, Constant(NullValue(0))}, 1},
        {"price = NULL: a price with text", TK_EQ, kB1, kB1, {a, Constant(NullValue(0))}, 0},
        {"price IS NOT NULL", TK_EQ, kB1, kB1, {a, Constant(NullValue(1))}, 1},
        {"price IS NOT NULL: no price", TK_EQ, kB4, kB1, {a, Constant(NullValue(1))}, 0},
        {"name() IS NULL: no price", TK_EQ, kB4, kB1, {aName, Constant(NullValue(0))}, 1},
        {"name() IS NULL: a price", TK_EQ, kB1, kB1, {aName, Constant(NullValue(0))}, 0},
        {"name() IS NOT NULL: a price", TK_EQ, kB1, kB1, {aName, Constant(NullValue(1))}, 1},
        {"3 < 5", TK_LT, kB1, kB1, {Constant(IntValue(3)), Constant(IntValue(5))}, 1},
        {"5 < 3", TK_LT, kB1, kB1, {Constant(IntValue(5)), Constant(IntValue(3))}, 0},
        {"NULL = NULL", TK_EQ, kB1, kB1, {Constant(NullValue(0)), Constant(NullValue(0))}, 0},
        {"a subselect < 5", TK_LT, kB1, kB1, {Constant(Subselect({3})), Constant(IntValue(5))}, 1},
        {"price > ALL (1, 2)", TK_GT, kB1, kB1, {a, Constant(Subselect({1, 2}))}, 1, OP_ALL},
        {"price > ALL (1, 20)", TK_GT, kB1, kB1, {a, Constant(Subselect({1, 20}))}, 0, OP_ALL},
        {"prices > ANY (20, 30)", TK_GT, kB5, kB1, {a, Constant(Subselect({20, 30}))}, 1, OP_ANY},
        {"ANY (20) < prices", TK_LT, kB5, kB1, {Constant(Subselect({20})), a}, 1, OP_ANY},
        {"ALL (50) < prices", TK_LT, kB5, kB1, {Constant(Subselect({50})), a}, 0, OP_ALL},
        {"no price > ALL (1)", TK_GT, kB4, kB1, {a, Constant(Subselect({1}))}, 0, OP_ALL},
        {"3 < ANY (1, 4)", TK_LT, kB1, kB1, {Constant(IntValue(3)), Constant(Subselect({1, 4}))}, 1, OP_ANY},
        // Not quantified: two rows are no scalar value.
        {"price < (10, 50)", TK_LT, kB1, kB1, {a, Constant(Subselect({10, 50}))}, -1},
        {"a date that does not parse", TK_EQ, kB4, kB1, {date_, Constant(IntValue(Ticks("2024-01-01")))}, -1},
    };
    for (const Case& c : cases) {
        // RunFor sets slot 0 from left; slot 1 is set here before each call.
        interp_->CurrentRows[1] = doc_.Nodes[c.right];
        // The quantifier is handed over through the subselect state, not through an operand, and
        // the check below expects the handler to clear it.
        interp_->Subselects.PendingQuantifier = c.quantifier;
        uint32_t error = 0;
        EXPECT_EQ(RunFor(c.left, &OpXqlCompare, c.op, c.operands, &error, c.what), c.expected) << c.what;
        // A case expects an error exactly when it expects the run to stop.
        EXPECT_EQ(c.expected < 0, error != 0) << c.what;
        // The next comparison is not quantified.
        EXPECT_EQ(interp_->Subselects.PendingQuantifier, 0u) << c.what;
    }
}

// Runs every test once with false and once with true, named Local and Shared after the store.
INSTANTIATE_TEST_SUITE_P(Stores, PathPredicateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
