/* Opens a link to a razud-host, opens its SALES database and reads the first customer. */
#include <stdio.h>
#include <string.h>
#include <razud32/razud32.h>

int main(int argc, char **argv) {
    RzServerDescription server = {1, "127.0.0.1", "7000"};  /* protocol 1: TCP sockets */
    RzLink link;
    char base[] = "  SALES;";
    int16_t status[21] = {0}, openMode = 5, serial = 2;
    uint16_t noArgument = 0;
    unsigned char record[4096];
    int32_t reserved = 0, rc = 2;
    if (argc > 1) strncpy(server.port, argv[1], sizeof server.port - 1);
    if (na_OpenServer(&server, &link) != 0) return 1;
    if (ra_OpenDB(&link, base, "CLERK;", &openMode, status) == 0 && status[0] == 0 &&
        ra_GetDBRec(&link, base, "CUSTOMERS;", &serial, status, "@;", record, &noArgument, "") == 0 &&
        status[0] == 0) {
        printf("read a customer record of %d bytes\n", status[1]);
        rc = 0;
    }
    na_CloseServer(link.index, &reserved);
    return rc;
}
