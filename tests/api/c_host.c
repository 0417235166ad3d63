/* A host program written in C against the public header: it must compile as C and link to
   the shared library, and the frame must answer it as documented. */
#include <stdio.h>
#include <string.h>

#include "qarn.h"

static int failures = 0;

static void expect_int(const char* what, long long got, long long want) {
    if (got != want) {
        printf("FAIL %s: got %lld, want %lld\n", what, got, want);
        ++failures;
    }
}

static void expect_text(const char* what, const char* got, const char* want) {
    if (got == NULL || strcmp(got, want) != 0) {
        printf("FAIL %s: got \"%s\", want \"%s\"\n", what, got ? got : "(null)", want);
        ++failures;
    }
}

int main(void) {
    QARN_HANDLE h;
    QARN_DateRecord record;

    expect_int("sizeof(QARN_DateRecord)", (long long)sizeof record, 44);
    expect_int("sizeof(QARN_GUID)", (long long)sizeof(QARN_GUID), 16);
    expect_int("sizeof(QARN_HANDLE)", (long long)sizeof(QARN_HANDLE), (long long)sizeof(void*));

    h = QARN_Create();
    if (h == 0) {
        printf("FAIL QARN_Create returned 0\n");
        return 1;
    }
    expect_int("QARN_IsOpen before open", QARN_IsOpen(h), 0);
    expect_int("QARN_GetLastErrorNumber of a new instance", QARN_GetLastErrorNumber(h), 0);

    /* A statement without an open database fails with 20, which is then read and reset. */
    expect_int("QARN_ExecSql while closed", QARN_ExecSql(h, "SELECT * FROM T"), 0);
    expect_int("error number after QARN_ExecSql", QARN_GetLastErrorNumber(h), 20);
    expect_int("error number read twice", QARN_GetLastErrorNumber(h), 0);

    expect_text("description of 0", QARN_GetErrorDescription(h, 0), "No error");
    expect_text("description of 20", QARN_GetErrorDescription(h, 20),
                "Error: Database not open, use Open() first");
    expect_text("description of 5000", QARN_GetErrorDescription(0, 5000), "Unknown Error code");

    expect_int("QARN_First without a cursor", (long long)QARN_First(h), 0);
    expect_int("QARN_RowCount without a cursor", QARN_RowCount(h), 0);
    expect_int("QARN_InTransaction", QARN_InTransaction(h), 0);

    QARN_Destroy(h);
    QARN_Destroy(0);

    if (failures == 0) printf("c host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
