// Access paths: the index kind a column offers, the priority a single-table term earns by it,
// and the max-heap that puts the terms of a plan in descending priority.
#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/sql/access_path.h"
#include "storage/table_model.h"

namespace qarn {

static void TermHeapSiftDown(CodeBuilder& b, uint32_t index);

// Kinds run 1 (no table or no index), 2 unique, 3 multi, 4 first column of a composite unique
// index, 5 first column of a composite multi index. A single-column index decides at once. The
// unique masks are scanned after the multi ones, so a column leading both kinds of composite index
// gets 4. Each mask list ends at its first zero slot.
int32_t GetColumnIndexKind(uint32_t column, const TableDescriptor* table) {
    if (table == nullptr) return 1;
    if (ColumnSetHas(table->UniqueSet, column)) return 2;
    if (ColumnSetHas(table->MultiSet, column)) return 3;
    int32_t kind = 1;
    for (uint32_t i = 0; i < kCompositeIndexSlots && table->MultiMasks[i] != 0; ++i)
        if (LeadsCompositeMask(table->MultiMasks[i], column)) kind = 5;
    for (uint32_t i = 0; i < kCompositeIndexSlots && table->UniqueMasks[i] != 0; ++i)
        if (LeadsCompositeMask(table->UniqueMasks[i], column)) kind = 4;
    return kind;
}

// A column compared with another column records both index kinds and scores PRIO_COLUMN_COLUMN,
// less one for each computed side. Otherwise the operator and the index kind pick the priority:
// OP_EQ on kind 4 reads kEq[4 - 2], which is 897. Node flags then override it. The check on the
// context name and on computed or alternative paths comes last, so it wins over both.
int32_t RankAccessPath(uintptr_t op, TokenRecord* column, TokenRecord* other) {
    if (IsColumn(other)) {
        column->IndexKind = static_cast<uint32_t>(GetColumnIndexKind(column->Column, column->Descriptor));
        other->IndexKind = static_cast<uint32_t>(GetColumnIndexKind(other->Column, other->Descriptor));
        int computed = ((column->Flags & TF_COMPUTED) ? 1 : 0) + ((other->Flags & TF_COMPUTED) ? 1 : 0);
        return PRIO_COLUMN_COLUMN - computed;
    }
    int32_t k = GetColumnIndexKind(column->Column, column->Descriptor);
    // Only an indexed kind is stored on the record; kind 1 leaves IndexKind as it was.
    if (k != 1) column->IndexKind = static_cast<uint32_t>(k);
    bool text = other != nullptr && other->Type == TK_STRING_LITERAL;
    // Rows of the rank table: unique, multi, composite unique, composite multi, no index.
    static constexpr int32_t kEq[] = {899, 898, 897, 896};
    static constexpr int32_t kIn[] = {895, 894, 893, 892};
    static constexpr int32_t kRange[] = {891, 890, 889, 887};
    static constexpr int32_t kBetween[] = {886, 885, 884, 883};
    static constexpr int32_t kLike[] = {882, 881, 880, 879};
    int32_t priority = 0;
    switch (op) {
        case OP_EQ: priority = k > 1 ? kEq[k - 2] : text ? 878 : PRIO_EQ_SCAN; break;
        case OP_IN: priority = k > 1 ? kIn[k - 2] : PRIO_IN_SCAN; break;
        case OP_LT: case OP_LE: case OP_GE: case OP_GT:
            priority = k > 1 ? kRange[k - 2] : text ? 876 : PRIO_RANGE_SCAN;
            break;
        case OP_BETWEEN: priority = k > 1 ? kBetween[k - 2] : text ? 874 : PRIO_BETWEEN_SCAN; break;
        case OP_LIKE: priority = k > 1 ? kLike[k - 2] : PRIO_LIKE_SCAN; break;
        case OP_NEAR: priority = k > 1 ? PRIO_NEAR_INDEXED : 0; break;
        case OP_NE: priority = text ? 872 : PRIO_NE; break;
        case OP_NOT_BETWEEN: priority = text ? 870 : PRIO_NOT_BETWEEN; break;
        case OP_NOT_IN: priority = PRIO_NOT_IN; break;
        case OP_NOT_LIKE: priority = PRIO_NOT_LIKE; break;
        default: priority = 0; break;
    }
    if (column->Flags & (TF_PATH_NODE | TF_NODE_LIST)) priority = PRIO_NODE_OPERAND;
    if (column->ContextName <= 0 || (column->Flags & (TF_PATH_ALTERNATIVES | TF_COMPUTED)))
        priority = PRIO_NOT_INDEXABLE;
    return priority;
}

void TermHeapClear(CodeBuilder& b) { b.Heap.Count = 0; }

// The heap is one-based with slot 0 unused, so the children of slot i are 2i and 2i+1. It takes at
// most kTermEntries - 1 terms, and it keeps no order until TermHeapBuild runs.
void TermHeapAppend(CodeBuilder& b, WhereTerm* term) {
    if (b.Heap.Count + 1 >= static_cast<uint32_t>(kTermEntries)) return;
    b.Heap.Entries[++b.Heap.Count] = term;
}

// Holds the item aside and lifts the higher child into the gap until no child outranks it; a child
// of equal priority stays below.
static void TermHeapSiftDown(CodeBuilder& b, uint32_t index) {
    WhereTerm* item = b.Heap.Entries[index];
    while (2 * index <= b.Heap.Count) {
        uint32_t child = 2 * index;
        if (child + 1 <= b.Heap.Count && b.Heap.Entries[child + 1]->Priority > b.Heap.Entries[child]->Priority)
            ++child;
        if (b.Heap.Entries[child]->Priority <= item->Priority) break;
        b.Heap.Entries[index] = b.Heap.Entries[child];
        index = child;
    }
    b.Heap.Entries[index] = item;
}

void TermHeapBuild(CodeBuilder& b) {
    // Sifts each parent from the last one up to the root; with a Count of 0 or 1 there is no
    // parent and the loop does not run.
    for (uint32_t i = b.Heap.Count / 2; i >= 1; --i) TermHeapSiftDown(b, i);
}

WhereTerm* TermHeapPopMax(CodeBuilder& b) {
    if (b.Heap.Count == 0) return nullptr;
    WhereTerm* top = b.Heap.Entries[1];
    // The last entry fills the root and sinks, so terms of equal priority come out in no fixed
    // order.
    b.Heap.Entries[1] = b.Heap.Entries[b.Heap.Count--];
    if (b.Heap.Count > 0) TermHeapSiftDown(b, 1);
    return top;
}

}  // namespace qarn
