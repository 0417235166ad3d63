/* A C host built against the installed package with pkg-config's flags: the header's version
   is the package's, and a table of its own goes into the database and back. The table is
   local to this process and named after it, so nothing is shared with other programs. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "qarn.h"

static int failures = 0;

static void check(QARN_HANDLE h, int ok, const char* what) {
    if (!ok) {
        int number = h != 0 ? QARN_GetLastErrorNumber(h) : 0;
        printf("FAIL %s (error %d)\n", what, number);
        ++failures;
    }
}

static int exec(QARN_HANDLE h, const char* format, const char* table) {
    char statement[160];
    sprintf(statement, format, table);
    return QARN_ExecSql(h, statement);
}

int main(void) {
    char numbers[40], table[40];
    const char* name;
    uint32_t length = 0;
    QARN_HANDLE h;

    sprintf(numbers, "%d.%d.%d", QARN_VERSION_MAJOR, QARN_VERSION_MINOR, QARN_VERSION_PATCH);
    check(0, strcmp(QARN_VERSION, QARN_PACKAGE_VERSION) == 0, "QARN_VERSION is the package's version");
    check(0, strcmp(numbers, QARN_VERSION) == 0, "QARN_VERSION spells the three numbers");

    h = QARN_Create();
    if (h == 0) {
        printf("FAIL QARN_Create\n");
        return 1;
    }
    sprintf(table, "install_host_%ld", (long)getpid());
    check(h, QARN_Open(h) == 1, "QARN_Open");
    check(h, exec(h, "CREATE TABLE %s (id INT, name VARCHAR(10))", table) == 1, "CREATE TABLE");
    check(h, exec(h, "INSERT INTO %s VALUES (7, 'seven')", table) == 1, "INSERT");
    check(h, exec(h, "SELECT name FROM %s WHERE id = 7", table) == 1, "SELECT");
    check(h, QARN_First(h) != 0, "QARN_First");
    name = QARN_GetCharVal(h, 1, &length);
    check(h, name != NULL && length == 5 && memcmp(name, "seven", 5) == 0, "the row read back");
    check(h, QARN_CloseCursor(h) == 1, "QARN_CloseCursor");
    check(h, exec(h, "DROP TABLE %s", table) == 1, "DROP TABLE");
    QARN_Close(h);
    QARN_Destroy(h);

    if (failures == 0) printf("c host: the installed package works\n");
    return failures == 0 ? 0 : 1;
}
