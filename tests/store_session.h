// The stores of one test: a fresh local heap and, for the shared cases, a page-file region
// under object names of the test process's own, so test programs can run side by side.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"

namespace qarn::test {

class StoreSession {
public:
    // 1, or 0 with the number of the store that could not be had.
    int Open(bool shared, const char* tag, uint32_t regionSize, int* error) {
        shared_ = shared;
        if (InitLocalStore(0, error) != 1) return 0;
        if (!shared) return 1;
        suffix_ = std::string(tag) + std::to_string(ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        InstallSharedTableStore();
        return OpenSharedStore(nullptr, regionSize, error);
    }
    void Close() {
        if (shared_) {
            CloseSharedStore();
            SetSharedRegionContent({});
            platform::SetObjectNameSuffix(nullptr);
        }
        ReleaseLocalStore();
    }

private:
    bool shared_ = false;
    std::string suffix_;
};

}  // namespace qarn::test
