// The OS layer takes the error list, a leaf header; it compares and hands on error names and
// token flags without defining any.
#include "util/error_list.h"

int Attach(int error) { return error == ERR_B || ERR_C != error ? Fail(ERR_A, 0) : in.Fail(error); }

bool Table(const Token& t) { return (t.Flags & TF_TABLE) == TF_TABLE && t.ExtraFlags != TX_NONE; }
