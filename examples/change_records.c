/*
 * Changing records: in the SALES sample database, lock the CUSTOMERS set, begin a transaction,
 * add a customer, change its city, delete it again and commit, checking the kernel's code and
 * the host's condition after every call. The database is as it was afterwards, so the program
 * can run any number of times.
 *
 *   change_records [HOST [PORT]]        (default 127.0.0.1 7000)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <razud32/razud32.h>

static RzLink link;
static int16_t status[RZ_STATUS_AREA_SIZE / 2];

static int16_t condition(void) {
    const uint8_t *b = (const uint8_t *)status;
    return (int16_t)(b[RZ_STATUS_CONDITION] | (b[RZ_STATUS_CONDITION + 1] << 8));
}

/* Every call is checked twice: the kernel's code (did the exchange complete?) and the host's
   condition word in the status area (did the host do it?). */
static void check(const char *what, RzStatus rc) {
    if (rc != 0) {
        char text[RZ_MESSAGE_TEXT_SIZE];
        GetAPIMsg(&rc, text, NULL);
        fprintf(stderr, "%s: kernel code %u: %s\n", what, (unsigned)rc, text);
        exit(1);
    }
    if (condition() != 0) {
        int16_t cond = condition();
        char text[256];
        int16_t length = 0;
        if (ra_GetDBMsg(&link, status, text, &length) != 0 || length < 0) length = 0;
        if (length > (int16_t)sizeof text - 1) length = (int16_t)sizeof text - 1;
        text[length] = '\0';
        fprintf(stderr, "%s: host condition %d: %s\n", what, cond, text);
        exit(1);
    }
    printf("%-14s ok\n", what);
}

/* Copies text into a blank-padded host field of width bytes. */
static void field(char *record, int offset, int width, const char *text) {
    size_t n = strlen(text);
    memset(record + offset, ' ', (size_t)width);
    memcpy(record + offset, text, n < (size_t)width ? n : (size_t)width);
}

int main(int argc, char **argv) {
    RzServerDescription server;
    memset(&server, 0, sizeof server);
    server.protocol = RZ_PROTOCOL_TCP;
    strncpy(server.host, argc > 1 ? argv[1] : "127.0.0.1", sizeof server.host - 1);
    strncpy(server.port, argc > 2 ? argv[2] : "7000", sizeof server.port - 1);
    RzStatus rc = na_OpenServer(&server, &link);
    if (rc != 0) {
        char text[RZ_MESSAGE_TEXT_SIZE];
        GetAPIMsg(&rc, text, NULL);
        fprintf(stderr, "na_OpenServer: kernel code %u: %s\n", (unsigned)rc, text);
        return 1;
    }

    /* CLERK's class allows changes; in open mode 1 every change needs a covering lock. */
    char base[] = RZ_BASE("SALES");
    int16_t mode = RZ_OPEN_MODIFY;
    check("open", ra_OpenDB(&link, base, "CLERK;", &mode, status));

    const char sets[] = "CUSTOMERS;";
    uint16_t setsLength = (uint16_t)strlen(sets);
    mode = RZ_LOCK_SETS_WAIT;
    check("lock", ra_LockDB(&link, base, &setsLength, sets, &mode, status));

    uint16_t noText = 0;
    mode = RZ_TRANS_ONE;
    check("begin", ra_BeginDBTrans(&link, base, &noText, "", &mode, status, ""));

    /* The record in list order: CUSTNO X8, NAME X30, CITY X20. */
    char customer[58];
    field(customer, 0, 8, "X0000001");
    field(customer, 8, 30, "Example Customer");
    field(customer, 38, 20, "Leeds");
    uint16_t length = sizeof customer;
    mode = RZ_CHANGE_DEFAULT;
    check("put", ra_PutDBRec(&link, base, "CUSTOMERS;", &mode, status, "CUSTNO,NAME,CITY;",
                             &length, customer));

    /* The put made the new entry current: change its city, then delete it. */
    char city[20];
    field(city, 0, 20, "York");
    uint16_t cityLength = sizeof city;
    check("update", ra_UpdateDBRec(&link, base, "CUSTOMERS;", &mode, status, "CITY;",
                                   &cityLength, city));

    char reread[58];
    uint16_t noArgument = 0;
    mode = RZ_GET_REREAD;
    check("reread", ra_GetDBRec(&link, base, "CUSTOMERS;", &mode, status, "CUSTNO,NAME,CITY;",
                                reread, &noArgument, ""));
    printf("  city now %.4s\n", reread + 38);

    mode = RZ_CHANGE_DEFAULT;
    check("delete", ra_DeleteDBRec(&link, base, "CUSTOMERS;", &mode, status));

    mode = RZ_TRANS_COMMIT;
    check("commit", ra_EndDBTrans(&link, base, &noText, "", &mode, status, ""));
    mode = RZ_CHANGE_DEFAULT;
    check("unlock", ra_UnlockDB(&link, base, "@;", &mode, status));
    mode = RZ_CLOSE_DATABASE;
    check("close", ra_CloseDB(&link, base, "@;", &mode, status));

    int32_t reserved = 0;
    rc = na_CloseServer(link.index, &reserved);
    if (rc != 0) return 1;
    return 0;
}
