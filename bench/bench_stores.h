// The stores of one benchmark: a fresh local heap and, when asked, a 512 MiB page-file region
// under object names of the benchmark process's own; given back when the object goes.
#pragma once

#include <string>

#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"

#include <unistd.h>  // the benchmarks build on linux only

namespace qarn::bench {

class BenchStores {
public:
    BenchStores(bool shared, const char* tag) : shared_(shared) {
        int error = 0;
        InitLocalStore(0, &error);
        if (shared_) {
            suffix_ = std::string(tag) + std::to_string(getpid());
            platform::SetObjectNameSuffix(suffix_.c_str());
            InstallSharedTableStore();
            OpenSharedStore(nullptr, 1u << 29, &error);
        }
    }
    ~BenchStores() {
        if (shared_) {
            CloseSharedStore();
            platform::SetObjectNameSuffix(nullptr);
        }
        ReleaseLocalStore();
    }
    BenchStores(const BenchStores&) = delete;
    BenchStores& operator=(const BenchStores&) = delete;

    bool Shared() const { return shared_; }
    TableStore Tables() const { return shared_ ? SharedTables() : LocalTables(); }

private:
    bool shared_;
    std::string suffix_;
};

}  // namespace qarn::bench
