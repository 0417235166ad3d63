// Equality joins of node sets. The node filter of "$t/@b = $p/@id" tests each node of $t's
// list against $p's current node, so an expansion over n tuples of $p, or a subselect run once
// per node of $p, compares n x m pairs. Here the values of the joined path below each node of
// the list are hashed once, and each tuple (or each run) looks its own values up: the nodes
// that have a value equal to one of them stay, in list order, each once, as the filter keeps
// them. Equality is the comparison's own (ViewHolds), so numbers meet numbers (1 and 1.0),
// texts meet texts of the same bytes, and a node without a value meets nothing; the hash only
// decides which values are compared.
#include "xquery/node_joins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_buckets.h"
#include "interp/value_view.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_list.h"
#include "util/hashing.h"
#include "xml/xml_table.h"
#include "xquery/flwor_tuples.h"
#include "xquery/node_access.h"
#include "xquery/node_sets.h"
#include "xquery/xql_operands.h"

namespace qarn {
namespace {

// The paths of a join block, the variable's own first.
struct JoinPaths {
    XqlOperand Own;
    XqlOperand Other;
};

// One value below a node of the list: the value, the node's position in the list and the next
// entry of its bucket (its index + 1; 0 ends the chain).
struct JoinEntry {
    ValueView Key;
    uint32_t Position;
    uint32_t Next;
};

// The paths of the block, the list the index was built over, and the values below its nodes
// by hash. A probe collects the positions it finds in Found; Taken holds, per position, the
// probe that took it last.
struct NodeJoinIndex {
    JoinPaths Paths;
    TableDescriptor* Table;
    StoredRow** Rows;  // one block with Taken and Found
    uint32_t RowCount;
    uint32_t* Taken;
    uint32_t* Found;
    uint32_t Probe;
    JoinEntry* Entries;
    uint32_t EntryCount;
    uint32_t EntryCapacity;
    uint32_t* Buckets;
    uint32_t BucketCount;
};

void ReleaseJoinIndex(void* data) {
    auto* index = static_cast<NodeJoinIndex*>(data);
    if (index == nullptr) return;
    LocalStoreFree(index->Rows);
    LocalStoreFree(index->Entries);
    LocalStoreFree(index->Buckets);
    LocalStoreFree(index);
}

uint32_t MixWord(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

// Values that compare equal hash alike: a whole double within the integers as that integer (1
// and 1.0 meet), another double by its bits, a text by its bytes up to the first zero byte,
// where its order ends. False for a value equal to none (NaN).
bool HashOfKey(const ValueView& v, uint32_t* hash) {
    switch (v.Kind) {
        case VIEW_INT:
            *hash = MixWord(static_cast<uint64_t>(v.Int));
            return true;
        case VIEW_DOUBLE: {
            const double d = v.Double;
            if (std::isnan(d)) return false;
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d) {
                *hash = MixWord(static_cast<uint64_t>(static_cast<int64_t>(d)));
            } else {
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                *hash = MixWord(bits);
            }
            return true;
        }
        case VIEW_TEXT: {
            const void* zero = std::memchr(v.Text, 0, v.Length);
            const uint32_t bytes = zero != nullptr ? static_cast<uint32_t>(static_cast<const char*>(zero) - v.Text)
                                                   : v.Length;
            *hash = HashBytes(v.Text, bytes);
            return true;
        }
        default:
            return false;
    }
}

// Dates, times and date-times are parsed from the text, which may fail: the filter reports the
// first failure it meets, so those joins keep running node by node.
bool HashableType(int32_t type) { return type != XV_DATE && type != XV_TIME && type != XV_DATETIME; }

// A path operand a join can take: a plain path of an XML table, without alternatives, a step
// predicate (whose answer may change from tuple to tuple) or a LET value.
bool JoinablePath(const TokenRecord* t) {
    return t != nullptr && t->Type == TK_IDENTIFIER && IsPathOperand(t, PathSlots::OwnOrOuter) &&
           IsXmlTable(t->Descriptor) && (t->Flags & (TF_PATH_ALTERNATIVES | TF_LET_VARIABLE)) == 0 &&
           (t->ExtraFlags & TX_TUPLE_NODE) == 0 && StepPredicateCode(*t) == nullptr;
}

// Whether the block is {OP_PUSH a, OP_PUSH b, OP_XQL_EQ, OP_END} with one path below the
// variable of the slot and one below another, both of hashable types; their operands into out.
bool ReadJoinBlock(Interpreter& in, const uintptr_t* block, int32_t slot, JoinPaths* out) {
    const uintptr_t push = HandlerWord(OP_PUSH);
    if (block[0] != push || block[2] != push || block[4] != HandlerWord(OP_XQL_EQ) || block[5] != HandlerWord(OP_END))
        return false;
    const auto* a = reinterpret_cast<const TokenRecord*>(block[1]);
    const auto* b = reinterpret_cast<const TokenRecord*>(block[3]);
    if (!JoinablePath(a) || !JoinablePath(b) || (a->Slot == slot) == (b->Slot == slot)) return false;
    if (a->Slot != slot) std::swap(a, b);
    uintptr_t* top = in.StackTop;
    const bool popped = in.PushValue(reinterpret_cast<uintptr_t>(a)) && PopXqlOperand(in, &out->Own) &&
                        in.PushValue(reinterpret_cast<uintptr_t>(b)) && PopXqlOperand(in, &out->Other);
    in.StackTop = top;
    if (!popped) {
        // The node filter meets the same operands and reports what is wrong with them.
        in.RunError = 0;
        return false;
    }
    return out->Own.IsPath && out->Other.IsPath && out->Own.Paths.Count == 1 && out->Other.Paths.Count == 1 &&
           HashableType(out->Own.Type) && HashableType(out->Other.Type) && !HoldsLetNodes(out->Own.Paths.First());
}

// A join index holding the paths of its block and no nodes yet; null when the block is no
// join a hash can run (the run error unset) or the heap has no room (set).
NodeJoinIndex* NewJoinIndex(Interpreter& in, const uintptr_t* block, int32_t slot) {
    auto* index = static_cast<NodeJoinIndex*>(LocalStoreAlloc(sizeof(NodeJoinIndex)));
    if (index == nullptr) {
        in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        return nullptr;
    }
    std::memset(static_cast<void*>(index), 0, sizeof(NodeJoinIndex));
    if (!ReadJoinBlock(in, block, slot, &index->Paths)) {
        ReleaseJoinIndex(index);
        return nullptr;
    }
    return index;
}

bool AddEntry(Interpreter& in, NodeJoinIndex& index, const ValueView& key, uint32_t position) {
    if (index.EntryCount == index.EntryCapacity) {
        const uint64_t capacity = index.EntryCapacity == 0 ? 64 : uint64_t{index.EntryCapacity} * 2;
        if (capacity * sizeof(JoinEntry) > 0xFFFF0000u) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        auto* entries =
            static_cast<JoinEntry*>(LocalStoreRealloc(index.Entries, static_cast<size_t>(capacity) * sizeof(JoinEntry)));
        if (entries == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        index.Entries = entries;
        index.EntryCapacity = static_cast<uint32_t>(capacity);
    }
    index.Entries[index.EntryCount++] = JoinEntry{key, position, 0};
    return true;
}

// Chains the entries into their buckets, each chain in entry order, which is list order.
bool SpreadEntries(Interpreter& in, NodeJoinIndex& index) {
    index.BucketCount = BucketCountFor(index.EntryCount);
    index.Buckets = static_cast<uint32_t*>(LocalStoreAlloc(size_t{index.BucketCount} * sizeof(uint32_t)));
    if (index.Buckets == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    std::memset(index.Buckets, 0, size_t{index.BucketCount} * sizeof(uint32_t));
    for (uint32_t e = index.EntryCount; e-- > 0;) {
        uint32_t hash = 0;
        HashOfKey(index.Entries[e].Key, &hash);
        uint32_t& head = index.Buckets[hash % index.BucketCount];
        index.Entries[e].Next = head;
        head = e + 1;
    }
    return true;
}

// The nodes of a list and the values of the variable's own path below each, into the index;
// false with the run error set. The variable stands on each node in turn, as the filter makes
// it.
bool FillJoinIndex(Interpreter& in, NodeJoinIndex& index, StoredRow* const* rows, uint32_t count,
                   TableDescriptor* table) {
    const size_t bytes = size_t{count} * (sizeof(StoredRow*) + 2 * sizeof(uint32_t));
    index.Table = table;
    if (count > 0) {
        index.Rows = static_cast<StoredRow**>(LocalStoreAlloc(bytes));
        if (index.Rows == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        std::memset(static_cast<void*>(index.Rows), 0, bytes);
        std::memcpy(index.Rows, rows, size_t{count} * sizeof(StoredRow*));
        index.Taken = reinterpret_cast<uint32_t*>(index.Rows + count);
        index.Found = index.Taken + count;
    }
    index.RowCount = count;
    const XqlOperand& own = index.Paths.Own;
    const uint32_t slot = static_cast<uint32_t>(own.Paths.First().Slot);
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair];
    for (uint32_t i = 0; i < count; ++i) {
        in.SetCurrentRow(slot, index.Rows[i]);
        in.Xml.ResetNodeLists();
        if (!CollectPathNodes(in, 0, own)) return false;
        for (uint32_t n = 0; n < nodes.Count; ++n) {
            ValueView key;
            uint32_t hash;
            if (NodeValueOf(in, nodes.Data[n], own.Type, XML_VALUE, &key) && HashOfKey(key, &hash) &&
                !AddEntry(in, index, key, i))
                return false;
        }
    }
    return SpreadEntries(in, index);
}

// The list becomes the nodes of the index that have a value equal to a value of the other
// path below its variable's current node, in list order, each once. False with the run error
// set.
bool ProbeJoinIndex(Interpreter& in, NodeJoinIndex& index, SlotRowList& list) {
    in.Xml.ResetNodeLists();
    if (!CollectPathNodes(in, 1, index.Paths.Other)) return false;
    if (++index.Probe == 0) {
        std::memset(index.Taken, 0, size_t{index.RowCount} * sizeof(uint32_t));
        index.Probe = 1;
    }
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair + 1];
    const int32_t type = index.Paths.Other.Type;
    uint32_t found = 0;
    bool ordered = true;
    for (uint32_t n = 0; n < nodes.Count && index.EntryCount > 0; ++n) {
        ValueView value;
        uint32_t hash;
        if (!NodeValueOf(in, nodes.Data[n], type, XML_VALUE, &value) || !HashOfKey(value, &hash)) continue;
        for (uint32_t e = index.Buckets[hash % index.BucketCount]; e != 0; e = index.Entries[e - 1].Next) {
            const JoinEntry& entry = index.Entries[e - 1];
            if (index.Taken[entry.Position] == index.Probe || !ViewHolds(entry.Key, value, TK_EQ)) continue;
            index.Taken[entry.Position] = index.Probe;
            if (found > 0 && index.Found[found - 1] > entry.Position) ordered = false;
            index.Found[found++] = entry.Position;
        }
    }
    if (!ordered) std::sort(index.Found, index.Found + found);
    list.Table = index.Table;
    list.Count = 0;
    for (uint32_t f = 0; f < found; ++f)
        if (!AppendSlotRow(list, index.Rows[index.Found[f]])) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    return true;
}

// The plain node filter of the block, which stands at the program counter.
int32_t FilterNodeByNode(Interpreter& in, const TokenRecord* variable) {
    if (!in.PushValue(reinterpret_cast<uintptr_t>(variable))) return 0;
    return OpFilterNodesByCondition(in);
}

// The variable's nodes by its own path, as the builder selects a path without alternatives.
int32_t SelectNodes(Interpreter& in, const TokenRecord* variable) {
    if (!in.PushValue(reinterpret_cast<uintptr_t>(variable))) return 0;
    return variable->ContextName < 0 ? OpSelectNodesByName(in) : OpSelectNodesByIndex(in);
}

// Probes the index into the list and passes the block. The filter would have tested the nodes
// and left the variable on the last; a list of none runs no test.
int32_t FinishJoin(Interpreter& in, NodeJoinIndex& index, SlotRowList& list, const uintptr_t* block) {
    if (index.RowCount > 0) {
        if (!ProbeJoinIndex(in, index, list)) return 0;
        in.SetCurrentRow(static_cast<uint32_t>(index.Paths.Own.Paths.First().Slot), index.Rows[index.RowCount - 1]);
    }
    in.ProgramCounter = block;
    in.SkipBlock();
    return 1;
}

// The list as the expansion saved it, for a filter that reads the list itself.
bool PutBackExpansionNodes(Interpreter& in, const ForExpansion& expansion, SlotRowList& list) {
    list.Table = expansion.Table;
    list.Count = 0;
    for (uint32_t i = 0; i < expansion.Count; ++i)
        if (!AppendSlotRow(list, expansion.Rows[i])) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    return true;
}

// The join's index for this expansion: built over the saved nodes on the first tuple's run,
// when the list stands as they were saved. Null when the block runs node by node (the run
// error set when the heap has no room).
NodeJoinIndex* ExpansionIndex(Interpreter& in, ForExpansion& expansion, const SlotRowList& list,
                              const uintptr_t* block) {
    const uintptr_t* site = block - 1;
    if (expansion.JoinSite == site) return static_cast<NodeJoinIndex*>(expansion.JoinIndex);
    if (expansion.JoinSite != nullptr || expansion.Count == 0) return nullptr;
    // A join the builder made the block's first instruction, which finds the list as saved.
    expansion.JoinSite = site;
    if (list.Count != expansion.Count || list.Table != expansion.Table ||
        std::memcmp(list.Rows, expansion.Rows, size_t{list.Count} * sizeof(StoredRow*)) != 0)
        return nullptr;
    NodeJoinIndex* index = NewJoinIndex(in, block, expansion.Slot);
    if (index == nullptr) return nullptr;
    expansion.JoinIndex = index;
    expansion.ReleaseJoinIndex = ReleaseJoinIndex;
    if (!FillJoinIndex(in, *index, expansion.Rows, expansion.Count, expansion.Table)) return nullptr;
    return index;
}

}  // namespace

int32_t OpFilterJoinedNodes(Interpreter& in) {
    auto* variable = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const uintptr_t* block = in.ProgramCounter;
    if (variable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(in, *variable);
    if (list == nullptr) return 0;
    ForExpansion* expansion = in.Expansion;
    if (expansion == nullptr || expansion->Slot != variable->Slot) return FilterNodeByNode(in, variable);
    NodeJoinIndex* index = ExpansionIndex(in, *expansion, *list, block);
    if (in.RunError != 0) return 0;
    if (index == nullptr) {
        // Once a join has led the block, the list holds the last tuple's nodes.
        if (expansion->JoinLed && !PutBackExpansionNodes(in, *expansion, *list)) return 0;
        return FilterNodeByNode(in, variable);
    }
    // From now on every tuple's run starts from the expansion's nodes, whatever the list holds.
    expansion->JoinLed = true;
    return FinishJoin(in, *index, *list, block);
}

int32_t OpSelectJoinedNodes(Interpreter& in, int32_t keep) {
    auto* variable = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const uintptr_t* block = in.ProgramCounter;
    if (variable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(in, *variable);
    if (list == nullptr) return 0;
    const uintptr_t* site = block - 1;
    KeptIndexes& kept = in.Keeper()->Indexes;
    auto* index = keep != 0 ? static_cast<NodeJoinIndex*>(kept.Find(site)) : nullptr;
    if (index != nullptr) {
        // The selection found no node: the list is bound as it left it, and no node is tested.
        if (index->RowCount == 0) BindEmpty(*list, index->Table);
        return FinishJoin(in, *index, *list, block);
    }
    if (!SelectNodes(in, variable)) return 0;
    if (keep != 0) index = NewJoinIndex(in, block, variable->Slot);
    if (index == nullptr) return in.RunError != 0 ? 0 : FilterNodeByNode(in, variable);
    const bool own = !kept.Keep(site, index, ReleaseJoinIndex);
    int32_t result = FillJoinIndex(in, *index, list->Rows, list->Count, list->Table) ? 1 : 0;
    if (result != 0) result = FinishJoin(in, *index, *list, block);
    if (own) ReleaseJoinIndex(index);
    return result;
}

}  // namespace qarn
