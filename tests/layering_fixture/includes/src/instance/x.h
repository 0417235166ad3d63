// Above everything it includes.
#pragma once
#include "parser/xquery/c.h"
#include "storage/a.h"
