// A leaf header that includes an engine header: every layer including it would reach this one.
#pragma once
#include "util/strings.h"
