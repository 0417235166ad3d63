// The one place error names are defined.
#pragma once
#include <cstdint>
enum ErrorNumber : int32_t { ERR_A = 1, ERR_B = 2, ERR_C = 3 };
