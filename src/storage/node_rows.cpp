// XML node rows and name rows over either store (see node_rows.h).
#include "storage/node_rows.h"

#include <cstring>

#include "storage/index_keys.h"
#include "storage/local_tables.h"
#include "storage/node_key_places.h"
#include "storage/region_journal.h"
#include "storage/shared_tables.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// Rows are addressed by u32 offsets and heaps take u32 requests; nothing larger is asked for.
constexpr uint64_t kMaxRowBlock = 0x7FFFFF00u;

const uint8_t* RecordOf(const StoredRow* row) { return reinterpret_cast<const uint8_t*>(row); }
uint8_t* RecordOf(StoredRow* row) { return reinterpret_cast<uint8_t*>(row); }

int64_t ReadNumber(const StoredRow* row, uint32_t column, uint32_t offset) {
    if (RowMapHas(row->NullMap, column)) return 0;
    int64_t value;
    std::memcpy(&value, RecordOf(row) + offset, sizeof value);
    return value;
}

void SetMapBit(uint64_t* map, uint32_t column) {
    Keep(&map[column / 64], sizeof *map);
    map[column / 64] |= uint64_t{1} << (column % 64);
}
void ClearMapBit(uint64_t* map, uint32_t column) {
    Keep(&map[column / 64], sizeof *map);
    map[column / 64] &= ~(uint64_t{1} << (column % 64));
}

const char* ReadText(const StoredRow* row, uint32_t column, uint32_t offset, uint32_t* length) {
    *length = 0;
    if (RowMapHas(row->NullMap, column)) return nullptr;
    uint64_t block;
    std::memcpy(&block, RecordOf(row) + offset, sizeof block);
    if (block == 0) return nullptr;
    std::memcpy(length, RecordOf(row) + block, sizeof *length);
    return reinterpret_cast<const char*>(RecordOf(row) + block + sizeof(uint32_t));
}

// Fills {length; bytes; zero} at a record offset of zeroed bytes that were kept already; a text
// without bytes reads as zeros.
void FillTextBlock(StoredRow* row, uint64_t offset, const void* text, uint32_t length) {
    uint8_t* block = RecordOf(row) + offset;
    std::memcpy(block, &length, sizeof length);
    if (text != nullptr) std::memcpy(block + sizeof length, text, length);
}


uint32_t BoundedLength(const char* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// TableIdText + ".T." + name.
bool NameKey(const TableDescriptor* table, const char* name, uint32_t length, IndexKey* key) {
    const char* id = table->TableIdText;
    return key->Append(id, BoundedLength(id, sizeof(table->TableIdText) - 1)) && key->Append(".T.", 3) &&
           key->Append(name, length);
}

StoredRow* BuildNameRow(TableStore& store, uint32_t nameId, const char* name, uint32_t length,
                        bool scoped) {
    uint64_t bytes = sizeof(RowLink) + kNameValueBlockOffset + StringBlockBytes(length);
    void* block = store.Space().Allocate(static_cast<uint32_t>(bytes));
    if (block == nullptr) return nullptr;
    Keep(block, static_cast<uint32_t>(bytes));
    std::memset(block, 0, bytes);
    StoredRow* row = RowOfLink(static_cast<RowLink*>(block));
    auto* fields = reinterpret_cast<NodeNameRow*>(row);
    fields->Fields.Token = nameId;
    fields->Fields.PathBlock = kNodePathBlockOffset;
    fields->Fields.ValueBlock = kNameValueBlockOffset;
    fields->PathLength = 1;
    fields->PathText[0] = '0';
    FillTextBlock(row, kNameValueBlockOffset, name, length);
    if (scoped) SetMapBit(row->NullMap, XML_ATTRIB);
    return row;
}

// The name row of a NameId in the leading run. Name rows stand newest first, so the walk ends
// at the first lower NameId.
StoredRow* FindNameRow(const TableStore& store, const TableDescriptor* table, uint32_t nameId) {
    for (StoredRow* row = store.RowAt(table->Committed.First); row != nullptr && NodeLevel(row) == 0;
         row = store.RowAt(LinkOfRow(row)->Next)) {
        int64_t token = NodeToken(row);
        if (token == nameId) return row;
        if (token < nameId) return nullptr;
    }
    return nullptr;
}

RowList* ListOf(TableDescriptor* table, const StoredRow* row) {
    return (row->RowFlags & ROW_INSERTED) != 0 ? &table->PendingInsert : &table->Committed;
}

}  // namespace

uint32_t NodePathLimit(const TableDescriptor* table) {
    IndexKey key;
    if (!key.BeginIndex(table, ".M", XML_PATH)) return 0;
    uint32_t room = kMaxKeyLength - key.Length();
    return room < kMaxNodePathLength ? room : kMaxNodePathLength;
}

bool NodeNameKey(const TableDescriptor* table, const char* name, uint32_t length, IndexKey* key) {
    return NameKey(table, name, length, key);
}

int64_t NodeLevel(const StoredRow* row) { return ReadNumber(row, XML_LEVEL, offsetof(NodeRow, Level)); }
int64_t NodeToken(const StoredRow* row) { return ReadNumber(row, XML_TOKEN, offsetof(NodeRow, Token)); }
int64_t NodePosition(const StoredRow* row) {
    return ReadNumber(row, XML_POSITION, offsetof(NodeRow, Position));
}
int64_t NodeId(const StoredRow* row) { return ReadNumber(row, XML_NODEID, offsetof(NodeRow, NodeId)); }
bool NodeIsAttribute(const StoredRow* row) { return RowMapHas(row->BoolMap, XML_ATTRIB); }
bool NodeAttribIsNull(const StoredRow* row) { return RowMapHas(row->NullMap, XML_ATTRIB); }
const char* NodePath(const StoredRow* row, uint32_t* length) {
    return ReadText(row, XML_PATH, offsetof(NodeRow, PathBlock), length);
}
const char* NodeValue(const StoredRow* row, uint32_t* length) {
    return ReadText(row, XML_VALUE, offsetof(NodeRow, ValueBlock), length);
}

NodeRecord NodeRecordOfRow(const StoredRow* row) {
    NodeRecord record{};
    uint32_t pathLength = 0, valueLength = 0;
    const char* path = NodePath(row, &pathLength);
    const char* value = NodeValue(row, &valueLength);
    record.Set(NodeLevel(row), NodeToken(row), NodePosition(row), path, pathLength, value, valueLength,
               NodeIsAttribute(row), NodeId(row));
    return record;
}

uint32_t InternNodeName(TableStore& store, TableDescriptor* table, const char* name, int ignoreCase,
                        int* error) {
    if (name == nullptr || name[0] == 0) {
        *error = ERR_NODE_NAME_EMPTY;
        return 0;
    }
    uint32_t length = BoundedLength(name, kMaxNodeNameLength + 1);
    if (length > kMaxNodeNameLength) {
        *error = ERR_NODE_NAME_TOO_LONG;
        return 0;
    }
    char folded[kMaxNodeNameLength + 1];
    if (ignoreCase != 0) {
        for (uint32_t i = 0; i < length; ++i) {
            char c = name[i];
            folded[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        folded[length] = 0;
        name = folded;
    }
    IndexKey key;
    if (!NameKey(table, name, length, &key)) {
        *error = ERR_KEY_TOO_LONG;
        return 0;
    }
    if (store.Keys().Root() == nullptr) {
        *error = store.Keys().OutOfMemory();
        return 0;
    }
    const bool scoped = (table->KindFlags & TABLE_KIND_PERSISTENT_XML) != 0;
    const uint32_t nameId = table->NameCounter + 1;
    DictNode* existing = nullptr;
    int keyError = 0;
    if (!store.Keys().InsertRaw(key.Text(), nameId, &existing, &keyError)) {
        if (keyError != ERR_KEY_EXISTS || existing == nullptr) {
            *error = keyError;
            return 0;
        }
        uint32_t found = existing->Eq;
        // A name a statement interned for its paths becomes permanent once a node takes it.
        if (!scoped && table->StatementNames != 0) {
            if (StoredRow* row = FindNameRow(store, table, found); row != nullptr && NodeAttribIsNull(row)) {
                ClearMapBit(row->NullMap, XML_ATTRIB);
            }
        }
        return found;
    }
    StoredRow* row = BuildNameRow(store, nameId, name, length, scoped);
    if (row == nullptr) {
        // No key may name a NameId that no row holds.
        int ignored = 0;
        store.Keys().Delete(key.Text(), &ignored);
        *error = store.Keys().OutOfMemory();
        return 0;
    }
    Put(table->NameCounter, nameId);
    if (scoped) Put(table->StatementNames, uint8_t{1});
    store.ListInsertAfter(&table->Committed, row, nullptr);
    StepDone();
    return nameId;
}

uint32_t LookupNodeName(const TableStore& store, const TableDescriptor* table, const char* name) {
    if (name == nullptr || name[0] == 0 || store.Keys().Root() == nullptr) return 0;
    uint32_t length = BoundedLength(name, kMaxNodeNameLength + 1);
    IndexKey key;
    if (length > kMaxNodeNameLength || !NameKey(table, name, length, &key)) return 0;
    int ignored = 0;
    return store.Keys().LookupRaw(key.Text(), &ignored);
}

namespace {

// BuildNodeRow in the store it names (Shared false: the local store, whose stores need no
// keeping). Inline in a load's own path, which builds and keys a row per node in one go.
template <bool Shared>
[[gnu::always_inline]] inline StoredRow* BuildRowIn(TableStore& store, TableDescriptor* table, const NodeRecord& record, int* error) {
    const ColumnValue& path = record.Columns[XML_PATH];
    const ColumnValue& value = record.Columns[XML_VALUE];
    const uint64_t valueOffset = kNodePathBlockOffset + NodePathBlockBytes(path.Length);
    const uint64_t bytes = sizeof(RowLink) + valueOffset + (value.Length != 0 ? StringBlockBytes(value.Length) : 0);
    void* block = bytes > kMaxRowBlock ? nullptr : store.Space().Allocate(static_cast<uint32_t>(bytes));
    if (block == nullptr) {
        *error = store.Keys().OutOfMemory();
        return nullptr;
    }
    // The block is new: one Keep covers every store below. Loads build a row per node, so the
    // link and the fixed fields are zeroed in one go and the record is written once, its text
    // blocks' padding zeroed.
    KeepIn<Shared>(block, static_cast<uint32_t>(bytes));
    int64_t nodeId = record.Numbers[XML_NODEID];
    if (nodeId == 0) {
        PutIn<Shared>(table->Counter, table->Counter + 1);
        nodeId = table->Counter;
    }
    std::memset(block, 0, sizeof(RowLink) + sizeof(NodeRow));
    StoredRow* row = RowOfLink(static_cast<RowLink*>(block));
    auto* fields = reinterpret_cast<NodeRow*>(row);
    fields->Level = record.Numbers[XML_LEVEL];
    fields->Token = record.Numbers[XML_TOKEN];
    fields->Position = record.Numbers[XML_POSITION];
    fields->PathBlock = kNodePathBlockOffset;
    if (value.Length != 0) fields->ValueBlock = valueOffset;
    else row->NullMap[0] = uint64_t{1} << XML_VALUE;
    if (record.Numbers[XML_ATTRIB] != 0) row->BoolMap[0] = uint64_t{1} << XML_ATTRIB;
    fields->NodeId = nodeId;
    // A PATH block ends in at most 12 bytes past its text, a text block in at most 8: zeroing
    // its last 16 or 8 bytes first zeroes the terminator and the padding.
    std::memset(RecordOf(row) + valueOffset - 16, 0, 16);
    FillTextBlock(row, kNodePathBlockOffset, path.Data, path.Length);
    if (value.Length != 0) {
        std::memset(RecordOf(row) + (bytes - sizeof(RowLink)) - 8, 0, 8);
        FillTextBlock(row, valueOffset, value.Data, value.Length);
    }
    return row;
}

}  // namespace

StoredRow* BuildNodeRow(TableStore& store, TableDescriptor* table, const NodeRecord& record, int* error) {
    return table->Shared != 0 ? BuildRowIn<true>(store, table, record, error)
                              : BuildRowIn<false>(store, table, record, error);
}

void FreeNodeRow(TableStore& store, StoredRow* row) {
    if (row != nullptr) store.FreeRow(row);
}

bool AppendNodeRow(TableStore& store, TableDescriptor* table, StoredRow* row, int* error) {
    if (!AddRowKeys(store.Keys(), row, table, error)) {
        RemoveRowKeys(store.Keys(), row, table);
        return false;
    }
    store.ListAppend(&table->Committed, row);
    StepDone();
    return true;
}

bool HasOnlyNodeKeys(const TableDescriptor* table) {
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i)
        if (table->UniqueMasks[i] != 0 || table->MultiMasks[i] != 0) return false;
    Word64At4 multi[4] = {};
    ColumnSetAdd(multi, XML_TOKEN);
    ColumnSetAdd(multi, XML_PATH);
    for (uint32_t w = 0; w < 4; ++w)
        if (table->UniqueSet[w] != 0 || table->MultiSet[w] != multi[w]) return false;
    return true;
}

namespace {

// The ends serve the table: its indexes are its TOKEN and PATH keys alone.
bool EndsServe(const TableDescriptor* table, NodeKeyEnds* ends) {
    if (ends != nullptr && ends->OnlyNodeKeys == 0) ends->OnlyNodeKeys = HasOnlyNodeKeys(table) ? 1 : 2;
    return ends != nullptr && ends->OnlyNodeKeys == 1;
}

NodeKeyEnds::PathEnd& PathSlot(NodeKeyEnds* ends, const NodePathStep& step) {
    const uint32_t mixed = (step.Parent * 0x9E3779B1u) ^ (step.Name * 0x85EBCA77u) ^ step.Attribute;
    return ends->Paths[(mixed ^ mixed >> 15) % kNodeKeyEndSlots];
}

// AppendLoadedNodeRow for a node row whose TOKEN the caller has at hand, in the store it names
// (Shared false: the local store, which keeps no journal, so its stores need no keeping and
// it has no steps to end).
template <bool Shared>
[[gnu::always_inline]] inline bool AppendLoadedRowIn(TableStore& store, TableDescriptor* table, StoredRow* row, int64_t token,
                       const NodePathStep& step, NodeKeyEnds* ends, uint32_t* place, int* error) {
    // The keys in the order AddRowKeys adds them: TOKEN, then PATH. A slot takes a key's end
    // once the key is in.
    NodeKeyEnds::TokenEnd& tokenSlot = ends->Tokens[static_cast<uint64_t>(token) % kNodeKeyEndSlots];
    Link tokenEnd = tokenSlot.End != 0 && tokenSlot.Token == token ? tokenSlot.End : 0;
    NodeKeyEnds::PathEnd& pathSlot = PathSlot(ends, step);
    const bool pathKnown = pathSlot.End != 0 && pathSlot.Step.Parent == step.Parent &&
                           pathSlot.Step.Name == step.Name && pathSlot.Step.Attribute == step.Attribute;
    Link pathEnd = pathKnown ? pathSlot.End : 0;
    Dictionary& keys = store.Keys();
    const bool tokenKnown = tokenEnd != 0;
    if (!AddMultiKeyAt<Shared>(keys, row, table, XML_TOKEN, kNodeTokenPlace, &tokenEnd, error) ||
        !AddMultiKeyAt<Shared>(keys, row, table, XML_PATH, kNodePathPlace, &pathEnd, error)) {
        RemoveRowKeys(keys, row, table);
        return false;
    }
    if (!tokenKnown) tokenSlot = NodeKeyEnds::TokenEnd{token, tokenEnd};
    if (!pathKnown) pathSlot = NodeKeyEnds::PathEnd{step, ++ends->Places, pathEnd};
    *place = pathSlot.Place;
    store.ListAppend<Shared>(&table->Committed, row);
    if constexpr (Shared) StepDone();
    return true;
}

bool AppendLoadedRowAt(TableStore& store, TableDescriptor* table, StoredRow* row, int64_t token,
                       const NodePathStep& step, NodeKeyEnds* ends, uint32_t* place, int* error) {
    return table->Shared != 0 ? AppendLoadedRowIn<true>(store, table, row, token, step, ends, place, error)
                              : AppendLoadedRowIn<false>(store, table, row, token, step, ends, place, error);
}

// A load's row built and keyed in the store it names, the table's indexes being its TOKEN and
// PATH keys alone; or null with the error and no row left behind.
template <bool Shared>
StoredRow* LoadRowIn(TableStore& store, TableDescriptor* table, const NodeRecord& record, const NodePathStep& step,
                     NodeKeyEnds* ends, uint32_t* place, int* error) {
    StoredRow* row = BuildRowIn<Shared>(store, table, record, error);
    if (row == nullptr) return nullptr;
    if (AppendLoadedRowIn<Shared>(store, table, row, record.Numbers[XML_TOKEN], step, ends, place, error)) return row;
    FreeNodeRow(store, row);
    return nullptr;
}

// A row whose keys go in as AppendNodeRow adds them: its place matches no other.
bool AppendUnplacedRow(TableStore& store, TableDescriptor* table, StoredRow* row, NodeKeyEnds* ends,
                       uint32_t* place, int* error) {
    *place = ends != nullptr ? ++ends->Places : 0;
    return AppendNodeRow(store, table, row, error);
}

}  // namespace

bool AppendLoadedNodeRow(TableStore& store, TableDescriptor* table, StoredRow* row, const NodePathStep& step,
                         NodeKeyEnds* ends, int* error) {
    uint32_t place = 0;
    if (!EndsServe(table, ends) || NodeLevel(row) == 0) return AppendUnplacedRow(store, table, row, ends, &place, error);
    return AppendLoadedRowAt(store, table, row, NodeToken(row), step, ends, &place, error);
}

StoredRow* AppendLoadedNode(TableStore& store, TableDescriptor* table, const NodeRecord& record,
                            const NodePathStep& step, NodeKeyEnds* ends, uint32_t* place, int* error) {
    if (EndsServe(table, ends) && record.Numbers[XML_LEVEL] != 0)
        return table->Shared != 0 ? LoadRowIn<true>(store, table, record, step, ends, place, error)
                                  : LoadRowIn<false>(store, table, record, step, ends, place, error);
    StoredRow* row = BuildNodeRow(store, table, record, error);
    if (row == nullptr) return nullptr;
    if (AppendUnplacedRow(store, table, row, ends, place, error)) return row;
    FreeNodeRow(store, row);
    return nullptr;
}

void InsertRowAfter(TableStore& store, TableDescriptor* table, StoredRow* after, StoredRow* row) {
    store.ListInsertAfter(&table->Committed, row, after);
    StepDone();
}

void ReplaceRow(TableStore& store, TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow) {
    ChangeScope step;
    RowList* list = ListOf(table, oldRow);
    Put(newRow->RowFlags, (newRow->RowFlags & ~uint64_t{ROW_INSERTED}) | (oldRow->RowFlags & ROW_INSERTED));
    store.ListInsertAfter(list, newRow, oldRow);
    store.ListUnlink(list, oldRow);
    store.FreeRow(oldRow);
}

void ReplaceNodeRow(TableStore& store, TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow,
                    uint32_t nameId, const char* path, uint32_t pathLength) {
    ChangeScope step;
    // The chains reach the new row while the old one is still there to be found by its place.
    IndexKey token;
    if (token.BeginIndex(table, ".M", XML_TOKEN) && token.AppendDecimal(nameId)) {
        RepointChainRow(store.Keys(), table, XML_TOKEN, token, oldRow, newRow);
    }
    IndexKey pathKey;
    if (path != nullptr && pathKey.BeginIndex(table, ".M", XML_PATH) &&
        pathKey.Append(path, BoundedLength(path, pathLength))) {
        RepointChainRow(store.Keys(), table, XML_PATH, pathKey, oldRow, newRow);
    }
    ReplaceRow(store, table, oldRow, newRow);
}

void DropNodeNameRows(TableStore& store, TableDescriptor* table) {
    if ((table->KindFlags & TABLE_KIND_XML) == 0) return;
    for (StoredRow* row = store.RowAt(table->Committed.First); row != nullptr && NodeLevel(row) == 0;) {
        StoredRow* next = store.RowAt(LinkOfRow(row)->Next);
        if (NodeAttribIsNull(row)) {
            uint32_t length = 0;
            const char* name = NodeValue(row, &length);
            IndexKey key;
            int ignored = 0;
            if (name != nullptr && NameKey(table, name, BoundedLength(name, length), &key)) {
                store.Keys().Delete(key.Text(), &ignored);
            }
            store.ListUnlink(&table->Committed, row);
            store.FreeRow(row);
            StepDone();
        }
        row = next;
    }
    Put(table->StatementNames, uint8_t{0});
}

namespace {

// Every key of every node row, added row by row; with steps, one row per step.
bool AddNodeKeys(TableStore& store, TableDescriptor* table, bool steps, int* error) {
    bool complete = true;
    for (StoredRow* row = store.FirstRow(table); row != nullptr; row = store.NextRow(table, row)) {
        if (NodeLevel(row) == 0) continue;
        int keyError = 0;
        if (!AddRowKeys(store.Keys(), row, table, &keyError)) {
            RemoveRowKeys(store.Keys(), row, table);
            if (complete) *error = keyError;
            complete = false;
        }
        if (steps) StepDone();
    }
    return complete;
}

// Every index key of the table taken away: each row's own first, a row per step, then any the
// rows no longer hold.
void TakeNodeKeys(TableStore& store, TableDescriptor* table, bool steps) {
    // Rows go from the last, each at the head of its chains: a walk finds its node at once, and
    // the places the rows still hold are all written again when the keys are made again.
    if ((table->KindFlags & TABLE_KIND_XML) != 0) SetNodeKeyPlacesKept(table, false);
    for (StoredRow* row = store.LastInTableOrder(table); row != nullptr; row = store.BeforeInTableOrder(table, row)) {
        RemoveRowKeys(store.Keys(), row, table);
        if (steps) StepDone();
    }
    ChangeScope step;
    int ignored = 0;
    DeleteIndexKeyTrees(store.Keys(), table, &ignored);
}

}  // namespace

// The keys are away while node updates rebuild the table (ClearIndexKeys to ReindexNodeRows):
// an intent stands for that time, and whoever finds it makes the keys again from the rows.
// Keys made again from the rows give every node row the places of its keys.
bool ReindexNodeRows(TableStore& store, TableDescriptor* table, int* error) {
    const Link self = store.Space().LinkOf(table);
    const bool steps = OpenIntent(store.Space().Base, INTENT_REINDEX, self) != nullptr;
    bool complete = AddNodeKeys(store, table, steps, error);
    // A row whose keys could not be added may hold places of nodes since given to other rows.
    if ((table->KindFlags & TABLE_KIND_XML) != 0) SetNodeKeyPlacesKept(table, complete);
    CloseIntent(store.Space().Base, INTENT_REINDEX, self);
    return complete;
}

void ClearIndexKeys(TableStore& store, TableDescriptor* table) {
    const bool steps = OpenIntent(store.Space().Base, INTENT_REINDEX, store.Space().LinkOf(table)) != nullptr;
    TakeNodeKeys(store, table, steps);
}

void RebuildNodeKeys(TableStore& store, TableDescriptor* table) {
    const Link self = store.Space().LinkOf(table);
    const bool steps = OpenIntent(store.Space().Base, INTENT_REINDEX, self) != nullptr;
    TakeNodeKeys(store, table, steps);
    int ignored = 0;
    const bool complete = AddNodeKeys(store, table, steps, &ignored);
    if ((table->KindFlags & TABLE_KIND_XML) != 0) SetNodeKeyPlacesKept(table, complete);
    CloseIntent(store.Space().Base, INTENT_REINDEX, self);
}

// The two stores' forms: the same code over each store.
namespace {
template <class Work>
auto InLocal(Work work) {
    TableStore store = LocalTables();
    return work(store);
}
template <class Work>
auto InShared(Work work) {
    TableStore store = SharedTables();
    return work(store);
}
}  // namespace

#define QARN_NODE_ROW_FORMS(Name, Params, Args)                                             \
    auto Local##Name Params { return InLocal([&](TableStore& store) { return Name Args; }); } \
    auto Shared##Name Params { return InShared([&](TableStore& store) { return Name Args; }); }

QARN_NODE_ROW_FORMS(InternNodeName, (TableDescriptor * table, const char* name, int ignoreCase, int* error)->uint32_t,
                    (store, table, name, ignoreCase, error))
QARN_NODE_ROW_FORMS(LookupNodeName, (const TableDescriptor* table, const char* name)->uint32_t,
                    (store, table, name))
QARN_NODE_ROW_FORMS(BuildNodeRow, (TableDescriptor * table, const NodeRecord& record, int* error)->StoredRow*,
                    (store, table, record, error))
QARN_NODE_ROW_FORMS(AppendNodeRow, (TableDescriptor * table, StoredRow* row, int* error)->bool,
                    (store, table, row, error))
QARN_NODE_ROW_FORMS(InsertRowAfter, (TableDescriptor * table, StoredRow* after, StoredRow* row)->void,
                    (store, table, after, row))
QARN_NODE_ROW_FORMS(ReplaceNodeRow,
                    (TableDescriptor * table, StoredRow* oldRow, StoredRow* newRow, uint32_t nameId,
                     const char* path, uint32_t pathLength)->void,
                    (store, table, oldRow, newRow, nameId, path, pathLength))
QARN_NODE_ROW_FORMS(ReplaceRow, (TableDescriptor * table, StoredRow* oldRow, StoredRow* newRow)->void,
                    (store, table, oldRow, newRow))
QARN_NODE_ROW_FORMS(DropNodeNameRows, (TableDescriptor * table)->void, (store, table))
QARN_NODE_ROW_FORMS(ReindexNodeRows, (TableDescriptor * table, int* error)->bool, (store, table, error))
QARN_NODE_ROW_FORMS(ClearIndexKeys, (TableDescriptor * table)->void, (store, table))

#undef QARN_NODE_ROW_FORMS

}  // namespace qarn
