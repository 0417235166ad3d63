// XML node rows in both stores, the same cases against a local and a shared XML table: names
// interned once, folded when asked, statement names dropped and made permanent, node rows
// built with their node ids, placed, replaced and indexed, key failures reported; then the
// failures that need a heap that runs out, on a test space.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "storage/test_space_fixture.h"
#include "store_session.h"
#include "util/error_list.h"
#include "xml/xml_table.h"

namespace qarn {
namespace {

// One node row's seven column values, in table order, given as test input.
struct NodeSpec {
    int64_t Level;
    int64_t Token;
    int64_t Position;
    std::string Path;
    std::string Value;  // empty: NULL
    bool Attribute;
    int64_t NodeId;  // 0: the next one
};

// Each field is set through the record's setters; an empty Value passes length 0, which the built
// row shows as NULL ("~").
NodeRecord RecordOf(const NodeSpec& spec) {
    NodeRecord record{};
    record.SetLevel(spec.Level);
    record.SetToken(spec.Token);
    record.SetPosition(spec.Position);
    record.SetPath(spec.Path.data(), static_cast<uint32_t>(spec.Path.size()));
    record.SetValue(spec.Value.data(), static_cast<uint32_t>(spec.Value.size()));
    record.SetAttribute(spec.Attribute);
    record.SetNodeId(spec.NodeId);
    return record;
}

// A row as "LEVEL TOKEN POSITION PATH VALUE ATTRIB NODEID": VALUE ~ for NULL, ATTRIB t, f, or ~
// for NULL.
std::string Show(const StoredRow* row) {
    // PATH and VALUE are read as pointer plus length through the out-parameter; a null VALUE
    // pointer is printed as "~".
    uint32_t length = 0;
    const char* path = NodePath(row, &length);
    std::string text = std::to_string(NodeLevel(row)) + " " + std::to_string(NodeToken(row)) + " " +
                       std::to_string(NodePosition(row)) + " " + std::string(path, length) + " ";
    const char* value = NodeValue(row, &length);
    text += value == nullptr ? "~" : std::string(value, length);
    // A NULL ATTRIB is the mark of a name row interned while the table was scoped (see the
    // statement-names test).
    text += NodeAttribIsNull(row) ? " ~ " : NodeIsAttribute(row) ? " t " : " f ";
    return text + std::to_string(NodeId(row));
}

// Every test runs twice: with a local XML table (false) and with a shared one (true).
class NodeRowsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        int error = 0;
        // Both stores are opened with 8u << 20 = 8388608 bytes; the error code is printed if the
        // open fails.
        ASSERT_EQ(stores_.Open(Shared(), ".nr", 8u << 20, &error), 1) << error;
        instance_.reset(new Instance);
        instance_->Construct();
        table_ = CreateXmlTableByName(Shared(), "DOC", 0, 0, &error);
        ASSERT_NE(table_, nullptr) << error;
    }
    void TearDown() override {
        instance_.reset();
        stores_.Close();
    }
    bool Shared() const { return GetParam(); }
    // Setting TABLE_KIND_PERSISTENT_XML makes names interned from then on scoped; clearing it
    // makes them permanent.
    void SetScoped(bool on) {
        if (on) table_->KindFlags |= TABLE_KIND_PERSISTENT_XML;
        else table_->KindFlags &= ~uint32_t{TABLE_KIND_PERSISTENT_XML};
    }
    uint32_t Intern(const char* name, int* error = nullptr) {
        int ignored = 0;
        // The instance's ignore-case setting decides whether the name is folded; when the caller
        // passes no error pointer, a local one receives the code.
        return InternNodeName(table_, name, instance_->XmlNodesIgnoreCase != 0, error != nullptr ? error : &ignored);
    }
    // The row is built only: it is placed in no list and given no index key.
    StoredRow* Build(const NodeSpec& spec) {
        int error = 0;
        StoredRow* row = BuildNodeRow(table_, RecordOf(spec), &error);
        EXPECT_NE(row, nullptr) << error;
        return row;
    }
    // Builds the row, then appends it at the tail together with its TOKEN and PATH keys.
    StoredRow* Append(const NodeSpec& spec) {
        StoredRow* row = Build(spec);
        int error = 0;
        EXPECT_TRUE(AppendNodeRow(table_, row, &error)) << error;
        return row;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) rows.push_back(Show(row));
        return rows;
    }
    // The rows of a TOKEN or PATH key, oldest first.
    std::vector<StoredRow*> Keyed(uint32_t column, int64_t token, const char* path = nullptr) {
        // TOKEN probes carry the token and no path; PATH probes carry a zero token and the path
        // with its strlen.
        const KeyProbe probe{token, 0, path, path == nullptr ? 0 : static_cast<uint32_t>(std::strlen(path))};
        uint32_t count = 0;
        int error = 0;
        StoredRow** rows = LookupIndexRows(table_, column, probe, &count, &error);
        std::vector<StoredRow*> found(rows, rows + count);
        // The array returned by the lookup is freed through the local store, for shared tables as
        // well.
        LocalStoreFree(rows);
        return found;
    }
    std::vector<StoredRow*> ByToken(int64_t token) { return Keyed(XML_TOKEN, token); }
    std::vector<StoredRow*> ByPath(const char* path) { return Keyed(XML_PATH, 0, path); }

    test::StoreSession stores_;
    std::unique_ptr<Instance> instance_;
    TableDescriptor* table_ = nullptr;
};

TEST_P(NodeRowsTest, TheSchemaIsSevenColumnsWithTokenAndPathIndexed) {
    EXPECT_EQ(table_->ColumnCount, 7u);
    EXPECT_EQ(table_->KindFlags, uint32_t{TABLE_KIND_XML});
    // ATTRIB has no field offset (0) because its value lives as a bit in the row's BoolMap; the
    // other six fields lie 8 bytes apart, from 72 to 112.
    const uint32_t fields[] = {72, 80, 88, 96, 104, 0, 112};
    const uint32_t classes[] = {SC_INT64, SC_INT64, SC_INT64, SC_STRING, SC_STRING, SC_BOOL, SC_INT64};
    const char* names[] = {"LEVEL", "TOKEN", "POSITION", "PATH", "VALUE", "ATTRIB", "NODEID"};
    for (uint32_t c = 0; c < 7; ++c) {
        EXPECT_EQ(table_->FieldOffsets[c], fields[c]) << c;
        EXPECT_EQ(table_->StorageClasses[c], classes[c]) << c;
        EXPECT_STREQ(table_->ColumnNames[c], names[c]);
        // Only TOKEN (column 1) and PATH (column 3) are multi-valued index keys.
        EXPECT_EQ(ColumnSetHas(table_->MultiSet, c), c == 1 || c == 3) << c;
    }
    char id[9];
    // The table's id text is formatted from the link of its descriptor in its own store's space.
    FormatTableIdText(StoreOf(table_).Space().LinkOf(table_), id);
    EXPECT_STREQ(table_->TableIdText, id);
}

TEST_P(NodeRowsTest, NamesAreInternedOnceAndFoldedOnlyWhenAsked) {
    struct Case {
        int IgnoreCase;
        std::vector<const char*> Names;
        std::vector<uint32_t> Ids;
        std::vector<std::string> Values;  // of the name rows, from the head
    };
    // Name rows are put at the head, so the newest comes first: "a", "x", "a" gives ids 1, 2, 1
    // and rows x, a. With folding, all forms of "item" fold to ITEM (id 1), and "iTem_9" becomes
    // ITEM_9 (id 2).
    const Case cases[] = {
        {0, {"a", "x", "a"}, {1, 2, 1}, {"x", "a"}},
        {0, {"Item", "ITEM"}, {1, 2}, {"ITEM", "Item"}},
        {1, {"Item", "ITEM", "item", "iTem_9"}, {1, 1, 1, 2}, {"ITEM_9", "ITEM"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        int error = 0;
        std::string name = "N" + std::to_string(n++);
        // Each case uses a new table, so its names are numbered again from 1.
        table_ = CreateXmlTableByName(Shared(), name.c_str(), 0, 0, &error);
        ASSERT_NE(table_, nullptr) << error;
        instance_->IgnoreCaseOnXMLNodes(c.IgnoreCase);
        std::vector<uint32_t> ids;
        for (const char* n : c.Names) ids.push_back(Intern(n));
        EXPECT_EQ(ids, c.Ids) << name;
        std::vector<std::string> values;
        for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) {
            uint32_t length = 0;
            const char* value = NodeValue(row, &length);
            values.push_back(std::string(value, length));
            // Name rows have LEVEL 0 and, because the table is not scoped here, a non-NULL ATTRIB.
            EXPECT_EQ(NodeLevel(row), 0);
            EXPECT_FALSE(NodeAttribIsNull(row));
        }
        EXPECT_EQ(values, c.Values) << name;
        // The counter grows only for distinct names, never for a repeat.
        EXPECT_EQ(table_->NameCounter, c.Values.size());
    }
    // Lookups take the name as given: the folded form only.
    EXPECT_EQ(LookupNodeName(table_, "ITEM"), 1u);
    EXPECT_EQ(LookupNodeName(table_, "item"), 0u);
    EXPECT_EQ(LookupNodeName(table_, "nothing"), 0u);
    EXPECT_EQ(LookupNodeName(table_, ""), 0u);
}

TEST_P(NodeRowsTest, NamesThatCannotBeKeysAreRefusedWithTheirOwnNumbers) {
    int error = 0;
    EXPECT_EQ(Intern("", &error), 0u);
    EXPECT_EQ(error, ERR_NODE_NAME_EMPTY);
    std::string longest(kMaxNodeNameLength, 'n');
    // A name of exactly kMaxNodeNameLength characters is accepted and gets id 1.
    EXPECT_EQ(Intern(longest.c_str(), &error), 1u);
    EXPECT_EQ(LookupNodeName(table_, longest.c_str()), 1u);
    std::string tooLong = longest + "n";
    error = 0;
    EXPECT_EQ(Intern(tooLong.c_str(), &error), 0u);
    EXPECT_EQ(error, ERR_NODE_NAME_TOO_LONG);
    EXPECT_EQ(LookupNodeName(table_, tooLong.c_str()), 0u);
    // Refused names use up no id and add no row; only the longest name is stored.
    EXPECT_EQ(table_->NameCounter, 1u);
    EXPECT_EQ(table_->Committed.Count, 1u);
}

TEST_P(NodeRowsTest, BuiltRowsHoldTheRecordAndTakeTheNextNodeId) {
    // With the counter at 41, a NodeId of 0 takes 42 and leaves the counter at 42.
    table_->Counter = 41;
    StoredRow* next = Build({2, 3, 4, "1.3", "text", false, 0});
    EXPECT_EQ(Show(next), "2 3 4 1.3 text f 42");
    EXPECT_EQ(table_->Counter, 42u);
    // An explicit NodeId (7) is kept as given and does not move the counter.
    StoredRow* given = Build({1, 2, 0, "1.@2", "", true, 7});
    EXPECT_EQ(Show(given), "1 2 0 1.@2 ~ t 7");
    EXPECT_EQ(table_->Counter, 42u);
    // 32-bit numbers keep their sign; a copy of a record describes the same row.
    const NodeSpec spec{1, 1, 1, "1", "", false, 0};
    NodeRecord record = RecordOf(spec);
    // The 32-bit -3 is stored as -3 in the 64-bit POSITION column.
    record.SetPosition(int32_t{-3});
    const NodeRecord copy = record;
    int error = 0;
    StoredRow* signedRow = BuildNodeRow(table_, copy, &error);
    ASSERT_NE(signedRow, nullptr);
    // This row takes the next counter value, 43.
    EXPECT_EQ(Show(signedRow), "1 1 -3 1 ~ f 43");
    // Built rows are in no list and under no key until they are placed.
    EXPECT_EQ(FirstRow(table_), nullptr);
    EXPECT_TRUE(ByToken(3).empty());
    // The PATH block leaves room for a PATH that grows; the row's size runs to its last block.
    EXPECT_EQ(StoredRowBlockBytes(table_, next), 8u + 120 + NodePathBlockBytes(3) + StringBlockBytes(4));
    EXPECT_EQ(StoredRowBlockBytes(table_, given), 8u + 120 + StringBlockBytes(4));
    for (StoredRow* row : {next, given, signedRow}) FreeNodeRow(table_, row);
}

// A row's block holds its record and zeros, whatever the heap's memory held before: the bytes
// go into the database file as they are.
TEST_P(NodeRowsTest, ABuiltRowOnReusedMemoryIsItsRecordAndZeros) {
    struct Case {
        NodeSpec Spec;
        uint32_t PathBytes;  // the PATH block, before VALUE
    };
    const Case cases[] = {
        {{3, 9, 2, "1.2.7.8.@9", "1", true, 77}, 24},
        {{2, 5, 1, "1.2.5", "Customer 12", false, 78}, 16},
        {{1, 2, 1, "1.2", "", false, 79}, 16},  // VALUE NULL: no block
    };
    TableStore store = StoreOf(table_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Spec.Path);
        const std::string& value = c.Spec.Value;
        const uint32_t valueBytes = value.empty() ? 0 : static_cast<uint32_t>(StringBlockBytes(value.size()));
        const uint32_t bytes = 8 + 120 + c.PathBytes + valueBytes;
        void* dirty = store.Space().Allocate(bytes);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, bytes);
        store.Space().Release(dirty);
        StoredRow* row = Build(c.Spec);
        ASSERT_EQ(LinkOfRow(row), dirty) << "the heap gave the row other memory: the case shows nothing";

        // Every byte is expected to be zero unless it is written below; put skips the 8-byte
        // header.
        std::vector<uint8_t> expected(bytes, 0);
        auto put = [&](uint32_t offset, const void* data, size_t length) {
            std::memcpy(expected.data() + 8 + offset, data, length);
        };
        // A NULL VALUE sets its bit in NullMap; a true ATTRIB sets its bit in BoolMap.
        const uint64_t nullMap = value.empty() ? uint64_t{1} << XML_VALUE : 0;
        const uint64_t boolMap = c.Spec.Attribute ? uint64_t{1} << XML_ATTRIB : 0;
        // Block fields are offsets past the header: PATH always starts at 120, and VALUE starts
        // right after the PATH block, or is 0 when VALUE is NULL.
        const uint64_t valueBlock = value.empty() ? 0 : 120 + c.PathBytes;
        const uint64_t pathBlock = 120;
        const auto pathLength = static_cast<uint32_t>(c.Spec.Path.size());
        const auto valueLength = static_cast<uint32_t>(value.size());
        put(offsetof(StoredRow, NullMap), &nullMap, 8);
        put(offsetof(StoredRow, BoolMap), &boolMap, 8);
        put(offsetof(NodeRow, Level), &c.Spec.Level, 8);
        put(offsetof(NodeRow, Token), &c.Spec.Token, 8);
        put(offsetof(NodeRow, Position), &c.Spec.Position, 8);
        put(offsetof(NodeRow, PathBlock), &pathBlock, 8);
        put(offsetof(NodeRow, ValueBlock), &valueBlock, 8);
        put(offsetof(NodeRow, NodeId), &c.Spec.NodeId, 8);
        // Each string block is a 4-byte length followed by the bytes; for "1.2.5" that is 4 + 5
        // bytes inside a 16-byte block, with the rest zero.
        put(120, &pathLength, 4);
        put(124, c.Spec.Path.data(), pathLength);
        if (!value.empty()) {
            put(120 + c.PathBytes, &valueLength, 4);
            put(124 + c.PathBytes, value.data(), valueLength);
        }
        const auto* actual = reinterpret_cast<const uint8_t*>(LinkOfRow(row));
        // The whole block is compared, so any 0xA5 left in padding or in unused block space fails
        // the case.
        EXPECT_EQ(std::vector<uint8_t>(actual, actual + bytes), expected);
        FreeNodeRow(table_, row);
    }
}

TEST_P(NodeRowsTest, AppendedRowsFollowTheNameRowsWithTheirKeys) {
    ASSERT_EQ(Intern("a"), 1u);
    ASSERT_EQ(Intern("x"), 2u);
    StoredRow* element = Append({1, 1, 1, "1", "", false, 0});
    StoredRow* attribute = Append({1, 2, 0, "1.@2", "1", true, 0});
    // Name rows read "0 <id> 0 0 <name> f 0" and sit ahead of the node rows, which take node ids 1
    // and 2 in the order they were appended.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0 2 0 0 x f 0", "0 1 0 0 a f 0", "1 1 1 1 ~ f 1",
                                                "1 2 0 1.@2 1 t 2"}));
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{element}));
    EXPECT_EQ(ByToken(2), (std::vector<StoredRow*>{attribute}));
    EXPECT_EQ(ByPath("1.@2"), (std::vector<StoredRow*>{attribute}));
    // Name rows have PATH "0", but no PATH key is made for them.
    EXPECT_TRUE(ByPath("0").empty());

    // With no row given, a row goes to the head, ahead of the name rows.
    StoredRow* head = Build({1, 1, 2, "1", "h", false, 0});
    InsertRowAfter(table_, nullptr, head);
    EXPECT_EQ(FirstRow(table_), head);
    StoredRow* afterElement = Build({2, 2, 1, "1.2", "", false, 0});
    InsertRowAfter(table_, element, afterElement);
    EXPECT_EQ(NextRow(table_, element), afterElement);
    EXPECT_EQ(NextRow(table_, afterElement), attribute);
    // 2 name rows plus 4 node rows.
    EXPECT_EQ(table_->Committed.Count, 6u);
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{element}));
}

TEST_P(NodeRowsTest, AReplaceRepointsOnlyTheOldRowsChainNodes) {
    ASSERT_EQ(Intern("a"), 1u);
    ASSERT_EQ(Intern("b"), 2u);
    StoredRow* a = Append({1, 1, 1, "1", "old", false, 0});
    StoredRow* b = Append({2, 2, 1, "1.2", "", false, 0});
    StoredRow* c = Append({2, 2, 2, "1.2", "", false, 0});
    StoredRow* single = Append({3, 1, 1, "1.2.1", "", false, 0});
    StoredRow* right = Build({1, 1, 1, "1", "new", false, 0});
    // The last three arguments name the TOKEN key, the PATH key and that path's length (1 for
    // "1").
    ReplaceNodeRow(table_, a, right, 1, "1", 1);
    EXPECT_EQ(ByPath("1"), (std::vector<StoredRow*>{right}));
    // right takes a's place in the TOKEN chain, so it still comes before the later row single.
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{right, single}));
    EXPECT_EQ(PrevRow(table_, b), right);
    // The list links on both sides of the old row now point at right.
    EXPECT_EQ(NextRow(table_, PrevRow(table_, right)), right);
    EXPECT_EQ(table_->Committed.Count, 6u);
    // Beside another row's one-node chain: the PATH key named is not the old row's, and its
    // single node keeps its row.
    StoredRow* again = Build({1, 1, 1, "1", "again", false, 0});
    // The PATH key "1.2.1" has a one-node chain that belongs to single, not to right, so that node
    // keeps single.
    ReplaceNodeRow(table_, right, again, 1, "1.2.1", 5);
    EXPECT_EQ(ByPath("1.2.1"), (std::vector<StoredRow*>{single}));
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{again, single}));
    EXPECT_EQ(ByToken(2), (std::vector<StoredRow*>{b, c}));

    // A replace without keys keeps the place and the count.
    StoredRow* plain = Build({2, 2, 1, "1.2", "plain", false, 0});
    // ReplaceRow swaps only the list place; no index key is touched.
    ReplaceRow(table_, b, plain);
    EXPECT_EQ(NextRow(table_, again), plain);
    EXPECT_EQ(NextRow(table_, plain), c);
    EXPECT_EQ(table_->Committed.Count, 6u);
}

TEST_P(NodeRowsTest, StatementNamesAreDroppedUnlessANodeTookThem) {
    SetScoped(true);
    // While the table is scoped, names get rows with ATTRIB NULL.
    ASSERT_EQ(Intern("s1"), 1u);
    ASSERT_EQ(Intern("s2"), 2u);
    SetScoped(false);
    ASSERT_EQ(Intern("p"), 3u);
    // A node takes a name a statement interned: it becomes permanent.
    ASSERT_EQ(Intern("s2"), 2u);
    SetScoped(true);
    ASSERT_EQ(Intern("s3"), 4u);
    // Interning an existing permanent name while scoped leaves it permanent.
    ASSERT_EQ(Intern("p"), 3u);
    Append({1, 3, 1, "3", "", false, 0});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0 4 0 0 s3 ~ 0", "0 3 0 0 p f 0", "0 2 0 0 s2 f 0",
                                                "0 1 0 0 s1 ~ 0", "1 3 1 3 ~ f 1"}));
    // The run holds a permanent name between scoped ones, which goes on past it.
    DropNodeNameRows(table_);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0 3 0 0 p f 0", "0 2 0 0 s2 f 0", "1 3 1 3 ~ f 1"}));
    EXPECT_EQ(LookupNodeName(table_, "s1"), 0u);
    EXPECT_EQ(LookupNodeName(table_, "s3"), 0u);
    EXPECT_EQ(LookupNodeName(table_, "s2"), 2u);
    // Dropping rows does not lower the counter, so no id is ever reused.
    EXPECT_EQ(table_->NameCounter, 4u);
    // A dropped name comes back with a new, higher NameId.
    SetScoped(false);
    EXPECT_EQ(Intern("s1"), 5u);
    DropNodeNameRows(table_);
    // s1 is permanent now, so the count is p, s2, s1 and the node row: 4.
    EXPECT_EQ(table_->Committed.Count, 4u);
}

TEST_P(NodeRowsTest, KeysAreClearedAndMadeAgainForNodeRowsOnly) {
    ASSERT_EQ(Intern("a"), 1u);
    StoredRow* one = Append({1, 1, 1, "1", "", false, 0});
    StoredRow* two = Append({1, 1, 2, "1", "", false, 0});
    ClearIndexKeys(table_);
    EXPECT_TRUE(ByToken(1).empty());
    EXPECT_TRUE(ByPath("1").empty());
    // Name lookup still works after the keys are cleared, so name keys are kept apart from the
    // TOKEN and PATH keys.
    EXPECT_EQ(LookupNodeName(table_, "a"), 1u);
    int error = 0;
    // Reindexing walks the list in order, so the chains come back oldest first; name rows get no
    // keys.
    EXPECT_TRUE(ReindexNodeRows(table_, &error));
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{one, two}));
    EXPECT_EQ(ByPath("1"), (std::vector<StoredRow*>{one, two}));
    EXPECT_TRUE(ByPath("0").empty());
}

TEST_P(NodeRowsTest, NameRowsTakeNoIndexKeysWhateverPutsThemBack) {
    ASSERT_EQ(Intern("a"), 1u);
    StoredRow* name = FirstRow(table_);
    StoredRow* node = Append({1, 1, 1, "1", "", false, 0});
    TableStore store = StoreOf(table_);
    // The name row is deleted and brought back by rollback; it must still take no TOKEN key even
    // though its TOKEN is 1.
    store.DeleteRow(table_, true, name);
    store.RollbackTable(table_);
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{node}));
    EXPECT_TRUE(ByPath("0").empty());
    // Nor a row of LEVEL 0 that an ordinary insert adds.
    int64_t zero = 0, one = 1;
    ColumnValue values[kMaxColumns] = {};
    // A LEVEL 0 row with TOKEN 1 and PATH "0" inserted as an ordinary row is indexed no more than
    // a name row.
    values[XML_LEVEL] = values[XML_POSITION] = values[XML_NODEID] = ColumnValue{&zero, 8, 0};
    values[XML_TOKEN] = ColumnValue{&one, 8, 0};
    values[XML_PATH] = ColumnValue{"0", 1, 0};
    values[XML_VALUE] = ColumnValue{"b", 1, 0};
    values[XML_ATTRIB] = ColumnValue{nullptr, 1, 0};
    int error = 0;
    ASSERT_NE(store.InsertRow(table_, false, values, COUNTER_NEXT, &error), nullptr) << error;
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{node}));
}

TEST_P(NodeRowsTest, KeyFailuresAreReportedAndLeaveNoPartOfTheRowsKeys) {
    ASSERT_EQ(Intern("a"), 1u);
    // TableIdText + ".M3." + PATH passes 255 bytes.
    std::string deep(250, '1');
    StoredRow* row = Build({1, 1, 1, deep, "", false, 0});
    int error = 0;
    EXPECT_FALSE(AppendNodeRow(table_, row, &error));
    EXPECT_EQ(error, ERR_KEY_TOO_LONG);
    // The TOKEN key would fit, yet it is not left behind: a failed append adds no key at all.
    EXPECT_TRUE(ByToken(1).empty());
    // Only the name row is counted; the row that failed was not placed.
    EXPECT_EQ(table_->Committed.Count, 1u);
    // Placed without keys, the row makes a reindex report the failure; the others are indexed.
    InsertRowAfter(table_, FirstRow(table_), row);
    StoredRow* fine = Append({1, 1, 2, "1", "", false, 0});
    ClearIndexKeys(table_);
    error = 0;
    EXPECT_FALSE(ReindexNodeRows(table_, &error));
    EXPECT_EQ(error, ERR_KEY_TOO_LONG);
    EXPECT_EQ(ByToken(1), (std::vector<StoredRow*>{fine}));
}

INSTANTIATE_TEST_SUITE_P(Stores, NodeRowsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The parameter names the runs Local and Shared.
                             return info.param ? "Shared" : "Local";
                         });

// Failures of memory, on a test space that runs out when told.
class NodeRowsMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        // The dictionary and the table live on a test space whose allocations can be made to fail;
        // schema and id text are set here directly instead of by creating the XML table by name.
        root_ = Dictionary::Create(space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, &error);
        ASSERT_NE(root_, nullptr);
        table_ = Store().CreateTable("T", &error);
        ASSERT_NE(table_, nullptr);
        SetXmlTableSchema(table_, 0);
        SetTableIdText(table_, space_.Space());
    }
    TableStore Store() { return TableStore(space_.Space(), root_, ERR_OUT_OF_LOCAL_MEMORY); }

    TestSpace space_;
    DictRoot* root_ = nullptr;
    TableDescriptor* table_ = nullptr;
};

TEST_F(NodeRowsMemoryTest, AFailedInternLeavesNoKeyAndAFailedBuildNoBlock) {
    TableStore store = Store();
    const uint32_t live = space_.LiveBlocks();
    // FailAfter(0) makes the next allocation fail.
    space_.FailAfter(0);
    int error = 0;
    EXPECT_EQ(InternNodeName(store, table_, "a", 0, &error), 0u);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(LookupNodeName(store, table_, "a"), 0u);
    EXPECT_EQ(table_->NameCounter, 0u);
    EXPECT_EQ(table_->Committed.Count, 0u);
    const NodeSpec spec{1, 1, 1, "1", "v", false, 0};
    NodeRecord record = RecordOf(spec);
    error = 0;
    EXPECT_EQ(BuildNodeRow(store, table_, record, &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    // A failed build leaves the node-id counter where it was.
    EXPECT_EQ(table_->Counter, 0u);
    // No block from either failed call is left live.
    EXPECT_EQ(space_.LiveBlocks(), live);
    // The next try finds no stale key: the name gets its row.
    space_.FailAfter(-1);
    EXPECT_EQ(InternNodeName(store, table_, "a", 0, &error), 1u);
    // The repeat gives the same id and only one row, so the failed try left no key behind.
    EXPECT_EQ(InternNodeName(store, table_, "a", 0, &error), 1u);
    EXPECT_EQ(table_->Committed.Count, 1u);
}

}  // namespace
}  // namespace qarn
