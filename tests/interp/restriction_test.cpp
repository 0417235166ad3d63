// Single-table restrictions run by the interpreter over tables in either store: every
// comparison, NULL test, IN list, LIKE, BETWEEN and NEAR form, with and without an index,
// numbers of both kinds, operands from literals, enclosing rows and the row itself; two
// restrictions of one slot intersect; the operand records stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/row_set.h"
#include "parser/opcode_table.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;
using namespace test;

// The five rows are chosen for edge cases. Row 3 has K NULL and no other nullable values. Row 4
// has D -0.0 and a blob. Row 5's S is "b" followed by the byte 0xC3. Rows 3 and 5 leave B NULL.
class RestrictionTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        // The stored rows are kept so a later test can use rows_[1] (id 2) and rows_[2] (id 3) as
        // enclosing rows.
        rows_ = {
            Insert(t_, Row{1, 1, "apple", "x", 1.0, true}),
            Insert(t_, Row{2, 2, "banana", "y", 2.5, false}),
            Insert(t_, Row{3, std::nullopt, "cherry"}),
            Insert(t_, Row{4, 2, "apricot", "x", -0.0, true, "blob"}),
            Insert(t_, Row{5, 10, "b\xC3", "y", 10.0}),
        };
    }
    // FROM T, the restrictions, the tuple set and the result columns.
    Program Select(const std::function<void(Program&)>& restrictions) {
        // One table slot, filled by From with T.
        Program p(1);
        p.From({t_});
        restrictions(p);
        // The restrictions come before the tuple set is built. The single ID result column lets
        // RunIds report the ids of the kept rows in result order.
        p.Op(OP_BUILD_TUPLE_SET).Push(Col(kId)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        return p;
    }
    // A reference to a column of T in slot 0. Per the case labels, indexKind 0 means a scan, 2 the
    // unique index and 3 the non-unique index.
    TokenRecord Col(Column c, uint32_t indexKind = 0) { return ColumnRef(t_, c, 0, indexKind); }
    // Runs the program, expects no error, and returns the kept ids in result order.
    Ids Ok(const Program& p) {
        uint32_t error = 0;
        Ids ids = RunIds(p, &error);
        EXPECT_EQ(error, 0u);
        return ids;
    }
    TableDescriptor* t_ = nullptr;
    std::vector<StoredRow*> rows_;
};

TEST_P(RestrictionTest, ComparisonsAndNullTestsByEveryClassWithAndWithoutIndex) {
    // NullValue(0) with EQ selects IS NULL, and NullValue(1) selects IS NOT NULL. Any ordered
    // comparison or <> with NULL keeps nothing. For "< a fraction", K < 2.5 keeps the K values 1,
    // 2 and 2 (ids 1, 2, 4), and row 3's NULL is left out.
    struct Case {
        const char* what;
        Column column;
        uint32_t indexKind;
        uintptr_t op;
        TokenRecord value;
        Ids expected;
    } cases[] = {
        {"= by scan", kK, 0, OP_RESTRICT_EQ, IntValue(2), {2, 4}},
        {"= through the non-unique index", kK, 3, OP_RESTRICT_EQ, IntValue(2), {2, 4}},
        {"= through the unique index", kId, 2, OP_RESTRICT_EQ, IntValue(3), {3}},
        {"unique index without a match", kId, 2, OP_RESTRICT_EQ, IntValue(9), {}},
        {"an integer equals a double of its value", kK, 3, OP_RESTRICT_EQ, FloatValue(2.0), {2, 4}},
        {"no integer equals a fraction", kK, 3, OP_RESTRICT_EQ, FloatValue(2.5), {}},
        {"no integer equals a fraction by scan", kK, 0, OP_RESTRICT_EQ, FloatValue(2.5), {}},
        {"< a fraction", kK, 0, OP_RESTRICT_LT, FloatValue(2.5), {1, 2, 4}},
        {"-0.0 equals 0", kD, 0, OP_RESTRICT_EQ, IntValue(0), {4}},
        {">= on doubles", kD, 0, OP_RESTRICT_GE, IntValue(2), {2, 5}},
        {"<> leaves NULL out", kK, 0, OP_RESTRICT_NE, IntValue(2), {1, 5}},
        {"<= ", kK, 0, OP_RESTRICT_LE, IntValue(2), {1, 2, 4}},
        {"> ", kK, 0, OP_RESTRICT_GT, IntValue(2), {5}},
        {"IS NULL", kK, 0, OP_RESTRICT_EQ, NullValue(0), {3}},
        {"IS NOT NULL", kK, 3, OP_RESTRICT_EQ, NullValue(1), {1, 2, 4, 5}},
        {"< NULL", kK, 0, OP_RESTRICT_LT, NullValue(0), {}},
        {"<> NULL", kK, 0, OP_RESTRICT_NE, NullValue(0), {}},
        {"text through the unique index", kS, 2, OP_RESTRICT_EQ, TextValue("apple"), {1}},
        {"text prefix is no match", kS, 2, OP_RESTRICT_EQ, TextValue("app"), {}},
        {"text order, bytes signed", kS, 0, OP_RESTRICT_LT, TextValue("b"), {1, 4, 5}},
        {"text through the non-unique index", kM, 3, OP_RESTRICT_EQ, TextValue("x"), {1, 4}},
        {"boolean", kB, 0, OP_RESTRICT_EQ, BoolValue(true), {1, 4}},
        {"boolean bit ordered as a number", kB, 0, OP_RESTRICT_LT, BoolValue(true), {2}},
        {"blob keeps nothing", kL, 0, OP_RESTRICT_EQ, TextValue("blob"), {}},
        {"blob keeps nothing, NULL rows neither", kL, 0, OP_RESTRICT_NE, TextValue("x"), {}},
    };
    // In "text order, bytes signed", bytes compare as signed. Row 5's 0xC3 after "b" is negative,
    // so it sorts below the end of "b", and K < "b" keeps ids 1, 4 and 5. For "boolean bit ordered
    // as a number", only row 2 has false, and rows 3 and 5 hold NULL.
    for (const Case& c : cases) {
        EXPECT_EQ(Ok(Select([&](Program& p) { p.Push(Col(c.column, c.indexKind)).Push(c.value).Op(c.op); })), c.expected)
            << c.what;
    }
}

TEST_P(RestrictionTest, InListsLikeAndBetween) {
    // Pushes the column and then each value, so the operation pops the values last first.
    auto in = [&](uintptr_t op, Column c, uint32_t kind, std::vector<TokenRecord> values) {
        return Select([=, this](Program& p) {
            p.Push(Col(c, kind));
            for (const TokenRecord& v : values) p.Push(v);
            p.Op(op);
        });
    };
    auto binary = [&](uintptr_t op, Column c, TokenRecord value) {
        return Select([=, this](Program& p) { p.Push(Col(c)).Push(value).Op(op); });
    };
    auto between = [&](uintptr_t op, Column c, TokenRecord low, TokenRecord high) {
        return Select([=, this](Program& p) { p.Push(Col(c)).Push(low).Push(high).Op(op); });
    };
    // Traces. IN via the index pops 10, 2, 1, giving 5, then 2 and 4, then 1. In the dedup case,
    // 1.0 and 1 are one value, so popping 3, 1.0, 1 gives 3 then 1. For K IN (ID, 10), rows 1 and
    // 2 have K = ID and row 5 has K 10. BETWEEN texts "b" and "c" keeps only banana, since row 5
    // sorts below "b" and cherry sorts above "c".
    struct Case {
        const char* what;
        Program program;
        Ids expected;
    } cases[] = {
        {"IN by scan", in(OP_RESTRICT_IN, kK, 0, {IntValue(10), IntValue(1)}), {1, 5}},
        // The index goes value by value, in the order the values come off the stack.
        {"IN through the non-unique index", in(OP_RESTRICT_IN, kK, 3, {IntValue(1), IntValue(2), IntValue(10)}),
         {5, 2, 4, 1}},
        {"IN values deduplicated by value", in(OP_RESTRICT_IN, kId, 2, {IntValue(1), FloatValue(1.0), IntValue(3)}),
         {3, 1}},
        {"IN with NULL", in(OP_RESTRICT_IN, kK, 0, {NullValue(0), IntValue(2)}), {2, 4}},
        {"NOT IN drops NULL rows", in(OP_RESTRICT_NOT_IN, kK, 0, {IntValue(2), IntValue(10)}), {1}},
        {"IN on texts", in(OP_RESTRICT_IN, kS, 2, {TextValue("cherry"), TextValue("nope")}), {3}},
        {"IN with a column of the row", in(OP_RESTRICT_IN, kK, 3, {Col(kId), IntValue(10)}), {1, 2, 5}},
        {"IN on a boolean keeps nothing", in(OP_RESTRICT_IN, kB, 0, {BoolValue(true)}), {}},
        {"LIKE", binary(OP_RESTRICT_LIKE, kS, TextValue("a%")), {1, 4}},
        {"NOT LIKE", binary(OP_RESTRICT_NOT_LIKE, kM, TextValue("x")), {2, 5}},
        {"LIKE on a number column", binary(OP_RESTRICT_LIKE, kK, TextValue("%")), {}},
        {"BETWEEN", between(OP_RESTRICT_BETWEEN, kK, IntValue(2), IntValue(10)), {2, 4, 5}},
        {"BETWEEN reversed bounds", between(OP_RESTRICT_BETWEEN, kK, IntValue(10), IntValue(2)), {2, 4, 5}},
        {"NOT BETWEEN", between(OP_RESTRICT_NOT_BETWEEN, kK, IntValue(2), IntValue(9)), {1, 5}},
        {"BETWEEN mixed numbers", between(OP_RESTRICT_BETWEEN, kD, IntValue(0), FloatValue(1.0)), {1, 4}},
        {"BETWEEN texts", between(OP_RESTRICT_BETWEEN, kS, TextValue("b"), TextValue("c")), {2}},
        {"BETWEEN NULL", between(OP_RESTRICT_BETWEEN, kK, NullValue(0), IntValue(9)), {}},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ok(c.program), c.expected);
    }
}

// In BETWEEN a column of the row and a literal, K lies within [ID, 5] only for ids 1 and 2. In < a
// column of the row, only row 4 has K 2 < ID 4. LIKE a row's own S matches every row, cherry
// included.
TEST_P(RestrictionTest, OperandsFromTheRowAndFromEnclosingRowsAreLoadedAndNeverWritten) {
    // Enclosing statement rows sit at indexes -32..-1 of the current rows.
    StoredRow* outer[32] = {};
    // Slot -5 maps to outer[27], and slot -6 maps to outer[26].
    constexpr int32_t kOuterSlot = -5;
    outer[32 + kOuterSlot] = rows_[1];  // K 2, S banana
    TokenRecord outerK = ColumnRef(t_, kK, kOuterSlot), outerS = ColumnRef(t_, kS, kOuterSlot);
    // Slot -6 holds rows_[2] (id 3), whose D and K are NULL. Comparing with either keeps nothing.
    TokenRecord outerNull = ColumnRef(t_, kD, kOuterSlot - 1);
    outer[32 + kOuterSlot - 1] = rows_[2];  // every nullable column NULL
    TokenRecord outerNullK = ColumnRef(t_, kK, kOuterSlot - 1);

    struct Case {
        const char* what;
        Program program;
        Ids expected;
    } cases[] = {
        {"= an enclosing row's column", Select([&](Program& p) { p.Push(Col(kK, 3)).Push(outerK).Op(OP_RESTRICT_EQ); }),
         {2, 4}},
        {"= an enclosing NULL", Select([&](Program& p) { p.Push(Col(kK)).Push(outerNullK).Op(OP_RESTRICT_EQ); }), {}},
        {"<> an enclosing NULL", Select([&](Program& p) { p.Push(Col(kD)).Push(outerNull).Op(OP_RESTRICT_NE); }), {}},
        {"BETWEEN a column of the row and a literal",
         Select([&](Program& p) { p.Push(Col(kK)).Push(Col(kId)).Push(IntValue(5)).Op(OP_RESTRICT_BETWEEN); }), {1, 2}},
        {"BETWEEN an enclosing column and a literal",
         Select([&](Program& p) { p.Push(Col(kK)).Push(IntValue(9)).Push(outerK).Op(OP_RESTRICT_BETWEEN); }), {2, 4}},
        {"LIKE an enclosing row's text", Select([&](Program& p) { p.Push(Col(kS)).Push(outerS).Op(OP_RESTRICT_LIKE); }),
         {2}},
        {"LIKE a text of the row", Select([&](Program& p) { p.Push(Col(kS)).Push(Col(kS)).Op(OP_RESTRICT_LIKE); }),
         {1, 2, 3, 4, 5}},
        {"< a column of the row", Select([&](Program& p) { p.Push(Col(kK)).Push(Col(kId)).Op(OP_RESTRICT_LT); }), {4}},
    };
    for (const Case& c : cases) {
        uint32_t error = 0;
        // The outer array is passed as the enclosing statement rows that slots -32..-1 read.
        EXPECT_EQ(RunIds(c.program, &error, 0, outer), c.expected) << c.what;
        EXPECT_EQ(error, 0u) << c.what;
    }

    // A pattern without a terminator of its own, and bounds the wrong way round: the records
    // read the same after two runs.
    char patternText[] = "a%X";
    TokenRecord pattern = TextValue(patternText);
    // With length 2 the pattern is "a%", and the X after it sits where a terminator would be.
    pattern.Length = 2;
    TokenRecord high = IntValue(2), low = IntValue(10);
    // LIKE "a%" keeps apple and apricot. BETWEEN with low 10 and high 2 keeps K in [2, 10]. Only
    // apricot (id 4, K 2) passes both.
    Program p = Select([&](Program& q) {
        q.Push(Col(kS)).Push(pattern).Op(OP_RESTRICT_LIKE).Push(Col(kK)).Push(low).Push(high).Op(OP_RESTRICT_BETWEEN);
    });
    for (int run = 0; run < 2; ++run) EXPECT_EQ(Ok(p), (Ids{4})) << run;
    // Counting pushes, records 1, 3 and 4 are the pattern, low and high. After two runs they still
    // read "a%X", 10 and 2.
    const TokenRecord* records[3] = {&p.Record(1), &p.Record(3), &p.Record(4)};
    EXPECT_EQ(std::strcmp(records[0]->Text, "a%X"), 0);
    EXPECT_EQ(records[1]->IntValue, 10);
    EXPECT_EQ(records[2]->IntValue, 2);
}

TEST_P(RestrictionTest, RestrictionsOfOneSlotIntersectNearIncluded) {
    // K = 2 through the index keeps 2 and 4, and LIKE "a%" keeps 1 and 4, so the result is their
    // intersection, 4.
    EXPECT_EQ(Ok(Select([&](Program& p) {
                  p.Push(Col(kK, 3)).Push(IntValue(2)).Op(OP_RESTRICT_EQ);
                  p.Push(Col(kS)).Push(TextValue("a%")).Op(OP_RESTRICT_LIKE);
              })),
              (Ids{4}));
    Ids nearAlone = Ok(Select([&](Program& p) { p.Push(Col(kS, 2)).Push(TextValue("ban")).Op(OP_RESTRICT_NEAR); }));
    // NEAR's full result is not pinned down here. The test only requires that it include banana,
    // id 2.
    ASSERT_NE(std::find(nearAlone.begin(), nearAlone.end(), 2), nearAlone.end());
    // NEAR after K = 2 keeps only what both let through.
    EXPECT_EQ(Ok(Select([&](Program& p) {
                  p.Push(Col(kK, 3)).Push(IntValue(2)).Op(OP_RESTRICT_EQ);
                  p.Push(Col(kS, 2)).Push(TextValue("ban")).Op(OP_RESTRICT_NEAR);
              })),
              (Ids{2}));
    // K = 10 keeps only row 5, so the expectation depends on whether NEAR alone let id 5 through.
    EXPECT_EQ(Ok(Select([&](Program& p) {
                  p.Push(Col(kK, 3)).Push(IntValue(10)).Op(OP_RESTRICT_EQ);
                  p.Push(Col(kS, 2)).Push(TextValue("ban")).Op(OP_RESTRICT_NEAR);
              })),
              (Ids{std::find(nearAlone.begin(), nearAlone.end(), 5) != nearAlone.end() ? Ids{5} : Ids{}}));
}

TEST_P(RestrictionTest, ExpressionBlocksTupleSetsAndScans) {
    // K = 2 OR K = 10, as a block: the block runs per row and the program goes on after it.
    auto orBlock = [&](Program& p) {
        p.Push(Col(kK)).Push(IntValue(2)).Op(OP_EQ).Push(Col(kK)).Push(IntValue(10)).Op(OP_EQ).Op(OP_OR).Op(OP_END);
    };
    // The block keeps K 2 or 10 (ids 2, 4, 5), and the ID <> 4 restriction that follows it drops
    // 4.
    EXPECT_EQ(Ok(Select([&](Program& p) {
                  p.Op(OP_RESTRICT_BY_EXPR);
                  orBlock(p);
                  p.Push(Col(kId)).Push(IntValue(4)).Op(OP_RESTRICT_NE);
              })),
              (Ids{2, 5}));
    // A block without a column depends on no row: all rows or none.
    EXPECT_EQ(Ok(Select([&](Program& p) {
                  // 1 < 2 holds for every row, so all five are kept.
                  p.Op(OP_RESTRICT_BY_EXPR).Push(IntValue(1)).Push(IntValue(2)).Op(OP_LT).Op(OP_END);
              })),
              (Ids{1, 2, 3, 4, 5}));
    // On an empty table the block never runs and is stepped over.
    TableDescriptor* empty = MakeTable("E");
    Program p(1);
    p.From({empty}).Op(OP_RESTRICT_BY_EXPR);
    p.Push(ColumnRef(empty, kK, 0)).Push(IntValue(2)).Op(OP_EQ).Op(OP_END);
    p.Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(empty, kId, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    // Error starts at 7, so the check for 0 shows that the run cleared it.
    uint32_t error = 7;
    RowSet* set = Run(p, &error);
    EXPECT_EQ(error, 0u);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Nodes.Count, 0u);
    // The result column is still defined when no row exists.
    EXPECT_EQ(set->ColumnCount, 1);
    FreeRowSet(set);

    // Two tables: the product of the restricted lists, the smaller first; a whole-predicate
    // scan; a tuple-set filter.
    TableDescriptor* u = MakeTable("U");
    // U holds id 7 with K 2 and id 8 with K 3.
    Insert(u, Row{7, 2});
    Insert(u, Row{8, 3});
    // These reference slot 1, the second table of the two-table programs.
    TokenRecord uK = ColumnRef(u, kK, 1), uId = ColumnRef(u, kId, 1);
    auto both = [&](const std::function<void(Program&)>& body) {
        Program q(2);
        q.From({t_, u});
        body(q);
        q.Push(uId).Push(Col(kId)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        return q;
    };
    auto pairs = [&](const Program& q) {
        uint32_t e = 0;
        RowSet* s = Run(q, &e);
        EXPECT_EQ(e, 0u);
        std::vector<Ids> out;
        // Reads each tuple's stored rows by slot, T in slot 0 and U in slot 1, not by result
        // column.
        for (RowNode* n = s != nullptr ? s->Nodes.First : nullptr; n != nullptr; n = n->Next)
            out.push_back({IdOf(t_, TupleRows(n)[0]), IdOf(u, TupleRows(n)[1])});
        FreeRowSet(s);
        return out;
    };
    // T's K = 2 gives 2 and 4, and U's id = 8 gives 8. Their product is two pairs.
    EXPECT_EQ(pairs(both([&](Program& q) {
                  q.Push(Col(kK, 3)).Push(IntValue(2)).Op(OP_RESTRICT_EQ);
                  q.Push(uId).Push(IntValue(8)).Op(OP_RESTRICT_EQ).Op(OP_BUILD_TUPLE_SET);
              })),
              (std::vector<Ids>{{2, 8}, {4, 8}}));
    // T.K = U.K pairs U 7 (K 2) with T 2 and T 4, and T.ID = 5 pairs T 5 with both rows of U.
    EXPECT_EQ(pairs(both([&](Program& q) {
                  q.Op(OP_SCAN_WITH_PREDICATE);
                  q.Push(Col(kK)).Push(uK).Op(OP_EQ).Push(Col(kId)).Push(IntValue(5)).Op(OP_EQ).Op(OP_OR).Op(OP_END);
              })),
              (std::vector<Ids>{{2, 7}, {4, 7}, {5, 7}, {5, 8}}));
    // ID < 3 keeps T 1 and T 2, and the filter keeps T.K < U.K. T 1 (K 1) pairs with both, and T 2
    // (K 2) pairs only with U 8 (K 3).
    EXPECT_EQ(pairs(both([&](Program& q) {
                  q.Push(Col(kId)).Push(IntValue(3)).Op(OP_RESTRICT_LT).Op(OP_BUILD_TUPLE_SET);
                  q.Op(OP_FILTER_TUPLE_SET).Push(Col(kK)).Push(uK).Op(OP_LT).Op(OP_END);
              })),
              (std::vector<Ids>{{1, 7}, {1, 8}, {2, 8}}));
}

// A run that fails after its tuple set was built takes the set and every block back.
TEST_P(RestrictionTest, AStatementThatFailsLateLeavesNoRowSet) {
    // The local store's bytes in use are sampled so that the failed run can be shown to return all
    // of them.
    uint32_t before = LocalInUse();
    Program p(1);
    p.From({t_}).Push(Col(kK)).Push(IntValue(2)).Op(OP_RESTRICT_EQ).Op(OP_BUILD_TUPLE_SET);
    // The division by zero runs after the tuple set exists, so the run fails late with code 820.
    p.Push(IntValue(1)).Push(IntValue(0)).Op(OP_DIV).Op(OP_END);
    uint32_t error = 0;
    EXPECT_EQ(Run(p, &error), nullptr);
    EXPECT_EQ(error, 820u);
    EXPECT_EQ(LocalInUse(), before);
}

// Every restriction test runs for both store parameter values, named Local and Shared.
INSTANTIATE_TEST_SUITE_P(Stores, RestrictionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
