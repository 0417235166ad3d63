// Reaches up: storage sits below instance.
#pragma once
#include "instance/x.h"
#include "util/y.h"
