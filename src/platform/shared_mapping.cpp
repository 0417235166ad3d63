// What both systems do alike with a region's mapping.
#include "platform/shared_mapping.h"
#include "util/error_list.h"

namespace qarn::platform {

bool TakeNewPageFileView(SharedMapping* mapping, void* view, uint32_t size, int* error) {
    mapping->View = static_cast<uint8_t*>(view);
    if (mapping->View == nullptr) {
        *error = ERR_CANNOT_MAP_SHARED_MEMORY;
        return false;
    }
    mapping->Size = size;
    if (!CommitPages(mapping, 0, 4096)) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    return true;
}

}  // namespace qarn::platform
