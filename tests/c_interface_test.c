/* Every public header compiles as plain C and the library links from a C program. */
#include <stdio.h>
#include <string.h>

#include "razud32/razud32.h"
#include "razud32/ql_library.h"

int main(void) {
    RzLink link;
    char path[256];
    int probe = 7;
    link.index = 11;
    link.number = 0;
    if (na_CheckLink(&link) != 1) return 1;
    if (GetDataAddress(&probe, 0) != &probe) return 2;
    if (GetIniFile("/no/such/RAZUD32.INI", (int)sizeof path, path) != path) return 3;
    if (strcmp(path, "/no/such/RAZUD32.INI") != 0) return 4;
    {
        /* The client's own version record needs no connection. */
        RzQeStatus status;
        unsigned char record[RZ_QE_VERSION_SIZE];
        if (qeversion(0, "", &status, "", 0, record) != 0) return 5;
        if (memcmp(record, "CS", 3) != 0 || status.dataLength != RZ_QE_VERSION_SIZE) return 6;
        if (sizeof(RzQeStatus) != RZ_QE_STATUS_SIZE) return 7;
    }
    {
        /* The data query records keep their documented sizes; a handle not in use is 2002. */
        int32_t count = -1;
        if (sizeof(RzDqSourceInfo) != RZ_DQ_SOURCE_INFO_SIZE || sizeof(RzDqTableInfo) != RZ_DQ_TABLE_INFO_SIZE ||
            sizeof(RzDqColumnInfo) != RZ_DQ_COLUMN_INFO_SIZE || sizeof(RzDqIndexInfo) != RZ_DQ_INDEX_INFO_SIZE)
            return 8;
        if (dqGetDataSourceCount(10, NULL, &count) != RZ_DQ_BAD_REGISTRATION) return 9;
    }
    {
        /* A search context not in use is 3002; the library's entry point types are C. */
        char result[8];
        RzQLDisplayFormFn display = NULL;
        if (dqsCommand(3, "SHOW FORM", "RESET", sizeof result, result) != RZ_DQS_BAD_CONTEXT) return 10;
        if (display != NULL) return 11;
    }
    puts("c interface ok");
    return 0;
}
