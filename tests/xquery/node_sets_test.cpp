// Node sets of XQuery variables and their node-value predicates, run as handlers over one
// library document in the local and the shared store: each selection form (scan, PATH key,
// TOKEN key with a pattern, alternatives, the top elements), the per-node and per-subtree
// filters with their blocks skipped on empty sets, relative nodes of step predicates, and
// every predicate form and value type run once on the bound and once on the unbound set,
// which must keep the same nodes.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "interp/subselects.h"
#include "parser/opcode_table.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "xquery/library_fixture.h"
#include "xquery/node_selection.h"
#include "xquery/node_sets.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;

using Nodes = std::vector<size_t>;

// Fixture over the library document; each helper works on slot 0, whose row list is the variable's
// node set, and reports nodes as fixture indices so expectations compare both membership and
// order.
class NodeSetTest : public LibraryTest {
protected:
    // A selection operand of slot 0 (the variable's own path).
    TokenRecord* Variable(const std::string& path, int32_t contextName = 0, uint32_t flags = 0) {
        // The operand keeps a raw c_str pointer, so the text handed to PathOperand must outlive
        // the returned record, not just this call.
        TokenRecord* r = Record(PathOperand(doc_.Table, 0, 0, Keep(path).c_str(), contextName));
        // Flags are set after construction; TF_PATH_WILDCARD and TF_PATH_ALTERNATIVES change how
        // the handlers read the path text and how many records they pop.
        r->Flags = flags;
        return r;
    }
    // Maps each row pointer of slot 0 back to its fixture index with IndexOf, in list order; only
    // Count rows are read, never the spare Capacity.
    Nodes ListNodes() const {
        Nodes out;
        const SlotRowList& list = interp_->SlotRows[0];
        for (uint32_t i = 0; i < list.Count; ++i) out.push_back(IndexOf(list.Rows[i]));
        return out;
    }
    // Runs a handler on what was pushed; the nodes of slot 0, or none with *error.
    Nodes Handle(int32_t (*handler)(Interpreter&), uint32_t* error = nullptr) {
        // A handler reports success as nonzero; the check below ties that to RunError, so a
        // handler that fails without setting an error is caught.
        int32_t ok = handler(*interp_);
        if (error != nullptr) *error = interp_->RunError;
        EXPECT_EQ(ok != 0, interp_->RunError == 0);
        // The list is read even after a failure, so a caller asking for *error can still see what
        // the handler left in slot 0.
        return ListNodes();
    }
    // The books, bound by the index selection, or the unbound list.
    void Books(bool bound) {
        // Fresh plus the release leaves slot 0 with no list at all, which is the unbound state the
        // unbound predicate runs start from.
        Fresh();
        ReleaseSlotRowList(interp_->SlotRows[0]);
        if (!bound) return;
        // Binding goes through the book key, with the book name as context name.
        Push(Variable(books_, doc_.Ids.at("book")));
        // ASSERT in a void helper only leaves the helper; the caller goes on with whatever slot 0
        // holds.
        ASSERT_EQ(Handle(&OpSelectNodesByIndex), (Nodes{kB1, kB2, kB3, kB4, kB5}));
    }
    // A predicate on the books, run bound and unbound: the same nodes (or the same error) both ways.
    Nodes Predicate(uintptr_t opcode, const TokenRecord* path, std::vector<TokenRecord> constants,
                    uint32_t* error = nullptr, const char* what = "") {
        Nodes answers[2];
        uint32_t errors[2];
        // Run 0 is unbound and run 1 bound; the returned nodes and *error come from the bound run,
        // after both are compared.
        for (int bound = 0; bound < 2; ++bound) {
            Books(bound != 0);
            Push(path);
            for (const TokenRecord& c : constants) Push(Record(c));
            // The path and constants are pushed in that order, so the predicate pops the constants
            // first and the path last.
            int32_t ok = OpNodePredicate(*interp_, static_cast<int32_t>(opcode));
            errors[bound] = interp_->RunError;
            EXPECT_EQ(ok != 0, errors[bound] == 0) << what;
            answers[bound] = ListNodes();
            // On success slot 0 must end up bound to the document's table in both runs; on failure
            // the table is compared with itself, so nothing about it is required.
            EXPECT_EQ(interp_->SlotRows[0].Table, errors[bound] == 0 ? doc_.Table : interp_->SlotRows[0].Table) << what;
        }
        // A failure must be the same error both ways, and a success must keep the same nodes in
        // the same order.
        EXPECT_EQ(errors[0], errors[1]) << what;
        if (errors[0] == 0) {
            EXPECT_EQ(answers[0], answers[1]) << what;
        }
        if (error != nullptr) *error = errors[1];
        // Callers that expect an error get an empty set rather than a partial list.
        return errors[1] == 0 ? answers[1] : Nodes{};
    }
};

// Each case starts from an unbound slot and an empty stack; the stack must be empty afterwards, so
// a handler has to pop every operand, all alternatives included.
TEST_P(NodeSetTest, SelectionsByScanAndByIndex) {
    // book is only used after the cases, for the reselection following a reset.
    const int64_t book = doc_.Ids.at("book"), title = doc_.Ids.at("title"), price = doc_.Ids.at("price");
    // Operands are listed bottom first, so the last one is popped first; in the key-based
    // alternatives case that is the title record, which is why only titles come back although a
    // price record is below it.
    struct Case {
        const char* what;
        int32_t (*handler)(Interpreter&);
        std::vector<TokenRecord*> pushed;  // bottom first
        Nodes expected;
    } cases[] = {
        {"no path, no name: the top elements of every document", &OpSelectNodesByIndex,
         {Variable("", 0)}, {kLib, kShop}},
        {"no path, a name: the top elements of that name", &OpSelectNodesByIndex,
         {Variable("", static_cast<int32_t>(doc_.Ids.at("shop")))}, {kShop}},
        {"an exact path by its key", &OpSelectNodesByIndex,
         {Variable(Path({"lib", "book", "title"}), static_cast<int32_t>(title))}, {kTitle1, kTitle2, kTitle3, kTitle4, kTitle5}},
        {"an exact path by a scan", &OpSelectNodesByName,
         {Variable(Path({"lib", "book", "price"}))}, {kPrice1, kPrice2, kPrice3, kPrice5, kPrice5b}},
        {"a pattern through the last name's key", &OpSelectNodesByIndex,
         {Variable("*" + Id("price"), static_cast<int32_t>(price), TF_PATH_WILDCARD)}, {kPrice1, kPrice2, kPrice3, kPrice5, kPrice5b}},
        {"\"*\" at the end: elements only", &OpSelectNodesByName,
         {Variable(books_ + ".*", kStepElementsOnly, TF_PATH_WILDCARD)},
         {kTitle1, kPrice1, kWhen1, kTitle2, kPrice2, kWhen2, kTitle3, kPrice3, kWhen3, kTitle4, kWhen4, kSoon4, kTitle5, kPrice5, kPrice5b}},
        {"\"@*\" at the end: attributes", &OpSelectNodesByName,
         {Variable(books_ + ".@*", kStepAttributesOnly, TF_PATH_WILDCARD)}, {kId1, kId2, kId3, kId4, kId5}},
        {"\"*\" alone with a -1 name: the top elements, no name row", &OpSelectNodesByName,
         {Variable("*", kStepElementsOnly, TF_PATH_WILDCARD)}, {kLib, kShop}},
        {"\"//*\" with a -1 name: every element, no name row", &OpSelectNodesByName,
         {Variable("**", kStepElementsOnly, TF_PATH_WILDCARD)},
         {kLib, kB1, kTitle1, kPrice1, kWhen1, kB2, kTitle2, kPrice2, kWhen2, kB3, kTitle3, kPrice3, kWhen3,
          kB4, kTitle4, kWhen4, kSoon4, kB5, kTitle5, kPrice5, kPrice5b, kShop}},
        {"alternatives by a scan", &OpSelectNodesByName,
         {Variable(Path({"lib", "book", "title"}), 0, TF_PATH_ALTERNATIVES),
          Variable(Path({"lib", "shop"}), 0, TF_PATH_ALTERNATIVES), Variable(Path({"shop"}), 0, TF_PATH_ALTERNATIVES)},
         {kTitle1, kTitle2, kTitle3, kTitle4, kTitle5, kShop}},
        // Through the key of the name of the alternative popped first only.
        {"alternatives by the first popped name's key", &OpSelectNodesByIndex,
         {Variable(Path({"lib", "book", "price"}), static_cast<int32_t>(price), TF_PATH_ALTERNATIVES),
          Variable(Path({"lib", "book", "title"}), static_cast<int32_t>(title), TF_PATH_ALTERNATIVES)},
         {kTitle1, kTitle2, kTitle3, kTitle4, kTitle5}},
        {"a path no row has", &OpSelectNodesByIndex, {Variable(books_ + ".99", 99)}, {}},
    };
    (void)book;
    // Expected nodes follow document order: the fourth book has no price and the fifth has two, so
    // the price lists skip book 4 and end with kPrice5b.
    for (const Case& c : cases) {
        Fresh();
        ReleaseSlotRowList(interp_->SlotRows[0]);
        for (TokenRecord* r : c.pushed) Push(r);
        EXPECT_EQ(Handle(c.handler), c.expected) << c.what;
        // Even a selection that finds nothing binds slot 0 to the document table.
        EXPECT_EQ(interp_->SlotRows[0].Table, doc_.Table) << c.what;
        EXPECT_EQ(interp_->StackTop, interp_->ValueStack) << c.what;
    }

    // A reset binds the variable with no nodes, and an emptied list grows again.
    Push(Variable(books_));
    // Handle is used here only for its consistency check; the reset leaves a bound but empty list.
    Handle(&OpResetNodeVariable);
    EXPECT_EQ(interp_->SlotRows[0].Table, doc_.Table);
    EXPECT_EQ(interp_->SlotRows[0].Count, 0u);
    // After the reset emptied the list, the same variable reselects all five books by a scan.
    Push(Variable(books_, static_cast<int32_t>(book)));
    EXPECT_EQ(Handle(&OpSelectNodesByName), (Nodes{kB1, kB2, kB3, kB4, kB5}));
}

// The list capacity follows the largest selection: 100 rows give a capacity of exactly 100.
TEST_P(NodeSetTest, ListsAboveSixtyFourRowsAreTrimmedAndGrowAgain) {
    // One root r with 100 children i, valued 0 to 99, so the child path selects 100 rows.
    std::vector<XmlNode> many = {{1, "r"}};
    for (int i = 0; i < 100; ++i) many.push_back({2, "i", false, std::to_string(i)});
    // Made in the store chosen by the test parameter, so the local and the shared store are both
    // covered.
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "MANY", many);
    // A PATH is the chain of name ids joined by dots, here the id of r, a dot, and the id of i.
    const std::string items = std::to_string(t.Ids.at("r")) + "." + std::to_string(t.Ids.at("i"));
    TokenRecord all = PathOperand(t.Table, 0, 0, items.c_str());
    // A path the test expects no row to have, so its selection empties the list.
    TokenRecord none = PathOperand(t.Table, 0, 0, "77");
    Push(&all);
    ASSERT_NE(OpSelectNodesByName(*interp_), 0);
    EXPECT_EQ(interp_->SlotRows[0].Count, 100u);
    EXPECT_EQ(interp_->SlotRows[0].Capacity, 100u);
    // Selecting nothing still succeeds and drops the count to zero.
    Push(&none);
    ASSERT_NE(OpSelectNodesByName(*interp_), 0);
    EXPECT_EQ(interp_->SlotRows[0].Count, 0u);
    // The list must be able to hold all 100 rows again after being emptied.
    Push(&all);
    ASSERT_NE(OpSelectNodesByName(*interp_), 0);
    EXPECT_EQ(interp_->SlotRows[0].Count, 100u);
}

TEST_P(NodeSetTest, ConditionFiltersPerNodeAndPerSubtree) {
    // position() = 2 of the slot's current row.
    Program block(0);
    // The condition compares the position column of slot 0's current row with 2; the word after
    // the end must not be consumed by the filter.
    block.Push(ColumnRef(doc_.Table, XML_POSITION, 0)).Push(IntValue(2)).Op(OP_EQ).Op(OP_END).Word(0xABCD);
    // Word 0 is the program header, which is why run starts the counter one word in.
    std::vector<uintptr_t> code = block.Terminated();
    const uintptr_t* after = code.data() + 7;  // header, push, push, =, end
    // A block with only an end word leaves no value, which the filter treats as false for every
    // node.
    Program nothing(0);
    nothing.Op(OP_END).Word(0xABCD);
    std::vector<uintptr_t> empty = nothing.Terminated();

    // Each run checks where the counter ends: just past the block's end word, whether or not the
    // block ran.
    auto run = [&](int32_t (*handler)(Interpreter&), const std::vector<uintptr_t>& words, const uintptr_t* expectedPc) {
        interp_->ProgramCounter = words.data() + 1;
        Nodes nodes = Handle(handler);
        EXPECT_EQ(interp_->ProgramCounter, expectedPc);
        return nodes;
    };
    // With all five books bound, position() = 2 holds only for the second book.
    Books(true);
    Push(Variable(books_));
    EXPECT_EQ(run(&OpFilterNodesByCondition, code, after), (Nodes{kB2}));
    // An empty set skips its block; a block that leaves no value drops every node.
    Push(Variable(books_));
    // The reset empties the set; the next filter must skip its block yet still move the counter to
    // the same place.
    Handle(&OpResetNodeVariable);
    Push(Variable(books_));
    EXPECT_EQ(run(&OpFilterNodesByCondition, code, after), (Nodes{}));
    Books(true);
    Push(Variable(books_));
    // For the empty block the counter lands two words in: the header and the end word.
    EXPECT_EQ(run(&OpFilterNodesByCondition, empty, empty.data() + 2), (Nodes{}));

    // The titles and prices of the books, grouped by their book: each group stays or goes whole.
    Fresh();
    Push(Variable(Path({"lib", "book", "title"}), 0, TF_PATH_ALTERNATIVES));
    Push(Variable(Path({"lib", "book", "price"}), 0, TF_PATH_ALTERNATIVES));
    // Alternatives by a scan come back merged in document order, a title followed by its price,
    // book by book.
    ASSERT_EQ(Handle(&OpSelectNodesByName),
              (Nodes{kTitle1, kPrice1, kTitle2, kPrice2, kTitle3, kPrice3, kTitle4, kTitle5, kPrice5, kPrice5b}));
    TokenRecord* enclosing = Variable(books_);
    // enclosing is reused below, with this IntValue, in the later subtree filters.
    enclosing->IntValue = 1;
    Push(enclosing);
    // The titles and prices are grouped by their book and the condition is taken once per group:
    // only the second book's group passes, and it is kept whole, title and price.
    EXPECT_EQ(run(&OpFilterNodesBySubtree, code, after), (Nodes{kTitle2, kPrice2}));
    // Groups of one enclosing node among two alternatives; no mark outlives its group.
    Fresh();
    Push(Variable(Path({"lib", "book", "price"})));
    ASSERT_EQ(Handle(&OpSelectNodesByName), (Nodes{kPrice1, kPrice2, kPrice3, kPrice5, kPrice5b}));
    TokenRecord* lib = Variable(Path({"lib"}), 0, TF_PATH_ALTERNATIVES);
    TokenRecord* shop = Variable(Path({"shop"}), 0, TF_PATH_ALTERNATIVES);
    // The two enclosing alternatives are popped shop first, then lib.
    shop->IntValue = 2;
    Push(lib);
    Push(shop);
    // The lib is position 1: every price goes in one group.
    EXPECT_EQ(run(&OpFilterNodesBySubtree, code, after), (Nodes{}));
    // The filter marks rows while grouping; every mark must be cleared before it returns, on the
    // whole document.
    for (StoredRow* row : doc_.Nodes) EXPECT_EQ(row->RowFlags & ROW_MARKED, 0u);
    // The set is already empty, so this run keeps nothing and must only skip the block.
    Push(enclosing);
    EXPECT_EQ(run(&OpFilterNodesBySubtree, code, after), (Nodes{}));

    // A failing block stops the filter with its error and leaves no marks (a count without
    // its path operand).
    Program failing(0);
    // OP_PATH_COUNT with nothing pushed for it fails inside the block.
    failing.Op(OP_PATH_COUNT).Op(OP_END);
    std::vector<uintptr_t> broken = failing.Terminated();
    Books(true);
    Push(enclosing);
    interp_->ProgramCounter = broken.data() + 1;
    // The filter stops with the block's error instead of going on to the remaining books.
    EXPECT_EQ(OpFilterNodesBySubtree(*interp_), 0);
    EXPECT_EQ(interp_->RunError, ERR_INTERPRETER_OPERAND);
    // Marks set before the failure must be cleared as well.
    for (StoredRow* row : doc_.Nodes) EXPECT_EQ(row->RowFlags & ROW_MARKED, 0u);
}

TEST_P(NodeSetTest, RelativeNodesOfStepPredicates) {
    // Context is the fifth book and candidate its second price, so relative steps are resolved
    // around the last price of the document.
    interp_->Steps.StepContextNode = doc_.Nodes[kB5];
    interp_->Steps.StepCandidateNode = doc_.Nodes[kPrice5b];
    // expected is a fixture index, or SIZE_MAX where no node is found.
    struct Case {
        const char* what;
        std::vector<TokenRecord*> pushed;
        size_t expected;
    } cases[] = {
        {"\".\" is the context", {Variable("")}, kB5},
        {"the nearest price at or before the candidate", {Variable(Path({"price"}, true))}, kPrice5b},
        {"the title before it", {Variable(Path({"title"}, true))}, kTitle5},
        {"\"*\" stands for one level", {Variable(".*", kStepElementsOnly, TF_PATH_WILDCARD)}, kPrice5b},
        // The whens of the fourth book lie before the candidate, outside the context's subtree.
        {"no such node in the context's subtree", {Variable(Path({"when"}, true))}, SIZE_MAX},
    };
    for (const Case& c : cases) {
        Fresh();
        for (TokenRecord* r : c.pushed) Push(r);
        // Cleared before each run so a row from an earlier case cannot stand in for the result.
        interp_->CurrentRows[0] = nullptr;
        ASSERT_NE(OpSelectRelativeNodes(*interp_), 0) << c.what;
        EXPECT_EQ(IndexOf(interp_->CurrentRows[0]), c.expected) << c.what;
    }
}

TEST_P(NodeSetTest, LongPathsFallBackToScansAndAreRefusedPastTheBuffers) {
    // One chain of 84 distinct names: the deepest PATH is as long as a stored node's may be.
    std::vector<XmlNode> chain;
    // Node i sits at depth i + 1, is named n followed by i and holds the value i, so the last node
    // is 84 levels deep and holds 83.
    for (int i = 0; i < 84; ++i) chain.push_back({i + 1, "n" + std::to_string(i), false, std::to_string(i)});
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "DEEP", chain);
    uint32_t length;
    // length is filled by NodePath but not needed; the string's size is used instead.
    const std::string deepest = NodePath(t.Nodes.back(), &length);
    ASSERT_GE(deepest.size(), 240u);
    // The split gives the parent's PATH and the last step with its leading dot.
    const size_t cut = deepest.rfind('.');
    const std::string parent = deepest.substr(0, cut), last = deepest.substr(cut);
    // A path of 250 bytes has no key: it is looked for by a scan, which finds nothing.
    const std::string longer = deepest + ".1234567";
    ASSERT_EQ(longer.size(), 250u);
    // The index handler must not fail on a path without a key; it scans, and finds nothing here.
    EXPECT_FALSE(PathKeyFits(t.Table, longer.data(), static_cast<uint32_t>(longer.size())));
    for (const std::string* path : {&deepest, &longer}) {
        Fresh();
        TokenRecord exact = PathOperand(t.Table, 0, 0, path->c_str(), 7);
        Push(&exact);
        ASSERT_NE(OpSelectNodesByIndex(*interp_), 0);
        // The deepest path matches its one node; the longer one matches none yet still binds the
        // table.
        EXPECT_EQ(interp_->SlotRows[0].Count, path == &deepest ? 1u : 0u);
        EXPECT_EQ(interp_->SlotRows[0].Table, t.Table);
    }

    // A node by the value at a relative path, bound and unbound: through the key of the full
    // path, and where the full path has no key, by selection and filter.
    struct Case {
        const std::string* own;
        std::string relative;
        size_t expected;  // index of the node kept, or SIZE_MAX
    } cases[] = {{&parent, last, 82}, {&deepest, ".1234567", SIZE_MAX}};
    for (const Case& c : cases) {
        for (int bound = 0; bound < 2; ++bound) {
            Fresh();
            ReleaseSlotRowList(interp_->SlotRows[0]);
            if (bound) {
                TokenRecord own = PathOperand(t.Table, 0, 0, c.own->c_str());
                Push(&own);
                ASSERT_NE(OpSelectNodesByName(*interp_), 0);
            }
            // The relative path goes into the record, then Text and Length are pointed at the
            // variable's own path.
            TokenRecord value = PathOperand(t.Table, 0, 0, c.relative.c_str(), 0, XV_INTEGER);
            value.Text = const_cast<char*>(c.own->c_str());
            value.Length = static_cast<uint32_t>(c.own->size());
            TokenRecord constant = IntValue(83);
            Push(&value);
            Push(&constant);
            ASSERT_NE(OpNodePredicate(*interp_, OP_NODE_EQ), 0) << bound;
            // At most one node can match, since every PATH in the chain is distinct.
            ASSERT_EQ(interp_->SlotRows[0].Count, c.expected == SIZE_MAX ? 0u : 1u) << bound;
            if (c.expected != SIZE_MAX) {
                EXPECT_EQ(interp_->SlotRows[0].Rows[0], t.Nodes[c.expected]) << bound;
            }
        }
    }

    // A relative node built from that PATH and a step passes 255 bytes.
    Fresh();
    // Context and candidate are both the 242-byte deepest node.
    interp_->Steps.StepContextNode = t.Nodes.back();
    interp_->Steps.StepCandidateNode = t.Nodes.back();
    // A 21-byte step makes 242 + 21 = 263 bytes, past 255, so building the relative PATH fails.
    const std::string step = "." + std::string(20, '7');
    TokenRecord relative = PathOperand(t.Table, 0, 0, step.c_str());
    Push(&relative);
    EXPECT_EQ(OpSelectRelativeNodes(*interp_), 0);
    EXPECT_EQ(interp_->RunError, ERR_NODE_PATH_TOO_LONG);
    // An operand text past the buffer, and more alternatives than a path may have.
    Fresh();
    // 300 bytes is more than the operand buffer takes, and the subtree filter refuses it with the
    // same error before running any block.
    const std::string huge(300, '1');
    TokenRecord tooLong = PathOperand(t.Table, 0, 0, huge.c_str());
    Push(&tooLong);
    EXPECT_EQ(OpFilterNodesBySubtree(*interp_), 0);
    EXPECT_EQ(interp_->RunError, ERR_NODE_PATH_TOO_LONG);
    Fresh();
    TokenRecord alternative = PathOperand(t.Table, 0, 0, "1");
    alternative.Flags = TF_PATH_ALTERNATIVES;
    // The same record is pushed 17 times, more alternatives than the scan handler accepts.
    for (int i = 0; i < 17; ++i) Push(&alternative);
    EXPECT_EQ(OpSelectNodesByName(*interp_), 0);
    EXPECT_EQ(interp_->RunError, ERR_TOO_MANY_PATH_ALTERNATIVES);
    EXPECT_NE(std::string(ErrorMessageOf(1050)), "");
}

TEST_P(NodeSetTest, PredicatesKeepTheSameNodesBoundAndUnbound) {
    // Dates are read year first; TakeSettings is needed for the interpreter to see the change.
    instance_->Settings.InputDateOrder = DATE_ORDER_YMD;
    TakeSettings();
    // Book values, as the expectations show: prices 10, 25, a NULL price for book 3, none for book
    // 4, and 5 and 40 for book 5.
    const std::string price = Path({"price"}, true), title = Path({"title"}, true), when = Path({"when"}, true);
    const int32_t priceId = static_cast<int32_t>(doc_.Ids.at("price"));
    TokenRecord* intPrice = Relative(price, XV_INTEGER, 0, priceId);
    TokenRecord* realPrice = Relative(price, XV_DOUBLE, 0, priceId);
    TokenRecord* text = Relative(title, XV_TEXT, 0, static_cast<int32_t>(doc_.Ids.at("title")));
    TokenRecord* boolPrice = Relative(price, XV_BOOLEAN, 0, priceId);
    TokenRecord* date = Relative(when, XV_TEXT, TF_PATH_DATE, static_cast<int32_t>(doc_.Ids.at("when")));
    TokenRecord* position = Relative(price, XV_INTEGER, TF_PATH_POSITION, priceId);
    TokenRecord* self = Relative("", XV_INTEGER, TF_PATH_NODE);
    TokenRecord* childName = Relative(".*", XV_TEXT, TF_PATH_NAME | TF_PATH_WILDCARD, kStepElementsOnly);
    TokenRecord* priceName = Relative(price, XV_TEXT, TF_PATH_NAME, priceId);
    TokenRecord* attribute = Relative(Path({"@id"}, true), XV_INTEGER, 0, static_cast<int32_t>(doc_.Ids.at("id")));
    TokenRecord* either = Relative(price, XV_INTEGER, TF_PATH_ALTERNATIVES, priceId);
    TokenRecord* or_ = Relative(title, XV_INTEGER, TF_PATH_ALTERNATIVES, priceId);
    // The node id of the second book, for the node() comparisons.
    const int64_t b2 = NodeId(doc_.Nodes[kB2]);
    // A book is kept when any of its values satisfies the predicate: book 5 passes both < 10 and
    // >= 40, while a NULL or absent price never compares, so only IS NULL, the NULL-tolerant NOT
    // IN and the absent-name tests keep books 3 or 4.
    struct Case {
        const char* what;
        uintptr_t op;
        std::vector<const TokenRecord*> paths;
        std::vector<TokenRecord> constants;
        Nodes expected;
    } cases[] = {
        {"price < 10", OP_NODE_LT, {intPrice}, {IntValue(10)}, {kB5}},
        {"price <= 10", OP_NODE_LE, {intPrice}, {IntValue(10)}, {kB1, kB5}},
        {"price = 25", OP_NODE_EQ, {intPrice}, {IntValue(25)}, {kB2}},
        {"price >= 40", OP_NODE_GE, {intPrice}, {IntValue(40)}, {kB5}},
        {"price > 20", OP_NODE_GT, {intPrice}, {IntValue(20)}, {kB2, kB5}},
        {"price <> 10: some price differs", OP_NODE_NE, {intPrice}, {IntValue(10)}, {kB2, kB5}},
        {"price = 10.0 as a double", OP_NODE_EQ, {realPrice}, {FloatValue(10.0)}, {kB1}},
        {"price > 24.5 as a double", OP_NODE_GT, {realPrice}, {FloatValue(24.5)}, {kB2, kB5}},
        {"price as a boolean", OP_NODE_EQ, {boolPrice}, {BoolValue(true)}, {kB1, kB2, kB5}},
        {"title = C", OP_NODE_EQ, {text}, {TextValue("C")}, {kB3}},
        {"title = CC (lengths differ)", OP_NODE_EQ, {text}, {TextValue("CC")}, {}},
        {"title >= D", OP_NODE_GE, {text}, {TextValue("D")}, {kB4, kB5}},
        {"price IS NULL", OP_NODE_EQ, {intPrice}, {NullValue(0)}, {kB3}},
        {"price IS NOT NULL", OP_NODE_EQ, {intPrice}, {NullValue(1)}, {kB1, kB2, kB5}},
        {"price < NULL", OP_NODE_LT, {intPrice}, {NullValue(0)}, {}},
        {"price <> NULL", OP_NODE_NE, {intPrice}, {NullValue(1)}, {}},
        {"price IN (10, NULL, 40)", OP_NODE_IN, {intPrice}, {IntValue(10), NullValue(0), IntValue(40)}, {kB1, kB5}},
        {"price NOT IN (10, 40): books without prices stay", OP_NODE_NOT_IN, {intPrice}, {IntValue(10), IntValue(40)},
         {kB2, kB3, kB4}},
        {"title LIKE B%", OP_NODE_LIKE, {text}, {TextValue("B%")}, {kB2}},
        {"title LIKE b% by case", OP_NODE_LIKE, {text}, {TextValue("b%")}, {}},
        {"title NOT LIKE A", OP_NODE_NOT_LIKE, {text}, {TextValue("A")}, {kB2, kB3, kB4, kB5}},
        {"price NOT LIKE 1%: a NULL price does not stay", OP_NODE_NOT_LIKE, {intPrice}, {TextValue("1%")}, {kB2, kB5}},
        {"price BETWEEN 30 AND 5", OP_NODE_BETWEEN, {intPrice}, {IntValue(30), IntValue(5)}, {kB1, kB2, kB5}},
        {"price BETWEEN 10 AND 10", OP_NODE_BETWEEN, {intPrice}, {IntValue(10), IntValue(10)}, {kB1}},
        {"price NOT BETWEEN 5 AND 30", OP_NODE_NOT_BETWEEN, {intPrice}, {IntValue(5), IntValue(30)}, {kB5}},
        {"title BETWEEN B AND D", OP_NODE_BETWEEN, {text}, {TextValue("B"), TextValue("D")}, {kB2, kB3, kB4}},
        {"boolean BETWEEN never holds", OP_NODE_BETWEEN, {boolPrice}, {IntValue(0), IntValue(1)}, {}},
        {"date() > 2024-06-01: the later text is never read", OP_NODE_GT, {date}, {IntValue(Ticks("2024-06-01"))}, {kB4}},
        {"date() BETWEEN", OP_NODE_BETWEEN, {date}, {IntValue(Ticks("2024-12-31")), IntValue(Ticks("2024-06-01"))},
         {kB4}},
        {"position() = 2", OP_NODE_EQ, {position}, {IntValue(2)}, {kB5}},
        {"position() IS NULL", OP_NODE_EQ, {position}, {NullValue(0)}, {}},
        {"node() = the second book", OP_NODE_EQ, {self}, {IntValue(b2)}, {kB2}},
        {"node() <> the second book", OP_NODE_NE, {self}, {IntValue(b2)}, {kB1, kB3, kB4, kB5}},
        {"node() < anything never holds", OP_NODE_LT, {self}, {IntValue(b2 + 100)}, {}},
        {"name() of a child = price", OP_NODE_EQ, {childName}, {TextValue("price")}, {kB1, kB2, kB3, kB5}},
        {"name() of a child = a name no node has", OP_NODE_EQ, {childName}, {TextValue("nothing")}, {}},
        {"name() of a child IN (when)", OP_NODE_IN, {childName}, {TextValue("when")}, {kB1, kB2, kB3, kB4}},
        {"name() of a child LIKE pr%", OP_NODE_LIKE, {childName}, {TextValue("pr%")}, {kB1, kB2, kB3, kB5}},
        {"name() of a child NOT LIKE t%", OP_NODE_NOT_LIKE, {childName}, {TextValue("t%")}, {kB1, kB2, kB3, kB4, kB5}},
        {"name() of a child BETWEEN when AND title", OP_NODE_BETWEEN, {childName},
         {TextValue("when"), TextValue("title")}, {kB1, kB2, kB3, kB4, kB5}},
        {"name() of a price IS NULL: the books without one", OP_NODE_EQ, {priceName}, {NullValue(0)}, {kB4}},
        {"@id = 4", OP_NODE_EQ, {attribute}, {IntValue(4)}, {kB4}},
        {"alternatives: price or title = 25", OP_NODE_EQ, {or_, either}, {IntValue(25)}, {kB2}},
    };
    // BETWEEN with bounds in either order gives the same nodes: 30 AND 5 keeps 10, 25 and 5.
    for (const Case& c : cases) {
        TokenRecord* path = nullptr;
        // Alternatives are pushed bottom first; the predicate pops the first from the top.
        if (c.paths.size() > 1) {
            for (int bound = 0; bound < 2; ++bound) {
                Books(bound != 0);
                // or_ is pushed first and either last, so either is popped first.
                for (const TokenRecord* p : c.paths) Push(p);
                for (const TokenRecord& v : c.constants) Push(Record(v));
                ASSERT_NE(OpNodePredicate(*interp_, static_cast<int32_t>(c.op)), 0) << c.what;
                EXPECT_EQ(ListNodes(), c.expected) << c.what << (bound ? " bound" : " unbound");
            }
            continue;
        }
        path = const_cast<TokenRecord*>(c.paths[0]);
        EXPECT_EQ(Predicate(c.op, path, c.constants, nullptr, c.what), c.expected) << c.what;
    }

    // A pattern below the variable: lib/*/price, through the price key.
    const std::string lib = Path({"lib"});
    TokenRecord* anyPrice = Relative(".*." + Id("price"), XV_INTEGER, TF_PATH_WILDCARD, priceId);
    // The variable's own path is the lib, carried in Text and Length.
    anyPrice->Text = const_cast<char*>(lib.c_str());
    anyPrice->Length = static_cast<uint32_t>(lib.size());
    // Every price is a row of the lib: above 1 it is kept once.
    struct LibCase {
        uintptr_t op;
        int64_t value;
        Nodes expected;
    } libCases[] = {{OP_NODE_EQ, 5, {kLib}}, {OP_NODE_GT, 1, {kLib}}, {OP_NODE_EQ, 99, {}}};
    for (const LibCase& c : libCases) {
        for (int bound = 0; bound < 2; ++bound) {
            Fresh();
            ReleaseSlotRowList(interp_->SlotRows[0]);
            // Bound runs select the lib through its key first; unbound runs start with no list.
            if (bound) {
                Push(Variable(lib, static_cast<int32_t>(doc_.Ids.at("lib"))));
                ASSERT_EQ(Handle(&OpSelectNodesByIndex), (Nodes{kLib}));
            }
            Push(anyPrice);
            Push(Record(IntValue(c.value)));
            ASSERT_NE(OpNodePredicate(*interp_, static_cast<int32_t>(c.op)), 0);
            EXPECT_EQ(ListNodes(), c.expected) << c.value << " bound " << bound;
        }
    }

    // LIKE by the instance's setting.
    instance_->IgnoreCaseOnLIKESearch(1);
    TakeSettings();
    EXPECT_EQ(Predicate(OP_NODE_LIKE, text, {TextValue("b%")}), (Nodes{kB2}));
    // Restored so the following cases and tests see case-sensitive LIKE again.
    instance_->IgnoreCaseOnLIKESearch(0);
    TakeSettings();

    // A date that does not parse stops the run, after another book already matched.
    uint32_t error = 0;
    // Predicate checks that both runs fail with the same error; only its being nonzero is required
    // here.
    Predicate(OP_NODE_LT, date, {IntValue(Ticks("2024-02-01"))}, &error);
    EXPECT_NE(error, 0u);
}

TEST_P(NodeSetTest, NameConstantsFoldAsTheTableInternsNames) {
    // Set before the table is made, so the names are interned folded and text constants are folded
    // the same way to match them.
    instance_->IgnoreCaseOnXMLNodes(1);
    TakeSettings();
    XmlFixtureTable t = MakeXmlDocument(instance_.get(), Shared(), "FOLD",
                                        {{1, "Lib"}, {2, "Item", false, "1"}, {2, "other", false, "2"}});
    // Three distinct names, so Lib, Item and other each get their own id.
    ASSERT_EQ(t.Ids.size(), 3u);
    const std::string lib = std::to_string(t.Ids.at("Lib"));
    // Every form finds the Lib through its child Item despite the different case: item, ITEM, it%
    // and item BETWEEN item AND itez.
    for (int bound = 0; bound < 2; ++bound) {
        struct Case {
            uintptr_t op;
            std::vector<TokenRecord> constants;
            size_t expected;
        } cases[] = {
            {OP_NODE_EQ, {TextValue("item")}, 1},
            {OP_NODE_IN, {TextValue("ITEM"), TextValue("x")}, 1},
            {OP_NODE_LIKE, {TextValue("it%")}, 1},
            {OP_NODE_BETWEEN, {TextValue("item"), TextValue("itez")}, 1},
        };
        for (const Case& c : cases) {
            Fresh();
            ReleaseSlotRowList(interp_->SlotRows[0]);
            if (bound) {
                TokenRecord own = PathOperand(t.Table, 0, 0, lib.c_str());
                Push(&own);
                ASSERT_NE(OpSelectNodesByName(*interp_), 0);
            }
            // name() of any element child of the Lib; Text and Length carry the Lib's own path.
            TokenRecord name = PathOperand(t.Table, 0, 0, ".*", kStepElementsOnly, XV_TEXT);
            name.Flags = TF_PATH_NAME | TF_PATH_WILDCARD;
            name.Text = const_cast<char*>(lib.c_str());
            name.Length = static_cast<uint32_t>(lib.size());
            Push(&name);
            for (const TokenRecord& v : c.constants) Push(Record(v));
            ASSERT_NE(OpNodePredicate(*interp_, static_cast<int32_t>(c.op)), 0) << c.op;
            EXPECT_EQ(interp_->SlotRows[0].Count, c.expected) << c.op << " bound " << bound;
        }
    }
    instance_->IgnoreCaseOnXMLNodes(0);
    TakeSettings();
}

TEST_P(NodeSetTest, SubselectConstantsAndLists) {
    const std::string price = Path({"price"}, true);
    TokenRecord* intPrice = Relative(price, XV_INTEGER, 0, static_cast<int32_t>(doc_.Ids.at("price")));
    // 254 rows from 1000 plus 40 make 255, which IN still takes; the one added further on makes
    // 256, which it refuses.
    std::vector<std::optional<int64_t>> many;
    for (int64_t i = 0; i < 254; ++i) many.push_back(1000 + i);
    many.push_back(40);
    // A one-row subselect compares like a constant: 25 keeps the second book.
    EXPECT_EQ(Predicate(OP_NODE_EQ, intPrice, {Subselect({25})}), (Nodes{kB2}));
    // No row: nothing compares with it, = included.
    EXPECT_EQ(Predicate(OP_NODE_EQ, intPrice, {Subselect({})}), (Nodes{}));
    EXPECT_EQ(Predicate(OP_NODE_NE, intPrice, {Subselect({})}), (Nodes{}));
    // NULL rows match nothing; 10 and 5 keep books 1 and 5.
    EXPECT_EQ(Predicate(OP_NODE_IN, intPrice, {Subselect({10, std::nullopt, 5})}), (Nodes{kB1, kB5}));
    EXPECT_EQ(Predicate(OP_NODE_IN, intPrice, {Subselect(many)}), (Nodes{kB5}));
    // NOT IN keeps books whose prices miss every row, including books 3 and 4, which have no
    // non-NULL price.
    EXPECT_EQ(Predicate(OP_NODE_NOT_IN, intPrice, {Subselect(many)}), (Nodes{kB1, kB2, kB3, kB4}));
    // An empty subselect: IN keeps nothing, NOT IN every node.
    EXPECT_EQ(Predicate(OP_NODE_IN, intPrice, {Subselect({})}), (Nodes{}));
    EXPECT_EQ(Predicate(OP_NODE_NOT_IN, intPrice, {Subselect({})}), (Nodes{kB1, kB2, kB3, kB4, kB5}));
    // A subselect of one NULL row keeps every node, like an empty one.
    EXPECT_EQ(Predicate(OP_NODE_NOT_IN, intPrice, {Subselect({std::nullopt})}), (Nodes{kB1, kB2, kB3, kB4, kB5}));
    many.push_back(41);
    uint32_t error = 0;
    // error is overwritten by each Predicate call, so each check reads only its own call.
    Predicate(OP_NODE_IN, intPrice, {Subselect(many)}, &error);
    EXPECT_EQ(error, ERR_IN_SUBSELECT_TOO_MANY_ROWS);
    // Two rows for a scalar, and a value the type cannot take.
    Predicate(OP_NODE_EQ, intPrice, {Subselect({1, 2}, TK_CORRELATED_SUBSELECT)}, &error);
    EXPECT_EQ(error, ERR_SUBSELECT_MULTIPLE_ROWS);
    TokenRecord* text = Relative(Path({"title"}, true), XV_TEXT);
    // An integer row cannot be compared with a text value.
    Predicate(OP_NODE_IN, text, {Subselect({1})}, &error);
    EXPECT_EQ(error, ERR_SUBSELECT_TYPE_MISMATCH);
}

// Every test runs twice, the false parameter named Local and the true one Shared.
INSTANTIATE_TEST_SUITE_P(Stores, NodeSetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
