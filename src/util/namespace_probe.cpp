// The Terminal Services probe behind the "Global\" prefix of kernel object names.
#include "util/namespace_probe.h"

#include "platform/system_edition.h"

namespace qarn {
namespace {

// 0 or 1 when the version decides, -1 when the product suites must.
int32_t DecideByVersion(uint32_t version) {
    if ((version & 0x80000000u) != 0) return 0;  // Windows 95 family: no namespaces
    if ((version & 0xFFu) > 4) return 1;         // Windows 2000 on: always a global namespace
    return -1;
}

}  // namespace

int32_t SuiteListContains(const char* suites, uint32_t size, const char* name) {
    if (suites == nullptr) return 0;
    uint32_t at = 0;
    while (at < size && suites[at] != 0) {
        uint32_t end = at;
        while (end < size && suites[end] != 0) ++end;
        uint32_t i = 0;
        while (at + i < end && name[i] != 0 && suites[at + i] == name[i]) ++i;
        if (at + i == end && name[i] == 0) return 1;
        at = end + 1;
    }
    return 0;
}

int32_t IsTerminalServerFor(uint32_t version, const char* suites, uint32_t size) {
    int32_t byVersion = DecideByVersion(version);
    return byVersion >= 0 ? byVersion : SuiteListContains(suites, size, kTerminalServerSuite);
}

int32_t ProductSuiteContains(const char* suiteName) {
    ProductSuiteList list;
    if (!ReadProductSuites(&list)) return 0;
    int32_t found = SuiteListContains(list.Data, list.Size, suiteName);
    ReleaseProductSuites(&list);
    return found;
}

int32_t IsTerminalServer() {
    uint32_t version;
    if (!QuerySystemVersion(&version)) return 0;
    int32_t byVersion = DecideByVersion(version);
    return byVersion >= 0 ? byVersion : ProductSuiteContains(kTerminalServerSuite);
}

}  // namespace qarn
