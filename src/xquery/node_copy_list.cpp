// The node copy list (see node_copy_list.h) and the interpreter's copying of a row into it.
#include "xquery/node_copy_list.h"

#include <cstring>

#include "interp/interpreter.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

// Each entry's Next is read before the entry is freed, since its memory is gone afterwards; the
// list is then zeroed, so Count is 0 and First and Last are null.
void FreeNodeCopyList(NodeCopyList* list) {
    for (NodeCopyEntry* entry = list->First; entry != nullptr;) {
        NodeCopyEntry* next = entry->Next;
        LocalStoreFree(entry);
        entry = next;
    }
    *list = NodeCopyList{};
}

NodeCopyEntry* CopyNodeRowToList(Interpreter& in, NodeCopyList* list, const StoredRow* row) {
    uint32_t pathLength = 0, valueLength = 0;
    const char* path = NodePath(row, &pathLength);
    const char* value = NodeValue(row, &valueLength);
    // One block holds the entry, then the PATH text and the VALUE text, each with its own
    // terminating zero (the +2). For example, a 10-byte path and a 5-byte value need
    // sizeof(NodeCopyEntry) + 17 bytes.
    const uint64_t bytes = sizeof(NodeCopyEntry) + uint64_t{pathLength} + valueLength + 2;
    // Sizes above 0x7FFFFF00 bytes fail the same way as a failed allocation.
    auto* entry = bytes > 0x7FFFFF00u ? nullptr : static_cast<NodeCopyEntry*>(LocalStoreAlloc(bytes));
    if (entry == nullptr) {
        in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        return nullptr;
    }
    char* texts = reinterpret_cast<char*>(entry + 1);
    if (pathLength != 0) std::memcpy(texts, path, pathLength);
    texts[pathLength] = 0;
    char* valueCopy = texts + pathLength + 1;
    if (valueLength != 0) std::memcpy(valueCopy, value, valueLength);
    valueCopy[valueLength] = 0;
    // The entry's own copies of the texts stand in for the row's.
    NodeRecord& record = entry->Record;
    record = NodeRecordOfRow(row);
    record.SetPath(texts, pathLength);
    // A row with no VALUE text keeps a null VALUE rather than pointing at the empty copy.
    record.SetValue(value != nullptr ? valueCopy : nullptr, value != nullptr ? valueLength : 0);
    entry->Prev = nullptr;
    entry->Next = list->First;
    if (list->First != nullptr) list->First->Prev = entry;
    else list->Last = entry;
    list->First = entry;
    ++list->Count;
    return entry;
}

}  // namespace qarn
