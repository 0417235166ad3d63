// The TOKEN and PATH keys that node updates leave, in the local and the shared store: whatever
// a statement changes (rows taken out of a long chain at its oldest end, its middle or its
// newest end, rows linked there, rows rebuilt in place, names and PATHs changed), every chain
// lists its rows in table order as a rebuild of the keys from the rows would, each row at its
// place, and the lookups give the rows in document order. A table whose rows hold no places
// (a file written before they were kept) is re-keyed by its first update, and a new row whose
// neighbours lie beyond the search's limit has the keys made again from the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/node_key_places.h"
#include "storage/table_access.h"
#include "xml/node_rows_text.h"

namespace qarn {
namespace {

using Texts = std::vector<std::string>;

constexpr int kShelfBooks = 40;

class XmlNodeKeysTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".xk" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // Books 0 to 39 (or to books - 1), each with an id, a title and a price; book 0 also has a
    // note.
    void Load(int books = kShelfBooks) {
        in_->ExecXql("DROP TABLE t");
        ASSERT_EQ(in_->ExecXql(GetParam() ? "CREATE TABLE SHARED t" : "CREATE TABLE t"), 1) << in_->ErrorNumber;
        std::string document = "<lib>";
        for (int id = 0; id < books; ++id)
            document += "<book id=\"" + std::to_string(id) + "\"><title>T" + std::to_string(id) + "</title><price>" +
                        std::to_string(id) + "</price>" + (id == 0 ? "<note>N</note>" : "") + "</book>";
        ASSERT_GT(in_->ImportFromMemoryX("t", (document + "</lib>").c_str()), 0) << in_->ErrorNumber;
        table_ = FindTableByName("T", 1);
        ASSERT_NE(table_, nullptr);
    }
    std::string Exec(const std::string& xql) {
        return in_->ExecXql(xql.c_str()) == 1 ? "ok" : "error " + std::to_string(in_->ErrorNumber);
    }
    // Through the PATH keys (a path from the table's root) and the TOKEN keys (any depth).
    Texts Read(const char* steps) {
        if (in_->ExecXql((std::string("for $n in t") + steps + " return $n/text()").c_str()) != 1)
            return {"error " + std::to_string(in_->ErrorNumber)};
        return test::CursorTexts(in_);
    }
    // The texts of the elements of a name in document order, found walking the table.
    Texts InOrder(const char* name) {
        Texts texts;
        const uint32_t id = LookupNodeName(table_, name);
        for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) {
            if (NodeLevel(row) == 0 || NodeIsAttribute(row) || NodeToken(row) != id) continue;
            uint32_t length = 0;
            const char* value = NodeValue(row, &length);
            texts.emplace_back(value != nullptr ? value : "", value != nullptr ? length : 0);
        }
        return texts;
    }
    void ExpectKeysAsRebuilt(const std::string& what) {
        EXPECT_EQ(test::NodeKeysBreak(table_), "") << what;
        EXPECT_TRUE(NodeKeyPlacesKept(table_)) << what;
        for (const char* name : {"title", "price", "note", "cost"}) {
            const Texts expected = InOrder(name);
            EXPECT_EQ(Read((std::string("//") + name).c_str()), expected) << what << ": //" << name;
        }
    }

    std::string suffix_;
    Instance* in_ = nullptr;
    TableDescriptor* table_ = nullptr;
};

// Each change made to the first book (the oldest row of each of its chains), a middle one and
// the last (the newest), and to many books in one statement.
TEST_P(XmlNodeKeysTest, ChangesAtEitherEndOrInTheMiddleOfLongChainsKeepThemInTableOrder) {
    const char* changes[] = {
        "insert '<title>X</title>' into $b",   // a title after the book's own: later in its chains
        "insert '<title>X</title>' before $b", // a title under lib: a key of its own, then its chain
        "insert '<price>X</price>' after $b/title",
        "insert '<note>X</note>' into $b",     // the one other note is book 0's: far off
        "delete $b/title",
        "delete $b/price",
        "delete $b",
        "replace $b/title with '<title>Y</title>'",
        "replace $b/title with '<price>Y</price>'",
        "replace $b/title/text() with 'Y'",
        "replace $b/title/text() with 'a longer title than it had'",
        "rename $b/price to 'title'",
        "rename $b/price to 'cost'",
        "rename $b to 'item'",
        "replace $b/@id with attribute('ref', 9)",
        "insert attribute('ref', 9) into $b",
    };
    for (const char* change : changes) {
        for (const char* which : {"$b/@id = 0", "$b/@id = 20", "$b/@id = 39", "$b/@id >= 10"}) {
            const std::string xql = std::string("for $b in t/lib/book where ") + which + " " + change;
            Load();
            ASSERT_EQ(Exec(xql), "ok") << xql;
            ExpectKeysAsRebuilt(xql);
            // And a second change of the same rows finds their places again.
            ASSERT_EQ(Exec("for $b in t/lib/* where $b/@id = 20 or $b/@ref = 9 delete $b/title"), "ok") << xql;
            ExpectKeysAsRebuilt(xql + ", then a delete");
            if (HasFailure()) return;
        }
    }
}

// A table whose rows hold no places, as a file written before they were kept has it: its chains
// are walked as before, and the first update that links rows makes the keys again with places.
TEST_P(XmlNodeKeysTest, ATableWithoutPlacesIsRekeyedByItsFirstUpdate) {
    Load();
    Put(table_->NodeKeyPlaces, uint8_t{0});
    for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) {
        SetNodeKeyPlace(row, kNodeTokenPlace, 0);
        SetNodeKeyPlace(row, kNodePathPlace, 0);
    }
    const Texts titles = InOrder("title");
    ASSERT_EQ(Read("//title"), titles);
    // A delete and a change of values take rows out of the chains and make nodes reach rebuilt
    // rows by walking them.
    ASSERT_EQ(Exec("for $b in t/lib/book where $b/@id = 3 delete $b/price"), "ok");
    ASSERT_EQ(Exec("for $b in t/lib/book where $b/@id = 4 replace $b/title/text() with 'a longer title'"), "ok");
    EXPECT_FALSE(NodeKeyPlacesKept(table_));
    ASSERT_EQ(Exec("for $b in t/lib/book where $b/@id = 5 insert '<title>X</title>' into $b"), "ok");
    ExpectKeysAsRebuilt("after the first insert");
}

// A statement that changes most rows of a large table clears the keys and makes them again at
// its end; they have their places again, and the next change keeps them.
TEST_P(XmlNodeKeysTest, AChangeOfMostOfALargeTableMakesTheKeysAgainWithTheirPlaces) {
    for (const char* change : {"rename $b/price to 'cost'", "insert '<note>X</note>' into $b",
                               "replace $b/title with '<title>Y</title>'", "delete $b/title"}) {
        Load(1100);
        const std::string xql = std::string("for $b in t/lib/book ") + change;
        ASSERT_EQ(Exec(xql), "ok") << xql;
        ExpectKeysAsRebuilt(xql);
        ASSERT_EQ(Exec("for $b in t/lib/book where $b/@id = 500 insert '<cost>7</cost>' before $b/*[1]"), "ok") << xql;
        ExpectKeysAsRebuilt(xql + ", then an insert");
        if (HasFailure()) return;
    }
}

// Keys whose neighbours lie beyond the search's limit are made again from the table.
TEST_P(XmlNodeKeysTest, ARowWhoseNeighboursAreOutOfReachHasTheKeysRebuilt) {
    Load();
    // A second note at the last book: the one other note (book 0's) is some 120 rows off.
    StoredRow* last = FirstRow(table_);
    for (StoredRow* row = last; row != nullptr; row = NextRow(table_, row)) last = row;
    NodeRecord record = NodeRecordOfRow(FirstRow(table_));
    uint32_t length = 0;
    const char* notePath = nullptr;
    for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row))
        if (NodeLevel(row) == 3 && NodeToken(row) == LookupNodeName(table_, "note")) {
            record = NodeRecordOfRow(row);
            notePath = NodePath(row, &length);
        }
    ASSERT_NE(notePath, nullptr);
    record.SetNodeId(0);
    int error = 0;
    StoredRow* note = BuildNodeRow(table_, record, &error);
    ASSERT_NE(note, nullptr) << error;
    InsertRowAfter(table_, last, note);
    NodeKeySearch shortSearch{true, 20};
    AddNodeKeysInPlace(table_, note, &shortSearch);
    EXPECT_FALSE(NodeKeyPlacesKept(table_));
    ASSERT_TRUE(ReindexNodeRows(table_, &error)) << error;
    ExpectKeysAsRebuilt("rebuilt");
    EXPECT_EQ(InOrder("note"), (Texts{"N", "N"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, XmlNodeKeysTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
