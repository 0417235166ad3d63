// The memory functions handed to Expat and to the XML file search: their blocks come from the
// local store's heap, so they go with the heap at close like every other working block.
#pragma once

#include <expat.h>

#include <cstddef>

#include "platform/xml_files.h"

namespace qarn {

void* XmlMemAlloc(size_t bytes);
void* XmlMemRealloc(void* block, size_t bytes);
void XmlMemFree(void* block);

// {allocate, reallocate, free}, for XML_ParserCreate_MM.
extern const XML_Memory_Handling_Suite XmlMemorySuite;
// The same three, for platform::XmlFileSearch and platform::XmlFileNameLength.
extern const platform::MemoryFunctions LocalStoreMemory;

}  // namespace qarn
