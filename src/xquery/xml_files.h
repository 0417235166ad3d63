// Moving XML text in and out of XML tables: the handlers of LOAD, SAVE, the load of one text
// and the XML text of a table, and what the other handlers share with them, a whole text or
// the texts of a subselect's rows loaded through the run's loader.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"

namespace qarn {

int32_t OpLoadXmlFiles(Interpreter& in);
int32_t OpLoadXmlString(Interpreter& in);
int32_t OpSaveXmlFile(Interpreter& in);
int32_t OpXmlToString(Interpreter& in);

// One whole text (none: the empty text) loaded into an XML table; the run's POSITION counters
// number its top elements on. False with the loader's number as the run error, the table as
// it was.
bool LoadXmlText(Interpreter& in, TableDescriptor* table, const TokenRecord& text);

// The first column of every result row, a text column, fed as fragments of one text into an XML
// table (a row holds one document or several; NULLs add nothing). A text that does not parse
// fails with the subselect's number; a stopped load and a parser out of memory keep their own.
bool LoadRowTexts(Interpreter& in, TableDescriptor* table, const RowSet* rows);

}  // namespace qarn
