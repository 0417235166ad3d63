// An open instance of the engine for one benchmark, under object names of the benchmark
// process's own; closed and destroyed when the object goes.
#pragma once

#include <cstdlib>
#include <string>

#include "instance/instance.h"
#include "platform/object_names.h"

#include <unistd.h>  // the benchmarks build on linux only

namespace qarn::bench {

class BenchInstance {
public:
    explicit BenchInstance(const char* tag) {
        suffix_ = std::string(tag) + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->Open();
    }
    ~BenchInstance() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    BenchInstance(const BenchInstance&) = delete;
    BenchInstance& operator=(const BenchInstance&) = delete;

    Instance* operator->() const { return in_; }
    Instance* Get() const { return in_; }
    // Every table and all memory gone: the next work starts on fresh pages.
    void Reopen() {
        in_->Close();
        in_->Open();
    }

private:
    std::string suffix_;
    Instance* in_ = nullptr;
};

}  // namespace qarn::bench
