// Uses the stage's shared piece only.
#pragma once
#include "parser/shared.h"
