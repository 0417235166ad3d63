// The system's edition on Windows: GetVersion, and the registry value ProductSuite under
// System\CurrentControlSet\Control\ProductOptions.
#include "platform/system_edition.h"

#include <windows.h>

namespace qarn {

int32_t QuerySystemVersion(uint32_t* version) {
    *version = GetVersion();
    return 1;
}

int32_t ReadProductSuites(ProductSuiteList* list) {
    list->Data = nullptr;
    list->Size = 0;
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, "ProductSuite", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
        size > MAXDWORD - 2) {
        RegCloseKey(key);
        return 0;
    }
    // Two zero bytes past the value end the last string even when the value lacks them.
    char* data = static_cast<char*>(LocalAlloc(LPTR, size + 2));
    if (data == nullptr) {
        RegCloseKey(key);
        return 0;
    }
    DWORD read = size;
    LONG result = RegQueryValueExA(key, "ProductSuite", nullptr, &type, reinterpret_cast<BYTE*>(data), &read);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_MULTI_SZ || read > size) {
        LocalFree(data);
        return 0;
    }
    list->Data = data;
    list->Size = read;
    return 1;
}

void ReleaseProductSuites(ProductSuiteList* list) {
    if (list->Data != nullptr) LocalFree(list->Data);
    list->Data = nullptr;
    list->Size = 0;
}

}  // namespace qarn
