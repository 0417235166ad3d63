/* The smallest host: make an instance, open the database, make a table, insert rows, change
   and read them back through the cursor, and clean up. Every call that fails leaves an error number that the host reads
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

    static const char* const statements[] = {
        "CREATE TABLE fruit (id INT, name VARCHAR(20), price DOUBLE)",
        "CREATE UNIQUE INDEX ON fruit (id)",
        "INSERT INTO fruit VALUES (1, 'apple', 0.5)",
        "INSERT INTO fruit VALUES (2, 'banana', 0.25)",
        "INSERT INTO fruit VALUES (3, 'cherry', 4)",
        "INSERT INTO fruit VALUES (2, 'again', 1)",
        "UPDATE fruit SET price = price * 2 WHERE id < 3",
        "DELETE FROM fruit WHERE name = 'cherry'",
    };
    for (unsigned i = 0; i < sizeof statements / sizeof statements[0]; ++i) {
        int result = QARN_ExecSql(h, statements[i]);
        int number = QARN_GetLastErrorNumber(h);
        printf("%-52s -> %d, %d rows", statements[i], result, QARN_AffectedRows(h));
        if (number != 0) printf("   error %d: %s", number, QARN_GetErrorDescription(h, number));
        printf("\n");
    }
    report(h, "QARN_ExecSql(\"SELECT id, name, price FROM fruit\")", QARN_ExecSql(h, "SELECT id, name, price FROM fruit"));
    for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h)) {
        uint32_t length = 0;
        const char* name = QARN_GetCharVal(h, 2, &length);
        printf("  %d %.*s %.2f\n", QARN_GetIntVal(h, 1), (int)length, name, QARN_GetDblVal(h, 3));
    }
    QARN_Close(h);
    QARN_Destroy(h);
    return 0;
}
