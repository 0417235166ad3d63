// The node tables that REPLACE and INSERT node updates fill from subselects.
#pragma once

#include <cstdint>

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

// A new XmlTable (both XML kind flags, no catalog rows), or 0 with
// the error: 25 inside a transaction, 1000 for a name over 64 bytes, the store's 108, 29, 7.
TableDescriptor* CreateXmlNodeTableSchema(CodeBuilder& b, const char* name, int32_t length, int32_t shared);

}  // namespace qarn
