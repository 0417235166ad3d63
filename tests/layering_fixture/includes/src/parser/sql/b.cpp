// The SQL half of a stage reaches into its XQuery half; the other includes are allowed.
#include "parser/shared.h"
#include "parser/sql/own.h"
#include "parser/xquery/c.h"
#include "qarn.h"
#include "storage/a.h"
