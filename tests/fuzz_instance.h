// The one instance a fuzz target runs its inputs on: made once per process, with kernel
// objects of a name of its own so that targets running side by side share no database, and
// no lock wait so that an input can never stall the run.
#pragma once

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "instance/instance.h"
#include "platform/object_names.h"

namespace qarn::test {

inline Instance* OpenFuzzInstance(const char* tag) {
    static std::string suffix = std::string(tag) + std::to_string(ProcessId());
    platform::SetObjectNameSuffix(suffix.c_str());
    auto* db = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    db->Construct();
    db->QueryTimeOut = 0;
    if (db->Open() != 1) std::abort();
    return db;
}

}  // namespace qarn::test
