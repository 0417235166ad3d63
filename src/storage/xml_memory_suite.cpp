// Expat's and the file search's memory functions over the local store.
#include "storage/xml_memory_suite.h"

#include "storage/local_store.h"

namespace qarn {

void* XmlMemAlloc(size_t bytes) { return LocalStoreAlloc(bytes); }
void* XmlMemRealloc(void* block, size_t bytes) { return LocalStoreRealloc(block, bytes); }
void XmlMemFree(void* block) { LocalStoreFree(block); }

const XML_Memory_Handling_Suite XmlMemorySuite = {XmlMemAlloc, XmlMemRealloc, XmlMemFree};
const platform::MemoryFunctions LocalStoreMemory = {XmlMemAlloc, XmlMemRealloc, XmlMemFree};

}  // namespace qarn
