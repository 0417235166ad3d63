// What the run's handlers share for moving XML text in and out of XML tables: a whole text
// loaded through the run's loader. The handlers of LOAD, SAVE and XML-to-string themselves are
// in xml_files.cpp.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"

namespace qarn {

// One whole text (none: the empty text) loaded into an XML table; the run's POSITION counters
// number its top elements on. False with the loader's number as the run error, the table as
// it was.
bool LoadXmlText(Interpreter& in, TableDescriptor* table, const TokenRecord& text);

}  // namespace qarn
