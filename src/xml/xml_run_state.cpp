// The run state of XML tables: setting it up, the node lists, and its clean-up around a run
// (see xml_run_state.h).
#include "xml/xml_run_state.h"

#include <cstring>

#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

void XmlRunState::Init() {
    // Lets a failed load's End make the run's name arrays forget its table.
    Loader.Names = &TokenArrays;
    for (NodeListState& list : NodeLists) {
        list.Data = list.Inline;
        list.Capacity = kNodeListInline;
    }
}

void XmlRunState::BeginRun() {
    // Anything left from outside a run is freed before the run starts.
    ReleaseWorkArrays();
    NodeListPair = 0;
    // No name array of an earlier run.
    TokenArrays.Clear();
}

void XmlRunState::EndRun() {
    ReleaseWorkArrays();
    TokenArrays.Clear();
}

void XmlRunState::ReleaseWorkArrays() {
    // A run that appended to no list skips the walk over all lists.
    if (NodeListsInUse) {
        for (NodeListState& list : NodeLists) {
            if (list.Data != list.Inline) LocalStoreFree(list.Data);
            list.Data = list.Inline;
            list.Count = 0;
            list.Capacity = kNodeListInline;
        }
        NodeListsInUse = false;
    }
    // Counters are freed even when no list was used, since loads keep them apart from the lists.
    Loader.DiscardPositionCounters();
}

uint32_t XmlRunState::AppendNode(uint32_t index, StoredRow* row) {
    if (index >= kNodeListCount) return ERR_INTERPRETER_OPERAND;
    NodeListsInUse = true;
    NodeListState& list = NodeLists[index];
    if (list.Count == list.Capacity) {
        uint64_t capacity = uint64_t{list.Capacity} * 2;
        // Each growth doubles: a list's first growth goes from 64 inline entries to a heap array
        // of 128.
        if (capacity * sizeof(StoredRow*) > 0xFFFF0000u) return ERR_OUT_OF_LOCAL_MEMORY;
        StoredRow** data;
        // Inline entries are not a heap block, so the first growth copies them into a new array
        // instead of reallocating.
        if (list.Data == list.Inline) {
            data = static_cast<StoredRow**>(LocalStoreAlloc(capacity * sizeof(StoredRow*)));
            if (data != nullptr) std::memcpy(data, list.Inline, sizeof list.Inline);
        } else {
            data = static_cast<StoredRow**>(LocalStoreRealloc(list.Data, capacity * sizeof(StoredRow*)));
        }
        // On failure the list keeps its old array and count, and the row is not appended.
        if (data == nullptr) return ERR_OUT_OF_LOCAL_MEMORY;
        list.Data = data;
        list.Capacity = static_cast<uint32_t>(capacity);
    }
    list.Data[list.Count++] = row;
    return 0;
}

void XmlRunState::ResetNodeLists() {
    // Only the current pair, clipped at the last list: pair 0 resets lists 0 and 1.
    for (uint32_t i = NodeListPair; i < NodeListPair + 2 && i < kNodeListCount; ++i) {
        NodeListState& list = NodeLists[i];
        if (list.Data != list.Inline) LocalStoreFree(list.Data);
        list.Data = list.Inline;
        list.Count = 0;
        list.Capacity = kNodeListInline;
    }
}

}  // namespace qarn
