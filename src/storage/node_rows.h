// XML node rows in the stores: the layouts of the rows of an XML table (a node row per element
// or attribute, a name row per element or attribute name), the NodeRecord the XML code
// describes a node row with, and the operations that intern names, build node rows, place
// them at an exact position of the committed list and keep their index keys and the name map.
// The XML loaders and node updates place rows themselves instead of inserting them, so that
// document order holds. Written once for both stores over TableStore; the Local and Shared
// forms and the facade pick the store.
//
// A name row records one name: TableIdText + ".T." + name maps the name to its NameId, and
// the row (LEVEL 0) sits in the leading run of the committed list, newest first. A name
// interned while the table carries TABLE_KIND_PERSISTENT_XML belongs to one statement: its
// row's ATTRIB is NULL, and DropNodeNameRows takes it away again at the statement's end. A
// name interned while the flag is clear is permanent (ATTRIB false); interning a statement's
// name with the flag clear makes it permanent, so a stored node never carries a NameId whose
// row a statement end removes. The table's StatementNames tells whether there are statement
// names to look for, so that interning in a loader costs no walk of the name rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/table_store.h"

namespace qarn {

// The columns of an XML table, in order.
enum XmlColumn : uint32_t {
    XML_LEVEL = 0,
    XML_TOKEN = 1,
    XML_POSITION = 2,
    XML_PATH = 3,
    XML_VALUE = 4,
    XML_ATTRIB = 5,
    XML_NODEID = 6,
    kXmlColumnCount = 7,
};

// TableIdText (at most 8 digits) + ".T." + name stays within a key's 255 bytes.
constexpr uint32_t kMaxNodeNameLength = 244;
// A PATH text, as its readers' buffers hold it.
constexpr uint32_t kMaxNodePathLength = 255;

// The fields of a node row after the row header; PATH and VALUE hold record offsets of their
// blocks {u32 length; bytes; zero byte}. The PATH block lies at kNodePathBlockOffset.
struct NodeRow {
    StoredRow Header;
    int64_t Level;
    int64_t Token;
    int64_t Position;
    uint64_t PathBlock;
    uint64_t ValueBlock;  // 0 when VALUE is NULL
    int64_t NodeId;
};
static_assert(sizeof(NodeRow) == 120);
static_assert(offsetof(NodeRow, Level) == 72 && offsetof(NodeRow, Token) == 80 &&
              offsetof(NodeRow, Position) == 88 && offsetof(NodeRow, PathBlock) == 96 &&
              offsetof(NodeRow, ValueBlock) == 104 && offsetof(NodeRow, NodeId) == 112);
constexpr uint32_t kNodePathBlockOffset = 120;

// A name row: LEVEL 0, TOKEN its NameId, POSITION 0, PATH "0", VALUE the name, NODEID 0. The
// name's block follows at kNameValueBlockOffset.
struct NodeNameRow {
    NodeRow Fields;
    uint32_t PathLength;  // 1
    char PathText[4];     // "0"
};
static_assert(sizeof(NodeNameRow) == 128);
static_assert(offsetof(NodeNameRow, PathLength) == kNodePathBlockOffset &&
              offsetof(NodeNameRow, PathText) == 124);
constexpr uint32_t kNameValueBlockOffset = 128;

// Bytes of a node row's PATH block: four more than an ordinary text block, room that a PATH
// which grows by a digit can take in place.
inline uint64_t NodePathBlockBytes(uint32_t length) { return (uint64_t{length} + 16) & ~uint64_t{7}; }

// The description of one node row that BuildNodeRow builds from. PATH and VALUE are
// ColumnValues of their column: the text and its length, a VALUE of length 0 being NULL. The
// numbers are 64-bit values of their column: LEVEL, TOKEN, POSITION, ATTRIB (nonzero for an
// attribute row) and NODEID (0 asks for the table's next node id). It holds no pointer into
// itself, so a copy describes the same row.
struct NodeRecord {
    ColumnValue Columns[kXmlColumnCount];
    int64_t Numbers[kXmlColumnCount];

    void SetNumber(uint32_t column, int64_t value) { Numbers[column] = value; }
    void SetText(uint32_t column, const char* text, uint32_t length) {
        Columns[column] = ColumnValue{text, length, 0};
    }
    void SetLevel(int64_t level) { SetNumber(XML_LEVEL, level); }
    void SetToken(int64_t nameId) { SetNumber(XML_TOKEN, nameId); }
    void SetPosition(int64_t position) { SetNumber(XML_POSITION, position); }
    void SetPath(const char* text, uint32_t length) { SetText(XML_PATH, text, length); }
    void SetValue(const char* text, uint32_t length) { SetText(XML_VALUE, text, length); }
    void SetAttribute(bool attribute) { SetNumber(XML_ATTRIB, attribute ? 1 : 0); }
    void SetNodeId(int64_t nodeId) { SetNumber(XML_NODEID, nodeId); }
    // Every column at once, as each builder of new node rows describes its row.
    void Set(int64_t level, int64_t nameId, int64_t position, const char* path, uint32_t pathLength,
             const char* value, uint32_t valueLength, bool attribute, int64_t nodeId) {
        SetLevel(level);
        SetToken(nameId);
        SetPosition(position);
        SetPath(path, pathLength);
        SetValue(value, value != nullptr ? valueLength : 0);
        SetAttribute(attribute);
        SetNodeId(nodeId);
    }
};

// Reading the columns of any row of an XML table (node row or name row). A NULL number reads
// as 0; Path and Value give null for NULL.
int64_t NodeLevel(const StoredRow* row);
int64_t NodeToken(const StoredRow* row);
int64_t NodePosition(const StoredRow* row);
int64_t NodeId(const StoredRow* row);
bool NodeIsAttribute(const StoredRow* row);
// ATTRIB NULL: a name row of a statement-scoped name.
bool NodeAttribIsNull(const StoredRow* row);
const char* NodePath(const StoredRow* row, uint32_t* length);
const char* NodeValue(const StoredRow* row, uint32_t* length);
// The record that builds a row like this one, its texts pointing into the row: callers that
// copy a row with one column changed set that column after.
NodeRecord NodeRecordOfRow(const StoredRow* row);

// The longest PATH a node row of the table may have: its PATH index key (the table's
// identity, the index's kind and column, then the PATH) fits, and it is at most
// kMaxNodePathLength. Writers of PATHs refuse longer ones rather than leave nodes out of the
// index.
uint32_t NodePathLimit(const TableDescriptor* table);

// The name map's key of a name: TableIdText + ".T." + name; false when it would pass 255 bytes.
bool NodeNameKey(const TableDescriptor* table, const char* name, uint32_t length, class IndexKey* key);

// The operations, once for both stores. Errors: the store's memory error (7 local, 8
// shared), 30 for a key that would pass 255 bytes, 850 and 851 for names.

// The NameId of the name, a new one (with its name row at the head of the table) when the name
// is new; 0 with the error set when the name is empty or too long, or memory runs out, which
// leaves neither key nor row behind and the name counter as it was. With ignoreCase the name is
// taken with a-z folded to A-Z.
uint32_t InternNodeName(TableStore& store, TableDescriptor* table, const char* name, int ignoreCase,
                        int* error);
// The NameId of the name as given (no folding), or 0 when unknown, empty or too long.
uint32_t LookupNodeName(const TableStore& store, const TableDescriptor* table, const char* name);
// A new row, neither linked nor indexed, or null with the error set. The record's NODEID 0
// takes the table's counter plus one, which becomes the counter.
StoredRow* BuildNodeRow(TableStore& store, TableDescriptor* table, const NodeRecord& record, int* error);
// Frees a row built by BuildNodeRow that was never linked (or was unlinked by its owner).
void FreeNodeRow(TableStore& store, StoredRow* row);
// Adds the row's TOKEN and PATH keys and appends it to the committed list. When a key cannot be
// added, none of the row's keys stays, the row is not linked (it is still the caller's) and
// the error is set.
bool AppendNodeRow(TableStore& store, TableDescriptor* table, StoredRow* row, int* error);
// The table's indexes are its TOKEN and PATH keys alone: an XML table may be given others.
bool HasOnlyNodeKeys(const TableDescriptor* table);
// Where a PATH stands among those of one load: the place of its parent's PATH (0 for none: a
// top-level element, whose PATH is its step alone) and its last step, an element's NameId or,
// with Attribute 1, an attribute's ".@" step. A loader makes every PATH from its parent's and
// its step alone, so rows of one load that take the same step from the same place have the
// same PATH, and the end of its key is found without reading or hashing the PATH.
struct NodePathStep {
    uint32_t Parent;
    uint32_t Name;
    uint32_t Attribute;
};
// The ends of the TOKEN and PATH keys of the node rows that one load appends to one table, by
// the TOKEN and by the place of the PATH: a load appends many rows of few names and paths, and
// the dictionary node that ends a key stays where it is while keys are only added, so each key
// is built and walked to once. Zeroed before a load; good while nothing takes keys out of the
// table.
constexpr uint32_t kNodeKeyEndSlots = 1024;
struct NodeKeyEnds {
    struct TokenEnd {
        int64_t Token;
        Link End;  // 0: an empty slot
    };
    struct PathEnd {
        NodePathStep Step;
        uint32_t Place;  // the PATH's own place, given when its key's end came into the slot
        Link End;        // 0: an empty slot
    };
    TokenEnd Tokens[kNodeKeyEndSlots];
    PathEnd Paths[kNodeKeyEndSlots];
    // The places given so far: a PATH whose slot another took gets a new place, which no
    // earlier step names, so that its children's steps miss rather than match.
    uint32_t Places;
    // 0 until the first row; then 1 when the table's indexes are its TOKEN and PATH keys alone,
    // the only case the ends serve, else 2.
    uint32_t OnlyNodeKeys;
};
// AppendNodeRow for a row of a load whose PATH is `step` from its parent's: the same keys and
// the same failures, the keys' ends taken from and kept in `ends` where the table has no index
// but its TOKEN and PATH keys.
bool AppendLoadedNodeRow(TableStore& store, TableDescriptor* table, StoredRow* row, const NodePathStep& step,
                         NodeKeyEnds* ends, int* error);
// BuildNodeRow and AppendLoadedNodeRow in one: the row, placed and keyed, with the place of
// its PATH (for its children's steps) in *place; or null with the error and no row left behind.
StoredRow* AppendLoadedNode(TableStore& store, TableDescriptor* table, const NodeRecord& record,
                            const NodePathStep& step, NodeKeyEnds* ends, uint32_t* place, int* error);
// Links the row into the committed list after `after`, or at the head when `after` is null;
// touches no key.
void InsertRowAfter(TableStore& store, TableDescriptor* table, StoredRow* after, StoredRow* row);
// Puts the new row in the old row's place, frees the old row and makes the TOKEN key of nameId
// and the PATH key of path, which the old row is indexed under, reach the new row instead (its
// nodes found at the old row's places where the table keeps them). No other key is touched: a
// caller whose table has other indexes clears its keys first.
void ReplaceNodeRow(TableStore& store, TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow,
                    uint32_t nameId, const char* path, uint32_t pathLength);
// The same place change without keys.
void ReplaceRow(TableStore& store, TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow);
// Removes the statement-scoped name rows (ATTRIB NULL) of the leading run of name rows, and
// their name keys; permanent names in that run stay. The name counter is not lowered.
void DropNodeNameRows(TableStore& store, TableDescriptor* table);
// Adds the keys of every node row (not of name rows), committed list first: true, or false
// with the first failure's error (the rows whose keys could be added have them).
bool ReindexNodeRows(TableStore& store, TableDescriptor* table, int* error);
// Removes every ".SU", ".U", ".M" and ".SM" key of the table; its ".T." keys stay. In the shared
// store an intent stands from here to the ReindexNodeRows that ends the table's rebuild. The
// table keeps no places of its keys from here, and every row has them again after the rebuild
// (node_key_places.h).
void ClearIndexKeys(TableStore& store, TableDescriptor* table);
// The keys of every node row made again from the rows: what finishes a rebuild that died.
void RebuildNodeKeys(TableStore& store, TableDescriptor* table);

// The local and the shared store's forms.
uint32_t LocalInternNodeName(TableDescriptor* table, const char* name, int ignoreCase, int* error);
uint32_t SharedInternNodeName(TableDescriptor* table, const char* name, int ignoreCase, int* error);
uint32_t LocalLookupNodeName(const TableDescriptor* table, const char* name);
uint32_t SharedLookupNodeName(const TableDescriptor* table, const char* name);
StoredRow* LocalBuildNodeRow(TableDescriptor* table, const NodeRecord& record, int* error);
StoredRow* SharedBuildNodeRow(TableDescriptor* table, const NodeRecord& record, int* error);
bool LocalAppendNodeRow(TableDescriptor* table, StoredRow* row, int* error);
bool SharedAppendNodeRow(TableDescriptor* table, StoredRow* row, int* error);
void LocalInsertRowAfter(TableDescriptor* table, StoredRow* after, StoredRow* row);
void SharedInsertRowAfter(TableDescriptor* table, StoredRow* after, StoredRow* row);
void LocalReplaceNodeRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow, uint32_t nameId,
                         const char* path, uint32_t pathLength);
void SharedReplaceNodeRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow, uint32_t nameId,
                          const char* path, uint32_t pathLength);
void LocalReplaceRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow);
void SharedReplaceRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow);
void LocalDropNodeNameRows(TableDescriptor* table);
void SharedDropNodeNameRows(TableDescriptor* table);
bool LocalReindexNodeRows(TableDescriptor* table, int* error);
bool SharedReindexNodeRows(TableDescriptor* table, int* error);
void LocalClearIndexKeys(TableDescriptor* table);
void SharedClearIndexKeys(TableDescriptor* table);

}  // namespace qarn
