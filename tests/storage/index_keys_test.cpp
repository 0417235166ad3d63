// Index keys: the key texts of each kind, uniqueness, the 255-byte limit, non-unique chains,
// the lookups and scans, and the removal of a table's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/chain_links.h"
#include "storage/dictionary_fixture.h"
#include "storage/index_keys.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

struct Value {
    enum Kind { Null, Int, Real, Text, Flag } kind;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};
Value N() { return {Value::Null, 0, 0, {}}; }
Value I(int64_t v) { return {Value::Int, v, 0, {}}; }
Value D(double v) { return {Value::Real, 0, v, {}}; }
Value S(std::string v) { return {Value::Text, 0, 0, std::move(v)}; }
Value B(bool v) { return {Value::Flag, v ? 1 : 0, 0, {}}; }

KeyProbe IntProbe(int64_t v) { return KeyProbe{v, 0, nullptr, 0}; }
KeyProbe TextProbe(const char* text) {
    return KeyProbe{0, 0, text, static_cast<uint32_t>(std::strlen(text))};
}

class IndexKeysTest : public DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        initialFreeDups_ = FreeDupCount();
    }

    TableDescriptor* MakeTable(const std::vector<uint32_t>& classes) {
        auto* table = static_cast<TableDescriptor*>(space_.Space().Allocate(sizeof(TableDescriptor)));
        std::memset(table, 0, sizeof(TableDescriptor));
        table->ColumnCount = static_cast<uint32_t>(classes.size());
        for (size_t c = 0; c < classes.size(); ++c) table->StorageClasses[c] = classes[c];
        AssignFieldOffsets(table);
        std::strcpy(table->TableIdText, "1A2B3C");
        return table;
    }

    // Writes a row as the store lays it out: fields in column order, then the data blocks.
    StoredRow* MakeRow(const TableDescriptor* table, const std::vector<Value>& values) {
        std::vector<ColumnValue> columns(kMaxColumns);
        for (size_t c = 0; c < values.size(); ++c) {
            const Value& v = values[c];
            columns[c].Length = v.kind == Value::Null ? 0 : v.kind == Value::Text ? static_cast<uint32_t>(v.text.size()) : 8;
            columns[c].Data = v.text.data();
        }
        uint64_t bytes = RowBlockBytes(table, columns.data());
        auto* block = static_cast<uint8_t*>(space_.Space().Allocate(static_cast<uint32_t>(bytes)));
        std::memset(block, 0, bytes);
        auto* row = reinterpret_cast<StoredRow*>(block + sizeof(RowLink));
        uint8_t* record = block + sizeof(RowLink);
        uint64_t dataAt = kFirstFieldOffset;
        for (uint32_t c = 0; c < table->ColumnCount; ++c) {
            if (table->StorageClasses[c] != SC_BOOL) dataAt += 8;
        }
        for (size_t c = 0; c < values.size(); ++c) {
            const Value& v = values[c];
            uint8_t* field = record + table->FieldOffsets[c];
            switch (v.kind) {
                case Value::Null:
                    row->NullMap[c / 64] |= uint64_t{1} << (c % 64);
                    break;
                case Value::Int:
                    std::memcpy(field, &v.integer, 8);
                    break;
                case Value::Real:
                    std::memcpy(field, &v.real, 8);
                    break;
                case Value::Flag:
                    if (v.integer != 0) row->BoolMap[c / 64] |= uint64_t{1} << (c % 64);
                    break;
                case Value::Text: {
                    uint32_t length = static_cast<uint32_t>(v.text.size());
                    std::memcpy(field, &dataAt, 8);
                    std::memcpy(record + dataAt, &length, 4);
                    std::memcpy(record + dataAt + 4, v.text.data(), length);
                    dataAt += table->StorageClasses[c] == SC_STRING ? StringBlockBytes(length)
                                                                    : BlobBlockBytes(length);
                    break;
                }
            }
        }
        EXPECT_EQ(dataAt + sizeof(RowLink), bytes);
        return row;
    }

    uint32_t KeyCount() { return static_cast<uint32_t>(AllValues().size()); }
    StoredRow* UniqueRow(const std::string& key) {
        int error = 0;
        return static_cast<StoredRow*>(dict_->Lookup(key.c_str(), &error));
    }
    // The rows of a non-unique key's chain, newest first.
    std::vector<StoredRow*> Chain(const std::string& key) {
        int error = 0;
        std::vector<StoredRow*> rows;
        for (auto* node = static_cast<DupNode*>(dict_->Lookup(key.c_str(), &error)); node != nullptr;
             node = dict_->At<DupNode>(node->Next)) {
            rows.push_back(dict_->At<StoredRow>(node->Row));
        }
        return rows;
    }
    uint32_t HeadCount(const std::string& key) {
        int error = 0;
        auto* head = static_cast<DupNode*>(dict_->Lookup(key.c_str(), &error));
        return head == nullptr ? 0 : head->Count;
    }
    std::vector<StoredRow*> IndexRows(const TableDescriptor* table, uint32_t column, const KeyProbe& probe) {
        uint32_t count = 99;
        int error = 0;
        StoredRow** rows = LookupIndexRows(*dict_, table, column, probe, space_.Space(),
                                           ERR_OUT_OF_LOCAL_MEMORY, &count, &error);
        EXPECT_EQ(error, 0);
        std::vector<StoredRow*> out(rows, rows + count);
        if (rows != nullptr) space_.Space().Release(rows);
        return out;
    }

    uint32_t initialFreeDups_ = 0;
};

TEST_F(IndexKeysTest, KeyTextsOfEachKind) {
    TableDescriptor* t = MakeTable({SC_INT64, SC_DOUBLE, SC_INT64, SC_STRING, SC_STRING, SC_BLOB, SC_BOOL});
    ColumnSetAdd(t->UniqueSet, 2);
    ColumnSetAdd(t->MultiSet, 1);
    ColumnSetAdd(t->MultiSet, 5);
    ColumnSetAdd(t->MultiSet, 6);
    t->UniqueMasks[0] = (1u << 4) | (1u << 3);
    t->MultiMasks[0] = (1u << 3) | (1u << 0);
    StoredRow* full = MakeRow(t, {I(7), D(2.5), I(-5), S("AB"), S("C"), S("xyz"), B(true)});
    StoredRow* nulls = MakeRow(t, {N(), N(), N(), N(), S("x"), N(), N()});
    int error = 0;
    ASSERT_TRUE(AddRowKeys(*dict_, full, t, &error)) << error;
    ASSERT_TRUE(AddRowKeys(*dict_, nulls, t, &error)) << error;

    struct Expected {
        std::string key;
        StoredRow* unique;  // the row of a unique key, or null for a chain
        std::vector<StoredRow*> chain;
    };
    const std::vector<Expected> expected = {
        {"1A2B3C.SU0.ABC", full, {}},
        {"1A2B3C.U2.-5", full, {}},
        {"1A2B3C.M1.2.500000", nullptr, {full}},
        {"1A2B3C.M5.", nullptr, {full}},  // binaries and booleans give no value text
        {"1A2B3C.M6.", nullptr, {full}},
        {"1A2B3C.M5.\x01", nullptr, {nulls}},
        {"1A2B3C.M6.\x01", nullptr, {nulls}},
        {"1A2B3C.SM0.7AB", nullptr, {full}},
        {"1A2B3C.SU0.\x01x", nulls, {}},
        {"1A2B3C.U2.\x01", nulls, {}},
        {"1A2B3C.M1.\x01", nullptr, {nulls}},
        {"1A2B3C.SM0.\x01\x01", nullptr, {nulls}},
    };
    for (const Expected& e : expected) {
        if (e.unique != nullptr) {
            EXPECT_EQ(UniqueRow(e.key), e.unique) << e.key;
        } else {
            EXPECT_EQ(Chain(e.key), e.chain) << e.key;
            EXPECT_EQ(HeadCount(e.key), e.chain.size()) << e.key;
        }
    }
    EXPECT_EQ(KeyCount(), expected.size());

    EXPECT_EQ(LookupUniqueKey(*dict_, t, 2, IntProbe(-5)), full);
    // The column's class decides how the value is written, not the value's own type.
    KeyProbe mixed{-5, 99.0, "99", 2};
    EXPECT_EQ(LookupUniqueKey(*dict_, t, 2, mixed), full);
    EXPECT_EQ(LookupUniqueKey(*dict_, t, 2, IntProbe(5)), nullptr);
    EXPECT_EQ(IndexRows(t, 1, KeyProbe{0, 2.5, "x", 1}), std::vector<StoredRow*>{full});
    EXPECT_EQ(IndexRows(t, 1, KeyProbe{0, 2.49, nullptr, 0}), std::vector<StoredRow*>{});
    EXPECT_EQ(LookupUniqueKey(*dict_, t, 99, IntProbe(-5)), nullptr);

    RemoveRowKeys(*dict_, full, t);
    RemoveRowKeys(*dict_, nulls, t);
    EXPECT_EQ(KeyCount(), 0u);
    EXPECT_EQ(FreeDupCount(), initialFreeDups_);
}

TEST_F(IndexKeysTest, DuplicateUniqueValuesFailAndTheFailedRowTouchesNoOtherRowsKeys) {
    struct Case {
        const char* what;
        std::vector<Value> first;
        std::vector<Value> second;
    };
    const Case cases[] = {
        {"a second NULL", {N(), S("p"), I(1)}, {N(), S("q"), I(1)}},
        {"composite values that run together", {S("x"), S("AB"), I(1), S("C")}, {S("y"), S("A"), I(1), S("BC")}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        bool composite = c.first.size() == 4;
        TableDescriptor* t = MakeTable(composite ? std::vector<uint32_t>{SC_STRING, SC_STRING, SC_INT64, SC_STRING}
                                                 : std::vector<uint32_t>{SC_STRING, SC_STRING, SC_INT64});
        if (composite) {
            t->UniqueMasks[0] = (1u << 1) | (1u << 3);
        } else {
            ColumnSetAdd(t->UniqueSet, 0);
        }
        ColumnSetAdd(t->MultiSet, 2);  // both rows share this value; the second never adds it
        StoredRow* first = MakeRow(t, c.first);
        StoredRow* second = MakeRow(t, c.second);
        int error = 0;
        ASSERT_TRUE(AddRowKeys(*dict_, first, t, &error));
        EXPECT_FALSE(AddRowKeys(*dict_, second, t, &error)) << c.what;
        EXPECT_EQ(error, 10) << c.what;
        // The caller gives the second row up and removes what it may have added.
        RemoveRowKeys(*dict_, second, t);
        EXPECT_EQ(IndexRows(t, 2, IntProbe(1)), std::vector<StoredRow*>{first}) << c.what;
        EXPECT_EQ(KeyCount(), 2u) << c.what;
        RemoveRowKeys(*dict_, first, t);
        EXPECT_EQ(KeyCount(), 0u);
        EXPECT_EQ(FreeDupCount(), initialFreeDups_);
    }
}

TEST_F(IndexKeysTest, KeysPastTheLimitFailWith30AndLeaveNothingOnceTheRowIsGivenUp) {
    TableDescriptor* t = MakeTable({SC_STRING, SC_STRING, SC_DOUBLE});
    ColumnSetAdd(t->UniqueSet, 0);
    ColumnSetAdd(t->MultiSet, 1);
    // "1A2B3C.M1." takes 10 bytes, so 245 value bytes reach the limit exactly.
    struct Case {
        size_t length;
        bool fits;
    };
    for (const Case& c : {Case{245, true}, Case{246, false}, Case{300, false}}) {
        StoredRow* row = MakeRow(t, {S("first"), S(std::string(c.length, 'v')), D(1)});
        int error = 0;
        EXPECT_EQ(AddRowKeys(*dict_, row, t, &error), c.fits) << c.length;
        if (!c.fits) {
            EXPECT_EQ(error, 30);
        }
        EXPECT_EQ(UniqueRow("1A2B3C.U0.first"), row) << "keys added before the failure stay";
        RemoveRowKeys(*dict_, row, t);
        EXPECT_EQ(KeyCount(), 0u) << c.length;
        EXPECT_EQ(FreeDupCount(), initialFreeDups_);
    }
    // A double as large as 1e300 takes over 300 characters: no key can hold it.
    ColumnSetAdd(t->MultiSet, 2);
    StoredRow* huge = MakeRow(t, {S("h"), S("v"), D(1e300)});
    int error = 0;
    EXPECT_FALSE(AddRowKeys(*dict_, huge, t, &error));
    EXPECT_EQ(error, 30);
    EXPECT_EQ(LookupUniqueKey(*dict_, t, 0, TextProbe(std::string(300, 'q').c_str())), nullptr);
}

TEST_F(IndexKeysTest, NonUniqueChainsKeepInsertionOrderAndLoseOnlyTheRowConcerned) {
    TableDescriptor* t = MakeTable({SC_INT64, SC_STRING});
    ColumnSetAdd(t->MultiSet, 0);
    StoredRow* r1 = MakeRow(t, {I(42), S("r1")});
    StoredRow* r2 = MakeRow(t, {I(42), S("r2")});
    StoredRow* r3 = MakeRow(t, {I(42), S("r3")});
    StoredRow* outsider = MakeRow(t, {I(42), S("never keyed")});
    int error = 0;
    for (StoredRow* r : {r1, r2, r3}) ASSERT_TRUE(AddRowKeys(*dict_, r, t, &error));
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), (std::vector<StoredRow*>{r1, r2, r3}));
    EXPECT_EQ(HeadCount("1A2B3C.M0.42"), 3u);

    RemoveRowKeys(*dict_, outsider, t);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), (std::vector<StoredRow*>{r1, r2, r3}));
    RemoveRowKeys(*dict_, r2, t);
    EXPECT_EQ(HeadCount("1A2B3C.M0.42"), 2u);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), (std::vector<StoredRow*>{r1, r3}));
    RemoveRowKeys(*dict_, r3, t);  // the head
    EXPECT_EQ(HeadCount("1A2B3C.M0.42"), 1u);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), (std::vector<StoredRow*>{r1}));
    // A chain of one belongs to its row alone: another row with the same value leaves it.
    RemoveRowKeys(*dict_, outsider, t);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), (std::vector<StoredRow*>{r1}));
    RemoveRowKeys(*dict_, r1, t);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(42)), std::vector<StoredRow*>{});
    EXPECT_EQ(KeyCount(), 0u);
    EXPECT_EQ(FreeDupCount(), initialFreeDups_);
}

// Within one statement's scope the chains change as without it, whatever order rows leave and
// head them in, and no noted place is ever found out of step (the walk would hide that from the
// chains). Each step moves a row to a value (its key taken out, then made again at the head of
// the value's chain), takes its key out for good, rebuilds it (a copy takes its node in its
// chain, as a node row rebuilt with a new VALUE takes its TOKEN and PATH keys), or frees every
// key of the index at once. The same holds for a map kept from one scope to the next, one scope
// a step (as an update cursor's calls make them): it lasts while nothing changes a chain between
// the scopes, and is made anew after every key went at once outside them.
TEST_F(IndexKeysTest, ChainLinksFollowEveryChangeOfTheChainsInAScope) {
    constexpr int kGone = -1;
    constexpr int kAllKeys = -2;  // row unused
    constexpr int kRebuilt = -3;
    struct Step {
        int row;
        int to;  // a value, kGone, kAllKeys or kRebuilt
    };
    const struct {
        const char* what;
        std::vector<int> values;  // rows in the order their keys were made
        std::vector<Step> steps;
    } cases[] = {
        {"a row joins the chain whose noted head then leaves",
         {0, 0, 0, 0, 1, 1},
         {{0, 1}, {1, 1}, {4, 0}, {3, 1}, {2, kGone}, {4, kGone}, {0, kGone}}},
        {"heads go on a chain twice before the noted ones leave",
         {0, 0, 0, 0, 1, 1},
         {{0, 1}, {1, 1}, {4, 0}, {5, 0}, {3, 2}, {4, 2}, {2, 2}, {5, 2}}},
        {"the last node noted leaves and the walk goes on before it",
         {0, 0, 0, 0, 0},
         {{0, kGone}, {2, kGone}, {1, kGone}, {3, kGone}, {4, kGone}}},
        {"a node leaves from between noted ones, then the one after it",
         {0, 0, 0, 0, 0},
         {{0, kGone}, {1, kGone}, {3, kGone}, {2, kGone}, {4, kGone}}},
        {"the head leaves while it alone is noted, and a new one goes on",
         {0, 0, 0, 1},
         {{0, kGone}, {2, kGone}, {3, 0}, {1, kGone}, {3, kGone}}},
        {"a noted row leaves and is taken out again, no longer keyed",
         {0, 0, 0, 0},
         {{0, kGone}, {2, kGone}, {2, kGone}, {3, kGone}, {1, kGone}}},
        // The key of 1 ends beside a node of the key of 10: its terminal is freed alone and
        // made again in the same place.
        {"a chain empties and its key comes back at once with its rows",
         {10, 1, 1, 1},
         {{1, kGone}, {2, kGone}, {3, kGone}, {1, 1}, {2, 1}, {3, 1}, {1, kGone}, {2, kGone}, {3, kGone}, {0, kGone}}},
        {"chains empty, their keys come back, and they empty again",
         {0, 0, 1, 1, 2},
         {{0, kGone}, {1, kGone}, {2, kGone}, {3, kGone}, {4, 1}, {0, 1}, {1, 0}, {2, 0}, {3, 1},
          {4, kGone}, {0, kGone}, {3, kGone}, {2, kGone}, {1, kGone}}},
        {"every key of the index goes at once and comes back",
         {0, 0, 0, 1, 1},
         {{0, kGone}, {1, kGone}, {4, kGone}, {0, kAllKeys}, {3, 1}, {2, 1}, {1, 0}, {0, 1},
          {3, kGone}, {0, kGone}, {1, kGone}, {2, kGone}}},
        // The first rebuild walks and keeps the node before its row, the second lies before that
        // node and notes the chain from its head, the third walks on past the first's copy; then
        // the copies are found where they stand.
        {"rows of one chain are rebuilt, noted ones and those past the last noted",
         {0, 0, 0, 0, 0},
         {{1, kRebuilt}, {3, kRebuilt}, {0, kRebuilt}, {4, kRebuilt}, {3, kRebuilt}, {3, kGone}, {1, 1},
          {0, kGone}, {4, kGone}, {2, kGone}, {1, kGone}}},
        {"a rebuilt head leaves, and a row that heads the chain after it is rebuilt",
         {0, 0, 0, 1},
         {{0, kRebuilt}, {3, kRebuilt}, {2, kRebuilt}, {2, kGone}, {3, 0}, {3, kRebuilt}, {1, kGone},
          {3, kGone}, {0, kGone}}},
        {"a row no longer keyed is rebuilt, and the next one past it",
         {0, 0, 0, 0},
         {{1, kGone}, {3, kGone}, {1, kRebuilt}, {0, kRebuilt}, {2, kRebuilt}, {0, kGone}, {2, kGone}}},
        // Rows met in the chain's order go on from the node before the last one found; a row
        // before that node, a new head or one no longer keyed turns the chain to noting.
        {"rows leave and are rebuilt in the chain's order, then the ones before",
         {0, 0, 0, 0, 0, 0},
         {{4, kGone}, {2, kGone}, {1, kRebuilt}, {0, kGone}, {5, kGone}, {3, kGone}, {1, kGone}}},
        {"a row heads the chain while rows are met in its order",
         {0, 0, 0, 0, 1},
         {{2, kGone}, {4, 0}, {1, kGone}, {4, kRebuilt}, {4, kGone}, {3, kGone}, {0, kGone}}},
        {"the head is found first, then a row no longer keyed",
         {0, 0, 0},
         {{2, kGone}, {2, kRebuilt}, {1, kGone}, {0, kRebuilt}, {0, kRebuilt}, {0, kGone}}},
        {"rows are rebuilt after every key went at once",
         {0, 0, 0},
         {{2, kRebuilt}, {1, kRebuilt}, {0, kAllKeys}, {0, 0}, {1, 0}, {0, kRebuilt}, {1, kRebuilt},
          {0, kGone}, {1, kGone}}},
    };
    for (const auto& c : cases) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (kept ? ", a scope a step" : ""));
            TableDescriptor* t = MakeTable({SC_INT64});
            ColumnSetAdd(t->MultiSet, 0);
            std::vector<StoredRow*> rows;
            std::map<int, std::vector<StoredRow*>> chains;  // newest first, as the store keeps them
            for (int value : c.values) chains[value];
            for (const Step& step : c.steps)
                if (step.to >= 0) chains[step.to];
            std::vector<bool> keyed;
            int error = 0;
            for (int value : c.values) {
                rows.push_back(MakeRow(t, {I(value)}));
                ASSERT_TRUE(AddRowKeys(*dict_, rows.back(), t, &error));
                chains[value].insert(chains[value].begin(), rows.back());
                keyed.push_back(true);
            }
            const uint64_t outOfStep = ChainLinksOutOfStep();
            KeptChainLinks links{};
            {
                std::optional<ChainLinksScope> scope;
                if (!kept) scope.emplace();
                for (size_t s = 0; s < c.steps.size(); ++s) {
                    SCOPED_TRACE("step " + std::to_string(s));
                    const Step& step = c.steps[s];
                    // With a kept map the keys go at once between two scopes: the next one finds
                    // the map stale.
                    std::optional<ChainLinksScope> stepScope;
                    if (kept && step.to != kAllKeys) stepScope.emplace(&links);
                    if (step.to == kAllKeys) {
                        ASSERT_TRUE(dict_->DeletePrefix("1A2B3C.M0.", false, &error));
                        for (auto& [value, chain] : chains) chain.clear();
                        keyed.assign(keyed.size(), false);
                    } else if (step.to == kRebuilt) {
                        StoredRow* row = rows[step.row];
                        int64_t value = 0;
                        std::memcpy(&value, reinterpret_cast<uint8_t*>(row) + t->FieldOffsets[0], sizeof value);
                        StoredRow* copy = MakeRow(t, {I(value)});
                        IndexKey key;
                        ASSERT_TRUE(key.BeginIndex(t, ".M", 0) && key.AppendDecimal(value));
                        RepointChainRow(*dict_, t, 0, key, row, copy);
                        for (auto& [v, chain] : chains) std::replace(chain.begin(), chain.end(), row, copy);
                        rows[step.row] = copy;
                    } else {
                        StoredRow* row = rows[step.row];
                        RemoveRowKeys(*dict_, row, t);
                        for (auto& [value, chain] : chains) std::erase(chain, row);
                        keyed[step.row] = false;
                        if (step.to != kGone) {
                            const int64_t value = step.to;
                            std::memcpy(reinterpret_cast<uint8_t*>(row) + t->FieldOffsets[0], &value, sizeof value);
                            ASSERT_TRUE(AddRowKeys(*dict_, row, t, &error));
                            chains[step.to].insert(chains[step.to].begin(), row);
                            keyed[step.row] = true;
                        }
                    }
                    for (const auto& [value, chain] : chains)
                        ASSERT_EQ(Chain("1A2B3C.M0." + std::to_string(value)), chain) << "value " << value;
                }
            }
            ReleaseKeptChainLinks(&links);
            EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
            for (size_t r = 0; r < rows.size(); ++r)
                if (keyed[r]) RemoveRowKeys(*dict_, rows[r], t);
            EXPECT_EQ(KeyCount(), 0u);
        }
    }
    EXPECT_EQ(FreeDupCount(), initialFreeDups_);
}

// Rows over many stretches of the store, so the map grows and its slots crowd, leave and join
// three chains in table order, backwards and in a scattered order: the chains stay as the
// store makes them, and no noted place is found out of step.
TEST_F(IndexKeysTest, ChainLinksKeepInStepOverManyRowsInAnyOrder) {
    constexpr int kRows = 3000;
    TableDescriptor* t = MakeTable({SC_INT64, SC_STRING});
    ColumnSetAdd(t->MultiSet, 0);
    const std::string filler(200, 'x');
    std::vector<StoredRow*> rows;
    std::map<int64_t, std::vector<StoredRow*>> chains;  // newest first
    int error = 0;
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(MakeRow(t, {I(i % 3), S(filler)}));
        ASSERT_TRUE(AddRowKeys(*dict_, rows.back(), t, &error));
        chains[i % 3].insert(chains[i % 3].begin(), rows.back());
    }
    std::vector<int> forward(kRows), backward(kRows), scattered(kRows);
    for (int i = 0; i < kRows; ++i) {
        forward[i] = i;
        backward[i] = kRows - 1 - i;
        scattered[i] = static_cast<int>((uint64_t{static_cast<uint64_t>(i)} * 1103) % kRows);  // 1103 is prime
    }
    const uint64_t outOfStep = ChainLinksOutOfStep();
    {
        ChainLinksScope scope;
        int64_t shift = 1;
        for (const std::vector<int>* order : {&forward, &backward, &scattered, &forward}) {
            for (int r : *order) {
                StoredRow* row = rows[r];
                int64_t value;
                std::memcpy(&value, reinterpret_cast<uint8_t*>(row) + t->FieldOffsets[0], sizeof value);
                RemoveRowKeys(*dict_, row, t);
                std::erase(chains[value], row);
                value = (value + shift) % 3;
                std::memcpy(reinterpret_cast<uint8_t*>(row) + t->FieldOffsets[0], &value, sizeof value);
                ASSERT_TRUE(AddRowKeys(*dict_, row, t, &error));
                chains[value].insert(chains[value].begin(), row);
            }
            for (const auto& [value, chain] : chains)
                ASSERT_EQ(Chain("1A2B3C.M0." + std::to_string(value)), chain) << "value " << value;
            shift = 3 - shift;
        }
        // Half the rows leave for good, every other one from the middle outwards.
        for (int i = 0; i < kRows / 2; i += 2) {
            for (int r : {kRows / 2 + i, kRows / 2 - 1 - i}) {
                int64_t value;
                std::memcpy(&value, reinterpret_cast<uint8_t*>(rows[r]) + t->FieldOffsets[0], sizeof value);
                RemoveRowKeys(*dict_, rows[r], t);
                std::erase(chains[value], rows[r]);
            }
        }
        for (const auto& [value, chain] : chains)
            ASSERT_EQ(Chain("1A2B3C.M0." + std::to_string(value)), chain) << "value " << value;
    }
    EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
}

// One chain so long that its map, sized for the whole chain at its first long walk, is of the
// largest kind: rows leave it oldest first, each found where the map noted it, and those that
// stay keep their order.
TEST_F(IndexKeysTest, ChainLinksOfOneLongChainKeepInStep) {
    constexpr int kRows = 140000;
    TableDescriptor* t = MakeTable({SC_INT64});
    ColumnSetAdd(t->MultiSet, 0);
    std::vector<StoredRow*> rows;
    int error = 0;
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(MakeRow(t, {I(7)}));
        ASSERT_TRUE(AddRowKeys(*dict_, rows.back(), t, &error));
    }
    const uint64_t outOfStep = ChainLinksOutOfStep();
    std::vector<StoredRow*> kept;  // newest first
    {
        ChainLinksScope scope;
        for (int r = 0; r < kRows; ++r) {
            if (r % 3 != 1) RemoveRowKeys(*dict_, rows[r], t);
        }
        for (int r = kRows - 1; r >= 0; --r) {
            if (r % 3 == 1) kept.push_back(rows[r]);
        }
        ASSERT_EQ(Chain("1A2B3C.M0.7"), kept);
        // Back in at the head, then out again from the far end.
        for (int r = 0; r < kRows; r += 3) ASSERT_TRUE(AddRowKeys(*dict_, rows[r], t, &error));
        for (int r = 1; r < kRows; r += 3) RemoveRowKeys(*dict_, rows[r], t);
        kept.clear();
        for (int r = kRows - 1; r >= 0; --r) {
            if (r % 3 == 0) kept.push_back(rows[r]);
        }
        ASSERT_EQ(Chain("1A2B3C.M0.7"), kept);
    }
    EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
}

TEST_F(IndexKeysTest, MemoryFailuresAreReportedAndTakeNothing) {
    TableDescriptor* t = MakeTable({SC_INT64});
    ColumnSetAdd(t->MultiSet, 0);
    StoredRow* row = MakeRow(t, {I(1)});
    int error = 0;
    ASSERT_TRUE(AddRowKeys(*dict_, row, t, &error));
    // With no free node left and a heap that gives nothing, the new key's DupNode goes back.
    dict_->Root()->FreeNodes = 0;
    StoredRow* other = MakeRow(t, {I(2)});
    StoredRow* same = MakeRow(t, {I(1)});
    uint32_t freeDups = FreeDupCount();
    space_.FailAfter(0);
    EXPECT_FALSE(AddRowKeys(*dict_, other, t, &error));
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(FreeDupCount(), freeDups);
    // An existing key needs no node: its chain grows.
    error = 0;
    EXPECT_TRUE(AddRowKeys(*dict_, same, t, &error));
    uint32_t count = 0;
    EXPECT_EQ(LookupIndexRows(*dict_, t, 0, IntProbe(1), space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, &count, &error),
              nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(count, 0u);
    space_.FailAfter(-1);
    EXPECT_EQ(IndexRows(t, 0, IntProbe(1)), (std::vector<StoredRow*>{row, same}));
}

TEST_F(IndexKeysTest, PrefixScanFindsContinuationsAndTheNeighboursWhereTheWalkStopped) {
    TableDescriptor* t = MakeTable({SC_STRING});
    ColumnSetAdd(t->UniqueSet, 0);
    std::vector<StoredRow*> rows;
    for (const char* name : {"apple", "avocado", "apricot", "banana", "apex"}) {
        rows.push_back(MakeRow(t, {S(name)}));
        int error = 0;
        ASSERT_TRUE(AddRowKeys(*dict_, rows.back(), t, &error));
    }
    StoredRow* apple = rows[0];
    StoredRow* avocado = rows[1];
    StoredRow* apricot = rows[2];
    StoredRow* apex = rows[4];
    struct Case {
        const char* text;
        std::vector<StoredRow*> found;
    };
    const Case cases[] = {
        {"ap", {apex, apple, apricot}},
        {"apr", {apricot}},
        {"apz", {apricot}},              // stops beside "apricot"; "apple" lies above it
        {"a", {apex, apple, apricot, avocado}},
        {"b", {rows[3]}},
        {"", {apex, apple, apricot, avocado, rows[3]}},
    };
    for (const Case& c : cases) {
        uint32_t count = 0;
        int error = 0;
        void** found = ScanIndexPrefix(*dict_, t, 0, TextProbe(c.text), space_.Space(),
                                       ERR_OUT_OF_LOCAL_MEMORY, &count, &error);
        std::vector<StoredRow*> got;
        for (uint32_t i = 0; i < count; ++i) got.push_back(static_cast<StoredRow*>(found[i]));
        EXPECT_EQ(got, c.found) << c.text;
        if (found != nullptr) space_.Space().Release(found);
    }
    TableDescriptor* other = MakeTable({SC_STRING});
    std::strcpy(other->TableIdText, "FF");
    uint32_t count = 9;
    int error = 0;
    EXPECT_EQ(ScanIndexPrefix(*dict_, other, 0, TextProbe("a"), space_.Space(), ERR_OUT_OF_LOCAL_MEMORY,
                              &count, &error),
              nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(IndexKeysTest, GroupScanGivesOneChainPerValueInKeyOrder) {
    TableDescriptor* t = MakeTable({SC_INT64, SC_INT64});
    ColumnSetAdd(t->MultiSet, 0);
    ColumnSetAdd(t->MultiSet, 1);
    std::vector<StoredRow*> rows;
    for (int64_t v : {3, 1, 3, 2}) {
        rows.push_back(MakeRow(t, {I(v), I(7)}));
        int error = 0;
        ASSERT_TRUE(AddRowKeys(*dict_, rows.back(), t, &error));
    }
    uint32_t count = 0;
    uint8_t* base = nullptr;
    int error = 0;
    void** heads = ScanIndexGroups(*dict_, t, 0, space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, &count, &base, &error);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(base, space_.Space().Base);
    const std::vector<std::vector<StoredRow*>> expected = {{rows[1]}, {rows[3]}, {rows[2], rows[0]}};
    for (uint32_t i = 0; i < count; ++i) {
        auto* head = static_cast<DupNode*>(heads[i]);
        EXPECT_EQ(head->Count, expected[i].size());
        std::vector<StoredRow*> chain;
        for (Link l = space_.Space().LinkOf(head); l != 0; l = reinterpret_cast<DupNode*>(base + l)->Next) {
            chain.push_back(reinterpret_cast<StoredRow*>(base + reinterpret_cast<DupNode*>(base + l)->Row));
        }
        EXPECT_EQ(chain, expected[i]) << i;
    }
    space_.Space().Release(heads);
}

TEST_F(IndexKeysTest, DeletingAllIndexKeysKeepsNameMapAndTableName) {
    TableDescriptor* t = MakeTable({SC_INT64, SC_STRING, SC_INT64});
    ColumnSetAdd(t->UniqueSet, 0);
    ColumnSetAdd(t->MultiSet, 1);
    ColumnSetAdd(t->MultiSet, 2);
    t->UniqueMasks[0] = 0b011;
    t->MultiMasks[0] = 0b110;
    t->MultiMasks[1] = 0b101;
    int error = 0;
    ASSERT_TRUE(dict_->InsertRaw("1A2B3C.T.item", 1, nullptr, &error));
    ASSERT_TRUE(dict_->AddTableName("ITEMS", t, &error));
    TableDescriptor* neighbour = MakeTable({SC_INT64});
    std::strcpy(neighbour->TableIdText, "1A2B3");
    ColumnSetAdd(neighbour->MultiSet, 0);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(AddRowKeys(*dict_, MakeRow(t, {I(i), S(std::to_string(i % 7)), I(i % 3)}), t, &error));
        ASSERT_TRUE(AddRowKeys(*dict_, MakeRow(neighbour, {I(i % 5)}), neighbour, &error));
    }
    ASSERT_TRUE(DeleteIndexKeyTrees(*dict_, t, &error));
    EXPECT_EQ(KeyCount(), 2u + 5u);
    EXPECT_EQ(dict_->Lookup("ITEMS", &error), t);
    EXPECT_EQ(dict_->LookupRaw("1A2B3C.T.item", &error), 1u);
    EXPECT_EQ(HeadCount("1A2B3.M0.4"), 10u);
    ASSERT_TRUE(ClearIndexKeys(*dict_, neighbour, &error));
    EXPECT_EQ(KeyCount(), 2u);
    EXPECT_EQ(FreeDupCount(), initialFreeDups_);
}

}  // namespace
}  // namespace qarn
