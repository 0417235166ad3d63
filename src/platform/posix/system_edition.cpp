// The system's edition on POSIX: one namespace for every process, so no version to tell and
// no product suites to list.
#include "platform/system_edition.h"

namespace qarn {

int32_t QuerySystemVersion(uint32_t* version) {
    *version = 0;
    return 0;
}

int32_t ReadProductSuites(ProductSuiteList* list) {
    list->Data = nullptr;
    list->Size = 0;
    return 0;
}

void ReleaseProductSuites(ProductSuiteList* list) {
    list->Data = nullptr;
    list->Size = 0;
}

}  // namespace qarn
