/* The smallest host: make an instance, try to open the database, run a statement, read what
   happened, and clean up. Every call that fails leaves an error number that the host reads
   back with QARN_GetLastErrorNumber and turns into text with QARN_GetErrorDescription. */
#include <stdio.h>

#include "qarn.h"

static void report(QARN_HANDLE h, const char* what, int result) {
    int number = QARN_GetLastErrorNumber(h);
    printf("%-40s -> %d", what, result);
    if (number != 0) printf("   error %d: %s", number, QARN_GetErrorDescription(h, number));
    printf("\n");
}

int main(void) {
    QARN_HANDLE h = QARN_Create();
    if (h == 0) {
        printf("out of memory\n");
        return 1;
    }
    report(h, "QARN_Open", QARN_Open(h));
    report(h, "QARN_IsOpen", QARN_IsOpen(h));
    report(h, "QARN_ExecSql(\"SELECT * FROM QSYS_TABLE_INFO\")", QARN_ExecSql(h, "SELECT * FROM QSYS_TABLE_INFO"));
    report(h, "QARN_RowCount", QARN_RowCount(h));
    QARN_Close(h);
    QARN_Destroy(h);
    return 0;
}
