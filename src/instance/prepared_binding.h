// Binding the values of a prepared run to the parameter operands of its built program. The
// builder typed each "?" as the column it meets (a placeholder type when it met none); a value
// is taken by that type and the value's literal type, converted where the two agree, and
// refused where they do not. The operand keeps its built type only between runs: a NULL value
// or a placeholder's value changes it for one run, and the caller puts it back afterwards.
#pragma once

#include <cstdint>

namespace qarn {

struct TokenRecord;

// Writes the value into the argument record; 0, or the error number (45, or a date or time
// parse error for a text given to a date, time or date-time operand, read in dateOrder).
int32_t BindPreparedValue(TokenRecord* argument, const TokenRecord& value, int32_t dateOrder);

}  // namespace qarn
