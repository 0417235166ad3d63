// The settings an instance's setters change: how dates are read and written, how XML text is
// laid out, case in LIKE and in XML node names, how long a statement waits for a lock, and the
// heap sizes of the next opening of the database. Each statement reads them once, through
// ContextOf (instance/statement_context.h).
#pragma once

#include <cstdint>

namespace qarn {

constexpr int kPatternFieldSize = 64;  // 63 characters and the zero

constexpr uint32_t kDefaultQueryTimeOut = 10000;
constexpr uint32_t kDefaultLocalMemorySize = 0x4000000;   // 64 MB
constexpr uint32_t kDefaultSharedMemorySize = 0x1000000;  // 16 MB
constexpr uint32_t kMinSharedMemorySize = 0x100000;       // 1 MB

struct InstanceSettings {
    int32_t InputDateOrder;
    int32_t XmlFormat;
    char OutputDateFormat[kPatternFieldSize];
    char OutputDateTimeFormat[kPatternFieldSize];
    char OutputTimeFormat[kPatternFieldSize];
    int32_t LikeIgnoreCase;
    int32_t XmlNodesIgnoreCase;
    uint32_t QueryTimeOut;
    uint32_t LocalMemorySize;
    uint32_t SharedMemorySize;
};

}  // namespace qarn
