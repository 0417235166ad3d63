// What the run's handlers share for moving XML text in and out of XML tables: a whole text
// loaded through the run's loader, and the instance's settings the XML engines follow. The
// handlers of LOAD, SAVE and XML-to-string themselves are in xml_files.cpp.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"

namespace qarn {

// One whole text (none: the empty text) loaded into an XML table; the run's POSITION counters
// number its top elements on. False with the loader's number as the run error, the table as
// it was.
bool LoadXmlText(Interpreter& in, TableDescriptor* table, const TokenRecord& text);

// The instance's settings as the run sees them; a run without an instance keeps names as they
// are written and writes the stored bytes (format 0). Each is defined where the instance is in
// view, beside the other code that reads it.
bool NodeNamesIgnoreCase(const Interpreter& in);  // node_value_test.cpp
int32_t XmlTextFormat(const Interpreter& in);     // return_results.cpp

}  // namespace qarn
