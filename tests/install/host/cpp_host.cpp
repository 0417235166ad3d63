// A C++ host built against the installed package through find_package(qarn): the header's
// version is the package's, and the library answers a call through the imported target. It
// opens no database.
#include <cstdio>
#include <cstring>

#include "qarn.h"

int main() {
    int failures = 0;
    if (std::strcmp(QARN_VERSION, QARN_PACKAGE_VERSION) != 0) {
        std::printf("FAIL QARN_VERSION %s is not the package's %s\n", QARN_VERSION, QARN_PACKAGE_VERSION);
        ++failures;
    }
    QARN_HANDLE h = QARN_Create();
    if (h == 0) {
        std::printf("FAIL QARN_Create\n");
        return 1;
    }
    // A statement before the database is open fails with 20, which has a text.
    int result = QARN_ExecSql(h, "SELECT * FROM t");
    int number = QARN_GetLastErrorNumber(h);
    const char* text = QARN_GetErrorDescription(h, number);
    if (result != 0 || number != 20 || text == nullptr || std::strncmp(text, "Error: ", 7) != 0) {
        std::printf("FAIL a statement before QARN_Open: %d, error %d, \"%s\"\n", result, number, text ? text : "");
        ++failures;
    }
    QARN_Destroy(h);
    if (failures == 0) std::printf("c++ host: the installed package works\n");
    return failures == 0 ? 0 : 1;
}
