/* A host that makes a local and a shared table and prints the system catalog through the
   cursor: each row of QSYS_TABLE_INFO, then the columns QSYS_COLUMN_INFO lists for each table,
   read with the getter that suits each column's type. */
#include <stdio.h>

#include "qarn.h"

static int run(QARN_HANDLE h, const char* sql) {
    if (QARN_ExecSql(h, sql)) return 1;
    int number = QARN_GetLastErrorNumber(h);
    printf("%s\n  error %d: %s\n", sql, number, QARN_GetErrorDescription(h, number));
    return 0;
}

/* Prints the current row's columns, each by its type. */
static void print_row(QARN_HANDLE h) {
    int columns = QARN_GetColumnCount(h);
    for (int c = 1; c <= columns; ++c) {
        const char* name = QARN_GetColumnName(h, c);
        if (QARN_IsNull(h, c)) {
            printf("  %s=NULL", name);
            continue;
        }
        switch (QARN_GetSqlColumnType(h, c)) {
            case 1: printf("  %s=%s", name, QARN_GetBoolVal(h, c) ? "true" : "false"); break;
            case 4: printf("  %s=%g", name, QARN_GetDblVal(h, c)); break;
            case 5: printf("  %s='%s'", name, QARN_GetCharVal(h, c, 0)); break;
            default: printf("  %s=%lld", name, (long long)QARN_GetIntVal64(h, c)); break;
        }
    }
    printf("\n");
}

int main(void) {
    QARN_HANDLE h = QARN_Create();
    if (h == 0 || !QARN_Open(h)) {
        printf("the database does not open\n");
        return 1;
    }
    int ok = run(h, "CREATE TABLE parts (id COUNTER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                    "price DOUBLE, stocked BOOL, KEY (name, id))") &&
             run(h, "CREATE TABLE SHARED notes (part INT KEY, body TEXT)");
    if (ok && run(h, "SELECT TNAME, CCOUNT, TSHARED FROM QSYS_TABLE_INFO")) {
        printf("tables (%d):\n", QARN_RowCount(h));
        for (QARN_ROW r = QARN_First(h); r != 0; r = QARN_Next(h)) print_row(h);
    }
    if (ok && run(h, "SELECT CNAME, CTYPE, CSIZE, CINDEX FROM QSYS_COLUMN_INFO WHERE CSHARED = FALSE")) {
        printf("columns of the local table (%d):\n", QARN_RowCount(h));
        for (QARN_ROW r = QARN_First(h); r != 0; r = QARN_Next(h)) print_row(h);
    }
    if (ok) ok = run(h, "DROP TABLE ALL") && run(h, "DROP TABLE ALL SHARED");
    QARN_Close(h);
    QARN_Destroy(h);
    return ok ? 0 : 1;
}
