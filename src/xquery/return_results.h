// The handlers of XQuery RETURN results: the projected rows, their duplicate removal and the
// group functions over the finished result (by Interpreter::AggregateKind), and the item
// operators that make texts.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpReturnRows(Interpreter& in);
int32_t OpDistinctResultRows(Interpreter& in);
int32_t OpGroupFunction(Interpreter& in, int32_t kind);
int32_t OpConcat(Interpreter& in);
int32_t OpPathStringValue(Interpreter& in);
int32_t OpPathToXmlText(Interpreter& in);
int32_t OpPathNodeName(Interpreter& in);
int32_t OpSlotToXmlText(Interpreter& in);
int32_t OpSubselectValue(Interpreter& in);

}  // namespace qarn
