/*
 * Reading records: open a link to a host server, open the SALES sample database, read the
 * CUSTOMERS set serially, read one customer by its key, follow the chain of that customer's
 * orders, then close everything.
 *
 *   read_records [HOST [PORT]]          (default 127.0.0.1 7000)
 *
 * A host to try it on: razud-host --sample /tmp/sales && razud-host --data /tmp/sales
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <razud32/razud32.h>

static RzLink link;

/* A kernel code as text (the texts come from the kernel's settings file RAZUD32.INI). */
static void fail(const char *what, RzStatus code) {
    char text[RZ_MESSAGE_TEXT_SIZE];
    GetAPIMsg(&code, text, NULL);
    fprintf(stderr, "%s: kernel code %u: %s\n", what, (unsigned)code, text);
    exit(1);
}

/* The host's condition word: status bytes 0-1, little-endian. */
static int16_t condition(const int16_t *status) {
    const uint8_t *b = (const uint8_t *)status;
    return (int16_t)(b[RZ_STATUS_CONDITION] | (b[RZ_STATUS_CONDITION + 1] << 8));
}

static uint32_t recordNumber(const int16_t *status) {
    const uint8_t *b = (const uint8_t *)status + RZ_STATUS_RECORD_NUMBER;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

/* A host condition as text: the host words it (ra_GetDBMsg). */
static void hostFail(const char *what, int16_t *status) {
    char text[256];
    int16_t length = 0;
    int16_t cond = condition(status);
    if (ra_GetDBMsg(&link, status, text, &length) != 0 || length < 0) length = 0;
    if (length > (int16_t)sizeof text - 1) length = (int16_t)sizeof text - 1;
    text[length] = '\0';
    fprintf(stderr, "%s: host condition %d: %s\n", what, cond, text);
    exit(1);
}

/* Items of the host are fixed-width and blank-padded, not terminated. */
static void printText(const char *field, int width) {
    while (width > 0 && field[width - 1] == ' ') width--;
    printf("%.*s", width, field);
}

int main(int argc, char **argv) {
    RzServerDescription server;
    memset(&server, 0, sizeof server);
    server.protocol = RZ_PROTOCOL_TCP;
    strncpy(server.host, argc > 1 ? argv[1] : "127.0.0.1", sizeof server.host - 1);
    strncpy(server.port, argc > 2 ? argv[2] : "7000", sizeof server.port - 1);

    RzStatus rc = na_OpenServer(&server, &link);
    if (rc != 0) fail("na_OpenServer", rc);

    char base[] = RZ_BASE("SALES"); /* ra_OpenDB writes the base identifier into bytes 0-1 */
    int16_t status[RZ_STATUS_AREA_SIZE / 2];
    int16_t mode = RZ_OPEN_READ;
    rc = ra_OpenDB(&link, base, "READER;", &mode, status);
    if (rc != 0) fail("ra_OpenDB", rc);
    if (condition(status) != 0) hostFail("ra_OpenDB", status);

    /* Serial reads: CUSTNO X8, NAME X30, CITY X20 in list order, 58 bytes a record. */
    char customer[58];
    mode = RZ_GET_SERIAL;
    uint16_t noArgument = 0;
    printf("first customers:\n");
    for (int i = 0; i < 3; i++) {
        rc = ra_GetDBRec(&link, base, "CUSTOMERS;", &mode, status, "CUSTNO,NAME,CITY;", customer,
                         &noArgument, "");
        if (rc != 0) fail("ra_GetDBRec", rc);
        if (condition(status) == 11) break; /* end of the set */
        if (condition(status) != 0) hostFail("ra_GetDBRec serial", status);
        printf("  record %u: ", (unsigned)recordNumber(status));
        printText(customer, 8);
        printf("  ");
        printText(customer + 8, 30);
        printf("  ");
        printText(customer + 38, 20);
        printf("\n");
    }

    /* A keyed read: the key in the item's host form, an X8 blank-padded to 8 bytes. */
    const char key[8] = {'C', '0', '0', '0', '0', '0', '0', '1'};
    uint16_t keyLength = sizeof key;
    mode = RZ_GET_CALCULATED;
    rc = ra_GetDBRec(&link, base, "CUSTOMERS;", &mode, status, RZ_LIST_ALL, customer, &keyLength,
                     key);
    if (rc != 0) fail("ra_GetDBRec", rc);
    if (condition(status) != 0) hostFail("ra_GetDBRec keyed", status);
    printf("customer C0000001: ");
    printText(customer + 8, 30);
    printf("\n");

    /* The orders of that customer: a find sets up the chain, chained reads walk it. */
    mode = RZ_FIND_CHAIN;
    char argument[8];
    memcpy(argument, key, sizeof argument);
    rc = ra_FindDBSet(&link, base, "ORDERS;", &mode, status, "CUSTNO;", &keyLength, argument);
    if (rc != 0) fail("ra_FindDBSet", rc);
    if (condition(status) != 0 && condition(status) != 17) hostFail("ra_FindDBSet", status);
    mode = RZ_GET_CHAINED;
    int orders = 0;
    while (condition(status) == 0) {
        unsigned char order[4]; /* ORDERNO J2: a big-endian 32-bit integer */
        rc = ra_GetDBRec(&link, base, "ORDERS;", &mode, status, "ORDERNO;", order, &noArgument,
                         "");
        if (rc != 0) fail("ra_GetDBRec", rc);
        if (condition(status) == 15) break; /* end of the chain */
        if (condition(status) != 0) hostFail("ra_GetDBRec chained", status);
        int32_t stored;
        memcpy(&stored, order, sizeof stored);
        int32_t number = 0;
        HPI2toLONG(stored, &number);
        if (orders < 5) printf("  order %ld (record %u)\n", (long)number, (unsigned)recordNumber(status));
        orders++;
    }
    printf("orders of C0000001: %d\n", orders);

    mode = RZ_CLOSE_DATABASE;
    rc = ra_CloseDB(&link, base, "@;", &mode, status);
    if (rc != 0) fail("ra_CloseDB", rc);
    if (condition(status) != 0) hostFail("ra_CloseDB", status);
    int32_t reserved = 0;
    rc = na_CloseServer(link.index, &reserved);
    if (rc != 0) fail("na_CloseServer", rc);
    return 0;
}
