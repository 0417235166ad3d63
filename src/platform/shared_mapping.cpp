// What both systems do alike with a region's mapping.
#include "platform/shared_mapping.h"

namespace qarn::platform {

bool TakeNewPageFileView(SharedMapping* mapping, void* view, uint32_t size, int* error) {
    mapping->View = static_cast<uint8_t*>(view);
    if (mapping->View == nullptr) {
        *error = 61;
        return false;
    }
    mapping->Size = size;
    if (!CommitPages(mapping, 0, 4096)) {
        *error = 15;
        return false;
    }
    return true;
}

}  // namespace qarn::platform
