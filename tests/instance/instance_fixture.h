// Instances for tests that reach the engine below the exported interface: made and freed as
// QARN_Create and QARN_Destroy do.
#pragma once

#include <cstdlib>

#include "instance/instance.h"

namespace qarn::test {

inline Instance* NewInstance() {
    auto* in = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    in->Construct();
    return in;
}

inline void DeleteInstance(Instance* in) {
    in->Destroy();
    std::free(in);
}

}  // namespace qarn::test
