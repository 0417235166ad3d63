// The memory functions handed to Expat: its parsers allocate from the local store's heap, so
// their memory goes with the heap at close like every other working block.
#pragma once

#include <expat.h>

#include <cstddef>

namespace qarn {

void* XmlMemAlloc(size_t bytes);
void* XmlMemRealloc(void* block, size_t bytes);
void XmlMemFree(void* block);

// {allocate, reallocate, free}, for XML_ParserCreate_MM.
extern const XML_Memory_Handling_Suite XmlMemorySuite;

}  // namespace qarn
